// The zone against a plain model of its rules: every block's offset, size and tag, the rover
// and the bytes in use agree after each step of a table of allocation and release patterns.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/memory_local.h"

namespace {

struct ModelBlock {
  int offset;  // from the zone's start
  int size;
  int tag;
};

// The zone as a list of blocks in address order, changed by the rules written out step by
// step: a walk from the rover for the first large enough free block, a split when more than
// ZONE_MINFRAGMENT bytes remain, merges with free neighbours on release.
class ModelZone {
 public:
  explicit ModelZone(const memzone_t *zone) {
    blocks_.push_back({ZONE_SIZE_OF_ZONE, zone->size - ZONE_SIZE_OF_ZONE, ZTAG_FREE});
  }

  // The offset of the new block's start, or -1 when nothing fits.
  int Alloc(int needed, int tag) {
    int n = static_cast<int>(blocks_.size());
    // The walk passes the sentinel (index n) once round the chain.
    for (int step = 0, i = rover_; step <= n; step++, i = (i + 1) % (n + 1)) {
      if (i == n || blocks_[i].tag != ZTAG_FREE || blocks_[i].size < needed) continue;
      if (blocks_[i].size - needed > ZONE_MINFRAGMENT) {
        blocks_.insert(blocks_.begin() + i + 1, {blocks_[i].offset + needed, blocks_[i].size - needed, ZTAG_FREE});
        blocks_[i].size = needed;
      }
      blocks_[i].tag = tag;
      used_ += blocks_[i].size;
      rover_ = i + 1;  // the sentinel when the block was the last
      return blocks_[i].offset;
    }
    return -1;
  }

  void Free(int offset) {
    int i = Find(offset);
    used_ -= blocks_[i].size;
    blocks_[i].tag = ZTAG_FREE;
    if (i > 0 && blocks_[i - 1].tag == ZTAG_FREE) {
      blocks_[i - 1].size += blocks_[i].size;
      blocks_.erase(blocks_.begin() + i);
      i--;
    }
    rover_ = i;
    if (i + 1 < static_cast<int>(blocks_.size()) && blocks_[i + 1].tag == ZTAG_FREE) {
      blocks_[i].size += blocks_[i + 1].size;
      blocks_.erase(blocks_.begin() + i + 1);
    }
  }

  // Moves the rover as Z_FreeTags leaves it: at the first block.
  void RoverToFirst() { rover_ = 0; }

  const std::vector<ModelBlock> &blocks() const { return blocks_; }
  int used() const { return used_; }
  // Offset of the rover's block, or 0 for the sentinel.
  int RoverOffset() const { return rover_ < static_cast<int>(blocks_.size()) ? blocks_[rover_].offset : 0; }

 private:
  int Find(int offset) const {
    for (int i = 0; i < static_cast<int>(blocks_.size()); i++) {
      if (blocks_[i].offset == offset) return i;
    }
    ADD_FAILURE() << "no block at " << offset;
    return 0;
  }

  std::vector<ModelBlock> blocks_;
  int rover_ = 0;
  int used_ = 0;
};

int OffsetOf(const memzone_t *zone, const void *p) {
  return static_cast<int>(static_cast<const byte *>(p) - reinterpret_cast<const byte *>(zone));
}

// Every block of the zone's chain against the model's, with the rover and the bytes in use.
::testing::AssertionResult SameAsModel(const memzone_t *zone, const ModelZone &model) {
  const std::vector<ModelBlock> &expected = model.blocks();
  size_t i = 0;
  for (const zoneBlock_t *b = zone->blocklist.next; b != &zone->blocklist; b = b->next, i++) {
    if (i == expected.size()) return ::testing::AssertionFailure() << "more blocks than the model's " << i;
    ModelBlock got{OffsetOf(zone, b), b->size, b->tag};
    const ModelBlock &want = expected[i];
    if (got.offset != want.offset || got.size != want.size || got.tag != want.tag) {
      return ::testing::AssertionFailure() << "block " << i << ": offset " << got.offset << " size " << got.size
                                           << " tag " << got.tag << ", model: offset " << want.offset << " size "
                                           << want.size << " tag " << want.tag;
    }
    if (b->next->prev != b) return ::testing::AssertionFailure() << "block " << i << ": back link";
  }
  if (i != expected.size()) return ::testing::AssertionFailure() << i << " blocks, model " << expected.size();
  int rover = zone->rover == &zone->blocklist ? 0 : OffsetOf(zone, zone->rover);
  if (rover != model.RoverOffset()) {
    return ::testing::AssertionFailure() << "rover at " << rover << ", model " << model.RoverOffset();
  }
  if (zone->used != model.used()) return ::testing::AssertionFailure() << "used " << zone->used << ", model " << model.used();
  return ::testing::AssertionSuccess();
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
  return cases;
}

class ZoneModel : public ::testing::Test {
 protected:
  void SetUp() override {
    Com_InitSmallZoneMemory();
    Z_CreateMainZone(MIN_ZONE_MEGS);
  }
};

TEST_F(ZoneModel, PatternsLeaveTheBlocksTheRulesGive) {
  for (const PatternCase &c : Patterns()) {
    SCOPED_TRACE(c.name);
    Com_InitSmallZoneMemory();
    Z_CreateMainZone(MIN_ZONE_MEGS);
    memzone_t *zone = c.small ? smallzone : mainzone;
    ModelZone model(zone);
    std::vector<void *> live;
    int stepNumber = 0;
    for (const Step &s : c.steps) {
      SCOPED_TRACE("step " + std::to_string(stepNumber++));
      if (s.kind == Step::kAlloc) {
        int blockTag = c.small ? ZTAG_SMALL : ZTAG_GENERAL + s.value % 3;  // general, bot library, renderer
        int offset = model.Alloc(Z_BlockSizeFor(s.value), blockTag);
        if (offset < 0) continue;  // a full zone is fatal; the model says so first
        void *p = Z_TagMalloc(s.value, blockTag);
        ASSERT_EQ(OffsetOf(zone, p) - ZONE_HEADER_SIZE, offset);
        live.push_back(p);
      } else if (s.kind == Step::kFree) {
        if (live.empty()) continue;
        int n = static_cast<int>(live.size());
        if (s.value < 0 && -s.value > n) continue;
        size_t which = static_cast<size_t>(s.value < 0 ? n + s.value : s.value % n);
        void *p = live[which];
        int size = reinterpret_cast<zoneBlock_t *>(static_cast<byte *>(p) - ZONE_HEADER_SIZE)->size;
        model.Free(OffsetOf(zone, p) - ZONE_HEADER_SIZE);
        Z_Free(p);
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(which));
        // The freed data and trailer read as the fill, merged or not.
        std::vector<byte> fill(static_cast<size_t>(size - ZONE_HEADER_SIZE), ZONE_FILL);
        ASSERT_EQ(memcmp(p, fill.data(), fill.size()), 0);
      } else {
        zone->rover = zone->blocklist.next;
        model.RoverToFirst();
      }
      ASSERT_TRUE(SameAsModel(zone, model));
    }
    for (void *p : live) {
      model.Free(OffsetOf(zone, p) - ZONE_HEADER_SIZE);
      Z_Free(p);
    }
    ASSERT_TRUE(SameAsModel(zone, model));
    EXPECT_EQ(model.blocks().size(), 1u);
  }
}

}  // namespace
