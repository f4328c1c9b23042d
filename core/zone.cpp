// Zone memory: tagged first-fit blocks in a circular chain with a moving rover; the free
// blocks are also indexed by address (core/zone_index.cpp), so a search skips the used ones,
// and small blocks just released wait, unmerged, for the next request of their size.
#include <climits>
#include <cstdlib>

#include "core/common.h"
#include "core/memory_local.h"
#include "core/zone_index.h"

#define ZONE_NEAR_BLOCKS 4  // blocks from the rover on looked at before the index is asked

memzone_t *mainzone;
memzone_t *smallzone;

// CopyString's constants: "" and "0" to "9" never take zone memory.
#define STATIC_BLOCK(text) {{static_cast<int>(sizeof(memstatic_t)), ZTAG_STATIC, nullptr, nullptr, ZONEID}, text}
static memstatic_t emptystring = STATIC_BLOCK("");
static memstatic_t numberstring[] = {
    STATIC_BLOCK("0"), STATIC_BLOCK("1"), STATIC_BLOCK("2"), STATIC_BLOCK("3"), STATIC_BLOCK("4"),
    STATIC_BLOCK("5"), STATIC_BLOCK("6"), STATIC_BLOCK("7"), STATIC_BLOCK("8"), STATIC_BLOCK("9"),
};
#undef STATIC_BLOCK

static int *Z_Trailer(zoneBlock_t *block) {
  return reinterpret_cast<int *>(reinterpret_cast<byte *>(block) + block->size - ZONE_TRAILER_SIZE);
}

void Z_ClearZone(memzone_t *zone, int size) {
  zoneBlock_t *block = reinterpret_cast<zoneBlock_t *>(reinterpret_cast<byte *>(zone) + ZONE_SIZE_OF_ZONE);
  zone->blocklist.next = zone->blocklist.prev = block;
  zone->blocklist.tag = 1;  // in use, so no search or merge ever takes the sentinel
  zone->blocklist.id = 0;
  zone->blocklist.size = 0;
  zone->rover = block;
  zone->size = size;
  zone->used = 0;

  block->prev = block->next = &zone->blocklist;
  block->tag = ZTAG_FREE;
  block->id = ZONEID;
  block->size = size - ZONE_SIZE_OF_ZONE;
  Z_IndexReset(zone);
  Z_IndexSet(Z_IndexFor(zone), zone, block, block->size);
}

// Marks the free block `base` in use with `tag` and moves the rover past it.
static void *Z_Take(memzone_t *zone, zoneBlock_t *base, int tag) {
  base->tag = tag;
  zone->rover = base->next;
  zone->used += base->size;
  base->id = ZONEID;
  *Z_Trailer(base) = ZONEID;
  return reinterpret_cast<byte *>(base) + ZONE_HEADER_SIZE;
}

// Merges the freed block `block` with its free neighbours in the chain and leaves the rover on
// the merged block.
static void Z_Merge(memzone_t *zone, zoneIndex_t *index, zoneBlock_t *block) {
  // The index gives a neighbour's size when it is free: the previous block's slot shares a
  // cache line with the slots this release writes anyway, so the previous header, often a
  // cache miss, is only written to.
  zoneBlock_t *prev = block->prev;
  int prevSize = Z_IndexFreeSize(index, zone, prev);
  if (prevSize) {
    prev->size = prevSize + block->size;
    prev->next = block->next;
    prev->next->prev = prev;
    block = prev;
  }
  zone->rover = block;

  zoneBlock_t *next = block->next;
  int nextSize = Z_IndexFreeSize(index, zone, next);  // 0 for the sentinel
  if (nextSize) {
    Z_IndexSet(index, zone, next, 0);
    block->size += nextSize;
    block->next = next->next;
    block->next->prev = block;
  }
  Z_IndexSet(index, zone, block, block->size);
}

void Z_Settle(memzone_t *zone) {
  zoneIndex_t *index = Z_IndexFor(zone);
  zoneRecent_t *recent = index->recent;
  if (!recent->total) return;
  for (int s = 0; s < ZR_SIZES; s++) {
    for (int i = 0; i < recent->count[s]; i++) Z_Merge(zone, index, recent->blocks[s][i]);
    recent->count[s] = 0;
  }
  recent->total = 0;
}

int Z_BlockSizeFor(int size) {
  int64_t needed = static_cast<int64_t>(size) + ZONE_HEADER_SIZE + ZONE_TRAILER_SIZE + ZONE_ALIGN - 1;
  needed &= ~static_cast<int64_t>(ZONE_ALIGN - 1);
  return needed > INT_MAX ? INT_MAX : static_cast<int>(needed);
}

