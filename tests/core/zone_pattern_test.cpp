// The zone under a table of allocation and release patterns: after every step the blocks in
// use are where their owners can rely on them (aligned, apart, tagged, sized for the request,
// their data intact), the bytes in use add up, released bytes read as the fill, the chain passes
// the heap check once the kept blocks are merged, and a request fails only when no free space
// would hold it once merged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/memory_local.h"
#include "core/zone_index.h"

namespace {

zoneBlock_t *BlockOf(void *p) {
  return reinterpret_cast<zoneBlock_t *>(static_cast<byte *>(p) - ZONE_HEADER_SIZE);
}

struct Rng {
  uint32_t seed;
  uint32_t Next() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  }
};

// One step of a pattern: allocate `size` bytes, or free live block `which` (taken modulo the
// live count), or put the rover on the first block.
struct Step {
  enum Kind { kAlloc, kFree, kRoverToFirst } kind;
  int value;
};

using Pattern = std::vector<Step>;

Pattern Fill(int count, int size) {
  return Pattern(static_cast<size_t>(count), Step{Step::kAlloc, size});
}

void Append(Pattern &to, const Pattern &from) { to.insert(to.end(), from.begin(), from.end()); }

// Live blocks are numbered in allocation order; freeing takes the block out of the list.
Pattern FreeEvery(int count, int stride, int first) {
  Pattern p;
  // Frees of the later blocks first keep the numbers of the earlier ones.
  std::vector<int> which;
  for (int i = first; i < count; i += stride) which.push_back(i);
  for (auto it = which.rbegin(); it != which.rend(); ++it) p.push_back({Step::kFree, *it});
  return p;
}

Pattern Churn(uint32_t seed, int live, int steps, int maxSize) {
  Rng rng{seed};
  Pattern p;
  for (int i = 0; i < live; i++) p.push_back({Step::kAlloc, static_cast<int>(rng.Next() % maxSize)});
  for (int i = 0; i < steps; i++) {
    p.push_back({Step::kFree, static_cast<int>(rng.Next() % live)});
    p.push_back({Step::kAlloc, static_cast<int>(rng.Next() % maxSize)});
  }
  return p;
}

// Blocks among twice as many temporaries, which are then freed in random order.
Pattern Burst(uint32_t seed, int live, int maxSize) {
  Rng rng{seed};
  Pattern p;
  for (int i = 0; i < live * 3; i++) p.push_back({Step::kAlloc, static_cast<int>(rng.Next() % maxSize)});
  for (int i = 0; i < live * 2; i++) p.push_back({Step::kFree, static_cast<int>(rng.Next())});
  return p;
}

// Sizes that end exactly at, just under and just over the split threshold of a hole.
Pattern SplitEdges() {
  Pattern p;
  int hole = 400;
  for (int leftover : {0, ZONE_ALIGN, ZONE_MINFRAGMENT, ZONE_MINFRAGMENT + ZONE_ALIGN, 200}) {
    p.push_back({Step::kAlloc, hole});
    p.push_back({Step::kAlloc, 16});  // guard
    p.push_back({Step::kFree, -2});   // the hole (counted from the end)
    p.push_back({Step::kAlloc, hole - leftover});
  }
  return p;
}

struct PatternCase {
  const char *name;
  bool small;  // run in the small zone (which can fill up), else the main zone
  Pattern steps;
};

