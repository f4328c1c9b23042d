// Shared by the VM tests: a started engine core, module files served from memory and a
// system-call recorder, and helpers that assemble and run small modules.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/common.h"
#include "tests/fixtures/vm_host.h"
#include "tests/fixtures/xvm.h"
#include "vm/vm_local.h"

// Zones, hunk, variables and commands, as far as the VM needs them.
void VmTestStartEngine();

class VmTest : public ::testing::Test {
 protected:
  void SetUp() override { VmTestStartEngine(); }
  void TearDown() override {
    VM_Forced_Unload_Start();
    VM_Clear();
    VM_Forced_Unload_Done();
  }

  // Serves the image as vm/<name>.xvm and creates the module.
  vm_t *Load(const fixtures::XvmImage &image, const char *name = "xagame",
             vmMode_t mode = VMMODE_INTERPRETED) {
    files.add(std::string("vm/") + name + ".xvm", fixtures::XvmFile(image));
    return VM_Create(name, fixtures::SyscallRecorder::Handler, mode);
  }

  // A module whose entry function (frame of `frame` bytes) runs `body`, which must leave one
  // value on the operand stack; called once with the given call number.
  int32_t RunBody(const std::function<void(fixtures::XvmAssembler &)> &body, int frame = 64,
                  int callNum = 0) {
    fixtures::XvmAssembler as;
    as.enter(frame);
    body(as);
    as.leave(frame);
    vm_t *vm = Load(fixtures::XvmFromAssembler(as));
    EXPECT_NE(vm, nullptr);
    return static_cast<int32_t>(VM_Call(vm, callNum));
  }

  fixtures::ModuleFiles files;
  fixtures::SyscallRecorder recorder;
};

// Engine prints reach the terminal on standard output or standard error: both are taken.
inline void CapturePrints() {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
}
inline std::string CapturedPrints() {
  std::string out = ::testing::internal::GetCapturedStdout();
  return out + ::testing::internal::GetCapturedStderr();
}

// The message of a drop error raised by fn, or "" when none was raised.
std::string DropMessage(const std::function<void()> &fn);
