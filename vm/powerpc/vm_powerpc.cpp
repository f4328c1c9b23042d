// The code generator's run-time half: compiled modules placed in executable memory, their entry
// calls, and the engine functions generated code reaches (system calls, block copies, error
// stubs). Every error raised while compiled code runs leaves the generated frames through a
// context armed by VM_CallCompiled and is raised again there.
#include <csetjmp>
#include <cstdio>
#include <exception>
#include <new>
#include <sys/time.h>
#include <vector>

#include "core/common.h"
#include "vm/powerpc/vm_powerpc_exec.h"
#include "vm/powerpc/vm_powerpc_local.h"
#include "vm/vm_local.h"

namespace {

[[maybe_unused]] uint32_t Address(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Errors raised while compiled code runs return here.
struct CompiledContext {
  jmp_buf env;
  CompiledContext *previous;
};
CompiledContext *vm_compiledContext;
std::exception_ptr vm_compiledError;  // the error on its way out of the innermost context

// Keeps the error being handled and leaves the generated frames (after the handler ended).
[[noreturn]] void LeaveCompiledCode() { longjmp(vm_compiledContext->env, 1); }

[[maybe_unused]] void VM_Destroy_Compiled(vm_t *vm) {
  if (!vm->codeBase) return;
  Com_Printf("VM_Destroy_Compiled at %p\n", vm->codeBase);
  VM_ExecFree(vm->codeBase, static_cast<size_t>(vm->codeLength));
  vm->codeBase = nullptr;
}

}  // namespace

intptr_t VM_AsmCall(int32_t target, int32_t programStack) {
  intptr_t result = 0;
  bool failed = false;
  vm_t *const vm = currentVM;
  try {
    const int64_t size = static_cast<int64_t>(vm->dataMask) + 1;
    if (programStack < 0 || static_cast<int64_t>(programStack) + 4 * VM_SYSCALL_WORDS > size) {
      Com_Error(ERRLEVEL_DROP, "VM program stack out of range in a system call");
    }
    byte *frame = vm->dataBase + programStack;
    vm->programStack = programStack - 4;
    const int32_t number = -1 - target;
    memcpy(frame + 4, &number, 4);
    intptr_t words[VM_SYSCALL_WORDS];
    for (int i = 0; i < VM_SYSCALL_WORDS; i++) {
      int32_t w;
      memcpy(&w, frame + 4 + 4 * i, 4);
      words[i] = w;
    }
    result = vm->systemCall(words);
    currentVM = vm;
  } catch (...) {
    vm_compiledError = std::current_exception();
    failed = true;
  }
  if (failed) LeaveCompiledCode();
  return result;
}

void VM_AsmBlockCopy(unsigned int dest, unsigned int src, unsigned int n) {
  bool failed = false;
  try {
    VM_BlockCopy(dest, src, n);
  } catch (...) {
    vm_compiledError = std::current_exception();
    failed = true;
  }
  if (failed) LeaveCompiledCode();
}

void VM_AsmError(int32_t stub) {
  try {
    Com_Error(ERRLEVEL_DROP, "%s", ppc_stubMessages[stub >= 0 && stub < PPC_STUB_COUNT ? stub : PPC_STUB_JUMP]);
  } catch (...) {
    vm_compiledError = std::current_exception();
  }
  LeaveCompiledCode();
}


namespace {

#if defined(__powerpc__) && !defined(__powerpc64__)
// Compiles into words, places them in executable memory and fills the module's tables.
void CompileForHost(vm_t *vm, const vmHeader_t *header, const byte *file) {
  struct timeval before, after;
  gettimeofday(&before, nullptr);
  // Calls go through this table: function entries, the error stub everywhere else.
  const int64_t count = header->instructionCount;
  if (count <= 0 || count > header->codeLength) {
    Com_Error(ERRLEVEL_DROP, "vm_powerpc compiler error: code runs past its length");
  }
  uint32_t *callTable = static_cast<uint32_t *>(VM_HunkAlloc(4 * count));
  PPC_Output out;
  if (!PPC_CompileToWords(vm, header, file, Address(callTable), &out)) {
    Com_Printf("vm_powerpc compiler error: an instruction could not be encoded; %s runs interpreted\n", vm->name);
    return;
  }
  const std::vector<uint32_t> &words = out.words;
  const size_t bytes = 4 * words.size();
  if (bytes > INT_MAX) Com_Error(ERRLEVEL_DROP, "vm_powerpc compiler error: Not enough memory");
  uint32_t *block = static_cast<uint32_t *>(VM_ExecAlloc(bytes));
  if (!block) Com_Error(ERRLEVEL_DROP, "vm_powerpc compiler error: Not enough memory");
  // Absolute addresses are only known now: resolve against the block.
  memcpy(block, words.data(), bytes);
  for (size_t i = 0; i < static_cast<size_t>(count); i++) {
    vm->instructionPointers[i] = static_cast<int>(reinterpret_cast<uintptr_t>(block + out.instructionOffsets[i]));
    callTable[i] = Address(block + (out.isFunction[i] ? out.instructionOffsets[i] : out.callErrorOffset));
  }
  if (!VM_ExecFinish(block, bytes)) {
    VM_ExecFree(block, bytes);
    Com_Error(ERRLEVEL_DROP, "vm_powerpc compiler error: Not enough memory");
  }
  vm->codeBase = block;
  vm->codeLength = static_cast<int>(bytes);
  vm->compiled = true;
  vm->destroy = VM_Destroy_Compiled;
  gettimeofday(&after, nullptr);
  long usec = (after.tv_sec - before.tv_sec) * 1000000L + (after.tv_usec - before.tv_usec);
  Com_Printf("VM file %s compiled to %i bytes of code (%p - %p)\n", vm->name, vm->codeLength, static_cast<void *>(block),
             static_cast<void *>(reinterpret_cast<byte *>(block) + bytes));
  Com_Printf("compilation took %lu.%06lu seconds\n", static_cast<unsigned long>(usec / 1000000),
             static_cast<unsigned long>(usec % 1000000));
}
#endif

}  // namespace

void VM_Compile(vm_t *vm, const vmHeader_t *header, const byte *file) {
  vm->compiled = false;
#if defined(__powerpc__) && !defined(__powerpc64__)
  try {
    CompileForHost(vm, header, file);
  } catch (const std::exception &) {  // a container that could not grow
    Com_Error(ERRLEVEL_DROP, "vm_powerpc compiler error: Not enough memory");
  }
#else
  (void)header;
  (void)file;
#endif
}

int32_t VM_CallCompiled(vm_t *vm, const int32_t *args) {
#if defined(__powerpc__) && !defined(__powerpc64__)
  const int savedProgramStack = vm->programStack;
  const int64_t floor = vm->stackBottom > 0 ? vm->stackBottom : 0;
  const int64_t ps = static_cast<int64_t>(savedProgramStack) - 60;
  if (ps < floor || ps + 60 > static_cast<int64_t>(vm->dataMask) + 1) {
    Com_Error(ERRLEVEL_DROP, "VM program stack overflow at entry call");
  }
  byte *frame = vm->dataBase + ps;
  const int32_t head[2] = {-1, 0};
  memcpy(frame, head, 8);
  memcpy(frame + 8, args, 4 * (VM_ENTRY_ARGS + 1));
  currentVM = vm;
  CompiledContext context;
  context.previous = vm_compiledContext;
  vm_compiledContext = &context;
  if (setjmp(context.env)) {
    vm_compiledContext = vm_compiledContext->previous;
    std::exception_ptr error = vm_compiledError;
    vm_compiledError = nullptr;
    std::rethrow_exception(error);
  }
  const uint32_t *code = static_cast<const uint32_t *>(vm->codeBase);
  typedef int32_t (*entry_t)(const void *, int32_t, byte *);
  const entry_t entry = reinterpret_cast<entry_t>(reinterpret_cast<uintptr_t>(code) + code[0]);
  const int32_t result = entry(code, static_cast<int32_t>(ps), vm->dataBase);
  vm_compiledContext = context.previous;
  vm->programStack = savedProgramStack;
  return result;
#else
  return VM_CallInterpreted(vm, args);
#endif
}
