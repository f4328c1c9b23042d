// End-to-end runs of the vdl executable on generated game trees: start-up, configuration files,
// commands, frames, errors, the journal and quit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/fixtures/aas_boxworld.h"
#include "tests/fixtures/bot_maps.h"
#include "tests/fixtures/client_modules.h"
#include "tests/fixtures/gametree.h"
#include "tests/fixtures/server_test_game.h"
#include "tests/fixtures/tempdir.h"

namespace {

using fixtures::Root;

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

long FileSize(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Position of what in text at or after from; npos when missing.
size_t Find(const std::string &text, const std::string &what, size_t from = 0) { return text.find(what, from); }

class VdlProcess : public ::testing::Test {
 protected:
  fixtures::GameTree tree;

  void SetUp() override {
    tree.file(Root::Base, "basex3", "default.cfg", "echo default.cfg ran\n");
    tree.file(Root::Base, "basex3", "x3config.cfg", "echo x3config.cfg ran\n");
    tree.file(Root::Base, "basex3", "autoexec.cfg", "echo autoexec.cfg ran\n");
    // A run that ends up not dedicated starts the menu module.
    tree.file(Root::Base, "basex3", "vm/ui.xvm", fixtures::UiModuleXvm());
  }

  // A dedicated run on the tree, its socket on the loopback address only.
  fixtures::ProgramResult Run(const std::string &commands) {
    std::string args = "+set fs_basepath '" + tree.root(Root::Base) + "' +set fs_homepath '" +
                       tree.root(Root::Home) + "' +set net_ip 127.0.0.1 +set dedicated 1 " + commands;
    return fixtures::runVdl(args, tree.root(Root::Home));
  }

  std::string HomeFile(const std::string &name) const { return tree.path(Root::Home, "basex3", name); }
};

TEST(VdlVersion, SoleArgumentPrintsTheVersion) {
  for (const char *arg : {"--version", "-v"}) {
    fixtures::ProgramResult r = fixtures::runVdl(arg);
    EXPECT_EQ(r.exitCode, 0) << arg;
    EXPECT_NE(Find(r.output, "vdl 1.36 client ("), std::string::npos) << r.output;
    EXPECT_EQ(Find(r.output, "Common Initialization"), std::string::npos) << r.output;
  }
}

TEST_F(VdlProcess, VersionAmongOtherArgumentsStartsTheEngine) {
  fixtures::ProgramResult r = Run("--version +quit");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(Find(r.output, "--- Common Initialization Complete ---"), std::string::npos) << r.output;
}

TEST_F(VdlProcess, DedicatedRunsTheConfigurationThenTheCommandLineAndQuits) {
  fixtures::ProgramResult r = Run("+echo command line ran +quit");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  size_t d = Find(r.output, "default.cfg ran");
  size_t x = Find(r.output, "x3config.cfg ran");
  size_t a = Find(r.output, "autoexec.cfg ran");
  size_t done = Find(r.output, "--- Common Initialization Complete ---");
  size_t c = Find(r.output, "command line ran");
  ASSERT_NE(d, std::string::npos) << r.output;
  EXPECT_LT(d, x);
  EXPECT_LT(x, a);
  EXPECT_LT(a, done);
  EXPECT_LT(done, c);
  EXPECT_EQ(c, r.output.rfind("command line ran"));  // once
}

TEST_F(VdlProcess, SafeModeRunsOnlyTheDefaults) {
  fixtures::ProgramResult r = Run("+safe +quit");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(Find(r.output, "default.cfg ran"), std::string::npos) << r.output;
  EXPECT_EQ(Find(r.output, "x3config.cfg ran"), std::string::npos) << r.output;
  EXPECT_EQ(Find(r.output, "autoexec.cfg ran"), std::string::npos) << r.output;
}

TEST_F(VdlProcess, MissingDefaultCfgIsFatal) {
  fixtures::GameTree empty;
  std::string args = "+set fs_basepath '" + empty.root(Root::Base) + "' +set fs_homepath '" +
                     empty.root(Root::Home) + "' +set net_ip 127.0.0.1 +set dedicated 1 +quit";
  fixtures::ProgramResult r = fixtures::runVdl(args, empty.root(Root::Home));
  EXPECT_EQ(r.exitCode, 3) << r.output;
  EXPECT_NE(Find(r.output, "default.cfg"), std::string::npos) << r.output;
}

TEST_F(VdlProcess, ArchivedChangeIsWrittenAtTheNextFrame) {
  // The waits let a frame begin after the change, where the configuration is written.
  fixtures::ProgramResult r = Run("+seta com_maxfps 60 +wait 3 +quit");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::string cfg = ReadFile(HomeFile("x3config.cfg"));
  EXPECT_NE(Find(cfg, "seta com_maxfps \"60\""), std::string::npos) << cfg;
}

TEST_F(VdlProcess, FramesArePacedByTheServer) {
  // Without a server frame rate the dedicated frames are 1 ms apart: 200 waits take a while
  // but finish well within the test's limit.
  fixtures::ProgramResult r = Run("+wait 200 +echo after the frames +quit");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(Find(r.output, "after the frames"), std::string::npos) << r.output;
}

TEST_F(VdlProcess, DropErrorIsRecoveredAtTheNextFrame) {
  fixtures::ProgramResult r = Run("+set developer 1 +error x +wait 2 +echo still running +quit");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  size_t e = Find(r.output, "Testing drop error");
  ASSERT_NE(e, std::string::npos) << r.output;
  EXPECT_NE(Find(r.output, "still running", e), std::string::npos) << r.output;
}

TEST_F(VdlProcess, FatalErrorEndsWithItsExitCode) {
  fixtures::ProgramResult r = Run("+set developer 1 +error +echo never +quit");
  EXPECT_EQ(r.exitCode, 3) << r.output;
  EXPECT_NE(Find(r.output, "Testing fatal error"), std::string::npos) << r.output;
  EXPECT_EQ(Find(r.output, "never"), std::string::npos) << r.output;
}

TEST_F(VdlProcess, ErrorCommandNeedsDeveloperAtStart) {
  fixtures::ProgramResult r = Run("+error +quit");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Find(r.output, "Testing fatal error"), std::string::npos) << r.output;
}

TEST_F(VdlProcess, JournalReplaysEventsAndConfigurationFiles) {
  tree.file(Root::Base, "basex3", "autoexec.cfg", "echo recorded autoexec\n");
  fixtures::ProgramResult rec = Run("+set journal 1 +wait 5 +quit");
  ASSERT_EQ(rec.exitCode, 0) << rec.output;
  EXPECT_NE(Find(rec.output, "Journaling events"), std::string::npos) << rec.output;
  long events = FileSize(HomeFile("journal.dat"));
  EXPECT_GE(events, 2 * 24);  // at least the empty events of the frames
  EXPECT_EQ(events % 24, 0) << "no event carried data";
  EXPECT_GT(FileSize(HomeFile("journaldata.dat")), 0);
  std::string recordedEvents = ReadFile(HomeFile("journal.dat"));

  // The real file changes; the replay still reads what was recorded, and ends in the same frame.
  tree.file(Root::Base, "basex3", "autoexec.cfg", "echo changed autoexec\n");
  fixtures::ProgramResult play = Run("+set journal 2 +wait 5 +quit");
  EXPECT_EQ(play.exitCode, 0) << play.output;
  EXPECT_NE(Find(play.output, "Replaying journaled events"), std::string::npos) << play.output;
  EXPECT_NE(Find(play.output, "recorded autoexec"), std::string::npos) << play.output;
  EXPECT_EQ(Find(play.output, "changed autoexec"), std::string::npos) << play.output;
  EXPECT_EQ(ReadFile(HomeFile("journal.dat")), recordedEvents);  // replay leaves the journal as it was
}

TEST_F(VdlProcess, JournalOnlyFromTheCommandLine) {
  tree.file(Root::Base, "basex3", "autoexec.cfg", "set journal 1\n");
  fixtures::ProgramResult r = Run("+quit");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Find(r.output, "Journaling events"), std::string::npos) << r.output;
  EXPECT_EQ(FileSize(HomeFile("journal.dat")), -1);
}

