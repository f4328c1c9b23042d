// Large regions on huge pages where the system offers them: the server's passes over every client
// record each frame (pings, the send loop) otherwise take a TLB miss on almost every record, one
// record being tens of kilobytes.
#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "core/memory_local.h"

void Com_AdviseHugePages(void *base, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Only the whole pages inside the region: its neighbours are not ours to advise. Where the
  // advice is refused (no huge pages, an emulator) the region simply stays on small pages.
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) return;
  const uintptr_t mask = static_cast<uintptr_t>(page) - 1;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(base) + mask) & ~mask;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(base) + bytes) & ~mask;
  if (end > begin) madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)base;
  (void)bytes;
#endif
}
