// The least client: none runs, so there is nothing to start, show, route or send. Weak, so that
// the recording versions in tests/fixtures can take their place.
#include "client/client.h"
#include "core/common.h"

int time_frontend;
int time_backend;

[[gnu::weak]] void CL_Init(void) {}
[[gnu::weak]] void CL_Shutdown(const char *, bool, bool) {}
[[gnu::weak]] void CL_Frame(int) {}
[[gnu::weak]] void CL_StartHunkUsers(bool) {}
[[gnu::weak]] void CL_FlushMemory(void) {}
[[gnu::weak]] void CL_Disconnect(bool) {}
[[gnu::weak]] void CL_MapLoading(void) {}
[[gnu::weak]] void CL_ShutdownAll(bool) {}
[[gnu::weak]] void CL_ShutdownCGame(void) {}
[[gnu::weak]] void CL_ShutdownUI(void) {}
[[gnu::weak]] void CIN_CloseAllVideos(void) {}
[[gnu::weak]] void CL_PacketEvent(netadr_t, msg_t *) {}

[[gnu::weak]] void IN_Frame(void) {}
[[gnu::weak]] void IN_Restart(void) {}
[[gnu::weak]] void CL_KeyEvent(int, bool, unsigned) {}
[[gnu::weak]] void CL_CharEvent(int) {}
[[gnu::weak]] void CL_MouseEvent(int, int, int) {}

[[gnu::weak]] void CL_JoystickEvent(int axis, int, int) {
  if (axis < 0 || axis > 15) Com_Error(ERRLEVEL_DROP, "CL_JoystickEvent: bad axis %i", axis);
}

[[gnu::weak]] void CL_InitKeyCommands(void) {}
[[gnu::weak]] void Key_KeynameCompletion(void (*)(const char *)) {}

[[gnu::weak]] void CL_ConsolePrint(const char *) {}

[[gnu::weak]] intptr_t CL_CgameSystemCalls(intptr_t *args) {
  if (args[0] < 0 || args[0] > 111) Com_Error(ERRLEVEL_DROP, "Bad cgame system trap: %ld", static_cast<long>(args[0]));
  return 0;
}

[[gnu::weak]] intptr_t CL_UISystemCalls(intptr_t *args) {
  if (args[0] < 0 || args[0] > 108) Com_Error(ERRLEVEL_DROP, "Bad UI system trap: %ld", static_cast<long>(args[0]));
  return 0;
}
