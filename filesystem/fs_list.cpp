// Listings: stand-in until the search path lands; it offers no file names.
#include "filesystem/filesystem.h"

void FS_FilenameCompletion(const char *dir, const char *ext, bool stripExt, void (*callback)(const char *s),
                           bool allowNonPureFilesOnDisk) {
  (void)dir;
  (void)ext;
  (void)stripExt;
  (void)callback;
  (void)allowNonPureFilesOnDisk;
}
