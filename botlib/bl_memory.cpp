// The library's blocks: a header before each block ends in the marker word that FreeMemory
// reads. The header is 16 bytes (the marker in its last word) so that a block keeps the
// alignment the engine's allocators give, which records holding pointers need on 64-bit hosts.
#include "botlib/bl_memory.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "botlib/bl_local.h"
#include "core/common.h"

namespace {

constexpr int kHeader = 16;

void *Mark(void *block, uint32_t id) {
  byte *p = static_cast<byte *>(block) + kHeader;
  memcpy(p - sizeof(uint32_t), &id, sizeof(id));
  return p;
}

int WithHeader(size_t size, const char *caller) {
  if (size > static_cast<size_t>(INT_MAX - kHeader)) {
    Com_Error(ERRLEVEL_DROP, "%s: bad size %llu", caller, static_cast<unsigned long long>(size));
  }
  return static_cast<int>(size) + kHeader;
}

}  // namespace

void *GetMemory(size_t size) { return Mark(botimport.GetMemory(WithHeader(size, "GetMemory")), MEM_ID_HEAP); }

void *GetClearedMemory(size_t size) {
  void *p = GetMemory(size);
  memset(p, 0, size);
  return p;
}

void *GetHunkMemory(size_t size) { return Mark(botimport.HunkAlloc(WithHeader(size, "GetHunkMemory")), MEM_ID_HUNK); }

void *GetClearedHunkMemory(size_t size) {
  void *p = GetHunkMemory(size);
  memset(p, 0, size);
  return p;
}

void FreeMemory(void *ptr) {
  if (!ptr) return;
  byte *p = static_cast<byte *>(ptr);
  uint32_t id;
  memcpy(&id, p - sizeof(uint32_t), sizeof(id));
  if (id == MEM_ID_HEAP) botimport.FreeMemory(p - kHeader);
}

int AvailableMemory(void) { return botimport.AvailableMemory(); }

void PrintUsedMemorySize(void) {}

void PrintMemoryLabels(void) {}
