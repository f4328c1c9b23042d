// Bots on the sample level, run by a dedicated vdl server: each walks from its spawn point through
// the door to the third room, then back to the first room's start, as the server's "where" lines
// show at a steady pace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/fixtures/tempdir.h"

namespace {

#ifdef VDL_SAMPLE_GAME_DIR

// The third room lies beyond x = 272, the first one before x = -272.
constexpr int kThirdRoomX = 272, kFirstRoomX = -272;
// "where" every 10 server frames, 60 times: about 30 s at most; the walk there takes about 4.
constexpr int kFramesApart = 10, kLooks = 60;
// A bot stands in the third room within this many looks, and back in the first within as many more.
constexpr int kLooksBound = 25;

// The x of each "where" line for the client, in order.
std::vector<int> Xs(const std::string &output, int client) {
  std::vector<int> xs;
  const std::regex line("sample game: client " + std::to_string(client) + " at (-?[0-9]+) -?[0-9]+ -?[0-9]+");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it) {
    xs.push_back(std::atoi((*it)[1].str().c_str()));
  }
  return xs;
}

// Runs the level with `bots` added on the command line, then the looks from a configuration file
// (the command line holds too few characters for them), then quits.
fixtures::ProgramResult RunWithBots(int bots) {
  fixtures::TempDir home;
  std::filesystem::create_directories(home.path() + "/basex3");
  std::ofstream looks(home.path() + "/basex3/looks.cfg");
  for (int i = 0; i < kLooks; i++) looks << "wait " << kFramesApart << "\nwhere\n";
  looks << "quit\n";
  looks.close();
  std::string args = std::string("+set fs_basepath '") + VDL_SAMPLE_GAME_DIR + "' +set fs_homepath '" + home.path() +
                     "' +set net_ip 127.0.0.1 +set dedicated 1 +map vdlrooms";
  for (int b = 0; b < bots; b++) args += " +addbot";
  return fixtures::runVdlWithin(90, args + " +exec looks.cfg", home.path());
}

// The look at which the client is first in the third room, and the later one at which it is back
// in the first room; -1 where it never is.
void ExpectThereAndBack(const std::string &output, int client) {
  SCOPED_TRACE("client " + std::to_string(client));
  const std::vector<int> xs = Xs(output, client);
  ASSERT_EQ(static_cast<int>(xs.size()), kLooks) << output;
  int there = -1, back = -1;
  for (int i = 0; i < kLooks && back < 0; i++) {
    if (there < 0 && xs[i] > kThirdRoomX) there = i;
    if (there >= 0 && xs[i] < kFirstRoomX) back = i;
  }
  ASSERT_GE(there, 0) << "never in the third room\n" << output;
  EXPECT_LE(there, kLooksBound) << output;
  ASSERT_GE(back, 0) << "never back in the first room\n" << output;
  EXPECT_LE(back - there, kLooksBound) << output;
}

TEST(VdlSampleBots, ABotWalksToTheThirdRoomAndBack) {
  fixtures::ProgramResult r = RunWithBots(1);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("loaded bots/walker_i.c"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("sample game: bot 0 added"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Error:"), std::string::npos) << r.output;
  ExpectThereAndBack(r.output, 0);
}

TEST(VdlSampleBots, FourBotsAtOnceAllWalkThereAndBack) {
  fixtures::ProgramResult r = RunWithBots(4);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("Error:"), std::string::npos) << r.output;
  for (int client = 0; client < 4; client++) ExpectThereAndBack(r.output, client);
}

#endif

}  // namespace
