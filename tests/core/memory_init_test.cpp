// Zone sizes from com_zoneMegs at start-up.
#include <gtest/gtest.h>

#include "core/common.h"
#include "core/memory_local.h"

namespace {

class MemoryInit : public ::testing::Test {
 protected:
  void SetUp() override {
    Com_InitSmallZoneMemory();
    Cvar_Init();
  }
};

TEST_F(MemoryInit, ZoneIsAtLeast24Megs) {
  struct Case {
    const char *megs;
    int size;
  } cases[] = {{"8", 24}, {"24", 24}, {"32", 32}, {"-5", 24}, {"junk", 24}};
  for (const Case &c : cases) {
    Cvar_Set("com_zoneMegs", c.megs);
    Com_InitZoneMemory();
    EXPECT_EQ(mainzone->size, c.size * 1024 * 1024) << c.megs;
    EXPECT_EQ(Z_AvailableMemory(), c.size * 1024 * 1024) << c.megs;
  }
  cvar_t *cv = Cvar_Get("com_zoneMegs", "24", 0);
  EXPECT_EQ(cv->flags & (CVAR_LATCH | CVAR_ARCHIVE), CVAR_LATCH | CVAR_ARCHIVE);
}

}  // namespace
