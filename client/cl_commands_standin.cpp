// The least client for the command dispatch: no module is loaded and no server connected.
#include "client/client.h"
#include "core/common.h"

int CL_GameCommand(void) { return 0; }

int UI_GameCommand(void) { return 0; }

void CL_ForwardCommandToServer(const char *) {
  const char *cmd = Cmd_Argv(0);
  if (cmd[0] == '-') return;  // releases of "+" commands
  Com_Printf("Unknown command \"%s^7\"\n", cmd);
}
