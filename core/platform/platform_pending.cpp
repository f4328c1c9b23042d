// Weak stand-in for the filesystem's mod description, which the platform calls but whose
// definition has not landed yet; removed when it does.
#include "core/platform/sys.h"
#include "filesystem/filesystem.h"

// A game directory without a description is known by its name.
[[gnu::weak]] void FS_GetModDescription(const char *modDir, char *description, int descriptionLen) {
  X_strncpyz(description, modDir, descriptionLen);
}
