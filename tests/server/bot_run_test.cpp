// Bots end to end: the native test game module on the server runs the real bot library on
// generated maps whose navigation files come from a pk3; the library computes each map's
// reachabilities, and added bots walk, climb, jump, swim, ride and teleport to an item along
// them, their input turned into user commands and their commands into player movement.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include "botlib/aas_def.h"
#include "botlib/botlib.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "tests/fixtures/aas_boxworld.h"
#include "tests/fixtures/bspmaps.h"
#include "tests/fixtures/botfiles.h"
#include "tests/fixtures/console.h"
#include "tests/server/server_test.h"

#ifdef VDL_SERVER_GAME_MODULE

namespace {

using fixtures::Vec3;
using fixtures::aas::Box;
using fixtures::aas::World;

constexpr int kTeleporter = 0x40, kJumpPad = 0x80;  // area contents

Box Floor(Vec3 mins, Vec3 maxs) { return Box{mins, maxs}; }
Box Air(Vec3 mins, Vec3 maxs) {  // open space without a floor of its own
  Box b{mins, maxs};
  b.areaflags = 0;
  return b;
}
Box WithContents(Box b, int contents) {
  b.contents = contents;
  if (contents & fixtures::aas::kContentWater) b.areaflags |= fixtures::aas::kAreaLiquid;
  return b;
}

std::string Entity(const std::string &pairs) { return "{\n" + pairs + "}\n"; }
// A brush model in world space: origin-space box `mins`..`maxs` grown by the player's box
// where `grow` is set, as the map's walls are.
fixtures::BspBrushDesc ModelBrush(int model, Vec3 mins, Vec3 maxs) {
  fixtures::BspBrushDesc d;
  d.mins = mins;
  d.maxs = maxs;
  d.model = model;
  d.shader = fixtures::maps::SH_DOOR;
  return d;
}

struct BotMap {
  const char *name;
  World world;
  std::string entities;  // beyond the worldspawn and the item
  std::vector<fixtures::BspBrushDesc> models;
  Vec3 start, item;  // origin-space points: the item 16 above its floor
  int maxFrames;     // server frames of 50 ms
  // Where the map's first mover comes back to rest once the bots are through (a plat lowers
  // again); none when unset.
  std::optional<Vec3> moverRest = std::nullopt;
};

// Floor A (x 0..256) and floor B beyond, joined in each map's own way; the bot starts in A.
std::vector<BotMap> Maps() {
  std::vector<BotMap> maps;
  {
    World w;
    w.boxes = {Floor({0, 0, 0}, {256, 256, 128}), Floor({256, 96, 0}, {384, 160, 128}),
               Floor({384, 0, 0}, {640, 256, 128})};
    maps.push_back({"corridor", w, "", {}, {128, 128, 1}, {540, 200, 16}, 200});
  }
  {
    // three steps of 16 up to B at 64
    World w;
    w.boxes = {Floor({0, 0, 0}, {256, 128, 128}), Floor({256, 0, 16}, {288, 128, 144}),
               Floor({288, 0, 32}, {320, 128, 160}), Floor({320, 0, 48}, {352, 128, 176}),
               Floor({352, 0, 64}, {608, 128, 192})};
    maps.push_back({"stairs", w, "", {}, {64, 64, 1}, {520, 64, 80}, 200});
  }
  {
    // a pit 80 wide and 256 deep between A and B at one height; the jump across is set by hand
    // (the library's proof of a level jump takes off with ground friction and falls short)
    World w;
    w.boxes = {Floor({0, 0, 0}, {256, 128, 128}), Floor({256, 0, -256}, {336, 128, 128}),
               Floor({336, 0, 0}, {592, 128, 128})};
    fixtures::aas::Reach jump;
    jump.from = 1, jump.to = 3, jump.traveltype = 5, jump.traveltime = 100;
    jump.start = {256, 64, 0}, jump.end = {336, 64, 0};
    w.reaches = {jump};
    maps.push_back({"gap", w, "", {}, {64, 64, 1}, {500, 64, 16}, 200});
  }
  {
    // a pool 96 deep between A and B, its surface at their floor
    World w;
    w.boxes = {Floor({0, 0, 0}, {256, 128, 128}), WithContents(Floor({256, 0, -96}, {512, 128, 0}), 1),
               Air({256, 0, 0}, {512, 128, 128}), Floor({512, 0, 0}, {768, 128, 128})};
    maps.push_back({"water", w, "", {}, {64, 64, 1}, {680, 64, 16}, 400});
  }
  {
    // a ladder up the +x wall of a shaft to B at 192, whose floor is the ladder's top
    World w;
    Box shaft = Floor({224, 0, 0}, {256, 128, 320}), top = Floor({256, 0, 192}, {512, 128, 320});
    shaft.areaflags |= fixtures::aas::kAreaLadder;
    shaft.ladderSides = 1 << 1;  // +x
    top.areaflags |= fixtures::aas::kAreaLadder;
    top.ladderSides = 1 << 4;  // -z
    w.boxes = {Floor({0, 0, 0}, {224, 128, 128}), shaft, top};
    maps.push_back({"ladder", w, "", {}, {64, 64, 1}, {420, 64, 208}, 400});
  }
  {
    // a pad beside A throws the bot over a pit onto B, a ledge at 256
    World w;
    w.boxes = {Floor({0, 0, 0}, {256, 128, 128}), WithContents(Floor({256, 0, 0}, {320, 128, 64}), kJumpPad),
               Air({256, 0, 64}, {320, 128, 512}), Floor({320, 0, 0}, {448, 128, 256}), Air({320, 0, 256}, {448, 128, 512}),
               Floor({448, 0, 256}, {896, 128, 512})};
    const std::string pad = Entity("\"classname\" \"trigger_push\"\n\"model\" \"*1\"\n\"target\" \"t\"\n") +
                            Entity("\"classname\" \"target_position\"\n\"targetname\" \"t\"\n"
                                   "\"origin\" \"560 64 330\"\n");
    maps.push_back({"jump pad", w, pad, {ModelBrush(1, {264, 8, -24}, {312, 120, -16})}, {64, 64, 1},
                    {800, 64, 272}, 300});
  }
  {
    // a teleporter at the end of A sends the bot to B, a room of its own
    World w;
    w.boxes = {Floor({0, 0, 0}, {256, 128, 128}), WithContents(Floor({256, 32, 0}, {320, 96, 128}), kTeleporter),
               Floor({512, 0, 0}, {640, 128, 128}), Floor({640, 0, 0}, {768, 128, 128})};
    const std::string tele = Entity("\"classname\" \"trigger_teleport\"\n\"model\" \"*1\"\n\"target\" \"d\"\n") +
                             Entity("\"classname\" \"misc_teleporter_dest\"\n\"targetname\" \"d\"\n"
                                    "\"origin\" \"560 64 16\"\n");
    maps.push_back({"teleporter", w, tele, {ModelBrush(1, {272, 48, -24}, {304, 80, 32})}, {64, 64, 1},
                    {700, 64, 16}, 300});
  }
  {
    // a plat in a shaft beside A rises to B at 192 when stood upon; lowered, its top is 8 above
    // A's floor
    World w;
    w.boxes = {Floor({0, 0, 0}, {256, 128, 128}), Floor({256, 0, 0}, {320, 128, 320}),
               Floor({320, 0, 192}, {576, 128, 320})};
    const std::string plat = Entity("\"classname\" \"func_plat\"\n\"model\" \"*1\"\n\"height\" \"184\"\n");
    maps.push_back({"plat", w, plat, {ModelBrush(1, {241, -15, 152}, {335, 143, 168})}, {64, 64, 1},
                    {500, 64, 208}, 400, Vec3{0, 0, -184}});
  }
  {
    // a platform swinging 96 either way along x over a pit between A and B, its top at their floor
    World w;
    w.boxes = {Floor({0, 0, 0}, {256, 128, 128}), Floor({256, 0, -256}, {512, 128, 128}),
               Floor({512, 0, 0}, {768, 128, 128})};
    const std::string bob = Entity("\"classname\" \"func_bobbing\"\n\"model\" \"*1\"\n\"height\" \"96\"\n"
                                   "\"spawnflags\" \"1\"\n");
    maps.push_back({"bobbing", w, bob, {ModelBrush(1, {352, -15, -40}, {416, 143, -24})}, {64, 64, 1},
                    {700, 64, 16}, 400});
  }
  return maps;
}

const char *const kItem = "{\n\"classname\" \"item_armor\"\n\"spawnflags\" \"1\"\n\"origin\" \"%g %g %g\"\n}\n";

class BotRunTest : public ServerTest {
 protected:
  void Start(const BotMap &map) {
    char item[256];
    snprintf(item, sizeof(item), kItem, map.item[0], map.item[1], map.item[2]);
    World world = map.world;
    int numModels = 1;
    for (const auto &m : map.models) numModels = std::max(numModels, m.model + 1);
    const std::string bsp = fixtures::WriteBsp(fixtures::aas::PlayerScene(
        world, "{\n\"classname\" \"worldspawn\"\n}\n" + std::string(item) + map.entities, map.models, numModels));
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
  const BotMap map = Maps()[GetParam()];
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
  const BotMap map = Maps()[GetParam()];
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

INSTANTIATE_TEST_SUITE_P(Maps, BotRun, testing::Range<size_t>(0, Maps().size()),
                         [](const testing::TestParamInfo<size_t> &info) {
                           std::string name = Maps()[info.param].name;
                           for (char &c : name) c = isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace

#endif
