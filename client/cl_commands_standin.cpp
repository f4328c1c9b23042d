// The least client for the command dispatch: no module is loaded and no server connected.
// Weak, so that the recording versions in tests/fixtures can take their place.
#include "client/client.h"
#include "core/common.h"

[[gnu::weak]] int CL_GameCommand(void) { return 0; }

[[gnu::weak]] int UI_GameCommand(void) { return 0; }

[[gnu::weak]] void CL_ForwardCommandToServer(const char *) {
  const char *cmd = Cmd_Argv(0);
  if (cmd[0] == '-') return;  // releases of "+" commands
  Com_Printf("Unknown command \"%s^7\"\n", cmd);
}
