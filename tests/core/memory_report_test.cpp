// The meminfo report and the heap check of Com_TouchMemory with its fatal faults.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/common.h"
#include "core/memory_local.h"

namespace {

// Steps back from the pointer a caller holds to the header in front of it. Valid just for pointers
// that came from the zone allocators, since nothing here checks that a header is there.
zoneBlock_t *BlockOf(void *p) {
  return reinterpret_cast<zoneBlock_t *>(static_cast<byte *>(p) - ZONE_HEADER_SIZE);
}

class MemoryReport : public ::testing::Test {
 protected:
  // Each case starts from new zones, so the block counts expected below hold just what that case
  // allocates.
  void SetUp() override {
    Com_InitSmallZoneMemory();
    Z_CreateMainZone(MIN_ZONE_MEGS);
  }
};

// Blocks just released side by side wait unmerged for reuse: the check and the report merge
// them first, and find nothing wrong.
void ReleaseNeighbours() {
  // The 20-byte block is never released. It is the one block that the merged report still counts
  // after the two 10-byte blocks are freed.
  void *a = Z_Malloc(10), *b = Z_Malloc(10);
  Z_Malloc(20);
  Z_Free(a);
  Z_Free(b);
}

TEST_F(MemoryReport, TouchMemoryPrintsItsTime) {
  ReleaseNeighbours();
  ::testing::internal::CaptureStderr();
  Com_TouchMemory();
  // MatchesRegex has to match the whole captured text, so an extra line printed by the check would
  // fail the case too.
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::MatchesRegex("Com_TouchMemory: [0-9]+ msec\n"));
}

TEST_F(MemoryReport, MeminfoSeesReleasedNeighboursMerged) {
  Hunk_Create(1);
  ReleaseNeighbours();
  // Com_Meminfo_f takes its arguments from the last tokenized command, so the command line has to
  // be set up before the direct call.
  Cmd_TokenizeString("meminfo all");
  ::testing::internal::CaptureStderr();
  Com_Meminfo_f();
  std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(out, ::testing::Not(::testing::HasSubstr("ERROR")));
  EXPECT_THAT(out, ::testing::HasSubstr(" bytes in 1 zone blocks\n"));
}

TEST_F(MemoryReport, MeminfoSummary) {
  Hunk_Create(1);
  Hunk_Alloc(100, HUNK_PREF_LOW);                // low permanent 128
  // The block must stay live until the report is taken: its 24 bytes take up 32 in the hunk, which
  // lifts the low side from 128 to 160, and the next permanent block lands on the high side
  // despite its low preference.
  void *keep = Hunk_AllocateTempMemory(24);     // swapped: low temp 160 while live
  Hunk_SetMark();                               // marks 128 and 0
  Hunk_Alloc(64, HUNK_PREF_LOW);                // pinned: high permanent 64
  // Block sizes are read from the headers, because a block is larger than the request and the
  // report prints the full size.
  int general = BlockOf(Z_Malloc(10))->size;
  int botlib = BlockOf(Z_TagMalloc(100, ZTAG_BOTLIB))->size;
  int renderer = BlockOf(Z_TagMalloc(50, ZTAG_RENDERER))->size;
  int small = BlockOf(CopyString("small text"))->size;

  Cmd_TokenizeString("meminfo");
  ::testing::internal::CaptureStderr();
  Com_Meminfo_f();
  std::string out = ::testing::internal::GetCapturedStderr();
  char expected[2048];
  snprintf(expected, sizeof(expected),
           "%8i bytes total hunk\n%8i bytes total zone\n\n"
           "%8i low mark\n%8i low permanent\n%8i low temp\n%8i low tempHighwater\n\n"
           "%8i high mark\n%8i high permanent\n%8i high tempHighwater\n\n"
           "%8i total hunk in use\n%8i unused highwater\n\n"
           "%8i bytes in %i zone blocks\n"
           "        %8i bytes in dynamic botlib\n"
           "        %8i bytes in dynamic renderer\n"
           "        %8i bytes in dynamic other\n"
           "        %8i bytes in small Zone memory\n",
           1024 * 1024, 24 * 1024 * 1024, 128, 128, 160, 160, 0, 64, 0, 192, 32, general + botlib + renderer, 3,
           botlib, renderer, general, small);
  // Hunk in use is 128 low plus 64 high, 192; the unused highwater is 160 - 128 = 32. The small
  // string is reported on its own line and is not among the 3 zone blocks.
  EXPECT_EQ(out, expected);
  Hunk_FreeTempMemory(keep);
}

TEST_F(MemoryReport, MeminfoListsBlocksAndReportsChainFaults) {
  Hunk_Create(1);
  zoneBlock_t *a = BlockOf(Z_Malloc(16));
  zoneBlock_t *b = BlockOf(Z_Malloc(16));
  Z_Malloc(16);
  // Just the back link is broken. The forward links and sizes stay whole, so the walk can still
  // get past b and count all three blocks.
  b->prev = b;
  Cmd_TokenizeString("meminfo all");
  ::testing::internal::CaptureStderr();
  Com_Meminfo_f();
  std::string out = ::testing::internal::GetCapturedStderr();
  char line[128];
  snprintf(line, sizeof(line), "block:%p    size:%7i    tag:%3i\n", static_cast<void *>(a), a->size, a->tag);
  EXPECT_THAT(out, ::testing::HasSubstr(line));
  EXPECT_THAT(out, ::testing::HasSubstr("ERROR: next block doesn't have proper back link\n"));
  EXPECT_THAT(out, ::testing::HasSubstr(" bytes in 3 zone blocks\n"));  // the report goes on
}

using MemoryReportDeath = MemoryReport;

// The first case makes a end 4 bytes beyond the start of b, the second breaks b's back link, and
// the third marks two neighbours free.
TEST_F(MemoryReportDeath, HeapCheckFaultsAreFatal) {
  struct Case {
    const char *message;
    void (*corrupt)(zoneBlock_t *a, zoneBlock_t *b);
  } cases[] = {
      {"Z_CheckHeap: block size does not touch the next block", [](zoneBlock_t *a, zoneBlock_t *) { a->size += 4; }},
      {"Z_CheckHeap: next block doesn't have proper back link", [](zoneBlock_t *, zoneBlock_t *b) { b->prev = b; }},
      {"Z_CheckHeap: two consecutive free blocks",
       [](zoneBlock_t *a, zoneBlock_t *b) {
         // The tags are set by hand rather than through Z_Free, so the blocks are not queued as
         // released and the merge before the check does not join them.
         a->tag = ZTAG_FREE;
         b->tag = ZTAG_FREE;
       }},
  };
  for (const Case &c : cases) {
    // The statement runs in a child process, so the damaged zone dies with it and the next case
    // starts from the parent's intact one. The child must exit with code 3 and print the message
    // on stderr.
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
