// Entry-call bookkeeping: the current module and the call level come back however a call ends,
// a drop error unwinding through it included, for interpreted, compiled and native modules.
#include "tests/vm/vm_test.h"

namespace {

class Calls : public VmTest, public ::testing::WithParamInterface<vmMode_t> {
 protected:
  // A module whose entry call makes system call 1 and returns its answer + 1.
  vm_t *LoadCaller(const char *name) {
    if (GetParam() == VMMODE_NATIVE) {
#ifdef VDL_NATIVE_TEST_MODULE
      files.addNative(name, VDL_NATIVE_TEST_MODULE);
      return VM_Create(name, fixtures::SyscallRecorder::Handler, VMMODE_NATIVE);
#else
      return nullptr;
#endif
    }
    fixtures::XvmAssembler as;
    as.enter(64);
    as.syscall(9);  // the native test module's call 1 makes system call 9
    as.constant(1);
    as.op(OP_ADD);
    as.leave(64);
    return Load(fixtures::XvmFromAssembler(as), name, GetParam());
  }
};

TEST_P(Calls, ADropErrorRestoresTheCurrentModuleAndCallLevel) {
#ifndef VDL_NATIVE_TEST_MODULE
  if (GetParam() == VMMODE_NATIVE) GTEST_SKIP() << "no shared objects in this build";
#endif
  vm_t *outer = LoadCaller("cgame");
  vm_t *inner = LoadCaller("ui");
  ASSERT_NE(outer, nullptr);
  ASSERT_NE(inner, nullptr);
  bool raise = true;
  // The outer module's system call enters the inner one, whose system call raises.
  recorder.setHandler(9, [&](intptr_t *) -> intptr_t {
    if (currentVM == outer) {
      EXPECT_EQ(outer->callLevel, 1);
      const std::string message = DropMessage([&] { VM_Call(inner, 1); });
      EXPECT_EQ(message, "refused");
      EXPECT_EQ(currentVM, outer);
      EXPECT_EQ(inner->callLevel, 0);
      EXPECT_EQ(outer->callLevel, 1);
      return 40;
    }
    if (raise) Com_Error(ERRLEVEL_DROP, "refused");
    return 0;
  });
  EXPECT_EQ(VM_Call(outer, 1), 41);
  EXPECT_EQ(outer->callLevel, 0);
  EXPECT_EQ(inner->callLevel, 0);

  // From the top: the module stays current (as after a call that returns), its level is 0.
  currentVM = nullptr;
  EXPECT_EQ(DropMessage([&] { VM_Call(inner, 1); }), "refused");
  EXPECT_EQ(currentVM, inner);
  EXPECT_EQ(inner->callLevel, 0);
  raise = false;
  EXPECT_EQ(VM_Call(inner, 1), 1);
  // A module whose level was restored can be freed without force.
  VM_Free(inner);
  EXPECT_EQ(currentVM, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Modes, Calls, ::testing::Values(VMMODE_INTERPRETED, VMMODE_COMPILED, VMMODE_NATIVE),
                         [](const ::testing::TestParamInfo<vmMode_t> &info) {
                           switch (info.param) {
                             case VMMODE_INTERPRETED: return std::string("Interpreted");
                             case VMMODE_COMPILED: return std::string("Compiled");
                             default: return std::string("Native");
                           }
                         });

}  // namespace
