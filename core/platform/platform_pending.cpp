// Weak stand-ins for the filesystem operations that printing, errors and the platform
// call but whose definitions have not landed yet; removed when they do. No filesystem runs.
#include "core/platform/sys.h"
#include "filesystem/filesystem.h"

[[gnu::weak]] bool FS_Initialized(void) { return false; }
[[gnu::weak]] char *FS_BuildOSPath(const char *base, const char *game, const char *gamePath) {
  static char path[2][1024];
  static int toggle;
  char *out = path[toggle ^= 1];
  X_strncpyz(out, base, 1024);
  X_strcat(out, 1024, "/");
  X_strcat(out, 1024, game ? game : "");
  X_strcat(out, 1024, "/");
  X_strcat(out, 1024, gamePath);
  return out;
}
[[gnu::weak]] bool FS_CreatePath(const char *osPath) {
  char path[1024];
  X_strncpyz(path, osPath, sizeof(path));
  for (char *ofs = path + 1; *ofs; ofs++) {
    if (*ofs != '/') continue;
    *ofs = 0;
    Sys_Mkdir(path);
    *ofs = '/';
  }
  return false;
}
[[gnu::weak]] int FS_FilenameCompare(const char *s1, const char *s2) { return X_stricmp(s1, s2); }
[[gnu::weak]] void FS_ForceFlush(fileHandle_t) {}
[[gnu::weak]] void FS_PureServerSetLoadedPaks(const char *, const char *) {}
// A game directory without a description is known by its name.
[[gnu::weak]] void FS_GetModDescription(const char *modDir, char *description, int descriptionLen) {
  X_strncpyz(description, modDir, descriptionLen);
}
