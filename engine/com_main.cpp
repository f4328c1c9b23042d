// The entry point's work: the platform start, the command line, the start-up and the frames.
#include <csignal>
#include <initializer_list>

#include "core/common.h"
#include "core/platform/sys.h"
#include "engine/engine.h"
#include "engine/mainloop.h"
#include "net/net.h"

void Com_Main(int argc, char **argv) {
  static char commandLine[MAX_COMMAND_LINE];
  commandLine[0] = '\0';
  Com_InstallHooks();
  Sys_LaunchAutoupdater(argc, argv);
  Sys_CheckSDLVersion();
  Sys_PlatformInit();
  Sys_Milliseconds();  // fixes the clock's base
  Sys_ParseArgs(argc, argv);

  char programPath[MAX_SYS_PATH];
  X_strncpyz(programPath, argc > 0 && argv[0] ? argv[0] : "", sizeof(programPath));
  Sys_SetBinaryPath(Sys_ProgramDirectory(programPath));
  Sys_SetDefaultInstallPath(Sys_Dirname(programPath));

  Com_JoinArguments(argc, argv, commandLine, sizeof(commandLine));
  CON_Init();
  Com_Init(commandLine);
  NET_Init();

  for (int sig : {SIGILL, SIGFPE, SIGSEGV, SIGTERM, SIGINT}) Sys_InstallSignalHandler(sig);

  for (;;) {
    Sys_CheckSignal();
    Com_Frame();
  }
}
