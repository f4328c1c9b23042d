// Weak stand-in for the filesystem operation that memory calls but whose definition has not
// landed yet; removed when it does. No file is held.
#include "filesystem/filesystem.h"

[[gnu::weak]] int FS_LoadStack(void) { return 0; }
