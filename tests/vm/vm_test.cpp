#include "tests/vm/vm_test.h"

#include "core/memory_local.h"

void VmTestStartEngine() {
  static bool started;
  if (!started) {
    Com_InitSmallZoneMemory();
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
