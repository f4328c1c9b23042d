// Zone allocator: block sizes, splits, merges, the rover, released blocks kept for reuse,
// corruption checks, tags, CopyString.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "core/common.h"
#include "core/memory_local.h"
#include "core/zone_index.h"

namespace {

constexpr bool kTarget32 = sizeof(void *) == 4;  // the byte counts the engine's records use

zoneBlock_t *BlockOf(void *p) {
  return reinterpret_cast<zoneBlock_t *>(static_cast<byte *>(p) - ZONE_HEADER_SIZE);
}

// Once the kept blocks are merged in, as before any walk of the chain: every block touches the
// next, back links agree, no two free blocks are adjacent and the zone's bytes in use are the
// sum of its in-use blocks.
void ExpectConsistent(memzone_t *zone) {
  Z_Settle(zone);
  int used = 0, total = ZONE_SIZE_OF_ZONE;
  for (zoneBlock_t *b = zone->blocklist.next; b != &zone->blocklist; b = b->next) {
    ASSERT_EQ(b->id, ZONEID);
    total += b->size;
    if (b->tag) used += b->size;
    ASSERT_EQ(b->next->prev, b);
    if (b->next != &zone->blocklist) {
      ASSERT_EQ(reinterpret_cast<byte *>(b) + b->size, reinterpret_cast<byte *>(b->next));
      ASSERT_FALSE(!b->tag && !b->next->tag) << "two consecutive free blocks";
    }
  }
  EXPECT_EQ(used, zone->used);
  EXPECT_EQ(total, zone->size);
}

int CountBlocks(memzone_t *zone) {
  Z_Settle(zone);
  int n = 0;
  for (zoneBlock_t *b = zone->blocklist.next; b != &zone->blocklist; b = b->next) n++;
  return n;
}

class Zone : public ::testing::Test {
 protected:
  void SetUp() override {
    Com_InitSmallZoneMemory();
    Z_CreateMainZone(MIN_ZONE_MEGS);
  }
};

TEST_F(Zone, FreshZoneIsOneFreeBlockAfterTheHeader) {
  for (memzone_t *zone : {smallzone, mainzone}) {
    zoneBlock_t *first = zone->blocklist.next;
    EXPECT_EQ(reinterpret_cast<byte *>(first), reinterpret_cast<byte *>(zone) + ZONE_SIZE_OF_ZONE);
    EXPECT_EQ(first->size, zone->size - ZONE_SIZE_OF_ZONE);
    EXPECT_EQ(first->tag, ZTAG_FREE);
    EXPECT_EQ(first->next, &zone->blocklist);
    EXPECT_EQ(first->prev, &zone->blocklist);
    EXPECT_EQ(zone->rover, first);
    EXPECT_EQ(zone->used, 0);
    EXPECT_EQ(zone->blocklist.tag, 1);
    EXPECT_EQ(zone->blocklist.size, 0);
  }
  EXPECT_EQ(smallzone->size, 524288);
  EXPECT_EQ(mainzone->size, 24 * 1024 * 1024);
  EXPECT_EQ(Z_AvailableMemory(), 24 * 1024 * 1024);
  if (kTarget32) {
    EXPECT_EQ(ZONE_SIZE_OF_ZONE, 32);
  }
}

TEST_F(Zone, BlockSizeCountsHeaderTrailerAndRounding) {
  struct Case {
    int request;
    int bytes32;  // on the 32-bit target
  } cases[] = {{0, 24}, {1, 28}, {3, 28}, {4, 28}, {5, 32}, {100, 124}};
  for (const Case &c : cases) {
    void *p = Z_Malloc(c.request);
    int size = BlockOf(p)->size;
    EXPECT_EQ(size, Z_BlockSizeFor(c.request)) << c.request;
    EXPECT_EQ(size % ZONE_ALIGN, 0) << c.request;
    EXPECT_GE(size, c.request + ZONE_HEADER_SIZE + ZONE_TRAILER_SIZE) << c.request;
    EXPECT_LT(size, c.request + ZONE_HEADER_SIZE + ZONE_TRAILER_SIZE + ZONE_ALIGN) << c.request;
    if (kTarget32) {
      EXPECT_EQ(size, c.bytes32) << c.request;
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % sizeof(void *), 0u);
  }
  ExpectConsistent(mainzone);
}

TEST_F(Zone, AllocationSetsHeaderTrailerAndMovesRover) {
  int before = mainzone->used;
  void *p = Z_TagMalloc(10, ZTAG_RENDERER);
  zoneBlock_t *b = BlockOf(p);
  EXPECT_EQ(b->tag, ZTAG_RENDERER);
  EXPECT_EQ(b->id, ZONEID);
  int trailer;
  memcpy(&trailer, reinterpret_cast<byte *>(b) + b->size - ZONE_TRAILER_SIZE, 4);
  EXPECT_EQ(trailer, ZONEID);
  EXPECT_EQ(mainzone->rover, b->next);
  EXPECT_EQ(mainzone->used - before, b->size);
  EXPECT_EQ(Z_AvailableMemory(), mainzone->size - mainzone->used);
}

TEST_F(Zone, MallocZeroesAndSmallTagUsesSmallZone) {
  // Dirty a block, free it, and take it again: Z_Malloc must hand it back zeroed.
  byte *dirty = static_cast<byte *>(Z_TagMalloc(64, ZTAG_GENERAL));
  memset(dirty, 0x5C, 64);
  Z_Free(dirty);
  byte *p = static_cast<byte *>(Z_Malloc(64));
  EXPECT_EQ(p, dirty);
  for (int i = 0; i < 64; i++) ASSERT_EQ(p[i], 0) << i;

  int mainUsed = mainzone->used;
  void *s = S_Malloc(16);
  EXPECT_EQ(BlockOf(s)->tag, ZTAG_SMALL);
  EXPECT_EQ(smallzone->used, BlockOf(s)->size);
  void *t = Z_TagMalloc(16, ZTAG_SMALL);
  EXPECT_EQ(smallzone->used, BlockOf(s)->size + BlockOf(t)->size);
  EXPECT_EQ(mainzone->used, mainUsed);
  Z_Free(s);
  Z_Free(t);
  EXPECT_EQ(smallzone->used, 0);
  ExpectConsistent(smallzone);
}

// A free hole of a known size, followed by an in-use guard block.
struct Hole {
  zoneBlock_t *block;
  int size;
};

Hole MakeHole(int request) {
  void *a = Z_Malloc(request);
  Z_Malloc(16);  // guard: keeps the hole from merging with the free tail
  Hole h{BlockOf(a), BlockOf(a)->size};
  Z_Free(a);
  Z_Settle(mainzone);  // into the chain, where a search finds it
  return h;
}

// The request whose block is exactly `bytes` (a multiple of ZONE_ALIGN).
int RequestFor(int bytes) { return bytes - ZONE_HEADER_SIZE - ZONE_TRAILER_SIZE; }

TEST_F(Zone, SplitsOnlyWhenMoreThan64BytesRemain) {
  struct Case {
    int leftover;
    bool split;
  } cases[] = {{ZONE_MINFRAGMENT, false}, {ZONE_MINFRAGMENT + ZONE_ALIGN, true}, {104, true}, {0, false}};
  for (const Case &c : cases) {
    Hole h = MakeHole(400);
    EXPECT_EQ(mainzone->rover, h.block);
    int blocks = CountBlocks(mainzone);
    int used = mainzone->used;
    void *p = Z_Malloc(RequestFor(h.size - c.leftover));
    ASSERT_EQ(BlockOf(p), h.block) << c.leftover;  // first fit from the rover
    if (c.split) {
      EXPECT_EQ(h.block->size, h.size - c.leftover);
      EXPECT_EQ(CountBlocks(mainzone), blocks + 1);
      EXPECT_EQ(h.block->next->tag, ZTAG_FREE);
      EXPECT_EQ(h.block->next->size, c.leftover);
      EXPECT_EQ(mainzone->rover, h.block->next);
    } else {
      EXPECT_EQ(h.block->size, h.size);  // slack stays with the block and counts as in use
      EXPECT_EQ(CountBlocks(mainzone), blocks);
    }
    EXPECT_EQ(mainzone->used - used, h.block->size);
    ExpectConsistent(mainzone);
  }
}

TEST_F(Zone, FreeingMiddleOfThreeMergesAll) {
  void *a = Z_Malloc(40), *b = Z_Malloc(40), *c = Z_Malloc(40);
  void *guard = Z_Malloc(40);
  zoneBlock_t *ba = BlockOf(a);
  int total = ba->size + BlockOf(b)->size + BlockOf(c)->size;
  Z_Free(a);
  Z_Free(c);
  Z_Free(b);
  Z_Settle(mainzone);
  EXPECT_EQ(ba->size, total);
  EXPECT_EQ(ba->tag, ZTAG_FREE);
  EXPECT_EQ(ba->next, BlockOf(guard));
  EXPECT_EQ(BlockOf(guard)->prev, ba);
  EXPECT_EQ(mainzone->rover, ba);
  ExpectConsistent(mainzone);

  // The last block before the free tail merges forward into it.
  zoneBlock_t *bg = BlockOf(guard);
  zoneBlock_t *tail = bg->next;
  int tailSize = tail->size, guardSize = bg->size;
  Z_Free(guard);
  Z_Settle(mainzone);
  // guard merged back into the hole, and the tail into that.
  EXPECT_EQ(ba->size, total + guardSize + tailSize);
  EXPECT_EQ(ba->next, &mainzone->blocklist);
  EXPECT_EQ(mainzone->used, 0);
  ExpectConsistent(mainzone);
}

TEST_F(Zone, ReleasedBlockServesTheNextRequestOfItsSize) {
  void *a = Z_Malloc(40), *b = Z_Malloc(40);
  Z_Malloc(16);
  zoneBlock_t *rover = mainzone->rover;
  int used = mainzone->used;
  Z_Free(a);
  Z_Free(b);
  EXPECT_EQ(BlockOf(a)->tag, ZTAG_FREE);
  EXPECT_EQ(mainzone->used, used - 2 * BlockOf(a)->size);
  EXPECT_EQ(Z_AvailableMemory(), mainzone->size - mainzone->used);
  EXPECT_EQ(BlockOf(a)->next, BlockOf(b));  // not merged yet

  // Another size goes to the chain, past the kept blocks; the same size takes the latest.
  void *other = Z_Malloc(100);
  EXPECT_NE(other, a);
  EXPECT_NE(other, b);
  EXPECT_EQ(Z_Malloc(40), b);
  EXPECT_EQ(Z_TagMalloc(40, ZTAG_BOTLIB), a);
  EXPECT_EQ(BlockOf(a)->tag, ZTAG_BOTLIB);
  EXPECT_EQ(BlockOf(a)->id, ZONEID);
  int trailer;
  memcpy(&trailer, reinterpret_cast<byte *>(BlockOf(a)) + BlockOf(a)->size - ZONE_TRAILER_SIZE, 4);
  EXPECT_EQ(trailer, ZONEID);
  EXPECT_NE(mainzone->rover, rover);  // moved by the chain's allocation only
  EXPECT_EQ(mainzone->rover, BlockOf(other)->next);
  EXPECT_EQ(mainzone->used, used + BlockOf(other)->size);
  ExpectConsistent(mainzone);
}

// Released blocks spread over a full zone are merged when a request finds no free block large
// enough without them, and that request succeeds.
TEST_F(Zone, KeptBlocksAreMergedWhenTheChainNeedsThem) {
  std::vector<void *> blocks;
  while (smallzone->size - ZONE_SIZE_OF_ZONE - smallzone->used >= Z_BlockSizeFor(200)) blocks.push_back(S_Malloc(200));
  size_t stride = blocks.size() / ZR_DEPTH;
  for (size_t i = 0; i < ZR_DEPTH * stride; i += stride) Z_Free(blocks[i]);  // kept, as many as fit
  for (size_t i = 0; i < blocks.size(); i++) {
    if (i % stride || i >= ZR_DEPTH * stride) Z_Free(blocks[i]);  // merged at once, between the kept ones
  }
  EXPECT_EQ(smallzone->used, 0);
  int run = static_cast<int>(stride) * Z_BlockSizeFor(200);
  void *big = S_Malloc(4 * run);
  EXPECT_EQ(BlockOf(big)->size, Z_BlockSizeFor(4 * run));
  ExpectConsistent(smallzone);
  Z_Free(big);
  EXPECT_EQ(CountBlocks(smallzone), 1);
}

TEST_F(Zone, FreedBytesReadAsAA) {
  byte *p = static_cast<byte *>(Z_Malloc(32));
  memset(p, 0x11, 32);
  zoneBlock_t *b = BlockOf(p);
  int size = b->size;
  Z_Free(p);
  for (int i = 0; i < size - ZONE_HEADER_SIZE; i++) ASSERT_EQ(p[i], ZONE_FILL) << i;
}

TEST_F(Zone, SearchWrapsPastTheSentinel) {
  // Fill the small zone until the free tail is too small, free the first block, and search
  // from the end: the walk goes round through the sentinel to the hole.
  std::vector<void *> blocks;
  while (smallzone->size - ZONE_SIZE_OF_ZONE - smallzone->used >= Z_BlockSizeFor(1000)) blocks.push_back(S_Malloc(1000));
  zoneBlock_t *hole = BlockOf(blocks.front());
  Z_Free(blocks.front());
  Z_Settle(smallzone);
  smallzone->rover = smallzone->blocklist.prev;
  EXPECT_EQ(BlockOf(S_Malloc(1000)), hole);
  ExpectConsistent(smallzone);
}

TEST_F(Zone, FreeTagsFreesOnlyThatTag) {
  std::vector<void *> general;
  for (int i = 0; i < 20; i++) {
    Z_TagMalloc(24 + i, ZTAG_BOTLIB);
    general.push_back(Z_TagMalloc(8 + i, ZTAG_GENERAL));
    Z_TagMalloc(100, ZTAG_BOTLIB);
  }
  int generalBytes = 0;
  for (void *p : general) generalBytes += BlockOf(p)->size;
  Z_FreeTags(ZTAG_BOTLIB);
  EXPECT_EQ(mainzone->used, generalBytes);
  for (zoneBlock_t *b = mainzone->blocklist.next; b != &mainzone->blocklist; b = b->next) {
    EXPECT_NE(b->tag, ZTAG_BOTLIB);
  }
  ExpectConsistent(mainzone);

  S_Malloc(10);
  S_Malloc(20);
  Z_FreeTags(ZTAG_SMALL);
  EXPECT_EQ(smallzone->used, 0);
  EXPECT_EQ(CountBlocks(smallzone), 1);
}

TEST_F(Zone, CopyStringSharesConstantsForEmptyAndDigits) {
  int used = smallzone->used;
  char *empty = CopyString("");
  char *seven = CopyString("7");
  EXPECT_STREQ(empty, "");
  EXPECT_STREQ(seven, "7");
  EXPECT_EQ(CopyString("7"), seven);
  EXPECT_EQ(CopyString(""), empty);
  EXPECT_EQ(BlockOf(seven)->tag, ZTAG_STATIC);
  EXPECT_EQ(smallzone->used, used);
  Z_Free(empty);
  Z_Free(seven);
  EXPECT_STREQ(seven, "7");
  EXPECT_EQ(smallzone->used, used);
  if (kTarget32) {
    EXPECT_EQ(BlockOf(seven)->size, 24);
  }

  char *ten = CopyString("10");
  EXPECT_STREQ(ten, "10");
  EXPECT_EQ(BlockOf(ten)->tag, ZTAG_SMALL);
  EXPECT_EQ(smallzone->used - used, Z_BlockSizeFor(3));
  if (kTarget32) {
    EXPECT_EQ(smallzone->used - used, 28);
  }
  char *a = CopyString("a");  // one character that is not a digit is copied
  EXPECT_EQ(BlockOf(a)->tag, ZTAG_SMALL);
  Z_Free(ten);
  Z_Free(a);
  EXPECT_EQ(smallzone->used, used);
}

TEST_F(Zone, NullFreeIsADropError) {
  Cvar_Init();  // errors that unwind need the variable table
  EXPECT_THROW(Z_Free(nullptr), ComErrorUnwind);
  EXPECT_STREQ(com_errorMessage, "Z_Free: NULL pointer");
}

using ZoneDeath = Zone;

TEST_F(ZoneDeath, WriteIntoTrailerIsFatalOnFree) {
  // A 4-byte allocation has no slack: its first byte past the data is the trailer.
  byte *p = static_cast<byte *>(Z_Malloc(4));
  ASSERT_EQ(BlockOf(p)->size - ZONE_HEADER_SIZE - ZONE_TRAILER_SIZE, 4);
  p[4] = 0x55;  // any byte that differs from the trailer's (on big-endian hosts its first byte is 0)
  EXPECT_EXIT(Z_Free(p), ::testing::ExitedWithCode(3), "Z_Free: memory block wrote past end");
}

TEST_F(ZoneDeath, WriteIntoSlackGoesUnnoticed) {
  byte *p = static_cast<byte *>(Z_Malloc(1));
  p[1] = p[2] = p[3] = 0x77;  // the three slack bytes before the trailer
  int used = mainzone->used;
  Z_Free(p);
  EXPECT_LT(mainzone->used, used);
}

TEST_F(ZoneDeath, DoubleFreeIsFatal) {
  void *a = Z_Malloc(16);
  Z_Malloc(16);
  Z_Free(a);
  EXPECT_EXIT(Z_Free(a), ::testing::ExitedWithCode(3), "Z_Free: freed a freed pointer");
}

TEST_F(ZoneDeath, DoubleFreeOfMergedBlockIsFatal) {
  void *a = Z_Malloc(16), *b = Z_Malloc(16);
  Z_Malloc(16);
  Z_Free(a);
  Z_Free(b);  // merges into a
  EXPECT_EXIT(Z_Free(b), ::testing::ExitedWithCode(3), "Z_Free: freed a freed pointer");
}

TEST_F(ZoneDeath, ForeignPointerIsFatal) {
  alignas(8) static byte fake[64] = {};
  EXPECT_EXIT(Z_Free(fake + ZONE_HEADER_SIZE), ::testing::ExitedWithCode(3), "Z_Free: freed a pointer without ZONEID");
}

TEST_F(ZoneDeath, ZeroTagIsFatal) {
  EXPECT_EXIT(Z_TagMalloc(8, ZTAG_FREE), ::testing::ExitedWithCode(3), "Z_TagMalloc: tried to use a 0 tag");
}

TEST_F(ZoneDeath, ExhaustionIsFatalAndNamesTheZone) {
  EXPECT_EXIT(Z_Malloc(25 * 1024 * 1024), ::testing::ExitedWithCode(3),
              "Z_Malloc: failed on allocation of [0-9]+ bytes from the main zone");
  EXPECT_EXIT(
      {
        for (;;) S_Malloc(10000);
      },
      ::testing::ExitedWithCode(3), "Z_Malloc: failed on allocation of [0-9]+ bytes from the small zone");
}

TEST_F(ZoneDeath, NegativeSizeIsFatal) {
  EXPECT_EXIT(Z_Malloc(-20), ::testing::ExitedWithCode(3), "Z_Malloc: failed on allocation of");
}

}  // namespace