// The sample game's level spawns with its bytecode server module, interpreted and compiled (where
// the host has a code generator; elsewhere the interpreter runs it).
TEST_F(VdlProcess, TheSampleLevelSpawnsWithTheBytecodeServerModule) {
  ASSERT_TRUE(fixtures::writeServerTestGame(tree.root(Root::Base)));
  for (const char *mode : {"1", "2"}) {
    SCOPED_TRACE(mode);
    fixtures::ProgramResult r = Run(std::string("+set vm_game ") + mode + " +map " + fixtures::kSampleMap + " +quit");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(Find(r.output, "Server: vdlrooms"), std::string::npos) << r.output;
    EXPECT_NE(Find(r.output, "xagame: level spawned"), std::string::npos) << r.output;
    EXPECT_NE(Find(r.output, "----- Server Shutdown (Server quit) -----"), std::string::npos) << r.output;
  }
}

// A map and its navigation file from one box list, in an archive: the bot library loads the
// file the server's checksum matches, initialises at the spawn's frames, and shuts down with the
// module before the next map clears the server's memory.
TEST_F(VdlProcess, BotLibraryLoadsTheNavigationFileOfAnArchivedMap) {
  ASSERT_TRUE(fixtures::writeServerTestGame(tree.root(Root::Base)));
  fixtures::aas::World world = fixtures::aas::TwoRooms();
  std::string bsp = fixtures::WriteBsp(fixtures::aas::Scene(world));
  world.bspchecksum = fixtures::aas::BspChecksum(bsp);
#if VDL_TEST_MEDIA
  tree.pk3(Root::Base, "basex3", "boxes.pk3",
           {{"maps/boxes.bsp", bsp, true}, {"maps/boxes.aas", fixtures::aas::Write(world), true}});
#else  // a build without the media libraries opens no archives: the same files loose
  tree.file(Root::Base, "basex3", "maps/boxes.bsp", bsp);
  tree.file(Root::Base, "basex3", "maps/boxes.aas", fixtures::aas::Write(world));
#endif
  fixtures::ProgramResult r = Run("+set xagame_bots 1 +map boxes +map boxes +quit");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  size_t first = Find(r.output, "loaded maps/boxes.aas\n");
  ASSERT_NE(first, std::string::npos) << r.output;
  size_t init = Find(r.output, "AAS initialized.\n", first);
  size_t down = Find(r.output, "AAS shutdown.\n", init);
  size_t second = Find(r.output, "loaded maps/boxes.aas\n", down);
  EXPECT_NE(init, std::string::npos) << r.output;
  EXPECT_NE(down, std::string::npos) << r.output;
  EXPECT_NE(second, std::string::npos) << r.output;
  EXPECT_NE(Find(r.output, "AAS initialized.\n", second), std::string::npos) << r.output;
  EXPECT_EQ(Find(r.output, "Error:"), std::string::npos) << r.output;
}