std::vector<PatternCase> Patterns() {
  std::vector<PatternCase> cases;
  {
    Pattern p = Fill(64, 40);
    Append(p, FreeEvery(64, 2, 0));
    Append(p, FreeEvery(32, 1, 0));
    cases.push_back({"evens then odds", false, p});
  }
  {
    Pattern p = Fill(48, 24);
    for (int i = 47; i >= 0; i--) p.push_back({Step::kFree, i});
    cases.push_back({"reverse order", false, p});
  }
  {
    Pattern p = Fill(48, 24);
    for (int i = 0; i < 48; i++) p.push_back({Step::kFree, 0});
    cases.push_back({"allocation order", false, p});
  }
  {
    Pattern p = Fill(90, 30);
    Append(p, FreeEvery(90, 3, 1));
    Append(p, Fill(40, 70));  // too large for the holes: past them to the tail
    Append(p, Fill(40, 10));  // small: into the holes behind the rover after the wrap
    cases.push_back({"holes too small, then small enough", false, p});
  }
  cases.push_back({"split edges", false, SplitEdges()});
  cases.push_back({"steady churn", false, Churn(3, 300, 1500, 250)});
  cases.push_back({"churn of mixed sizes", false, Churn(11, 200, 1500, 3000)});
  {
    Pattern p = Burst(5, 200, 250);
    for (int i = 0; i < 800; i++) {
      p.push_back({Step::kFree, i * 7});
      p.push_back({Step::kAlloc, (i * 37) % 250});
    }
    cases.push_back({"burst, then churn", false, p});
  }
  {
    Pattern p = Churn(9, 150, 300, 400);
    for (int i = 0; i < 600; i++) {
      if (i % 97 == 0) p.push_back({Step::kRoverToFirst, 0});
      p.push_back({Step::kFree, i * 13});
      p.push_back({Step::kAlloc, (i * 53) % 400});
    }
    cases.push_back({"rover moved to the first block", false, p});
  }
  {
    // 1000-byte blocks fill the 512 KB zone; frees near the start, then allocations that
    // must wrap round through the sentinel to find them.
    Pattern p = Fill(600, 1000);
    Append(p, FreeEvery(40, 4, 0));
    Append(p, Fill(12, 1000));
    Append(p, Fill(12, 300));
    cases.push_back({"full small zone wraps round", true, p});
  }
  {
    // One size kept when released: 32 blocks spread over most of the small zone are kept, the
    // rest freed and merged into runs between them, so large requests fit only once the kept
    // blocks are merged too.
    Pattern p = Fill(2000, 180);
    Append(p, FreeEvery(2000, 2000 / ZR_DEPTH, 0));
    for (int i = 0; i < 2000 - ZR_DEPTH; i++) p.push_back({Step::kFree, 0});
    Append(p, Fill(10, 40000));
    Append(p, Fill(100, 180));
    cases.push_back({"spread kept blocks in the small zone", true, p});
  }
  return cases;
}

struct LiveBlock {
  byte *data;
  int request;
  int tag;
  byte mark;  // every data byte holds it while the block lives
};

// The largest free block a merge of the chain's free neighbours would give: runs of blocks
// with tag 0, the kept ones included.
int LargestMergedFree(const memzone_t *zone) {
  int largest = 0, run = 0;
  for (const zoneBlock_t *b = zone->blocklist.next; b != &zone->blocklist; b = b->next) {
    run = b->tag ? 0 : run + b->size;
    largest = std::max(largest, run);
  }
  return largest;
}

bool DataIntact(const LiveBlock &l) {
  for (int i = 0; i < l.request; i++) {
    if (l.data[i] != l.mark) return false;
  }
  return true;
}

// With `data`, every live block's bytes are checked too (slow: done every few steps).
::testing::AssertionResult LiveBlocksSound(const memzone_t *zone, const std::vector<LiveBlock> &live, bool data) {
  const byte *zoneStart = reinterpret_cast<const byte *>(zone);
  std::vector<const zoneBlock_t *> byAddress;
  int used = 0;
  for (const LiveBlock &l : live) {
    const zoneBlock_t *b = BlockOf(l.data);
    int needed = Z_BlockSizeFor(l.request);
    if (reinterpret_cast<uintptr_t>(l.data) % sizeof(void *)) return ::testing::AssertionFailure() << "unaligned";
    if (reinterpret_cast<const byte *>(b) < zoneStart + ZONE_SIZE_OF_ZONE ||
        reinterpret_cast<const byte *>(b) + b->size > zoneStart + zone->size) {
      return ::testing::AssertionFailure() << "block outside the zone";
    }
    if (b->id != ZONEID || b->tag != l.tag) return ::testing::AssertionFailure() << "header: tag " << b->tag;
    if (b->size < needed || b->size > needed + ZONE_MINFRAGMENT) {
      return ::testing::AssertionFailure() << "size " << b->size << " for " << needed;
    }
    int trailer;
    memcpy(&trailer, reinterpret_cast<const byte *>(b) + b->size - ZONE_TRAILER_SIZE, sizeof(trailer));
    if (trailer != ZONEID) return ::testing::AssertionFailure() << "trailer";
    if (data && !DataIntact(l)) return ::testing::AssertionFailure() << "data overwritten";
    used += b->size;
    byAddress.push_back(b);
  }
  std::sort(byAddress.begin(), byAddress.end());
  for (size_t i = 1; i < byAddress.size(); i++) {
    if (reinterpret_cast<const byte *>(byAddress[i - 1]) + byAddress[i - 1]->size >
        reinterpret_cast<const byte *>(byAddress[i])) {
      return ::testing::AssertionFailure() << "blocks overlap";
    }
  }
  if (used != zone->used) return ::testing::AssertionFailure() << "used " << zone->used << ", blocks " << used;
  return ::testing::AssertionSuccess();
}

