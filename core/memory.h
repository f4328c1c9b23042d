// Zone and hunk memory.
//
// Two tagged first-fit zones and one two-ended stack (the hunk), all carved once from the C
// heap at start-up and never returned to it:
//   - the main zone: long-lived small objects of every subsystem (bot library and renderer
//     under their own tags);
//   - the small zone (512 KB): command records and short strings (ZTAG_SMALL, CopyString);
//   - the hunk: level data released as a whole between levels (permanent allocations,
//     32-byte aligned) plus temporary buffers released in reverse order.
// Sizes are in bytes and are plain ints, as the engine's 32-bit records carry them.
// Exhausted zones and corrupted zone blocks are fatal errors; exhausted hunk space is a drop
// error. Main thread only.
#pragma once

#include "core/shared.h"

// Zone tags: who owns a block. A block with tag 0 is free.
enum memtag_t {
  ZTAG_FREE = 0,
  ZTAG_GENERAL = 1,   // Z_Malloc
  ZTAG_BOTLIB = 2,    // bot library memory
  ZTAG_RENDERER = 3,  // renderer memory
  ZTAG_SMALL = 4,     // blocks of the small zone
  ZTAG_STATIC = 5,    // blocks in the program's data, never freed (CopyString's constants)
};

// Which end of the hunk a permanent allocation prefers. Only a hint: the ends swap roles only
// when the temp end has no live temporary block and has needed more temporary room.
enum ha_pref {
  HUNK_PREF_HIGH = 0,
  HUNK_PREF_LOW = 1,
  HUNK_PREF_ANY = 2,
};

// ---------------------------------------------------------------------------------------------
// Zones.

// Returns uninitialised memory of `size` bytes (>= 0) from the small zone for ZTAG_SMALL,
// else from the main zone. Tag 0 and an exhausted zone are fatal errors.
void *Z_TagMalloc(int size, int tag);
// Z_TagMalloc with ZTAG_GENERAL, then the `size` bytes are zeroed.
void *Z_Malloc(int size);
// Uninitialised memory from the small zone (ZTAG_SMALL).
void *S_Malloc(int size);
// Releases a block from any of the above or from CopyString. NULL is a drop error; a pointer
// that is not a live zone block (bad identifier, already freed, trailer overwritten) is fatal.
// Static blocks are left alone. Freed bytes read as 0xAA.
void Z_Free(void *ptr);
// Frees every block of `tag` (1 to 4; ZTAG_SMALL in the small zone, the others in the main one).
void Z_FreeTags(int tag);
// Bytes of the main zone not in use (its size minus its bytes in use).
int Z_AvailableMemory(void);
// Returns a copy of `in`: a shared static block for "" and for "0" to "9", else a small-zone
// block of strlen(in) + 1 bytes. Free it with Z_Free.
char *CopyString(const char *in);

// Creates the small zone (512 KB). Fatal when the C heap refuses.
void Com_InitSmallZoneMemory(void);
// Creates the main zone of max(24, com_zoneMegs) MB. Fatal when the C heap refuses.
void Com_InitZoneMemory(void);

// ---------------------------------------------------------------------------------------------
// Hunk.

// Returns `size` zeroed bytes (size rounded up to 32) from the permanent end. Before the hunk
// exists: fatal. When the ends would meet: drop error.
void *Hunk_Alloc(int size, ha_pref preference);
// Returns `size` uninitialised bytes from the temp end (before the hunk exists: zeroed zone
// memory). Free in reverse order with Hunk_FreeTempMemory. When the ends would meet: drop error.
void *Hunk_AllocateTempMemory(int size);
// Releases a temporary block. A block that is not the most recent one is reported and its
// space comes back only with Hunk_ClearTempMemory or a clear. A bad header is fatal.
void Hunk_FreeTempMemory(void *buf);
// Drops every temporary block of the temp end.
void Hunk_ClearTempMemory(void);
// Free bytes between the two ends.
int Hunk_MemoryRemaining(void);
// Records each end's permanent use as its mark.
void Hunk_SetMark(void);
// Returns each end's permanent and temp use to its mark.
void Hunk_ClearToMark(void);
// Whether either end has a mark.
bool Hunk_CheckMark(void);
// Shuts the game modules and cinematics down and empties the hunk.
void Hunk_Clear(void);

// Smallest hunk (MB) of a client and of a dedicated server; the start-up applies them.
#define MIN_HUNK_MEGS 56
#define MIN_DEDICATED_HUNK_MEGS 1
// Creates the hunk of `megs` MB and clears it (no checks, no command).
void Hunk_Create(int megs);

// ---------------------------------------------------------------------------------------------
// Checks and reports.

// Checks the main zone's chain (each fault fatal) and prints the time of one pass over it.
void Com_TouchMemory(void);
// The `meminfo` command: zone and hunk summary; with any argument, every main-zone block too.
void Com_Meminfo_f(void);

struct memzone_t;
// Write memory summaries into the console log file, when it is open.
void Z_LogZoneHeap(memzone_t *zone, const char *name);
void Z_LogHeap(void);
void Hunk_Log(void);
void Hunk_SmallLog(void);
