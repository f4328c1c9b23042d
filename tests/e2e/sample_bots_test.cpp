// Bots on the sample level, run by a dedicated vdl server: each walks from its spawn point through
// the door to the item of the third room, then back to the first room's start, as the server's
// "where" lines show at a steady pace; a level restart keeps them walking; a bot whose files do
// not load keeps none of the bot library's states.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/fixtures/sample/sample_level.h"
#include "tests/fixtures/tempdir.h"

namespace {

#ifdef VDL_SAMPLE_GAME_DIR

// The first room lies before x = -272.
constexpr int kFirstRoomX = -272;
// "where" every 4 server frames (a bot walks 32 units between them), 150 times: 30 s at most;
// the walk there takes about 7.
constexpr int kFramesApart = 4, kLooks = 150;
// A bot stands at the item within this many looks (12 s), and back in the first room within as
// many more.
constexpr int kLooksBound = 60;
// At the item: the player's box touches the item's (both 30 wide: 42 units from its middle at
// most), seen within half a look's walk.
constexpr float kAtItem = 64;

struct Place {
  int x, y;
};

// The place of each "where" line for the client, in order.
std::vector<Place> Places(const std::string &output, int client) {
  std::vector<Place> places;
  const std::regex line("sample game: client " + std::to_string(client) + " at (-?[0-9]+) (-?[0-9]+) -?[0-9]+");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it) {
    places.push_back({std::atoi((*it)[1].str().c_str()), std::atoi((*it)[2].str().c_str())});
  }
  return places;
}

std::string Looks() {
  std::string looks;
  for (int i = 0; i < kLooks; i++) looks += "wait " + std::to_string(kFramesApart) + "\nwhere\n";
  return looks;
}

// Runs the level with `bots` added on the command line after the `sets`, then the lines of a
// configuration file (the command line holds too few characters for them), then quits. `files`
// go under the home directory's game folder, which is searched before the sample's.
fixtures::ProgramResult RunSample(int bots, const std::string &lines, const std::string &sets = "",
                                  const std::vector<std::pair<std::string, std::string>> &files = {}) {
  fixtures::TempDir home;
  const std::string game = home.path() + "/basex3/";
  for (const auto &[name, text] : files) {
    std::filesystem::create_directories(std::filesystem::path(game + name).parent_path());
    std::ofstream(game + name, std::ios::binary) << text;
  }
  std::filesystem::create_directories(game);
  std::ofstream(game + "lines.cfg") << lines << "quit\n";
  std::string args = std::string("+set fs_basepath '") + VDL_SAMPLE_GAME_DIR + "' +set fs_homepath '" + home.path() +
                     "' +set net_ip 127.0.0.1 +set dedicated 1 " + sets + " +map vdlrooms";
  for (int b = 0; b < bots; b++) args += " +addbot";
  return fixtures::runVdlWithin(90, args + " +exec lines.cfg", home.path());
}

// The look at which the client first stands at the item, and the later one at which it is back
// in the first room, each within the bound.
void ExpectThereAndBack(const std::string &output, int client) {
  SCOPED_TRACE("client " + std::to_string(client));
  const std::vector<Place> places = Places(output, client);
  ASSERT_EQ(static_cast<int>(places.size()), kLooks) << output;
  int there = -1, back = -1;
  for (int i = 0; i < kLooks && back < 0; i++) {
    const float dx = static_cast<float>(places[i].x) - fixtures::kSampleItemOrigin[0];
    const float dy = static_cast<float>(places[i].y) - fixtures::kSampleItemOrigin[1];
    if (there < 0 && std::hypot(dx, dy) < kAtItem) there = i;
    if (there >= 0 && places[i].x < kFirstRoomX) back = i;
  }
  ASSERT_GE(there, 0) << "never at the item\n" << output;
  EXPECT_LE(there, kLooksBound) << output;
  ASSERT_GE(back, 0) << "never back in the first room\n" << output;
  EXPECT_LE(back - there, kLooksBound) << output;
}

size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST(VdlSampleBots, ABotWalksToTheItemAndBack) {
  fixtures::ProgramResult r = RunSample(1, Looks());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("loaded bots/walker_i.c"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("found 1 level items"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("sample game: bot 0 goes for the Gold at 560 -200 "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("sample game: bot 0 added"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("sample game: bot 0 reached the Gold"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Error:"), std::string::npos) << r.output;
  ExpectThereAndBack(r.output, 0);
}

TEST(VdlSampleBots, FourBotsAtOnceAllWalkThereAndBack) {
  fixtures::ProgramResult r = RunSample(4, Looks());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("Error:"), std::string::npos) << r.output;
  for (int client = 0; client < 4; client++) ExpectThereAndBack(r.output, client);
}

// The restart starts the module afresh and connects the bot again: it takes its states anew,
// begins at its spawn point and walks the whole way again.
TEST(VdlSampleBots, ABotWalksAgainAfterALevelRestart) {
  fixtures::ProgramResult r = RunSample(1, "wait 60\nmap_restart 0\n" + Looks());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("Error:"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("dropped client"), std::string::npos) << r.output;
  const std::string begins = "sample game: client 0 begins";
  const size_t again = r.output.find(begins, r.output.find(begins) + 1);
  ASSERT_NE(again, std::string::npos) << r.output;
  EXPECT_EQ(Count(r.output, "sample game: bot 0 goes for the Gold"), 2u) << r.output;
  ExpectThereAndBack(r.output.substr(again), 0);
}

// Weights that do not parse: each add loads the character, takes a goal state, fails on the
// weights and is refused. More adds than the library has characters and goal states (64 each)
// all get that far, the characters read afresh each time: every refused add gave both back.
TEST(VdlSampleBots, ARefusedBotGivesItsCharacterAndGoalStateBack) {
  constexpr int kAdds = 70;
  std::string adds;
  for (int i = 0; i < kAdds; i++) adds += "addbot\n";
  fixtures::ProgramResult r = RunSample(0, adds, "+set bot_reloadcharacters 1",
                                        {{"botfiles/bots/walker_i.c", "weight \"item_gold\" {\n"}});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Count(r.output, "loaded skill 1 from bots/walker_c.c"), size_t{kAdds}) << r.output;
  EXPECT_EQ(Count(r.output, "couldn't load weights"), size_t{kAdds}) << r.output;
  EXPECT_EQ(Count(r.output, "sample game: bot 0 refused: its files did not load"), size_t{kAdds}) << r.output;
  EXPECT_EQ(r.output.find(" added"), std::string::npos) << r.output;
}

#endif

}  // namespace
