// Bots end to end: the native test game module on the server runs the real bot library on a
// generated map whose navigation file comes from a pk3; added bots walk to their goal along the
// reachabilities, their input turned into user commands each server frame.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "botlib/botlib.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "tests/fixtures/aas_boxworld.h"
#include "tests/fixtures/botfiles.h"
#include "tests/fixtures/console.h"
#include "tests/server/server_test.h"

#ifdef VDL_SERVER_GAME_MODULE

namespace {

using fixtures::aas::Box;
using fixtures::aas::World;

// Room A (x 0..256) and room B (x 384..640) joined by a corridor 64 wide.
World Rooms() {
  World w;
  w.boxes = {Box{{0, 0, 0}, {256, 256, 128}}, Box{{256, 96, 0}, {384, 160, 128}}, Box{{384, 0, 0}, {640, 256, 128}}};
  fixtures::aas::AddWalkReachabilities(w);
  return w;
}

class BotRun : public ServerTest {
 protected:
  void Start(World world, const std::string &items = "") {
    const std::string bsp =
        fixtures::WriteBsp(fixtures::aas::Scene(world, "{\n\"classname\" \"worldspawn\"\n}\n" + items));
    world.bspchecksum = fixtures::aas::BspChecksum(bsp);
    tree.pk3(fixtures::Root::Base, "basex3", "botmaps.pk3",
             {{"maps/botrun.bsp", bsp}, {"maps/botrun.aas", fixtures::aas::Write(world), true}});
    ASSERT_TRUE(fixtures::WriteBotFiles(tree.root(fixtures::Root::Base) + "/basex3"));
    tree.file(fixtures::Root::Base, "basex3", "botfiles/items.c",
              "iteminfo \"item_armor\" { name \"Armor\" modelindex 1 mins {-8,-8,-8} maxs {8,8,8} }\n");
    ServerTest::SetUp();
    std::filesystem::copy_file(VDL_SERVER_GAME_MODULE, tree.path(fixtures::Root::Base, "basex3", "xagamepowerpc.so"));
    Cvar_Set("vm_game", "0");
    Cvar_Get("test_bots", "1", 0);
    Cvar_Set("test_bots", "1");
    Cvar_Set("sv_fps", "20");
    Cvar_Set("sv_maxclients", "16");
    sv_hooks.getBotLibAPI = GetBotLibAPI;
    SV_BotInitBotLib();
    fixtures::PrintCapture print;
    Spawn("botrun");
    ASSERT_NE(print.text().find("game: bot library loaded"), std::string::npos) << print.text();
  }
  void SetUp() override {}
  int AddBot(const char *args) {
    fixtures::PrintCapture print;
    Cmd_TokenizeString((std::string("addbot ") + args).c_str());
    EXPECT_TRUE(SV_GameCommand());
    const std::string text = print.text();
    const size_t at = text.find("game: addbot ");
    return at == std::string::npos ? -1 : atoi(text.c_str() + at + 13);
  }
  const float *Origin(int client) { return SV_GentityNum(client)->r.linkOrigin; }
  // Server frames of 50 ms until every bot is within 16 units of its goal; the frames run.
  int RunUntil(const std::vector<std::pair<int, fixtures::Vec3>> &goals, int maxframes) {
    for (int frame = 1; frame <= maxframes; frame++) {
      SV_Frame(50);
      bool all = true;
      for (const auto &[client, goal] : goals) {
        const float dx = Origin(client)[0] - goal[0], dy = Origin(client)[1] - goal[1];
        all = all && std::sqrt(dx * dx + dy * dy) < 16;
      }
      if (all) return frame;
    }
    return -1;
  }
};

TEST_F(BotRun, ABotWalksThroughTheCorridorToAnItem) {
  Start(Rooms(), "{\n\"classname\" \"item_armor\"\n\"origin\" \"540 200 16\"\n}\n");
  fixtures::PrintCapture print;
  const int bot = AddBot("128 128 1 Armor");
  ASSERT_GE(bot, 0);
  ASSERT_NE(print.text().find("goes for item 1 at 540 200"), std::string::npos) << print.text();
  const int frames = RunUntil({{bot, {540, 200, 1}}}, 200);  // 10 s; the way is about 440 units
  EXPECT_GT(frames, 0) << "stopped at " << Origin(bot)[0] << " " << Origin(bot)[1];
}

TEST_F(BotRun, SixteenBotsAtOnce) {
  Start(Rooms());
  std::vector<std::pair<int, fixtures::Vec3>> goals;
  for (int i = 0; i < 16; i++) {
    const float y = 24 + 13.0f * static_cast<float>(i);
    char args[96];
    snprintf(args, sizeof(args), "%g %g 1 %g %g 1", 40.0f + 8 * static_cast<float>(i % 4), y, 600.0f,
             y);
    const int bot = AddBot(args);
    ASSERT_GE(bot, 0);
    goals.push_back({bot, {600, y, 1}});
  }
  EXPECT_GT(RunUntil(goals, 400), 0);
}

}  // namespace

#endif
