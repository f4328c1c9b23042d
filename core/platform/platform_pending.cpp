// Weak stand-ins for the module operations that printing, errors and the platform call but whose
// definitions have not landed yet; removed when they do. No module is loaded.
#include "core/platform/sys.h"
#include "vm/vm.h"

[[gnu::weak]] void VM_Forced_Unload_Start(void) {}
[[gnu::weak]] void VM_Forced_Unload_Done(void) {}
