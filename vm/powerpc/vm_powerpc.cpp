// Code generator entry points. Only a PowerPC host runs generated code; elsewhere a module
// asked to be compiled runs in the interpreter.
#include "core/common.h"
#include "vm/vm_local.h"

void VM_Compile(vm_t *vm, const vmHeader_t *header, const byte *file) {
  (void)header;
  (void)file;
  vm->compiled = false;
}

int32_t VM_CallCompiled(vm_t *vm, const int32_t *args) { return VM_CallInterpreted(vm, args); }
