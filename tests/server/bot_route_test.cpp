// Travel times for the server game module: the real bot library behind the server's traps, on
// a generated map with its navigation file, from set-up through the frame that finishes the
// navigation start-up (clusters computed, routing set up) to route queries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "botlib/aas_def.h"
#include "botlib/botlib.h"
#include "botlib/botlib_records.h"
#include "core/cvar.h"
#include "core/memory_local.h"
#include "tests/fixtures/aas_boxworld.h"
#include "tests/fixtures/botfiles.h"
#include "tests/server/server_test.h"

namespace {

class BotRoutes : public ServerTest {
 protected:
  void SetUp() override {
    fixtures::aas::World world = fixtures::aas::TwoRooms(false);  // no clusters in the file
    const std::string bsp = fixtures::WriteBsp(fixtures::aas::Scene(world));
    world.bspchecksum = fixtures::aas::BspChecksum(bsp);
    tree.file(fixtures::Root::Base, "basex3", "maps/rooms.bsp", bsp);
    tree.file(fixtures::Root::Base, "basex3", "maps/rooms.aas", fixtures::aas::Write(world));
    ASSERT_TRUE(fixtures::WriteBotFiles(tree.root(fixtures::Root::Base) + "/basex3"));
    ServerTest::SetUp();
    sv_hooks.getBotLibAPI = GetBotLibAPI;  // the library itself (other cases bind a recorder)
    SV_BotInitBotLib();
    Spawn("rooms");
  }
  void TearDown() override {
    Trap(BOTLIB_SHUTDOWN);
    ServerTest::TearDown();
  }

  // As a game module does during its init, before the level's hunk mark: set-up, the map's
  // checksum for the navigation file, then the map; then the first frame.
  void Load() {
    hunk_low.mark = hunk_high.mark = 0;
    ASSERT_EQ(Trap(BOTLIB_SETUP), BOTRESULT_OK);
    ASSERT_EQ(Trap(BOTLIB_LIBVAR_SET, Put("sv_mapChecksum", 0), Put(Cvar_VariableString("sv_mapChecksum"), 64)), 0);
    ASSERT_EQ(Trap(BOTLIB_LOAD_MAP, Put("rooms", 0)), BOTRESULT_OK);
    Hunk_SetMark();
    EXPECT_EQ(Trap(304), 0) << "initialised before the first frame";
    ASSERT_EQ(Trap(BOTLIB_START_FRAME, Bits(0.1f)), BOTRESULT_OK);
    ASSERT_EQ(Trap(304), 1);
  }
};

TEST_F(BotRoutes, TheGameModuleGetsTravelTimes) {
  Load();
  const int start = PutVec(128, 128, 1, 0);
  ASSERT_EQ(Trap(307, start), 1);  // the point's area
  const intptr_t t = Trap(316, 1, start, 3, TRAVELFLAG_DEFAULT);
  EXPECT_GT(t, 2);
  EXPECT_EQ(Trap(316, 3, PutVec(448, 128, 1, 16), 1, TRAVELFLAG_DEFAULT & ~TRAVELFLAG_WALK), 0);
  // Closing the corridor closes the route.
  EXPECT_EQ(Trap(300, 2, 0), 1);
  EXPECT_EQ(Trap(316, 1, start, 3, TRAVELFLAG_DEFAULT), 0);
  EXPECT_EQ(Trap(300, 2, 1), 0);
  EXPECT_EQ(Trap(316, 1, start, 3, TRAVELFLAG_DEFAULT), t);
}

// The movement's records through the module's memory, once, as a game module's bot frame has
// them: the bot client's entity update, a move state filled, a move toward the other room, the
// input read back and turned into the bot's user command, which the module's think carries out.
TEST_F(BotRoutes, TheGameModuleMovesABotTowardAGoal) {
  Load();
  const int client = static_cast<int>(Trap(34));  // G_BOT_ALLOCATE_CLIENT
  ASSERT_EQ(client, 0);
  const int updateAt = mem.scratch + 768, cmdAt = mem.scratch + 896;
  bot_entityupdate_t *update = At<bot_entityupdate_t>(updateAt);
  memset(update, 0, sizeof(*update));
  update->type = 1;   // a player
  update->solid = 2;  // a box
  VectorSet(update->origin, 128, 128, 1);
  VectorCopy(update->origin, update->oldOrigin);
  VectorSet(update->mins, -15, -15, -24);
  VectorSet(update->maxs, 15, 15, 32);
  ASSERT_EQ(Trap(BOTLIB_UPDATENTITY, client, updateAt), BOTRESULT_OK);
  const int ms = static_cast<int>(Trap(555));  // BotAllocMoveState
  ASSERT_GT(ms, 0);
  const int initAt = mem.scratch + 256, goalAt = mem.scratch + 384, resultAt = mem.scratch + 512,
            inputAt = mem.scratch + 640;
  bot_initmove_t *init = At<bot_initmove_t>(initAt);
  memset(init, 0, sizeof(*init));
  VectorSet(init->origin, 128, 128, 1);
  init->entitynum = init->client = 0;
  init->thinktime = 0.1f;
  init->presencetype = PRESENCETYPE_NORMAL;
  init->moveflags = 2;  // on the ground
  Trap(557, ms, initAt);
  bot_goal_t *goal = At<bot_goal_t>(goalAt);
  memset(goal, 0, sizeof(*goal));
  VectorSet(goal->origin, 448, 128, 1);
  goal->areanum = 3;
  memset(At(resultAt), 0x55, sizeof(bot_moveresult_t));
  Trap(549, resultAt, ms, goalAt, TRAVELFLAG_DEFAULT);
  const bot_moveresult_t *result = At<bot_moveresult_t>(resultAt);
  EXPECT_EQ(result->failure, 0);
  EXPECT_EQ(result->traveltype, TRAVELTYPE_WALK);
  EXPECT_FLOAT_EQ(result->movedir[0], 1);
  Trap(422, 0, Bits(0.1f), inputAt);  // EA_GetInput
  const bot_input_t *input = At<bot_input_t>(inputAt);
  EXPECT_FLOAT_EQ(input->dir[0], 1);
  EXPECT_FLOAT_EQ(input->speed, 400);
  // Full speed ahead: the module's think steps the bot's x by the forward move.
  usercmd_t *cmd = At<usercmd_t>(cmdAt);
  memset(cmd, 0, sizeof(*cmd));
  cmd->forwardmove = static_cast<signed char>(input->dir[0] * 127 * input->speed / 400);
  cmd->rightmove = static_cast<signed char>(-input->dir[1] * 127 * input->speed / 400);
  Trap(BOTLIB_USER_COMMAND, client, cmdAt);
  EXPECT_EQ(svs.clients[client].lastUsercmd.forwardmove, 127);
  const float *linkOrigin = At<float>(mem.entities + client * fixtures::ServerModuleLayout::kEntitySize + 488);
  EXPECT_FLOAT_EQ(linkOrigin[0], 127);
  EXPECT_FLOAT_EQ(linkOrigin[1], 0);
  Trap(556, ms);  // BotFreeMoveState
  Trap(35, client);  // G_BOT_FREE_CLIENT
}

}  // namespace
