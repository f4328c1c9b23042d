// Weak stand-ins for the filesystem and module operations that memory calls but whose
// definitions have not landed yet; removed when they do. No file is held and no module is loaded.
#include "filesystem/filesystem.h"
#include "vm/vm.h"

[[gnu::weak]] int FS_LoadStack(void) { return 0; }
[[gnu::weak]] void VM_Clear(void) {}
