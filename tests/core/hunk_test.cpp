// The two-ended hunk: permanent and temporary blocks, bank swaps, marks and exhaustion.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common.h"
#include "core/memory_local.h"
#include "tests/fixtures/neighbours.h"

namespace {

constexpr bool kTarget32 = sizeof(void *) == 4;
constexpr int kMeg = 1024 * 1024;

class Hunk : public ::testing::Test {
 protected:
  void SetUp() override {
    Com_InitSmallZoneMemory();
    Z_CreateMainZone(MIN_ZONE_MEGS);
    s_hunkData = nullptr;  // no hunk yet, also when the cases share one process
    s_hunkTotal = 0;
    hunk_low = hunk_high = hunkSide_t{};
  }
};

// Bytes a temporary request takes from its end.
int TempBytes(int size) { return (size + HUNK_TEMP_ALIGN - 1) / HUNK_TEMP_ALIGN * HUNK_TEMP_ALIGN + HUNK_TEMP_HEADER_SIZE; }

TEST_F(Hunk, CreateAlignsStartAndClears) {
  ::testing::internal::CaptureStderr();
  Hunk_Create(1);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("Hunk_Clear: reset the hunk ok\n"));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(s_hunkData) % 32, 0u);
  EXPECT_EQ(s_hunkTotal, kMeg);
  EXPECT_EQ(hunk_permanent, &hunk_low);
  EXPECT_EQ(hunk_temp, &hunk_high);
  EXPECT_EQ(Hunk_MemoryRemaining(), kMeg);
  EXPECT_FALSE(Hunk_CheckMark());
}

TEST_F(Hunk, PermanentAllocationsRoundTo32AndAreZeroed) {
  Hunk_Create(1);
  byte *a = static_cast<byte *>(Hunk_Alloc(1, HUNK_PREF_LOW));
  EXPECT_EQ(a, s_hunkData);
  EXPECT_EQ(hunk_low.permanent, 32);
  EXPECT_EQ(hunk_low.temp, 32);
  EXPECT_EQ(Hunk_MemoryRemaining(), kMeg - 32);
  byte *b = static_cast<byte *>(Hunk_Alloc(33, HUNK_PREF_LOW));
  EXPECT_EQ(b, a + 32);
  EXPECT_EQ(hunk_low.permanent, 96);
  memset(b, 0xEE, 64);
  Hunk_ClearToMark();  // no mark: back to empty
  Hunk_Alloc(32, HUNK_PREF_LOW);
  byte *again = static_cast<byte *>(Hunk_Alloc(64, HUNK_PREF_LOW));
  ASSERT_EQ(again, b);
  for (int i = 0; i < 64; i++) ASSERT_EQ(again[i], 0) << i;
}

TEST_F(Hunk, TemporaryBlocksComeFromTheOtherEnd) {
  Hunk_Create(1);
  byte *t = static_cast<byte *>(Hunk_AllocateTempMemory(5));
  EXPECT_EQ(hunk_temp, &hunk_high);
  EXPECT_EQ(hunk_high.temp, TempBytes(5));
  if (kTarget32) {
    EXPECT_EQ(hunk_high.temp, 16);
  }
  EXPECT_EQ(t, s_hunkData + s_hunkTotal - hunk_high.temp + HUNK_TEMP_HEADER_SIZE);
  auto *hdr = reinterpret_cast<hunkTempHeader_t *>(t) - 1;
  EXPECT_EQ(hdr->magic, HUNK_TEMP_MAGIC);
  EXPECT_EQ(hdr->size, TempBytes(5));
  EXPECT_EQ(hunk_high.tempHighwater, hunk_high.temp);
  EXPECT_EQ(Hunk_MemoryRemaining(), kMeg - TempBytes(5));
  Hunk_FreeTempMemory(t);
  EXPECT_EQ(hdr->magic, HUNK_TEMP_FREE_MAGIC);
  EXPECT_EQ(hunk_high.temp, 0);
  EXPECT_EQ(hunk_high.tempHighwater, TempBytes(5));
  EXPECT_EQ(Hunk_MemoryRemaining(), kMeg);
}

TEST_F(Hunk, OutOfOrderFreeKeepsSpaceUntilCleared) {
  Hunk_Create(1);
  void *a = Hunk_AllocateTempMemory(100);
  void *b = Hunk_AllocateTempMemory(200);
  EXPECT_EQ(hunk_high.temp, TempBytes(100) + TempBytes(200));
  ::testing::internal::CaptureStderr();
  Hunk_FreeTempMemory(a);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Hunk_FreeTempMemory: not the final block\n");
  EXPECT_EQ(hunk_high.temp, TempBytes(100) + TempBytes(200));
  Hunk_FreeTempMemory(b);
  EXPECT_EQ(hunk_high.temp, TempBytes(100));  // only B's space came back
  Hunk_ClearTempMemory();
  EXPECT_EQ(hunk_high.temp, hunk_high.permanent);
}

