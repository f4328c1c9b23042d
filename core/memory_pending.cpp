// Weak stand-ins for the memory start-up calls whose definitions have not landed yet; removed
// when they do: fixed sizes.
#include "core/memory.h"
#include "core/memory_local.h"

[[gnu::weak]] void Com_InitHunkMemory(void) { Hunk_Create(56); }
