// Weak stand-ins for the filesystem's module search and the platform's library loading until
// their definitions land; removed when they do: no module is found, no library loads.
#include "core/platform/sys.h"
#include "filesystem/filesystem.h"

[[gnu::weak]] int FS_FindVM(searchpath_t **, char *, int, const char *, bool) { return -1; }
[[gnu::weak]] int FS_ReadFileDir(const char *, searchpath_t *, bool, void **buffer) {
  if (buffer) *buffer = nullptr;
  return -1;
}
[[gnu::weak]] void *Sys_LoadGameDll(const char *, sysGameEntry_t *, sysGameSyscall_t) { return nullptr; }
[[gnu::weak]] void Sys_UnloadDll(void *) {}
