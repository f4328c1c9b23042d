// The bot library's memory, all of it through the server's services: heap blocks (import slot
// 8, the zone with the bot tag) and hunk blocks (slot 11). A marker word just before each block
// tells the two apart, so freeing a hunk block is harmless. None of these gives null: the
// engine's services raise errors instead.
#pragma once

#define MEM_ID_HEAP 0x12345678u
#define MEM_ID_HUNK 0x87654321u

#include <cstddef>

// A size that does not fit the engine's int sizes with the block's header (a negative count
// converted, say) is a drop error.
void *GetMemory(size_t size);  // not cleared
void *GetClearedMemory(size_t size);
void *GetHunkMemory(size_t size);  // zeroed by the engine's hunk
void *GetClearedHunkMemory(size_t size);
// Returns a heap block to the engine; a hunk block (any block without the heap marker) stays.
void FreeMemory(void *ptr);
// Free bytes of the engine's main zone.
int AvailableMemory(void);
// Nothing to report: the engine's own memory report covers the library's blocks.
void PrintUsedMemorySize(void);
void PrintMemoryLabels(void);
