// Weak stand-ins for the filesystem's module search until its definitions land; removed when
// they do: no module is found.
#include "filesystem/filesystem.h"

[[gnu::weak]] int FS_FindVM(searchpath_t **, char *, int, const char *, bool) { return -1; }
[[gnu::weak]] int FS_ReadFileDir(const char *, searchpath_t *, bool, void **buffer) {
  if (buffer) *buffer = nullptr;
  return -1;
}
