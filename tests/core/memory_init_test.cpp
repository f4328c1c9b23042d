// Zone sizes from com_zoneMegs at start-up, and new starts in one process.
#include <gtest/gtest.h>
#include <malloc.h>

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

// Each start makes its zones and hunk in place of the last ones: a process that restarts the
// engine holds one set. Counted in the bytes the C heap has handed out and not taken back.
size_t HeapBytesInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

TEST_F(MemoryInit, NewStartsFreeTheOldZonesAndHunk) {
  const int hunkMegs = 16;
  Com_InitZoneMemory();
  Hunk_Create(hunkMegs);
  const size_t before = HeapBytesInUse();
  if (before == 0) GTEST_SKIP() << "the allocator does not report its use";
  for (int start = 0; start < 4; start++) {
    Com_InitSmallZoneMemory();
    Cvar_Init();
    Com_InitZoneMemory();
    Hunk_Create(hunkMegs);
  }
  const size_t after = HeapBytesInUse();
  EXPECT_LT(after > before ? after - before : 0, static_cast<size_t>(hunkMegs) * 1024 * 1024)
      << before << " bytes in use before, " << after << " after";
  EXPECT_EQ(mainzone->size, 24 * 1024 * 1024);
  EXPECT_EQ(s_hunkTotal, hunkMegs * 1024 * 1024);
}

}  // namespace
