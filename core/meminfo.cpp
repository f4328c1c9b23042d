// The meminfo command: a summary of the zones and the hunk.
#include "core/common.h"
#include "core/memory_local.h"

// Prints usage of both zones and both hunk ends to the console. A single walk of the main zone
// sums its used blocks by tag and checks each link; a fault is only printed and the walk
// continues, while the small zone is just summed. The hunk figures come straight from the two end
// records.
void Com_Meminfo_f(void) {
  int zoneBytes = 0, zoneBlocks = 0, botlibBytes = 0, rendererBytes = 0;
  bool listBlocks = Cmd_Argc() != 1;
  Z_Settle(mainzone);
  Z_Settle(smallzone);
  // The first block is used untested, so the chain must hold at least one besides the sentinel.
  for (zoneBlock_t *block = mainzone->blocklist.next;; block = block->next) {
    if (listBlocks) Com_Printf("block:%p    size:%7i    tag:%3i\n", static_cast<void *>(block), block->size, block->tag);
    if (block->tag) {
      // Sizes are whole blocks, so the totals include headers, trailers and slack.
      zoneBytes += block->size;
      zoneBlocks++;
      if (block->tag == ZTAG_BOTLIB) {
        botlibBytes += block->size;
      } else if (block->tag == ZTAG_RENDERER) {
        rendererBytes += block->size;
      }
    }
    if (block->next == &mainzone->blocklist) break;  // the last block has no successor to check
    zoneChainFaults_t f = Z_CheckLink(block);
    if (f.gap) Com_Printf("ERROR: block size does not touch the next block\n");
    if (f.backLink) Com_Printf("ERROR: next block doesn't have proper back link\n");
    if (f.twoFree) Com_Printf("ERROR: two consecutive free blocks\n");
  }

  int smallZoneBytes = 0;
  for (zoneBlock_t *block = smallzone->blocklist.next; block != &smallzone->blocklist; block = block->next) {
    if (block->tag) smallZoneBytes += block->size;
  }

  Com_Printf("%8i bytes total hunk\n", s_hunkTotal);
  Com_Printf("%8i bytes total zone\n", mainzone->size);
  Com_Printf("\n");
  const struct {
    const hunkSide_t *side;
    const char *name;
  } ends[] = {{&hunk_low, "low"}, {&hunk_high, "high"}};
  int unused = 0;
  for (const auto &e : ends) {
    Com_Printf("%8i %s mark\n", e.side->mark, e.name);
    Com_Printf("%8i %s permanent\n", e.side->permanent, e.name);
    // temp includes permanent, so the two differ only while temporary bytes are live.
    if (e.side->temp != e.side->permanent) Com_Printf("%8i %s temp\n", e.side->temp, e.name);
    Com_Printf("%8i %s tempHighwater\n", e.side->tempHighwater, e.name);
    Com_Printf("\n");
    // With permanent at 1000 and a high water of 1500, 500 bytes count as reached only by
    // temporary use; once permanent passes the old peak, the end adds nothing.
    if (e.side->tempHighwater > e.side->permanent) unused += e.side->tempHighwater - e.side->permanent;
  }
  // Live temporary bytes are left out of this figure.
  Com_Printf("%8i total hunk in use\n", hunk_low.permanent + hunk_high.permanent);
  Com_Printf("%8i unused highwater\n", unused);
  Com_Printf("\n");
  Com_Printf("%8i bytes in %i zone blocks\n", zoneBytes, zoneBlocks);
  Com_Printf("        %8i bytes in dynamic botlib\n", botlibBytes);
  Com_Printf("        %8i bytes in dynamic renderer\n", rendererBytes);
  Com_Printf("        %8i bytes in dynamic other\n", zoneBytes - (botlibBytes + rendererBytes));
  Com_Printf("        %8i bytes in small Zone memory\n", smallZoneBytes);
}
