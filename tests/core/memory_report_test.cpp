// The heap check of Com_TouchMemory and its fatal faults.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/common.h"
#include "core/memory_local.h"

namespace {

zoneBlock_t *BlockOf(void *p) {
  return reinterpret_cast<zoneBlock_t *>(static_cast<byte *>(p) - ZONE_HEADER_SIZE);
}

class MemoryReport : public ::testing::Test {
 protected:
  void SetUp() override {
    Com_InitSmallZoneMemory();
    Z_CreateMainZone(MIN_ZONE_MEGS);
  }
};

TEST_F(MemoryReport, TouchMemoryPrintsItsTime) {
  Z_Malloc(10);
  Z_Malloc(20);
  ::testing::internal::CaptureStdout();
  Com_TouchMemory();
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), ::testing::MatchesRegex("Com_TouchMemory: [0-9]+ msec\n"));
}

using MemoryReportDeath = MemoryReport;

TEST_F(MemoryReportDeath, HeapCheckFaultsAreFatal) {
  struct Case {
    const char *message;
    void (*corrupt)(zoneBlock_t *a, zoneBlock_t *b);
  } cases[] = {
      {"Z_CheckHeap: block size does not touch the next block", [](zoneBlock_t *a, zoneBlock_t *) { a->size += 4; }},
      {"Z_CheckHeap: next block doesn't have proper back link", [](zoneBlock_t *, zoneBlock_t *b) { b->prev = b; }},
      {"Z_CheckHeap: two consecutive free blocks",
       [](zoneBlock_t *a, zoneBlock_t *b) {
         a->tag = ZTAG_FREE;
         b->tag = ZTAG_FREE;
       }},
  };
  for (const Case &c : cases) {
    EXPECT_EXIT(
        {
          zoneBlock_t *a = BlockOf(Z_Malloc(16));
          zoneBlock_t *b = BlockOf(Z_Malloc(16));
          Z_Malloc(16);
          c.corrupt(a, b);
          Com_TouchMemory();
        },
        ::testing::ExitedWithCode(3), c.message);
  }
}

}  // namespace
