// The least client: none runs, so there is nothing to start, show, route or send.
#include "client/client.h"
#include "core/common.h"

int time_frontend;
int time_backend;

void CL_Init(void) {}
void CL_Shutdown(const char *, bool, bool) {}
void CL_Frame(int) {}
void CL_StartHunkUsers(bool) {}
void CL_FlushMemory(void) {}
void CL_Disconnect(bool) {}
void CL_MapLoading(void) {}
void CL_ShutdownAll(bool) {}
void CL_ShutdownCGame(void) {}
void CL_ShutdownUI(void) {}
void CIN_CloseAllVideos(void) {}
void CL_PacketEvent(netadr_t, msg_t *) {}

void IN_Frame(void) {}
void IN_Restart(void) {}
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
