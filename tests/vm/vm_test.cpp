#include "tests/vm/vm_test.h"

#include "core/memory_local.h"
#include "tests/fixtures/clock.h"
#include "tests/fixtures/console.h"

void VmTestStartEngine() {
  static bool started;
  if (!started) {
    // Drop errors unwind only with the variable table; a stepping clock keeps the many errors
    // of these tests from counting as a run of errors.
    fixtures::StartCommandSystem();
    fixtures::useSteppingClock();
    Z_CreateMainZone(MIN_ZONE_MEGS);
    Hunk_Create(96);
    started = true;
  }
  Hunk_Clear();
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
