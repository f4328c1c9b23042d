// Weak stand-ins for filesystem calls of the start-up and the journal until the filesystem
// lands: no search path, no files.
#include "filesystem/filesystem.h"

[[gnu::weak]] void FS_InitFilesystem(void) {}
[[gnu::weak]] void FS_Shutdown(void) {}
[[gnu::weak]] int FS_Read(void *, int, fileHandle_t) { return 0; }
[[gnu::weak]] int FS_FOpenFileRead(const char *, fileHandle_t *file, bool) {
  if (file) *file = 0;
  return -1;
}
[[gnu::weak]] fileHandle_t FS_FCreateOpenPipeFile(const char *) { return 0; }
