// Weak stand-ins for filesystem operations whose definitions have not landed yet; removed when
// they do: no files.
#include "filesystem/filesystem.h"

// Answers filesystem calls as if there were no files: reads and opens fail and writes take no
// bytes; each weak definition gives way at link time to an ordinary one of the same function.
[[gnu::weak]] int FS_ReadFile(const char *, void **buffer) {
  if (buffer) *buffer = nullptr;
  return -1;
}
[[gnu::weak]] void FS_FreeFile(void *) {}
[[gnu::weak]] int FS_Write(const void *, int, fileHandle_t) { return 0; }
[[gnu::weak]] void FS_Printf(fileHandle_t, const char *, ...) {}
[[gnu::weak]] fileHandle_t FS_FOpenFileWrite(const char *) { return 0; }
// Clears the handle as well as returning -1, so a caller testing either result sees the failure.
[[gnu::weak]] int FS_SV_FOpenFileRead(const char *, fileHandle_t *fp) {
  *fp = 0;
  return -1;
}
[[gnu::weak]] void FS_FCloseFile(fileHandle_t) {}
[[gnu::weak]] int FS_FTell(fileHandle_t) { return -1; }
[[gnu::weak]] void FS_Rename(const char *, const char *) {}
[[gnu::weak]] bool FS_FileExists(const char *) { return false; }
[[gnu::weak]] void FS_HomeRemove(const char *) {}
[[gnu::weak]] const char *FS_GetCurrentGameDir(void) { return ""; }
[[gnu::weak]] void FS_Restart(int) {}
