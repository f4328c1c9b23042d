// Block layouts and state of the zones and the hunk, shared by core/zone.cpp, core/hunk.cpp,
// core/meminfo.cpp and the memory tests. Other subsystems use core/memory.h only.
//
// The byte counts are those of the 32-bit target (block header 20 bytes, zone header 32,
// block sizes multiples of 4). On a 64-bit host the headers hold 8-byte pointers and blocks
// are rounded to 8 so that any pointer or double stored in them stays aligned.
#pragma once

#include "core/memory.h"

#define ZONEID 0x1d4a11
#define ZONE_TRAILER_SIZE 4                      // ZONEID again in the last 4 bytes of a block
#define ZONE_ALIGN static_cast<int>(sizeof(void *))  // block sizes are multiples of this
#define ZONE_MINFRAGMENT 64                      // a split leaves more than this, else no split
#define SMALLZONE_SIZE (512 * 1024)
#define MIN_ZONE_MEGS 24
#define ZONE_FILL 0xAA                           // what a freed block's bytes read as

#define HUNK_ALIGN 32                            // permanent sizes and the hunk's start
#define HUNK_TEMP_MAGIC 0x89537892u
#define HUNK_TEMP_FREE_MAGIC 0x89537893u
#define HUNK_TEMP_ALIGN static_cast<int>(sizeof(void *))  // temporary sizes before the header

struct zoneBlock_t {
  int size;  // whole block: header, data, trailer and slack
  int tag;   // ZTAG_*, 0 when free
  zoneBlock_t *next, *prev;  // circular chain in address order through the zone's sentinel
  int id;    // ZONEID
};

struct memzone_t {
  int size;                // whole zone, this header included
  int used;                // bytes of blocks in use
  zoneBlock_t blocklist;   // sentinel: size 0, tag 1, id 0; never moves
  zoneBlock_t *rover;      // where the next search starts
};

// A block that lives in the program's data: CopyString's "" and "0" to "9". No trailer.
struct memstatic_t {
  zoneBlock_t b;
  char mem[ZONE_ALIGN];
};

struct hunkSide_t {
  int mark;           // permanent at the last Hunk_SetMark
  int permanent;      // bytes of permanent allocations from this end
  int temp;           // permanent plus live temporary bytes
  int tempHighwater;  // the largest temp seen
};

struct hunkTempHeader_t {
  unsigned int magic;  // HUNK_TEMP_MAGIC while live, HUNK_TEMP_FREE_MAGIC once freed
  int size;            // whole allocation, this header included
};

#define ZONE_HEADER_SIZE static_cast<int>(sizeof(zoneBlock_t))
#define ZONE_SIZE_OF_ZONE static_cast<int>(sizeof(memzone_t))
#define HUNK_TEMP_HEADER_SIZE static_cast<int>(sizeof(hunkTempHeader_t))

static_assert(sizeof(hunkSide_t) == 16, "hunk end record is four ints");
static_assert(sizeof(hunkTempHeader_t) == 8, "temporary header is magic and size");
static_assert(sizeof(zoneBlock_t) % sizeof(void *) == 0, "block data must stay aligned");
static_assert(sizeof(memzone_t) % sizeof(void *) == 0, "first block must be aligned");
#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4
static_assert(sizeof(zoneBlock_t) == 20, "32-bit block header");
static_assert(sizeof(memzone_t) == 32, "32-bit zone header");
static_assert(sizeof(memstatic_t) == 24, "32-bit static block");
#endif

extern memzone_t *mainzone;
extern memzone_t *smallzone;

extern byte *s_hunkData;
extern int s_hunkTotal;
extern hunkSide_t hunk_low, hunk_high;
extern hunkSide_t *hunk_permanent, *hunk_temp;

// The faults a link of the block chain can show (checked for every block but the last).
struct zoneChainFaults_t {
  bool gap;       // block + size is not the next block
  bool backLink;  // the next block's prev is not this block
  bool twoFree;   // this block and the next are both free
};

inline zoneChainFaults_t Z_CheckLink(const zoneBlock_t *block) {
  return {reinterpret_cast<const byte *>(block) + block->size != reinterpret_cast<const byte *>(block->next),
          block->next->prev != block, !block->tag && !block->next->tag};
}

// Merges the blocks of `zone` released lately and kept for reuse (core/zone.cpp) into the chain,
// which then holds what the release rules give: call before walking the chain.
void Z_Settle(memzone_t *zone);

// Makes `zone` (`size` bytes, header included) a fresh zone: one free block after the header.
void Z_ClearZone(memzone_t *zone, int size);

// Creates the main zone of `megs` MB (the caller applies the minimum).
void Z_CreateMainZone(int megs);
// Bytes in whole blocks for a request of `size` bytes, header and trailer included.
int Z_BlockSizeFor(int size);

// Asks for huge pages over the whole pages of a region not yet touched (core/hugepages.cpp).
void Com_AdviseHugePages(void *base, size_t bytes);