// After a settle: the heap check's three rules hold, the chain covers the zone, and its blocks
// in use are exactly the live ones.
::testing::AssertionResult ChainSound(memzone_t *zone, const std::vector<LiveBlock> &live) {
  Z_Settle(zone);
  std::vector<const zoneBlock_t *> inUse, expected;
  int total = ZONE_SIZE_OF_ZONE;
  for (const zoneBlock_t *b = zone->blocklist.next; b != &zone->blocklist; b = b->next) {
    total += b->size;
    if (b->tag) inUse.push_back(b);
    if (b->next == &zone->blocklist) break;
    zoneChainFaults_t f = Z_CheckLink(b);
    if (f.gap || f.backLink || f.twoFree) {
      return ::testing::AssertionFailure() << "chain fault: gap " << f.gap << " back link " << f.backLink
                                           << " two free " << f.twoFree;
    }
  }
  if (total != zone->size) return ::testing::AssertionFailure() << "chain covers " << total;
  for (const LiveBlock &l : live) expected.push_back(BlockOf(l.data));
  std::sort(expected.begin(), expected.end());
  if (inUse != expected) return ::testing::AssertionFailure() << inUse.size() << " in use, " << expected.size() << " live";
  return ::testing::AssertionSuccess();
}

class ZonePatterns : public ::testing::Test {
 protected:
  void SetUp() override {
    Com_InitSmallZoneMemory();
    Z_CreateMainZone(MIN_ZONE_MEGS);
  }
};

TEST_F(ZonePatterns, EveryStepKeepsTheZoneSound) {
  constexpr int kChainCheckEvery = 64;  // steps between settles (each one changes what follows)
  for (const PatternCase &c : Patterns()) {
    SCOPED_TRACE(c.name);
    Com_InitSmallZoneMemory();
    Z_CreateMainZone(MIN_ZONE_MEGS);
    memzone_t *zone = c.small ? smallzone : mainzone;
    std::vector<LiveBlock> live;
    int stepNumber = 0, allocations = 0;
    for (const Step &s : c.steps) {
      SCOPED_TRACE("step " + std::to_string(stepNumber++));
      if (s.kind == Step::kAlloc) {
        int blockTag = c.small ? ZTAG_SMALL : ZTAG_GENERAL + s.value % 3;  // general, bot library, renderer
        if (LargestMergedFree(zone) < Z_BlockSizeFor(s.value)) continue;  // fatal, and rightly so
        byte *p = static_cast<byte *>(Z_TagMalloc(s.value, blockTag));
        byte mark = static_cast<byte>(allocations++ % 251);
        memset(p, mark, static_cast<size_t>(s.value));
        live.push_back({p, s.value, blockTag, mark});
      } else if (s.kind == Step::kFree) {
        if (live.empty()) continue;
        int n = static_cast<int>(live.size());
        if (s.value < 0 && -s.value > n) continue;
        size_t which = static_cast<size_t>(s.value < 0 ? n + s.value : s.value % n);
        byte *p = live[which].data;
        ASSERT_TRUE(DataIntact(live[which]));
        int size = BlockOf(p)->size;
        Z_Free(p);
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(which));
        // The freed data and trailer read as the fill, kept, merged or not; a second free is caught.
        std::vector<byte> fill(static_cast<size_t>(size - ZONE_HEADER_SIZE), ZONE_FILL);
        ASSERT_EQ(memcmp(p, fill.data(), fill.size()), 0);
        ASSERT_EQ(BlockOf(p)->tag, ZTAG_FREE);
      } else {
        zone->rover = zone->blocklist.next;
      }
      bool thorough = stepNumber % kChainCheckEvery == 0;
      ASSERT_TRUE(LiveBlocksSound(zone, live, thorough));
      if (thorough) {
        ASSERT_TRUE(ChainSound(zone, live));
      }
    }
    ASSERT_TRUE(LiveBlocksSound(zone, live, true));
    ASSERT_TRUE(ChainSound(zone, live));
    for (const LiveBlock &l : live) Z_Free(l.data);
    live.clear();
    ASSERT_TRUE(ChainSound(zone, live));
    EXPECT_EQ(zone->used, 0);
    EXPECT_EQ(zone->blocklist.next->next, &zone->blocklist) << "one free block";
  }
}

}  // namespace