TEST_F(Hunk, TemporaryBlocksFromTheLowEnd) {
  Hunk_Create(1);
  // A temp high-water on the high end swaps the roles at the next allocation.
  Hunk_FreeTempMemory(Hunk_AllocateTempMemory(1000));
  Hunk_Alloc(64, HUNK_PREF_ANY);
  ASSERT_EQ(hunk_permanent, &hunk_high);
  ASSERT_EQ(hunk_temp, &hunk_low);
  void *a = Hunk_AllocateTempMemory(10);
  void *b = Hunk_AllocateTempMemory(20);
  EXPECT_EQ(a, s_hunkData + HUNK_TEMP_HEADER_SIZE);
  EXPECT_EQ(b, s_hunkData + TempBytes(10) + HUNK_TEMP_HEADER_SIZE);
  Hunk_FreeTempMemory(b);
  Hunk_FreeTempMemory(a);
  EXPECT_EQ(hunk_low.temp, 0);
}

// The ends swap when the temp end's (high-water - permanent) exceeds the permanent end's. The
// permanent end's high-water does not grow with permanent allocations, so its use counts
// against it.
TEST_F(Hunk, BankSwapFollowsTheHighWater) {
  Hunk_Create(1);
  // Neither end has temporary history: the preference for the high end is not taken.
  byte *p = static_cast<byte *>(Hunk_Alloc(32, HUNK_PREF_HIGH));
  EXPECT_EQ(p, s_hunkData);
  EXPECT_EQ(hunk_permanent, &hunk_low);

  // 0 - 0 > 0 - 32: the temporary block goes on top of the low end's permanent data.
  byte *t = static_cast<byte *>(Hunk_AllocateTempMemory(1000));
  EXPECT_EQ(hunk_temp, &hunk_low);
  EXPECT_EQ(t, s_hunkData + 32 + HUNK_TEMP_HEADER_SIZE);
  Hunk_FreeTempMemory(t);
  EXPECT_EQ(hunk_low.temp, 32);
  EXPECT_EQ(hunk_low.tempHighwater, 32 + TempBytes(1000));

  // The low end has needed more temporary room: it takes the permanent allocations again.
  byte *q = static_cast<byte *>(Hunk_Alloc(40, HUNK_PREF_ANY));
  EXPECT_EQ(hunk_permanent, &hunk_low);
  EXPECT_EQ(q, s_hunkData + 32);
  EXPECT_EQ(hunk_low.permanent, 96);
  EXPECT_EQ(hunk_low.temp, 96);
}

TEST_F(Hunk, LiveTempBlockPinsTheEnds) {
  Hunk_Create(1);
  Hunk_Alloc(100, HUNK_PREF_LOW);
  void *t = Hunk_AllocateTempMemory(8);
  ASSERT_EQ(hunk_temp, &hunk_low);  // swapped, as above
  ASSERT_EQ(t, s_hunkData + 128 + HUNK_TEMP_HEADER_SIZE);
  // With the temporary block live neither preference swaps: both come from the high end.
  byte *p = static_cast<byte *>(Hunk_Alloc(32, HUNK_PREF_LOW));
  EXPECT_EQ(hunk_permanent, &hunk_high);
  EXPECT_EQ(p, s_hunkData + s_hunkTotal - 32);
  p = static_cast<byte *>(Hunk_Alloc(32, HUNK_PREF_ANY));
  EXPECT_EQ(hunk_permanent, &hunk_high);
  EXPECT_EQ(p, s_hunkData + s_hunkTotal - 64);
  Hunk_FreeTempMemory(t);
  EXPECT_EQ(hunk_low.temp, 128);
  // Released: the low end's temporary history now wins the preferred end back.
  p = static_cast<byte *>(Hunk_Alloc(32, HUNK_PREF_LOW));
  EXPECT_EQ(hunk_permanent, &hunk_low);
  EXPECT_EQ(p, s_hunkData + 128);
}

TEST_F(Hunk, MarksKeepTheServerLevel) {
  Hunk_Create(1);
  Hunk_Alloc(100, HUNK_PREF_LOW);
  Hunk_SetMark();
  EXPECT_TRUE(Hunk_CheckMark());
  EXPECT_EQ(hunk_low.mark, 128);
  Hunk_Alloc(500, HUNK_PREF_LOW);
  void *t = Hunk_AllocateTempMemory(64);
  (void)t;
  Hunk_ClearToMark();
  EXPECT_EQ(hunk_low.permanent, 128);
  EXPECT_EQ(hunk_low.temp, 128);
  EXPECT_EQ(hunk_high.permanent, 0);
  EXPECT_EQ(hunk_high.temp, 0);
  EXPECT_EQ(Hunk_MemoryRemaining(), kMeg - 128);
  Hunk_Clear();
  EXPECT_FALSE(Hunk_CheckMark());
  EXPECT_EQ(Hunk_MemoryRemaining(), kMeg);
}

