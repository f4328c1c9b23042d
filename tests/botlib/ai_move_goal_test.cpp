// Movement toward a goal on box worlds: no goal, solid, obstacles under the bot, the goal
// area, blocked frames and reachability types without a handler.
#include <cstring>

#include "botlib/aas_main.h"
#include "botlib/aas_route.h"
#include "botlib/ai_ea.h"
#include "botlib/ai_move.h"
#include "botlib/bl_libvar.h"
#include "tests/botlib/ai_world_env.h"

namespace bltest {
namespace {

using fixtures::aas::Box;
using fixtures::aas::Reach;
using fixtures::aas::World;

// Places a bot in small worlds made of boxes, asks BotMoveToGoal for one step and checks both of
// its outputs: the returned bot_moveresult_t and the input the bot would send. A world is loaded
// first, then Bot gives a handle, and Move runs the step. What has to last between steps, such as
// the chosen reachability and its timeout, sits in the move state behind the handle, so the tests
// that span several steps look there and move time on with Frame.
constexpr int kTravelFlags = TRAVELFLAG_DEFAULT;

// Two floor areas side by side: area 1 x 0..256, area 2 x 256..512.
World TwoAreas() {
  World w;
  // The boxes share the plane x 256, where walk reachabilities can join them. Areas are numbered
  // from 1 in the order of this list.
  w.boxes = {Box{{0, 0, 0}, {256, 256, 256}}, Box{{256, 0, 0}, {512, 256, 256}}};
  fixtures::aas::AddWalkReachabilities(w);
  return w;
}

bot_goal_t Goal(fixtures::Vec3 origin, int areanum) {
  bot_goal_t g;
  memset(&g, 0, sizeof(g));
  for (int i = 0; i < 3; i++) {
    g.origin[i] = origin[i];
    g.mins[i] = -8;
    g.maxs[i] = 8;
  }
  g.areanum = areanum;
  return g;
}

class MoveToGoal : public AIWorldTest {
 protected:
  bot_moveresult_t Move(int h, const bot_goal_t *goal, int travelflags = kTravelFlags) {
    bot_moveresult_t r;
    // Filled with 0x55 rather than 0, so that a field BotMoveToGoal fails to set shows up as a
    // wrong value instead of passing for a zero.
    memset(&r, 0x55, sizeof(r));
    be->BotMoveToGoal(&r, h, goal, travelflags);
    return r;
  }
};

TEST_F(MoveToGoal, ANullGoalFailsAfterReleasingTheHook) {
  Load(TwoAreas());
  LibVarSet("offhandgrapple", "1");
  const int h = Bot({128, 128, 0}, MOVEFLAG_ONGROUND);
  Input();
  // Set on the state itself, because BotInitMoveState does not take this flag from its caller.
  BotMoveStateFromHandle(h)->moveflags |= MOVEFLAG_ACTIVEGRAPPLE;
  // The list also holds commands sent before this point; the comparison below starts at this index
  // to leave them out.
  const size_t before = clientCommands().size();
  const bot_moveresult_t r = Move(h, nullptr);
  EXPECT_EQ(r.failure, 1);
  EXPECT_EQ(r.flags, 0);
  EXPECT_EQ(std::vector<std::string>(clientCommands().begin() + before, clientCommands().end()),
            std::vector<std::string>{"0:grappleoff"});
  EXPECT_FALSE(BotMoveStateFromHandle(h)->moveflags & MOVEFLAG_ACTIVEGRAPPLE);
  const bot_input_t in = Input();
  EXPECT_EQ(in.actionflags, 0);
  EXPECT_EQ(in.speed, 0);
}

TEST_F(MoveToGoal, InSolidTheBotIsBlockedByNothing) {
  Load(TwoAreas());
  // The point lies outside both boxes, so the bot is in no area. The step then reports blocked as
  // 1 while blockentity stays 0, as no entity is in the way.
  const int h = Bot({-600, -600, -600}, MOVEFLAG_ONGROUND);
  const bot_goal_t g = Goal({400, 128, 0}, 2);
  const bot_moveresult_t r = Move(h, &g);
  EXPECT_EQ(r.failure, 1);
  EXPECT_EQ(r.blocked, 1);
  EXPECT_EQ(r.blockentity, 0);
  EXPECT_EQ(r.type, MOVEKIND_INSOLIDAREA);
}

TEST_F(MoveToGoal, StandingOnAnEntityOfNoMoverKindIsAnObstacle) {
  Load(TwoAreas());
  setEntityBox(9, {100, 100, 20}, {160, 160, 35});
  bot_entityupdate_t u;
  memset(&u, 0, sizeof(u));
  u.solid = 3;
  // No entity text was loaded that gives model 5 a mover kind, so the entity counts as an obstacle
  // and not as a plat or a door.
  u.modelindex = 5;
  ASSERT_EQ(be->Export_BotLibUpdateEntity(9, &u), BOTRESULT_OK);
  const int h = Bot({128, 128, 60}, MOVEFLAG_ONGROUND);  // its box 1 above the entity
  Input();
  const bot_goal_t g = Goal({400, 128, 0}, 2);
  const bot_moveresult_t r = Move(h, &g);
  EXPECT_EQ(r.failure, 0);
  EXPECT_EQ(r.blocked, 1);
  EXPECT_EQ(r.blockentity, 9);
  EXPECT_EQ(r.flags, RESULTFLAG_ONTOPOFOBSTACLE);
  // The step ends with the report: it is no failure, yet the bot is not steered toward area 2
  // either.
  EXPECT_EQ(Input().speed, 0);
}

TEST_F(MoveToGoal, InTheGoalAreaTheBotSlowsToAStop) {
  struct Case {
    // The speed follows the distance from x 128: 150 units give the full 400, 50 units give 200,
    // which is 4 per unit, and 2 units give 0. The goal at x 278 lies past the edge of area 1, but
    // its areanum alone decides that the bot is in the goal area.
    float x, speed;
  } cases[] = {{130, 0}, {278, 400}, {178, 200}};
  Load(TwoAreas());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.x);
    const int h = Bot({128, 128, 0}, MOVEFLAG_ONGROUND);
    Input();
    const bot_goal_t g = Goal({c.x, 128, 0}, 1);
    const bot_moveresult_t r = Move(h, &g);
    EXPECT_EQ(r.failure, 0);
    EXPECT_EQ(r.traveltype, TRAVELTYPE_WALK);
    EXPECT_FLOAT_EQ(Input().speed, c.speed);
    EXPECT_EQ(BotMoveStateFromHandle(h)->lastgoalareanum, 1);
    be->BotFreeMoveState(h);
  }
}

