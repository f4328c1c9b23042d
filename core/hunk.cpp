// The hunk: one region used from both ends. The permanent end takes level data (bump
// allocations of 32-byte multiples); the other end takes temporary buffers, each behind a small
// header, released in reverse order.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "core/common.h"
#include "core/memory_local.h"

byte *s_hunkData;
static byte *s_hunkAllocation;  // what calloc gave; s_hunkData is its first aligned byte
int s_hunkTotal;
hunkSide_t hunk_low, hunk_high;
hunkSide_t *hunk_permanent, *hunk_temp;

void Hunk_Create(int megs) {
  int64_t bytes = static_cast<int64_t>(megs) * 1024 * 1024;
  // 31 extra bytes let the start move up to a multiple of 32.
  byte *raw = bytes > INT_MAX - (HUNK_ALIGN - 1)
                  ? nullptr
                  : static_cast<byte *>(calloc(static_cast<size_t>(bytes) + HUNK_ALIGN - 1, 1));
  if (!raw) Com_Error(ERRLEVEL_FATAL, "Hunk data failed to allocate %i megs", megs);
  uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + HUNK_ALIGN - 1) & ~static_cast<uintptr_t>(HUNK_ALIGN - 1);
  byte *previous = s_hunkAllocation;
  s_hunkAllocation = raw;
  s_hunkData = raw + (aligned - reinterpret_cast<uintptr_t>(raw));
  s_hunkTotal = static_cast<int>(bytes);
  Hunk_Clear();
  // A hunk of an earlier start goes once the clear has shut what lived in it.
  free(previous);
}

void Hunk_Clear(void) {
  // Every module and cinematic lives in hunk memory.
  com_hooks.hunkClearing();
  hunk_low = hunkSide_t{};
  hunk_high = hunkSide_t{};
  hunk_permanent = &hunk_low;
  hunk_temp = &hunk_high;
  Com_Printf("Hunk_Clear: reset the hunk ok\n");
  com_hooks.hunkCleared();
}

// The end that has needed more temporary room keeps taking temporary blocks.
static void Hunk_SwapBanks(void) {
  if (hunk_temp->temp != hunk_temp->permanent) return;  // a live temporary block pins the ends
  if (hunk_temp->tempHighwater - hunk_temp->permanent > hunk_permanent->tempHighwater - hunk_permanent->permanent) {
    std::swap(hunk_temp, hunk_permanent);
  }
}

void *Hunk_Alloc(int size, ha_pref preference) {
  if (!s_hunkData) Com_Error(ERRLEVEL_FATAL, "Hunk_Alloc: Hunk memory system not initialized");

  if (preference == HUNK_PREF_ANY) {
    Hunk_SwapBanks();
  } else if ((preference == HUNK_PREF_LOW && hunk_permanent != &hunk_low) ||
             (preference == HUNK_PREF_HIGH && hunk_permanent != &hunk_high)) {
    Hunk_SwapBanks();
  }

  int64_t rounded = (static_cast<int64_t>(size) + HUNK_ALIGN - 1) & ~static_cast<int64_t>(HUNK_ALIGN - 1);
  int shown = static_cast<int>(std::min<int64_t>(rounded, INT_MAX));
  // A negative size would move the end backwards over live data.
  if (size < 0 || static_cast<int64_t>(hunk_low.temp) + hunk_high.temp + rounded > s_hunkTotal) {
    Com_Error(ERRLEVEL_DROP, "Hunk_Alloc failed on %i", shown);
  }
  int bytes = static_cast<int>(rounded);

  byte *buf;
  if (hunk_permanent == &hunk_low) {
    buf = s_hunkData + hunk_permanent->permanent;
    hunk_permanent->permanent += bytes;
  } else {
    hunk_permanent->permanent += bytes;
    buf = s_hunkData + s_hunkTotal - hunk_permanent->permanent;
  }
  hunk_permanent->temp = hunk_permanent->permanent;
  memset(buf, 0, static_cast<size_t>(bytes));
  return buf;
}

void *Hunk_AllocateTempMemory(int size) {
  // Before the hunk exists (early file reads) the main zone serves; Hunk_FreeTempMemory
  // hands such blocks back to it.
  if (!s_hunkData) return Z_Malloc(size);

  Hunk_SwapBanks();

  int64_t total = ((static_cast<int64_t>(size) + HUNK_TEMP_ALIGN - 1) & ~static_cast<int64_t>(HUNK_TEMP_ALIGN - 1)) +
                  HUNK_TEMP_HEADER_SIZE;
  int shown = static_cast<int>(std::min<int64_t>(total, INT_MAX));
  if (size < 0 || static_cast<int64_t>(hunk_temp->temp) + hunk_permanent->permanent + total > s_hunkTotal) {
    Com_Error(ERRLEVEL_DROP, "Hunk_AllocateTempMemory: failed on %i", shown);
  }
  int bytes = static_cast<int>(total);

  byte *at;
  if (hunk_temp == &hunk_low) {
    at = s_hunkData + hunk_temp->temp;
    hunk_temp->temp += bytes;
  } else {
    hunk_temp->temp += bytes;
    at = s_hunkData + s_hunkTotal - hunk_temp->temp;
  }
  if (hunk_temp->temp > hunk_temp->tempHighwater) hunk_temp->tempHighwater = hunk_temp->temp;

  hunkTempHeader_t *hdr = reinterpret_cast<hunkTempHeader_t *>(at);
  hdr->magic = HUNK_TEMP_MAGIC;
  hdr->size = bytes;
  return hdr + 1;
}

void Hunk_FreeTempMemory(void *buf) {
  if (!s_hunkData) {
    Z_Free(buf);
    return;
  }

  hunkTempHeader_t *hdr = static_cast<hunkTempHeader_t *>(buf) - 1;
  if (hdr->magic != HUNK_TEMP_MAGIC) Com_Error(ERRLEVEL_FATAL, "Hunk_FreeTempMemory: bad magic");
  hdr->magic = HUNK_TEMP_FREE_MAGIC;

  // Only the most recent block of the temp end gives its space back at once.
  ptrdiff_t offset = reinterpret_cast<byte *>(hdr) - s_hunkData;
  bool last = hunk_temp == &hunk_low ? offset == static_cast<ptrdiff_t>(hunk_temp->temp) - hdr->size
                                     : offset == static_cast<ptrdiff_t>(s_hunkTotal) - hunk_temp->temp;
  if (last) {
    hunk_temp->temp -= hdr->size;
  } else {
    Com_Printf("Hunk_FreeTempMemory: not the final block\n");
  }
}

void Hunk_ClearTempMemory(void) {
  if (s_hunkData) hunk_temp->temp = hunk_temp->permanent;
}

int Hunk_MemoryRemaining(void) {
  int low = std::max(hunk_low.permanent, hunk_low.temp);
  int high = std::max(hunk_high.permanent, hunk_high.temp);
  return s_hunkTotal - (low + high);
}

void Hunk_SetMark(void) {
  hunk_low.mark = hunk_low.permanent;
  hunk_high.mark = hunk_high.permanent;
}

void Hunk_ClearToMark(void) {
  hunk_low.permanent = hunk_low.temp = hunk_low.mark;
  hunk_high.permanent = hunk_high.temp = hunk_high.mark;
}

bool Hunk_CheckMark(void) {
  return hunk_low.mark || hunk_high.mark;
}
