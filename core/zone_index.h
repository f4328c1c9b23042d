// The free-block index beside each zone (core/zone_index.cpp): the record and the updates
// made on every allocation and release, kept in line.
#pragma once

#include "core/memory_local.h"

#define ZI_SHIFT 4
#define ZI_FANOUT (1 << ZI_SHIFT)
#define ZI_MAX_LEVELS 8  // 16^8 slots: far more than a 2 GB zone has
#define ZI_SLOT_SHIFT (sizeof(void *) == 8 ? 5 : 4)

static_assert((1 << ZI_SLOT_SHIFT) <= ZONE_HEADER_SIZE + ZONE_TRAILER_SIZE, "a slot holds one block start at most");
static_assert((1 << ZI_SLOT_SHIFT) / ZONE_ALIGN <= ZONE_ALIGN, "the start within a slot fits a size's low bits");

// Blocks just released, by size: freed (tag 0, filled) but not yet merged into the chain, whose
// index slots read 0, so the chain's searches and merges treat them as in use. An allocation of
// that exact size takes the latest one back; the chain takes them all (Z_Settle) before anything
// walks it or when its search finds nothing.
#define ZR_MAX_SIZE 512  // blocks up to this size are kept
#define ZR_SIZES (ZR_MAX_SIZE / ZONE_ALIGN + 1)
#define ZR_DEPTH 32      // blocks kept per size; a release beyond that merges at once

struct zoneRecent_t {
  int count[ZR_SIZES];
  zoneBlock_t *blocks[ZR_SIZES][ZR_DEPTH];
  int total;  // blocks kept over all sizes
};

struct zoneIndex_t {
  memzone_t *zone;
  int levels;
  int count[ZI_MAX_LEVELS];
  uint32_t *level[ZI_MAX_LEVELS];  // level[0]: the slots; level[n]: bounds of 16 of level n-1
  zoneRecent_t *recent;
};

extern zoneIndex_t *zi_last;  // the index most recently asked for
zoneIndex_t *Z_IndexLookup(const memzone_t *zone);

// The index of zone (fatal when it has none). In line: every allocation and release asks.
inline zoneIndex_t *Z_IndexFor(const memzone_t *zone) {
  return zi_last->zone == zone ? zi_last : Z_IndexLookup(zone);
}
// Makes an empty index for a zone of zone->size bytes (an old zone's entry is reused).
void Z_IndexReset(memzone_t *zone);
// Frees the index of a zone that is about to be freed (nothing when it has none).
void Z_IndexDrop(const memzone_t *zone);
// The block a first-fit walk from zone->rover would take for `needed` bytes, or NULL when none fits.
zoneBlock_t *Z_IndexFirstFit(zoneIndex_t *index, memzone_t *zone, int needed);

// Whether the index of `zone` covers `block` (not the sentinel, nor a block of an older zone).
inline bool Z_IndexCovers(const memzone_t *zone, const zoneBlock_t *block) {
  auto offset = reinterpret_cast<const byte *>(block) - reinterpret_cast<const byte *>(zone);
  return offset >= ZONE_SIZE_OF_ZONE && offset < zone->size;
}

// A node holds a bound: no free block below it is larger. A block that grows or appears raises
// the bounds above it at once; one that shrinks or goes leaves them high, and a search that
// finds a bound too high lowers it, so both updates and searches stay short.
//
// Records the free block `block` of `size` bytes, or with size 0 that no free block starts
// there. Blocks of a zone made before this one (tests make many) are not indexed.
inline void Z_IndexSet(zoneIndex_t *index, const memzone_t *zone, const zoneBlock_t *block, int size) {
  auto offset = reinterpret_cast<const byte *>(block) - reinterpret_cast<const byte *>(zone);
  if (offset < ZONE_SIZE_OF_ZONE || offset >= zone->size) return;
  int i = static_cast<int>(offset >> ZI_SLOT_SHIFT);
  uint32_t value =
      size ? static_cast<uint32_t>(size) | static_cast<uint32_t>((offset & ((1 << ZI_SLOT_SHIFT) - 1)) / ZONE_ALIGN)
           : 0;
  index->level[0][i] = value;
  for (int lvl = 1; lvl < index->levels; lvl++) {
    i >>= ZI_SHIFT;
    if (index->level[lvl][i] >= value) break;
    index->level[lvl][i] = value;
  }
}

// Clears the slot of `block` when mask is all ones (a free block merged away), else leaves it.
inline void Z_IndexClear(zoneIndex_t *index, const memzone_t *zone, const zoneBlock_t *block, uintptr_t mask) {
  auto offset = reinterpret_cast<const byte *>(block) - reinterpret_cast<const byte *>(zone);
  if (offset < ZONE_SIZE_OF_ZONE || offset >= zone->size) return;
  uint32_t &slot = index->level[0][offset >> ZI_SLOT_SHIFT];
  slot &= ~static_cast<uint32_t>(mask);
}

// The size of `block` when it is free, else 0: from its slot when the zone indexes it (so
// the header, often a cache miss, is not read), else from its header (the sentinel and blocks
// of older zones).
inline int Z_IndexFreeSize(const zoneIndex_t *index, const memzone_t *zone, const zoneBlock_t *block) {
  auto offset = reinterpret_cast<const byte *>(block) - reinterpret_cast<const byte *>(zone);
  if (offset < ZONE_SIZE_OF_ZONE || offset >= zone->size) return block->tag ? 0 : block->size;
  return static_cast<int>(index->level[0][offset >> ZI_SLOT_SHIFT] & ~static_cast<uint32_t>(ZONE_ALIGN - 1));
}