#ifdef VDL_SERVER_GAME_MODULE
// The native test game module in the game directory of a dedicated server, on each generated bot
// map from an archive with its navigation file: once the library has its reachabilities (those
// it computes over the spawn's first frames), a bot added by console command goes for the level's
// item, walking, climbing, jumping, swimming, riding or teleporting to it, its input turned into
// user commands, as the module's moves show.
class VdlBotRun : public VdlProcess, public testing::WithParamInterface<size_t> {};

TEST_P(VdlBotRun, ANativeGameModulesBotReachesAnItemGoal) {
  const fixtures::BotMap map = fixtures::BotMaps()[GetParam()];
  const fixtures::BotMapFiles files = fixtures::WriteBotMap(map);
#if VDL_TEST_MEDIA
  tree.pk3(Root::Base, "basex3", "botmaps.pk3",
           {{"maps/botrun.bsp", files.bsp, true}, {"maps/botrun.aas", files.aas, true}});
#else
  tree.file(Root::Base, "basex3", "maps/botrun.bsp", files.bsp);
  tree.file(Root::Base, "basex3", "maps/botrun.aas", files.aas);
#endif
  ASSERT_TRUE(fixtures::WriteBotMapScripts(tree.root(Root::Base) + "/basex3"));
  std::filesystem::copy_file(VDL_SERVER_GAME_MODULE, tree.path(Root::Base, "basex3", "xagamepowerpc.so"));
  // Waits count the engine's frames, about two to each server frame of 50 ms: twice the map's
  // bound lets at least that many server frames run.
  char commands[256];
  snprintf(commands, sizeof(commands),
           "+set vm_game 0 +set sv_pure 0 +set test_bots 1 +set sv_fps 20 +map botrun +wait 10 "
           "+addbot %g %g %g Armor +wait %d +quit",
           map.start[0], map.start[1], map.start[2], 2 * map.maxFrames);
  fixtures::ProgramResult r = Run(commands);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(Find(r.output, "Try loading dll file"), std::string::npos) << r.output;
  EXPECT_NE(Find(r.output, "game: bot library loaded"), std::string::npos) << r.output;
  EXPECT_NE(Find(r.output, "found 1 level items"), std::string::npos) << r.output;
  const size_t added = Find(r.output, "game: addbot ");
  ASSERT_NE(added, std::string::npos) << r.output;
  EXPECT_LT(Find(r.output, "AAS initialized.\n"), added) << r.output;
  int bot = -1;
  ASSERT_EQ(sscanf(r.output.c_str() + added, "game: addbot %d", &bot), 1);
  ASSERT_GE(bot, 0) << r.output;
  char goes[128];
  snprintf(goes, sizeof(goes), "game: bot %d goes for item 1 at %g %g", bot, map.item[0], map.item[1]);
  EXPECT_NE(Find(r.output, goes), std::string::npos) << r.output;
  // One move a server frame: it reaches the item, on the item's floor, within the map's bound
  // and stays there.
  const std::string moved = "game: moved " + std::to_string(bot) + " to ";
  int moves = 0, reached = 0;
  bool there = false;
  std::string last;
  for (size_t at = Find(r.output, moved); at != std::string::npos; at = Find(r.output, moved, at + 1)) {
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(sscanf(r.output.c_str() + at + moved.size(), "%f %f %f", &x, &y, &z), 3);
    moves++;
    there = std::hypot(x - map.item[0], y - map.item[1]) < 16 && std::fabs(z - (map.item[2] - 16)) < 24;
    if (there && !reached) reached = moves;
    last = r.output.substr(at, r.output.find('\n', at) - at);
  }
  EXPECT_GE(moves, map.maxFrames) << r.output;
  EXPECT_GT(reached, 0) << last;
  EXPECT_LE(reached, map.maxFrames);
  EXPECT_TRUE(there) << last;
  EXPECT_EQ(Find(r.output, "Error:"), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Maps, VdlBotRun, testing::Range<size_t>(0, fixtures::BotMaps().size()),
                         [](const testing::TestParamInfo<size_t> &info) {
                           return fixtures::BotMapTestName(fixtures::BotMaps()[info.param]);
                         });
#endif

#ifdef VDL_SAMPLE_GAME_DIR
TEST(VdlSampleGame, TheBuildsSampleDirectoryStarts) {
  fixtures::TempDir home;
  std::string args = std::string("+set fs_basepath '") + VDL_SAMPLE_GAME_DIR + "' +set fs_homepath '" + home.path() +
                     "' +set net_ip 127.0.0.1 +set dedicated 1 +quit";
  fixtures::ProgramResult r = fixtures::runVdl(args, home.path());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(Find(r.output, "Sample game directory loaded."), std::string::npos) << r.output;
}

// The sample's server module asks the bot library, through the dedicated server, how long the
// walk from its first spawn point to its last takes, once the level's first frames have set
// routing up.
TEST(VdlSampleGame, TheServerModuleGetsTravelTimesOnItsLevel) {
  fixtures::TempDir home;
  std::string args = std::string("+set fs_basepath '") + VDL_SAMPLE_GAME_DIR + "' +set fs_homepath '" + home.path() +
                     "' +set net_ip 127.0.0.1 +set dedicated 1 +map vdlrooms +route +quit";
  fixtures::ProgramResult r = fixtures::runVdl(args, home.path());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  const size_t initialized = Find(r.output, "AAS initialized.\n");
  ASSERT_NE(initialized, std::string::npos) << r.output;
  const size_t route = Find(r.output, "sample game: route from area ", initialized);
  ASSERT_NE(route, std::string::npos) << r.output;
  int from = 0, to = 0, time = 0;
  ASSERT_EQ(sscanf(r.output.c_str() + route, "sample game: route from area %d to area %d takes %d", &from, &to, &time),
            3)
      << r.output.substr(route, 80);
  EXPECT_GT(from, 0);
  EXPECT_GT(to, 0);
  EXPECT_NE(from, to);
  EXPECT_GT(time, 1);
}

// The sample's own server module starts the bot library on its level.
TEST(VdlSampleGame, TheSampleLevelLoadsItsNavigationFile) {
  fixtures::TempDir home;
  std::string args = std::string("+set fs_basepath '") + VDL_SAMPLE_GAME_DIR + "' +set fs_homepath '" + home.path() +
                     "' +set net_ip 127.0.0.1 +set dedicated 1 +map vdlrooms +quit";
  fixtures::ProgramResult r = fixtures::runVdl(args, home.path());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  size_t loaded = Find(r.output, "loaded maps/vdlrooms.aas\n");
  EXPECT_NE(loaded, std::string::npos) << r.output;
  EXPECT_NE(Find(r.output, "AAS initialized.\n", loaded), std::string::npos) << r.output;
  EXPECT_NE(Find(r.output, "AAS shutdown.\n", loaded), std::string::npos) << r.output;
  EXPECT_EQ(Find(r.output, "Error:"), std::string::npos) << r.output;
}
#endif

}  // namespace