TEST_F(MoveToGoal, TheBotFollowsAWalkReachabilityAndABlockedFrameShortensIt) {
  Load(TwoAreas());
  const int h = Bot({128, 128, 40}, MOVEFLAG_ONGROUND);
  Input();
  const bot_goal_t g = Goal({400, 128, 0}, 2);
  bot_moveresult_t r = Move(h, &g);
  EXPECT_EQ(r.failure, 0);
  EXPECT_EQ(r.traveltype, TRAVELTYPE_WALK);
  EXPECT_FLOAT_EQ(r.movedir[0], 1);
  bot_input_t in = Input();
  EXPECT_FLOAT_EQ(in.speed, 400);
  // This points at the live state, so the checks after the second step see what that step changed.
  const bot_movestate_t *ms = BotMoveStateFromHandle(h);
  ASSERT_NE(ms->lastreachnum, 0);
  EXPECT_FLOAT_EQ(ms->reachtimeout, AAS_Time() + 5);
  setEntityBox(7, {145, 100, 0}, {160, 160, 100});
  r = Move(h, &g);
  EXPECT_EQ(r.blocked, 1);
  EXPECT_EQ(r.blockentity, 7);
  // The second step keeps the reachability and shortens its timeout instead of renewing it.
  EXPECT_FLOAT_EQ(ms->reachtimeout, AAS_Time() + 5 - 1);  // 10 x 0.1 s
}

TEST_F(MoveToGoal, ATypeWithoutHandlerPrintsTwice) {
  World w = TwoAreas();
  // The ramp jump is the only way from area 1 to area 2, so the route has to use it. The walk back
  // gives the goal area a way out.
  w.reaches = {Reach{1, 2, TRAVELTYPE_RAMPJUMP, 10, {256, 128, 0}, {300, 128, 0}},
               Reach{2, 1, TRAVELTYPE_WALK, 10, {256, 128, 0}, {200, 128, 0}}};
  Load(w);
  const int h = Bot({128, 128, 0}, MOVEFLAG_ONGROUND);
  const bot_goal_t g = Goal({400, 128, 0}, 2);
  // Cleared here so that the count below covers this one step only.
  clearPrints();
  const bot_moveresult_t r = Move(h, &g, TRAVELFLAG_DEFAULT | TRAVELFLAG_RAMPJUMP);
  EXPECT_EQ(r.traveltype, TRAVELTYPE_RAMPJUMP);
  EXPECT_EQ(countPrints("travel type 16 not implemented yet\n"), 2);
}

