// A fake server for the bot library's tests: an import table that records prints, hands out
// heap and hunk blocks from the C heap (counting the live heap blocks), keeps files in memory,
// and answers the map services (traces, contents, entity text, brush model bounds) from a box
// world (tests/fixtures/aas_boxworld.h); the library is bound with it before each test and
// taken down after.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "botlib/botlib.h"
#include "tests/fixtures/aas_boxworld.h"

namespace bltest {

// Every print as "<level>:<text>", in order.
const std::vector<std::string> &prints();
void clearPrints();
// All printed text joined (levels left out).
std::string printedText();
// Every client command a bot issued (import slot 7) as "<client>:<command>", in order.
const std::vector<std::string> &clientCommands();
// Prints holding `text`.
int countPrints(const std::string &text);
// Releases the hunk blocks handed out (the engine's hunk clear).
void freeHunkBlocks();
// Heap blocks handed out and not yet freed.
int liveHeapBlocks();
// Points the AI set-ups that read bot files (the weapon and item configurations, the chat
// files) at ones that succeed doing nothing, for tests of the frame that make no files;
// BotLib_ResetSteps undoes it.
void skipFileSetUps();
// The fake server's import table.
botlib_import_t fakeImport();
// The engine core the library's services need (once per program).
void StartCoreOnce();

// Files the library reads and writes through the import table, by game path.
void putFile(const std::string &path, const std::string &bytes);
// The bytes of a file; empty when missing.
std::string fileBytes(const std::string &path);
bool hasFile(const std::string &path);
// Files currently open (a reader must close what it opens).
int openFiles();
// Every write from now on writes nothing (a full disk); reset after each test.
void failWrites(bool fail);

// The map the traces and contents answer from: the box world's solid space (CONTENTFLAG_SOLID)
// and liquids; no map (the default) is all open space. The entity text the library is given.
void useBoxWorld(const fixtures::aas::World &world);
void setEntityText(const std::string &text);
// Entity boxes the traces (import slots 1 and 2) hit, absolute bounds; brush model bounds for
// slot 6.
void setEntityBox(int entnum, fixtures::Vec3 absmins, fixtures::Vec3 absmaxs);
void setModelBox(int modelnum, fixtures::Vec3 mins, fixtures::Vec3 maxs);

// Makes the box world's navigation file "maps/<name>.aas" (stamped with the checksum of the
// matching map), serves its map, and sets the library variable "sv_mapChecksum" to it.
void installBoxWorld(const std::string &name, fixtures::aas::World world);

class BotLibTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  botlib_export_t *be = nullptr;
};

}  // namespace bltest
