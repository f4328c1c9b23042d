// Memory summaries written into the console log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "engine/engine.h"
#include "core/common.h"
#include "core/memory_local.h"
#include "tests/fixtures/core_files.h"

namespace {

using fixtures::Root;

class MemoryLog : public fixtures::CoreWithFiles {};

// Bytes and count of the in-use blocks of a chain, its last block not counted.
std::pair<int, int> InUse(memzone_t *zone) {
  int bytes = 0, count = 0;
  // The test looks one block ahead and stops at the list head, so the last block is never
  // examined, even if it has a tag. On an empty chain the head points to itself and the result is
  // 0 and 0.
  for (zoneBlock_t *b = zone->blocklist.next; b->next != &zone->blocklist; b = b->next) {
    // A zero tag marks a free block.
    if (b->tag) {
      bytes += b->size;
      count++;
    }
  }
  return {bytes, count};
}

TEST_F(MemoryLog, SummariesGoIntoTheOpenLog) {
  Cvar_Set("logfile", "2");
  Com_Printf("first line\n");  // opens xconsole.log
  Z_Malloc(100);
  Z_TagMalloc(40, ZTAG_RENDERER);
  // Count only after the log is open and both blocks are allocated. Any zone allocation between
  // here and Z_LogHeap would make the expected figures differ from the logged ones.
  auto [mainBytes, mainBlocks] = InUse(mainzone);
  auto [smallBytes, smallBlocks] = InUse(smallzone);
  Z_LogHeap();
  Hunk_Log();
  Hunk_SmallLog();
  // The log is closed before it is read back, so that all its text has reached the disk.
  Com_CloseLogFile();

  char expected[1024];
  // The figure on each overhead line is the byte total less one ZONE_HEADER_SIZE per counted
  // block.
  snprintf(expected, sizeof(expected),
           "\r\n================\r\nMAIN log\r\n================\r\n"
           "%d MAIN memory in %d blocks\r\n%d MAIN memory overhead\r\n"
           "\r\n================\r\nSMALL log\r\n================\r\n"
           "%d SMALL memory in %d blocks\r\n%d SMALL memory overhead\r\n"
           "\r\n================\r\nHunk log\r\n================\r\n0 Hunk memory\r\n0 hunk blocks\r\n"
           "\r\n================\r\nHunk Small log\r\n================\r\n0 Hunk memory\r\n0 hunk blocks\r\n",
           mainBytes, mainBlocks, mainBytes - mainBlocks * ZONE_HEADER_SIZE, smallBytes, smallBlocks,
           smallBytes - smallBlocks * ZONE_HEADER_SIZE);
  // Binary mode keeps the carriage returns that the expected text contains.
  std::ifstream in(tree.path(Root::Home, "basex3", "xconsole.log"), std::ios::binary);
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_THAT(log.str(), ::testing::StartsWith("logfile opened on "));
  EXPECT_THAT(log.str(), ::testing::EndsWith(expected));
  // Two blocks were allocated above, so a lower count would mean that the walk and the log agree
  // on next to nothing.
  EXPECT_GT(mainBlocks, 1);
}

// The logfile variable is left alone here, so neither the summaries nor an ordinary print may
// create the file.
TEST_F(MemoryLog, NothingWithoutALog) {
  Z_LogHeap();
  Hunk_Log();
  Com_Printf("no log\n");
  EXPECT_FALSE(std::ifstream(tree.path(Root::Home, "basex3", "xconsole.log")).good());
}

}  // namespace