namespace {

// The block the first-fit walk from the rover takes, found the slow way: every block of the
// chain in turn from the rover, round through the sentinel; released blocks kept for their
// size do not count as free there.
zoneBlock_t *WalkFirstFit(memzone_t *zone, int needed) {
  const zoneRecent_t *recent = Z_IndexFor(zone)->recent;
  std::set<const zoneBlock_t *> kept;
  for (int s = 0; s < ZR_SIZES; s++) kept.insert(recent->blocks[s], recent->blocks[s] + recent->count[s]);
  zoneBlock_t *b = zone->rover;
  do {
    if (b != &zone->blocklist && !b->tag && b->size >= needed && !kept.count(b)) return b;
    b = b->next;
  } while (b != zone->rover);
  return nullptr;
}

// The block an allocation takes: the latest kept block of its size, else the walk's, else the
// walk's once the kept blocks are merged.
zoneBlock_t *ExpectedBlock(memzone_t *zone, int needed) {
  const zoneRecent_t *recent = Z_IndexFor(zone)->recent;
  if (needed <= ZR_MAX_SIZE && recent->count[needed / ZONE_ALIGN]) {
    return recent->blocks[needed / ZONE_ALIGN][recent->count[needed / ZONE_ALIGN] - 1];
  }
  zoneBlock_t *b = WalkFirstFit(zone, needed);
  if (!b && recent->total) {
    Z_Settle(zone);
    b = WalkFirstFit(zone, needed);
  }
  return b;
}

}  // namespace