// The allocation from the chain, apart from the kept blocks' path so that path saves no
// registers for it.
[[gnu::noinline]] static void *Z_ChainMalloc(memzone_t *zone, zoneIndex_t *index, int needed, int tag,
                                             const char *zoneName) {
  // First fit from the rover: the first free block from there on, round the chain, that is
  // large enough. The rover and the few blocks after it are near in memory and looked at
  // directly; past them the index finds the block without walking the used ones (and
  // without reading one more header, a cache miss once the zone is large). Only the
  // chain's free blocks count: the index reads 0 for blocks in use and for those kept.
  zoneBlock_t *base = zone->rover;
  for (int look = 0;; look++, base = base->next) {
    if (Z_IndexFreeSize(index, zone, base) >= needed) break;  // 0 for the sentinel
    if (look == ZONE_NEAR_BLOCKS - 1) {
      base = Z_IndexFirstFit(index, zone, needed);
      break;
    }
  }
  if (!base && index->recent->total) {  // the kept blocks may make room once merged
    Z_Settle(zone);
    base = Z_IndexFirstFit(index, zone, needed);
  }
  if (!base) {
    Com_Error(ERRLEVEL_FATAL, "Z_Malloc: failed on allocation of %i bytes from the %s zone", needed, zoneName);
  }
  Z_IndexSet(index, zone, base, 0);

  int extra = base->size - needed;
  if (extra > ZONE_MINFRAGMENT) {
    zoneBlock_t *split = reinterpret_cast<zoneBlock_t *>(reinterpret_cast<byte *>(base) + needed);
    split->size = extra;
    split->tag = ZTAG_FREE;
    split->prev = base;
    split->id = ZONEID;
    split->next = base->next;
    split->next->prev = split;
    base->next = split;
    base->size = needed;
    Z_IndexSet(index, zone, split, extra);
  }
  return Z_Take(zone, base, tag);
}

// Z_TagMalloc's checks, then the chain's allocation.
[[gnu::noinline]] static void *Z_TagMallocFromChain(int size, int tag) {
  if (tag == ZTAG_FREE) Com_Error(ERRLEVEL_FATAL, "Z_TagMalloc: tried to use a 0 tag");

  memzone_t *zone = tag == ZTAG_SMALL ? smallzone : mainzone;
  const char *zoneName = tag == ZTAG_SMALL ? "small" : "main";
  if (!zone) Com_Error(ERRLEVEL_FATAL, "Z_TagMalloc: the %s zone is not initialized", zoneName);

  int needed = Z_BlockSizeFor(size);
  // A negative or oversized request can never fit: fail as an exhausted zone does instead
  // of carving a block smaller than its own header.
  if (size < 0 || needed > zone->size) {
    Com_Error(ERRLEVEL_FATAL, "Z_Malloc: failed on allocation of %i bytes from the %s zone", needed, zoneName);
  }
  return Z_ChainMalloc(zone, Z_IndexFor(zone), needed, tag, zoneName);
}

void *Z_TagMalloc(int size, int tag) {
  // A block of this size released lately comes back first: no search and no split. Its header
  // and trailer, cold by now, are only written to, so nothing waits for them; the rover stays.
  // Everything else, the checks included, is the chain's path, so that this one saves no
  // registers.
  memzone_t *zone = tag == ZTAG_SMALL ? smallzone : mainzone;
  if (tag != ZTAG_FREE && zone && size >= 0 && size <= ZR_MAX_SIZE && zi_last->zone == zone) {
    int needed = Z_BlockSizeFor(size);
    unsigned sizeIndex = static_cast<unsigned>(needed) / ZONE_ALIGN;
    zoneRecent_t *recent = zi_last->recent;
    if (needed <= ZR_MAX_SIZE && recent->count[sizeIndex]) {
      zoneBlock_t *base = recent->blocks[sizeIndex][--recent->count[sizeIndex]];
      recent->total--;
      base->tag = tag;
      zone->used += needed;
      *reinterpret_cast<int *>(reinterpret_cast<byte *>(base) + needed - ZONE_TRAILER_SIZE) = ZONEID;
      return reinterpret_cast<byte *>(base) + ZONE_HEADER_SIZE;
    }
  }
  return Z_TagMallocFromChain(size, tag);
}

void *Z_Malloc(int size) {
  void *buf = Z_TagMalloc(size, ZTAG_GENERAL);
  memset(buf, 0, static_cast<size_t>(size));
  return buf;
}

void *S_Malloc(int size) {
  return Z_TagMalloc(size, ZTAG_SMALL);
}

