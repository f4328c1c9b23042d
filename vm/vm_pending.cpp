// Weak stand-ins for the platform's library loading until its definitions land; removed when they
// do: no library loads.
#include "core/platform/sys.h"

[[gnu::weak]] void *Sys_LoadGameDll(const char *, sysGameEntry_t *, sysGameSyscall_t) { return nullptr; }
[[gnu::weak]] void Sys_UnloadDll(void *) {}