TEST_F(Hunk, RemainingCountsTheLargerOfPermanentAndTemp) {
  Hunk_Create(1);
  struct Case {
    hunkSide_t low, high;
    int remaining;
  } cases[] = {
      {{0, 64, 64, 0}, {0, 0, 0, 0}, kMeg - 64},
      {{0, 64, 200, 200}, {0, 32, 32, 0}, kMeg - 232},
      {{0, 500, 100, 0}, {0, 40, 300, 300}, kMeg - 800},
  };
  for (const Case &c : cases) {
    hunk_low = c.low;
    hunk_high = c.high;
    EXPECT_EQ(Hunk_MemoryRemaining(), c.remaining);
  }
}

TEST_F(Hunk, ExhaustionIsADropError) {
  Cvar_Init();  // errors that unwind need the variable table
  Hunk_Create(1);
  EXPECT_THROW(Hunk_Alloc(kMeg + 1, HUNK_PREF_LOW), ComErrorUnwind);
  EXPECT_EQ(std::string(com_errorMessage), "Hunk_Alloc failed on " + std::to_string(kMeg + 32));
  Hunk_Alloc(kMeg - 64, HUNK_PREF_LOW);
  EXPECT_THROW(Hunk_AllocateTempMemory(64), ComErrorUnwind);
  EXPECT_EQ(std::string(com_errorMessage), "Hunk_AllocateTempMemory: failed on " + std::to_string(TempBytes(64)));
  void *last = Hunk_AllocateTempMemory(64 - HUNK_TEMP_HEADER_SIZE);  // exactly fits
  EXPECT_EQ(Hunk_MemoryRemaining(), 0);
  Hunk_FreeTempMemory(last);
}

TEST_F(Hunk, NegativeSizesAreDropErrors) {
  Cvar_Init();  // errors that unwind need the variable table
  Hunk_Create(1);
  EXPECT_THROW(Hunk_Alloc(-100, HUNK_PREF_LOW), ComErrorUnwind);
  EXPECT_THAT(com_errorMessage, ::testing::StartsWith("Hunk_Alloc failed on "));
  EXPECT_THROW(Hunk_AllocateTempMemory(-100), ComErrorUnwind);
  EXPECT_THAT(com_errorMessage, ::testing::StartsWith("Hunk_AllocateTempMemory: failed on "));
  EXPECT_EQ(Hunk_MemoryRemaining(), kMeg);
}

TEST_F(Hunk, TempMemoryBeforeTheHunkComesFromTheZone) {
  int used = mainzone->used;
  byte *p = static_cast<byte *>(Hunk_AllocateTempMemory(100));
  EXPECT_GT(mainzone->used, used);
  for (int i = 0; i < 100; i++) ASSERT_EQ(p[i], 0);
  Hunk_FreeTempMemory(p);
  EXPECT_EQ(mainzone->used, used);
  Hunk_ClearTempMemory();  // nothing to do before the hunk exists
}

using HunkDeath = Hunk;

TEST_F(HunkDeath, AllocBeforeCreationIsFatal) {
  EXPECT_EXIT(Hunk_Alloc(10, HUNK_PREF_ANY), ::testing::ExitedWithCode(3),
              "Hunk_Alloc: Hunk memory system not initialized");
}

TEST_F(HunkDeath, FreeingTwiceIsBadMagic) {
  Hunk_Create(1);
  void *t = Hunk_AllocateTempMemory(16);
  Hunk_FreeTempMemory(t);
  EXPECT_EXIT(Hunk_FreeTempMemory(t), ::testing::ExitedWithCode(3), "Hunk_FreeTempMemory: bad magic");
}

TEST_F(HunkDeath, HugeHunkFailsToAllocate) {
  EXPECT_EXIT(Hunk_Create(1 << 20), ::testing::ExitedWithCode(3), "Hunk data failed to allocate 1048576 megs");
}

TEST_F(Hunk, ClearShutsModulesDownBeforeEmptying) {
  Hunk_Create(1);
  Hunk_Alloc(64, HUNK_PREF_LOW);
  fixtures::clearNeighbourCalls();
  // The modules live in the hunk: it must still hold them while they shut down.
  std::vector<int> permanentAtCall;
  fixtures::onNeighbourCall([&](const fixtures::NeighbourCall &) { permanentAtCall.push_back(hunk_low.permanent); });
  Hunk_Clear();
  fixtures::onNeighbourCall({});
  EXPECT_THAT(fixtures::neighbourCallNames(),
              ::testing::ElementsAre("CL_ShutdownCGame", "CL_ShutdownUI", "SV_ShutdownGameProgs", "CIN_CloseAllVideos"));
  EXPECT_THAT(permanentAtCall, ::testing::Each(64));
  EXPECT_EQ(hunk_low.permanent, 0);
}

}  // namespace
