// Entry calls into modules and system calls of native modules.
#include <cstdarg>

#include "core/common.h"
#include "vm/vm_local.h"

intptr_t VM_CallArgs(vm_t *vm, int callNum, const intptr_t *args) {
  if (!vm || !vm->name[0]) {
    Com_Error(ERRLEVEL_FATAL, "VM_Call with NULL vm");
  }
  vm_t *const oldVM = currentVM;
  currentVM = vm;
  lastVM = vm;
  if (vm_debugLevel) {
    Com_Printf("VM_Call( %d )\n", callNum);
  }
  ++vm->callLevel;
  intptr_t result;
  if (vm->entryPoint) {
    result = vm->entryPoint(callNum, args[0], args[1], args[2], args[3], args[4], args[5], args[6],
                            args[7], args[8], args[9], args[10], args[11]);
  } else {
    // Bytecode words are 32 bits: the arguments are cut to their low halves.
    int32_t words[VM_ENTRY_ARGS + 1];
    words[0] = callNum;
    for (int i = 0; i < VM_ENTRY_ARGS; i++) {
      words[i + 1] = static_cast<int32_t>(args[i]);
    }
    result = vm->compiled ? VM_CallCompiled(vm, words) : VM_CallInterpreted(vm, words);
  }
  --vm->callLevel;
  if (oldVM) {
    currentVM = oldVM;
  }
  return result;
}

intptr_t VM_DllSyscall(intptr_t callNum, ...) {
  intptr_t args[VM_SYSCALL_WORDS];
  args[0] = callNum;
  va_list ap;
  va_start(ap, callNum);
  for (int i = 1; i < VM_SYSCALL_WORDS; i++) {
    args[i] = va_arg(ap, intptr_t);
  }
  va_end(ap);
  return currentVM->systemCall(args);
}