// Z_Free's checks and fill; with `keep`, a block of a kept size waits for an allocation of
// that size instead of merging at once.
[[gnu::always_inline]] static inline void Z_Release(void *ptr, bool keep) {
  if (!ptr) Com_Error(ERRLEVEL_DROP, "Z_Free: NULL pointer");

  zoneBlock_t *block = reinterpret_cast<zoneBlock_t *>(static_cast<byte *>(ptr) - ZONE_HEADER_SIZE);
  if (block->id != ZONEID) Com_Error(ERRLEVEL_FATAL, "Z_Free: freed a pointer without ZONEID");
  if (block->tag == ZTAG_FREE) Com_Error(ERRLEVEL_FATAL, "Z_Free: freed a freed pointer");
  if (block->tag == ZTAG_STATIC) return;
  if (*Z_Trailer(block) != ZONEID) Com_Error(ERRLEVEL_FATAL, "Z_Free: memory block wrote past end");

  memzone_t *zone = block->tag == ZTAG_SMALL ? smallzone : mainzone;
  zoneIndex_t *index = Z_IndexFor(zone);
  int size = block->size;
  zone->used -= size;
  memset(ptr, ZONE_FILL, static_cast<size_t>(size - ZONE_HEADER_SIZE));
  block->tag = ZTAG_FREE;

  zoneRecent_t *recent = index->recent;
  if (keep && size <= ZR_MAX_SIZE && recent->count[size / ZONE_ALIGN] < ZR_DEPTH && Z_IndexCovers(zone, block)) {
    recent->blocks[size / ZONE_ALIGN][recent->count[size / ZONE_ALIGN]++] = block;
    recent->total++;
    return;
  }
  Z_Merge(zone, index, block);
}

void Z_Free(void *ptr) {
  Z_Release(ptr, true);
}

void Z_FreeTags(int tag) {
  memzone_t *zone = tag == ZTAG_SMALL ? smallzone : mainzone;
  if (!zone) return;
  Z_Settle(zone);
  // A release here merges at once and moves the rover to the merged free block, so the walk
  // goes on from there.
  zone->rover = zone->blocklist.next;
  while (zone->rover != &zone->blocklist) {
    if (zone->rover->tag == tag) {
      Z_Release(reinterpret_cast<byte *>(zone->rover) + ZONE_HEADER_SIZE, false);
    } else {
      zone->rover = zone->rover->next;
    }
  }
}

int Z_AvailableMemory(void) {
  return mainzone->size - mainzone->used;
}

char *CopyString(const char *in) {
  if (!in[0]) return emptystring.mem;
  if (!in[1] && in[0] >= '0' && in[0] <= '9') return numberstring[in[0] - '0'].mem;
  size_t len = strlen(in);
  if (len >= static_cast<size_t>(INT_MAX)) Com_Error(ERRLEVEL_FATAL, "CopyString: text too long");
  char *out = static_cast<char *>(S_Malloc(static_cast<int>(len) + 1));
  memcpy(out, in, len + 1);
  return out;
}

// Makes *zone afresh; a zone it held before is freed first, so that each new start in one
// process holds one zone of each kind. False when the memory cannot be had (*zone is then null).
static bool Z_CreateZone(memzone_t **zone, int64_t bytes) {
  if (*zone) {
    Z_IndexDrop(*zone);
    free(*zone);
    *zone = nullptr;
  }
  if (bytes > INT_MAX) return false;  // sizes are ints throughout
  memzone_t *made = static_cast<memzone_t *>(calloc(static_cast<size_t>(bytes), 1));
  if (!made) return false;
  Com_AdviseHugePages(made, static_cast<size_t>(bytes));
  Z_ClearZone(made, static_cast<int>(bytes));
  *zone = made;
  return true;
}

void Com_InitSmallZoneMemory(void) {
  // A new start: the command and variable tables lived in the small zone made afresh here, and
  // the run of quick errors begins again.
  Cmd_ClearTable();
  Cvar_ClearTable();
  Com_ClearErrorRun();
  if (!Z_CreateZone(&smallzone, SMALLZONE_SIZE)) {
    Com_Error(ERRLEVEL_FATAL, "Small zone data failed to allocate %1.1f megs", SMALLZONE_SIZE / (1024.0 * 1024.0));
  }
}

void Z_CreateMainZone(int megs) {
  if (!Z_CreateZone(&mainzone, static_cast<int64_t>(megs) * 1024 * 1024)) {
    Com_Error(ERRLEVEL_FATAL, "Zone data failed to allocate %i megs", megs);
  }
}

void Com_InitZoneMemory(void) {
  cvar_t *cv = Cvar_Get("com_zoneMegs", "24", CVAR_LATCH | CVAR_ARCHIVE);
  Z_CreateMainZone(cv->integer < MIN_ZONE_MEGS ? MIN_ZONE_MEGS : cv->integer);
}
