// Memory summaries written straight into the console log file (not through Com_Printf), when it is open.
#include <cstdarg>
#include <cstdio>

#include "core/common.h"
#include "core/memory_local.h"

static void Mem_LogPrintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void Mem_LogPrintf(const char *fmt, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  com_hooks.logWrite(buf);
}

void Z_LogZoneHeap(memzone_t *zone, const char *name) {
  Mem_LogPrintf("\r\n================\r\n%s log\r\n================\r\n", name);
  int size = 0, numBlocks = 0;
  Z_Settle(zone);
  // The last block of the chain is not counted.
  for (zoneBlock_t *block = zone->blocklist.next; block->next != &zone->blocklist; block = block->next) {
    if (block->tag) {
      size += block->size;
      numBlocks++;
    }
  }
  Mem_LogPrintf("%d %s memory in %d blocks\r\n", size, name, numBlocks);
  Mem_LogPrintf("%d %s memory overhead\r\n", size - numBlocks * ZONE_HEADER_SIZE, name);
}

void Z_LogHeap(void) {
  Z_LogZoneHeap(mainzone, "MAIN");
  Z_LogZoneHeap(smallzone, "SMALL");
}

// Hunk allocations are not tracked one by one: both hunk summaries report zero.
static void Hunk_LogSummary(const char *title) {
  Mem_LogPrintf("\r\n================\r\n%s\r\n================\r\n", title);
  Mem_LogPrintf("%d Hunk memory\r\n", 0);
  Mem_LogPrintf("%d hunk blocks\r\n", 0);
}

void Hunk_Log(void) {
  Hunk_LogSummary("Hunk log");
}

void Hunk_SmallLog(void) {
  Hunk_LogSummary("Hunk Small log");
}
