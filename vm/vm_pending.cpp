// Weak stand-ins for the module manager's start and forced unloading until they land: no
// module slots to prepare.
#include "vm/vm.h"

[[gnu::weak]] void VM_Init(void) {}
[[gnu::weak]] void VM_Forced_Unload_Start(void) {}
[[gnu::weak]] void VM_Forced_Unload_Done(void) {}
