// Native modules: loading through the platform layer, entry calls with pointer-sized words,
// system calls through VM_DllSyscall, pointers passed whole, restart and free.
#include <gmock/gmock.h>

#include "tests/vm/vm_test.h"

namespace {

class Native : public VmTest {
 protected:
  // GTEST_SKIP returns from SetUp and keeps the test body from running, so a test that does run
  // can count on the library being registered as "xagame".
  void SetUp() override {
#ifndef VDL_NATIVE_TEST_MODULE
    GTEST_SKIP() << "no shared objects in this build";
#else
    VmTest::SetUp();
    files.addNative("xagame", VDL_NATIVE_TEST_MODULE);
#endif
  }
};

TEST_F(Native, LoadsFirstInNativeMode) {
  // The bytecode module would return 1, so the sum checked below can only come from the library.
  files.add("vm/xagame.xvm", fixtures::XvmFile(fixtures::XvmReturning(1)));
  CapturePrints();
  vm_t *vm = VM_Create("xagame", fixtures::SyscallRecorder::Handler, VMMODE_NATIVE);
  EXPECT_THAT(CapturedPrints(), ::testing::HasSubstr("Try loading dll file "));
  ASSERT_NE(vm, nullptr);
  EXPECT_NE(vm->dllHandle, nullptr);
  EXPECT_NE(vm->entryPoint, nullptr);
  EXPECT_EQ(vm->dataBase, nullptr);
  // The second-highest bit is set: 1 << 62 with 64-bit words, 1 << 30 with 32-bit ones. Cutting a
  // 64-bit word to an int would lose it, and adding 1 + 2 + ... + 11 = 66 still does not overflow.
  const intptr_t big = static_cast<intptr_t>(1) << (sizeof(intptr_t) * 8 - 2);
  EXPECT_EQ(VM_Call(vm, 0, big, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11), big + 66);
  CapturePrints();
  VM_VmInfo_f();
  EXPECT_EQ(CapturedPrints(), "Registered virtual machines:\nxagame : native\n");
}

TEST_F(Native, BytecodeModesSkipTheLibrary) {
  files.add("vm/xagame.xvm", fixtures::XvmFile(fixtures::XvmReturning(5)));
  vm_t *vm = VM_Create("xagame", fixtures::SyscallRecorder::Handler, VMMODE_INTERPRETED);
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(vm->dllHandle, nullptr);
  EXPECT_EQ(VM_Call(vm, 0), 5);
}

TEST_F(Native, AFailingLibraryFallsBackToBytecode) {
  fixtures::ModuleFiles two(2);
  // The path does not exist, so the load must fail before the bytecode registered under index 1
  // gets its turn; its 6 proves which one ran.
  two.addNative("xagame", "/nonexistent/xagame.so", 0);
  two.add("vm/xagame.xvm", fixtures::XvmFile(fixtures::XvmReturning(6)), 1);
  CapturePrints();
  vm_t *vm = VM_Create("xagame", fixtures::SyscallRecorder::Handler, VMMODE_NATIVE);
  EXPECT_THAT(CapturedPrints(), ::testing::HasSubstr("Failed loading dll, trying next\n"));
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(vm->entryPoint, nullptr);
  EXPECT_EQ(VM_Call(vm, 0), 6);
}

TEST_F(Native, SystemCallsCarryFifteenWholeWords) {
  vm_t *vm = VM_Create("xagame", fixtures::SyscallRecorder::Handler, VMMODE_NATIVE);
  ASSERT_NE(vm, nullptr);
  // With 64-bit words this is 2^32, just beyond an int; with 32-bit words the shift by 8 brings it
  // down to 0x1000000.
  const intptr_t base = static_cast<intptr_t>(0x100000000LL >> (sizeof(intptr_t) == 4 ? 8 : 0));
  std::vector<intptr_t> seen;
  recorder.setHandler(9, [&](intptr_t *args) -> intptr_t {
    seen.assign(args, args + VM_SYSCALL_WORDS);
    return 40;
  });
  // The handler returns 40 and the entry call 41, so the system call's result went back through
  // the module. The words run from base in seen[1] to base + 14 in seen[15], after the call number
  // in seen[0].
  EXPECT_EQ(VM_Call(vm, 1, base), 41);
  ASSERT_EQ(seen.size(), 16u);
  EXPECT_EQ(seen[0], 9);
  for (int i = 1; i < 16; i++) EXPECT_EQ(seen[i], base + i - 1);
}

TEST_F(Native, PointersPassUnchanged) {
  vm_t *vm = VM_Create("xagame", fixtures::SyscallRecorder::Handler, VMMODE_NATIVE);
  ASSERT_NE(vm, nullptr);
  std::string text;
  recorder.setHandler(10, [&](intptr_t *args) -> intptr_t {
    text = VM_ArgString(args[1]);
    EXPECT_EQ(VM_ArgPtr(args[1]), reinterpret_cast<void *>(args[1]));
    // The length is far larger than the text, yet the address must come back as it was.
    EXPECT_EQ(VM_ArgBuffer(args[1], 1000000), reinterpret_cast<void *>(args[1]));
    return 0;
  });
  VM_Call(vm, 2);
  EXPECT_EQ(text, "native text");
}

TEST_F(Native, RestartLoadsTheLibraryAgain) {
  vm_t *vm = VM_Create("xagame", fixtures::SyscallRecorder::Handler, VMMODE_NATIVE);
  ASSERT_NE(vm, nullptr);
  vm_t *again = VM_Restart(vm, false);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->entryPoint, nullptr);
  // The sum is 3 only if the words left out of the call arrive as zero.
  EXPECT_EQ(VM_Call(again, 0, 1, 2), 3);
  VM_Free(again);
  EXPECT_EQ(again->dllHandle, nullptr);
}

}  // namespace
