// The main zone's chain check and its timed pass (the client game start calls it).
#include "core/common.h"
#include "core/memory_local.h"

static void Z_CheckHeap(void) {
  Z_Settle(mainzone);
  for (zoneBlock_t *block = mainzone->blocklist.next; block->next != &mainzone->blocklist; block = block->next) {
    zoneChainFaults_t f = Z_CheckLink(block);
    if (f.gap) Com_Error(ERRLEVEL_FATAL, "Z_CheckHeap: block size does not touch the next block");
    if (f.backLink) Com_Error(ERRLEVEL_FATAL, "Z_CheckHeap: next block doesn't have proper back link");
    if (f.twoFree) Com_Error(ERRLEVEL_FATAL, "Z_CheckHeap: two consecutive free blocks");
  }
}

void Com_TouchMemory(void) {
  Z_CheckHeap();

  int start = com_hooks.milliseconds();
  // One pass reading every block header, so the chain is paged in.
  volatile unsigned sum = 0;
  for (zoneBlock_t *block = mainzone->blocklist.next; block != &mainzone->blocklist; block = block->next) {
    sum = sum + static_cast<unsigned>(block->size);
  }
  int end = com_hooks.milliseconds();
  Com_Printf("Com_TouchMemory: %i msec\n", Com_TimeDiff(end, start));
}
