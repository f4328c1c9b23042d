// The search for a game module: a native library in a directory, or a bytecode file.
#include "filesystem/fs_local.h"

#include "core/common.h"

int FS_FindVM(searchpath_t **startSearch, char *found, int foundlen, const char *name, bool allowNative) {
  FS_CheckInit();
  char nativeName[MAX_OSPATH];
  char bytecodePath[MAX_QPATH];
  Com_sprintf(nativeName, sizeof(nativeName), "%spowerpc.so", name);
  Com_sprintf(bytecodePath, sizeof(bytecodePath), "vm/%s.xvm", name);

  searchpath_t *start = *startSearch;
  for (searchpath_t *search = start ? start->next : fs_searchpaths; search; search = search->next) {
    if (search->directory) {
      if (fs_numServerPaks) {
        continue;  // a pure server's modules come from its archives only
      }
      const searchDir_t *dir = search->directory;
      if (allowNative) {
        char *ospath = FS_BuildOSPath(dir->basePath, dir->gameDir, nativeName);
        if (FS_FileInPathExists(ospath)) {
          X_strncpyz(found, ospath, foundlen);
          *startSearch = search;
          return FS_MODULE_NATIVE;
        }
      }
      if (FS_FOpenFileReadDir(bytecodePath, search, nullptr, false, false) > 0) {
        *startSearch = search;
        return FS_MODULE_BYTECODE;
      }
    } else {
      // After a module of one archive failed to load, its directory's other archives are not tried.
      if (start && start->archive && !FS_FilenameCompare(search->archive->dirPath, start->archive->dirPath)) {
        continue;
      }
      if (FS_FOpenFileReadDir(bytecodePath, search, nullptr, false, false) > 0) {
        *startSearch = search;
        return FS_MODULE_BYTECODE;
      }
    }
  }
  return -1;
}
