// A fake server for the bot library's tests: an import table that records prints, hands out
// heap and hunk blocks from the C heap (counting the live heap blocks), finds no file and does
// nothing else; the library is bound with it before each test and taken down after.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "botlib/botlib.h"

namespace bltest {

// Every print as "<level>:<text>", in order.
const std::vector<std::string> &prints();
void clearPrints();
// All printed text joined (levels left out).
std::string printedText();
// Every client command a bot issued (import slot 7) as "<client>:<command>", in order.
const std::vector<std::string> &clientCommands();
// Heap blocks handed out and not yet freed.
int liveHeapBlocks();
// The fake server's import table.
botlib_import_t fakeImport();
// The engine core the library's services need (once per program).
void StartCoreOnce();

class BotLibTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  botlib_export_t *be = nullptr;
};

}  // namespace bltest
