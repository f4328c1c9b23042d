// Builds without zlib and minizip: no archive can be opened, so the search path holds only
// directories (game directories and .pk3dir) and every archive file is skipped as unreadable.
#include "filesystem/fs_local.h"

pak_t *FS_LoadZipFile(const char *, const char *) { return nullptr; }

// Unreachable without a loaded archive; kept total so callers need no build checks.
void FS_FreePak(pak_t *) {}
void *FS_ZipOpen(const char *) { return nullptr; }
void FS_ZipClose(void *) {}
bool FS_ZipOpenMember(void *, unsigned long) { return false; }
int FS_ZipRead(void *, void *, int) { return -1; }
int FS_ZipTell(void *) { return 0; }
void FS_ZipCloseMember(void *) {}
