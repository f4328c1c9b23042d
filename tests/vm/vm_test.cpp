#include "tests/vm/vm_test.h"

void VmTestStartEngine() {
  // filled in against the core's start-up functions
}

std::string DropMessage(const std::function<void()> &fn) {
  try {
    fn();
  } catch (const ComErrorUnwind &e) {
    EXPECT_EQ(e.level, ERRLEVEL_DROP);
    return com_errorMessage;
  }
  return "";
}
