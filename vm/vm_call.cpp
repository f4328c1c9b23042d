// Entry calls into modules and system calls of native modules.
#include <cstdarg>

#include "core/common.h"
#include "vm/vm_local.h"

namespace {

// Undoes an entry call's bookkeeping however the call ends, a drop error unwinding through it
// included. When no module was current before, the called one stays current.
class CallScope {
 public:
  explicit CallScope(vm_t *vm) : vm_(vm), previous_(currentVM) {
    currentVM = vm;
    lastVM = vm;
    ++vm->callLevel;
  }
  ~CallScope() {
    if (vm_->callLevel > 0) {  // a slot freed by force during the call stays all zeros
      --vm_->callLevel;
    }
    if (previous_) {
      currentVM = previous_;
    }
  }
  CallScope(const CallScope &) = delete;
  CallScope &operator=(const CallScope &) = delete;

 private:
  vm_t *vm_;
  vm_t *previous_;
};

}  // namespace

intptr_t VM_CallArgs(vm_t *vm, int callNum, const intptr_t *args) {
  if (!vm || !vm->name[0]) {
    Com_Error(ERRLEVEL_FATAL, "VM_Call with NULL vm");
  }
  const CallScope scope(vm);
  if (vm_debugLevel) {
    Com_Printf("VM_Call( %d )\n", callNum);
  }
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