// Random churn with bursts, in both zones: every allocation takes the kept block of its size or
// the block the walk from the rover would, also after frees, merges and a rover moved by hand.
TEST_F(Zone, IndexedSearchTakesTheBlockTheWalkWould) {
  uint32_t seed = 7;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (memzone_t *zone : {smallzone, mainzone}) {
    int tag = zone == smallzone ? ZTAG_SMALL : ZTAG_GENERAL;
    std::vector<void *> live;
    for (int step = 0; step < 6000; step++) {
      bool burst = (step / 500) % 2 == 1;
      if (!live.empty() && (next() % 100 < (burst ? 30u : 50u))) {
        size_t i = next() % live.size();
        Z_Free(live[i]);
        live[i] = live.back();
        live.pop_back();
        continue;
      }
      if (step % 977 == 0) zone->rover = zone->blocklist.next;  // as Z_FreeTags leaves it
      int size = static_cast<int>(next() % (step % 7 == 0 ? 3000u : 200u));
      zoneBlock_t *expected = ExpectedBlock(zone, Z_BlockSizeFor(size));
      if (!expected) break;  // the small zone fills up; the walk and the index agree on that too
      void *p = Z_TagMalloc(size, tag);
      ASSERT_EQ(BlockOf(p), expected) << "step " << step;
      live.push_back(p);
    }
    ExpectConsistent(zone);
    for (void *p : live) Z_Free(p);
    EXPECT_EQ(zone->used, 0);
    EXPECT_EQ(CountBlocks(zone), 1);
    ExpectConsistent(zone);
  }
}