// A plat (model 1, entity 5) under the bot in area 1, the only way to area 2.
TEST_F(MoveToGoal, APlatReachabilityIsKeptFiveSecondsAfterLeavingThePlat) {
  World w = TwoAreas();
  Reach up{1, 2, TRAVELTYPE_ELEVATOR, 10, {200, 128, 0}, {300, 128, 0}};
  // For an elevator this field holds the number of the plat's model, which ties the reachability
  // to model 1 in the entity text.
  up.facenum = 1;
  w.reaches = {up, Reach{2, 1, TRAVELTYPE_WALK, 10, {256, 128, 0}, {200, 128, 0}}};
  Load(w, "{\n\"classname\" \"func_plat\"\n\"model\" \"*1\"\n}\n");
  setModelBox(1, {-30, -30, -15}, {30, 30, 0});
  setEntityBox(5, {100, 100, 20}, {160, 160, 35});
  bot_entityupdate_t u;
  memset(&u, 0, sizeof(u));
  u.type = 4;
  u.solid = 3;
  u.modelindex = 1;
  // The model box is relative to this origin: 130 - 30 to 130 + 30 gives 100 to 160 in x and y,
  // and 35 - 15 to 35 gives 20 to 35 in z, the same box as set for entity 5.
  VectorSet(u.origin, 130, 130, 35);
  ASSERT_EQ(be->Export_BotLibUpdateEntity(5, &u), BOTRESULT_OK);
  const int h = Bot({128, 128, 60}, MOVEFLAG_ONGROUND);
  const bot_movestate_t *ms = BotMoveStateFromHandle(h);
  const bot_goal_t g = Goal({400, 128, 0}, 2);
  bot_moveresult_t r = Move(h, &g);
  EXPECT_EQ(r.traveltype, TRAVELTYPE_ELEVATOR);
  const int platreach = ms->lastreachnum;
  ASSERT_NE(platreach, 0);
  // Standing on the plat sets the timeout to 5 seconds from now, half of the 10 that the fresh
  // choice at the end of the test gets.
  EXPECT_FLOAT_EQ(ms->reachtimeout, AAS_Time() + 5);
  const float left = AAS_Time();
  setEntityBox(5, {1000, 1000, 1000}, {1001, 1001, 1001});  // the bot is off the plat
  // Four seconds are still within the five, so the elevator must survive this step although the
  // bot no longer stands on the plat.
  ASSERT_EQ(Frame(left + 4), BOTRESULT_OK);
  Move(h, &g);
  EXPECT_EQ(ms->lastreachnum, platreach);
  EXPECT_FLOAT_EQ(ms->reachtimeout, left + 5) << "kept, not renewed";
  ASSERT_EQ(Frame(left + 6), BOTRESULT_OK);
  Move(h, &g);
  EXPECT_FLOAT_EQ(ms->reachtimeout, left + 6 + 10) << "timed out and chosen again";
}

TEST_F(MoveToGoal, ABotThrownByAJumpPadPicksUpItsReachability) {
  World w = TwoAreas();
  w.reaches = {Reach{1, 2, TRAVELTYPE_JUMPPAD, 10, {100, 128, 0}, {400, 128, 0}},
               Reach{2, 1, TRAVELTYPE_WALK, 10, {256, 128, 0}, {200, 128, 0}}};
  Load(w);
  // Set after Load, which fills areasettings. The flag marks area 1 as holding a jump pad.
  aasworld.areasettings[1].contents |= AREACONTENTFLAG_JUMPPAD;
  // In the air above area 1, climbing away from the pad at 100 units a frame.
  const int h = Bot({150, 128, 120}, 0, {500, 0, 500});
  const bot_movestate_t *ms = BotMoveStateFromHandle(h);
  Input();
  const bot_goal_t g = Goal({400, 128, 0}, 2);
  const bot_moveresult_t r = Move(h, &g);
  EXPECT_EQ(r.traveltype, TRAVELTYPE_JUMPPAD);
  // The bot has just been placed and had no reachability, so a number here must have been found
  // during this step.
  ASSERT_NE(ms->lastreachnum, 0);
  aas_reachability_t reach;
  AAS_ReachabilityFromNum(ms->lastreachnum, &reach);
  EXPECT_EQ(reach.traveltype, TRAVELTYPE_JUMPPAD);
  // The last area is the one the pad stands in, where the reachability starts.
  EXPECT_EQ(ms->lastareanum, 1);
  EXPECT_GT(Input().speed, 0) << "steered toward the pad's landing";
}

}  // namespace
}  // namespace bltest
