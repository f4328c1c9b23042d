// Weak stand-ins for platform calls of the start-up and the main loop whose definitions have
// not landed yet; removed when they do: no console input, no signals, no PID file.
#include <cstdlib>

#include "core/platform/sys.h"

[[gnu::weak]] void Sys_PlatformInit(void) {}
[[gnu::weak]] void Sys_Init(void) {}
[[gnu::weak]] void Sys_LaunchAutoupdater(int, char **) {}
[[gnu::weak]] void Sys_CheckSDLVersion(void) {}
[[gnu::weak]] void CON_Init(void) {}
[[gnu::weak]] char *Sys_ConsoleInput(void) { return nullptr; }
[[gnu::weak]] int Sys_GetProcessorFeatures(void) { return 0; }
[[gnu::weak]] void Sys_InitPIDFile(const char *) {}
[[gnu::weak]] void Sys_InstallSignalHandler(int) {}
[[gnu::weak]] void Sys_CheckSignal(void) {}
[[gnu::weak]] void Sys_Exit(int code) { exit(code); }
[[gnu::weak]] void Sys_Quit(void) { Sys_Exit(0); }
