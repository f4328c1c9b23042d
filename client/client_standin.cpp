// The least client: no connection, console or input, so there is nothing to route or send; it
// starts the renderer, shows empty frames and stops it again.
#include "client/client.h"
#include "core/common.h"

int time_frontend;
int time_backend;

void CL_Init(void) {
  Cvar_Get("cl_guid", "", CVAR_USERINFO | CVAR_ROM);
  Cvar_Get("cl_guidServerUniq", "1", CVAR_ARCHIVE);
  if (FS_Initialized()) {
    CL_GenerateXKey();
    CL_UpdateGUID(nullptr, 0);
  }
  CL_InitRef();
  Cvar_Set("cl_running", "1");
}

void CL_Shutdown(const char *, bool, bool) {
  if (!Cvar_VariableIntegerValue("cl_running")) return;
  CL_ShutdownRef();
  cls_rendererStarted = false;
  Cvar_Set("cl_running", "0");
}

// The screen update: an empty frame.
void CL_Frame(int) {
  if (!cls_rendererStarted) return;
  re.BeginFrame(0);
  re.EndFrame(&time_frontend, &time_backend);
}

void CL_StartHunkUsers(bool) {
  if (!Cvar_VariableIntegerValue("cl_running")) return;
  if (!cls_rendererStarted) {
    cls_rendererStarted = true;
    CL_InitRenderer();
  }
}
void CL_FlushMemory(void) {}
void CL_Disconnect(bool) {}
void CL_MapLoading(void) {}
// Level memory is about to go: the renderer lets go of it (and of its window with shutdownRef).
void CL_ShutdownAll(bool shutdownRef) {
  if (shutdownRef) {
    CL_ShutdownRef();
  } else if (re.Shutdown) {
    re.Shutdown(0);
  }
  cls_rendererStarted = false;
}
void CL_ShutdownCGame(void) {}
void CL_ShutdownUI(void) {}
void CIN_CloseAllVideos(void) {}
void CL_PacketEvent(netadr_t, msg_t *) {}

void IN_Frame(void) {}
void IN_Restart(void) {}
void IN_Init(void *) {}
void IN_Shutdown(void) {}
void CL_KeyEvent(int, bool, unsigned) {}
void CL_CharEvent(int) {}
void CL_MouseEvent(int, int, int) {}

void CL_JoystickEvent(int axis, int, int) {
  if (axis < 0 || axis > 15) Com_Error(ERRLEVEL_DROP, "CL_JoystickEvent: bad axis %i", axis);
}

void CL_InitKeyCommands(void) {}
void Key_KeynameCompletion(void (*)(const char *)) {}

void CL_ConsolePrint(const char *) {}

intptr_t CL_CgameSystemCalls(intptr_t *args) {
  if (args[0] < 0 || args[0] > 111) Com_Error(ERRLEVEL_DROP, "Bad cgame system trap: %ld", static_cast<long>(args[0]));
  return 0;
}

intptr_t CL_UISystemCalls(intptr_t *args) {
  if (args[0] < 0 || args[0] > 108) Com_Error(ERRLEVEL_DROP, "Bad UI system trap: %ld", static_cast<long>(args[0]));
  return 0;
}
