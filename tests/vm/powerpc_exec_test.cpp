// Executable memory: written words run once the block is finished (PowerPC hosts only).
#include <gtest/gtest.h>

#include <cstdint>

#include "vm/powerpc/vm_powerpc_asm.h"
#include "vm/powerpc/vm_powerpc_exec.h"

namespace {

// Writes a two-instruction function into a fresh executable block and calls it only after
// VM_ExecFinish has succeeded; on other hosts the test ends without the call.
TEST(PowerpcExec, BlockIsZeroedAndRunsWhenFinished) {
  const size_t bytes = 4096;
  uint32_t *words = static_cast<uint32_t *>(VM_ExecAlloc(bytes));
  ASSERT_NE(words, nullptr);
  for (size_t i = 0; i < bytes / 4; i++) ASSERT_EQ(words[i], 0u);
  // Operand order is register, then value: 42 goes into r3, where a PowerPC function returns an
  // int.
  const int32_t li[] = {3, 42};
  words[0] = asm_instruction(PPC_LI, 2, li);
  words[1] = asm_instruction(PPC_BLR, 0, nullptr);
  ASSERT_TRUE(VM_ExecFinish(words, bytes));
#if defined(__powerpc__) && !defined(__powerpc64__)
  auto fn = reinterpret_cast<int (*)(void)>(reinterpret_cast<uintptr_t>(words));
  EXPECT_EQ(fn(), 42);
#endif
  VM_ExecFree(words, bytes);
}

}  // namespace
