// Executable memory on Linux: mmap, then mprotect, then the cache maintenance that makes the
// new words visible to instruction fetch.
#include "vm/powerpc/vm_powerpc_exec.h"

#include <sys/mman.h>

void *VM_ExecAlloc(size_t bytes) {
  void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

bool VM_ExecFinish(void *block, size_t bytes) {
  if (mprotect(block, bytes, PROT_READ | PROT_EXEC) != 0) {
    return false;
  }
  char *begin = static_cast<char *>(block);
  __builtin___clear_cache(begin, begin + bytes);
  return true;
}

void VM_ExecFree(void *block, size_t bytes) {
  if (block) {
    munmap(block, bytes);
  }
}
