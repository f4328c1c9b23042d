// Stand-ins for the client until it is built: no modules are loaded and nothing is connected.
#include "client/client.h"
#include "core/common.h"
#include "filesystem/filesystem.h"

int CL_GameCommand(void) { return 0; }

int UI_GameCommand(void) { return 0; }

void CL_ForwardCommandToServer(const char *string) {
  (void)string;
  const char *cmd = Cmd_Argv(0);
  if (cmd[0] == '-') return;  // key releases of "+" commands
  Com_Printf("Unknown command \"%s^7\"\n", cmd);
}

// No key is bound yet.
void Key_WriteBindings(int32_t f) { FS_Printf(f, "unbindall\n"); }

void CL_Disconnect(bool showMainMenu) { (void)showMainMenu; }

void CL_Shutdown(const char *finalmsg, bool disconnect, bool quit) {
  (void)finalmsg;
  (void)disconnect;
  (void)quit;
}

void CL_Init(void) {}

void CL_StartHunkUsers(bool rendererOnly) { (void)rendererOnly; }
