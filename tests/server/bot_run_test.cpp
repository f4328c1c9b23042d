// Bots end to end: the native test game module on the server runs the real bot library on
// generated maps whose navigation files come from a pk3; the library computes each map's
// reachabilities, and added bots walk, climb, jump, swim, ride and teleport to an item along
// them, their input turned into user commands and their commands into player movement.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "botlib/aas_def.h"
#include "botlib/botlib.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "tests/fixtures/bot_maps.h"
#include "tests/fixtures/console.h"
#include "tests/server/server_test.h"

#ifdef VDL_SERVER_GAME_MODULE

namespace {

using fixtures::BotMap;
using fixtures::BotMaps;
using fixtures::Vec3;

class BotRunTest : public ServerTest {
 protected:
  void Start(const BotMap &map) {
    const fixtures::BotMapFiles files = fixtures::WriteBotMap(map);
    tree.pk3(fixtures::Root::Base, "basex3", "botmaps.pk3",
             {{"maps/botrun.bsp", files.bsp}, {"maps/botrun.aas", files.aas, true}});
    ASSERT_TRUE(fixtures::WriteBotMapScripts(tree.root(fixtures::Root::Base) + "/basex3"));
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
    // the library computes the reachabilities over frames
    for (int frame = 0; frame < 200 && !aasworld.initialized; frame++) SV_Frame(50);
    ASSERT_TRUE(aasworld.initialized);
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
  // Server frames of 50 ms until every bot is within 16 units of its goal (and 24 of its
  // height); the frames run, -1 when the bound passed first.
  int RunUntil(const std::vector<std::pair<int, Vec3>> &goals, int maxframes) {
    for (int frame = 1; frame <= maxframes; frame++) {
      SV_Frame(50);
      bool all = true;
      for (const auto &[client, goal] : goals) {
        const float dx = Origin(client)[0] - goal[0], dy = Origin(client)[1] - goal[1];
        all = all && std::sqrt(dx * dx + dy * dy) < 16 && std::fabs(Origin(client)[2] - goal[2]) < 24;
      }
      if (all) return frame;
    }
    return -1;
  }
  static std::string Where(const float *o) {
    char text[96];
    snprintf(text, sizeof(text), "%g %g %g", o[0], o[1], o[2]);
    return text;
  }
};

class BotRun : public BotRunTest, public testing::WithParamInterface<size_t> {};

TEST_P(BotRun, ABotReachesTheItem) {
  const BotMap map = BotMaps()[GetParam()];
  Start(map);
  char args[96];
  snprintf(args, sizeof(args), "%g %g %g Armor", map.start[0], map.start[1], map.start[2]);
  fixtures::PrintCapture print;
  const int bot = AddBot(args);
  ASSERT_GE(bot, 0);
  char line[96];
  snprintf(line, sizeof(line), "goes for item 1 at %g %g", map.item[0], map.item[1]);
  ASSERT_NE(print.text().find(line), std::string::npos) << print.text();
  const Vec3 goal = {map.item[0], map.item[1], map.item[2] - 16};
  EXPECT_GT(RunUntil({{bot, goal}}, map.maxFrames), 0) << "stopped at " << Where(Origin(bot));
  if (map.moverRest) {
    for (int frame = 0; frame < 100; frame++) SV_Frame(50);  // 5 s
    const gentity_t *mover = SV_GentityNum(65);  // after the clients' 64 and the item
    EXPECT_EQ(Where(mover->r.linkOrigin), Where(map.moverRest->data()));
  }
}

// Sixteen bots from all over A, passing through each other; the movers carry whoever stands on
// them, so some wait for the next ride.
TEST_P(BotRun, SixteenBotsReachTheItem) {
  const BotMap map = BotMaps()[GetParam()];
  Start(map);
  std::vector<std::pair<int, Vec3>> goals;
  for (int i = 0; i < 16; i++) {
    char args[96];
    snprintf(args, sizeof(args), "%g %g 1 Armor", 24.0f + 24 * static_cast<float>(i % 8), 32.0f + 64 * (i / 8));
    const int bot = AddBot(args);
    ASSERT_GE(bot, 0);
    goals.push_back({bot, {map.item[0], map.item[1], map.item[2] - 16}});
  }
  EXPECT_GT(RunUntil(goals, 2 * map.maxFrames), 0);
}

INSTANTIATE_TEST_SUITE_P(Maps, BotRun, testing::Range<size_t>(0, BotMaps().size()),
                         [](const testing::TestParamInfo<size_t> &info) {
                           return fixtures::BotMapTestName(BotMaps()[info.param]);
                         });

}  // namespace

#endif
