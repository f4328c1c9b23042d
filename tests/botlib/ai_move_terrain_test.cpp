// Terrain checks, free steering and route look-ahead on box worlds: gaps, pits, barriers,
// blocking entities, the look-ahead view target and the visible position on the route.
#include <cmath>
#include <cstring>

#include "botlib/aas_route.h"
#include "botlib/aas_sample.h"
#include "botlib/ai_ea.h"
#include "botlib/ai_move.h"
#include "tests/botlib/ai_world_env.h"

namespace bltest {
namespace {

using fixtures::aas::Box;
using fixtures::aas::Reach;
using fixtures::aas::World;

// A floor at z 0 for x 0..256 and, past the ledge at x 256, a second box whose floor is at
// `floor` (below: a drop; above: a barrier), filled with water when asked.
World Ledge(float floor, bool water = false, float depth = 0) {
  World w;
  w.boxes = {Box{{0, 0, 0}, {256, 256, 128}}, Box{{256, 0, floor}, {512, 256, 128}}};
  // A depth other than 0 replaces `floor` as the bottom of the second box. 0 counts as not given,
  // so a bottom at z 0 has to be asked for through `floor`.
  if (depth) w.boxes[1].mins[2] = depth;
  if (water) w.boxes[1].contents = fixtures::aas::kContentWater;
  // This has to come last, since the links depend on where the boxes finally lie.
  fixtures::aas::AddWalkReachabilities(w);
  return w;
}

const vec3_t kForward = {1, 0, 0};

TEST_F(AIWorldTest, GapsAhead) {
  struct Case {
    const char *name;
    World world;
    fixtures::Vec3 origin;
    int want;
  } cases[] = {
      {"a drop: the first multiple of 8 past the ledge", Ledge(-100), {203, 128, 0}, 56},
      {"a step down is no gap", Ledge(-20), {203, 128, 0}, 0},
      {"a drop into water is no gap", Ledge(-100, true), {203, 128, 0}, 0},
      {"no floor within 60 units", Ledge(-100), {300, 128, 0}, 1},
      {"the gap out of reach", Ledge(-100), {100, 128, 0}, 0},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.world);
    const vec3_t origin = {c.origin[0], c.origin[1], c.origin[2]};
    // From x 203 the distances tried are multiples of 8: 48 leads to x 251, still on the floor,
    // and 56 to x 259, past the ledge at 256, so the gap is 56. From x 100 the ledge is 156 away,
    // too far to be found. At x 300 the floor is already 100 below the bot, and the answer is 1
    // and not 0, which would mean no gap.
    EXPECT_EQ(BotGapDistance(origin, kForward, 1), c.want);
    // Each row loads a world of its own, so the library is shut down before the next one.
    be->Export_BotLibShutdown();
  }
}

TEST_F(AIWorldTest, AJumpIntoAPitThatHasNoBottomIsRefused) {
  Load(Ledge(-6000));
  Input();
  // Six units before the ledge, so a jump along kForward leads out over the floor 6000 below.
  const int h = Bot({250, 128, 0}, MOVEFLAG_ONGROUND);
  EXPECT_EQ(be->BotMoveInDirection(h, kForward, 400, MOVETYPE_JUMP), 0);
  const bot_input_t in = Input();
  // A refusal must leave no trace in the input: neither the jump nor any speed may have been set
  // before the move was turned down.
  EXPECT_EQ(in.actionflags, 0);
  EXPECT_EQ(in.speed, 0);
}

TEST_F(AIWorldTest, InTheAirOnlyABarrierJumpSteers) {
  World w;
  w.boxes = {Box{{0, 0, 0}, {256, 256, 256}}};
  Load(w);
  Input();
  // No MOVEFLAG_ONGROUND is given and the floor is 100 below, so the bot counts as airborne.
  const int h = Bot({128, 128, 100});
  // The call reports success even though it steers nothing; a caller cannot tell from the 1 that
  // the bot was left to fall.
  EXPECT_EQ(be->BotMoveInDirection(h, kForward, 400, 0), 1);
  bot_input_t in = Input();
  EXPECT_EQ(in.actionflags, 0);
  EXPECT_EQ(in.speed, 0);
  // Set by hand to stand for a barrier jump under way. The same call now passes the speed on, so
  // the bot can be carried onto the barrier.
  BotMoveStateFromHandle(h)->moveflags |= MOVEFLAG_BARRIERJUMP;
  EXPECT_EQ(be->BotMoveInDirection(h, kForward, 400, 0), 1);
  EXPECT_EQ(Input().speed, 400);
}

TEST_F(AIWorldTest, WalkingOnTheFloorMovesAndLeavesTheBarrierFlag) {
  Load(Ledge(0));
  Input();
  const int h = Bot({100, 128, 0}, MOVEFLAG_ONGROUND, {300, 0, 0});
  // A flag left over from an earlier barrier jump. Walking on the ground must drop it, or the bot
  // would still be steered in its next fall.
  BotMoveStateFromHandle(h)->moveflags |= MOVEFLAG_BARRIERJUMP;
  EXPECT_EQ(be->BotMoveInDirection(h, kForward, 400, 0), 1);
  const bot_input_t in = Input();
  EXPECT_EQ(in.actionflags, 0);
  EXPECT_EQ(in.speed, 400);
  EXPECT_FLOAT_EQ(in.dir[0], 1);
  EXPECT_FALSE(BotMoveStateFromHandle(h)->moveflags & MOVEFLAG_BARRIERJUMP);
}

TEST_F(AIWorldTest, ABarrierWithinHalfAFramesRunIsJumpedOnto) {
  struct Case {
    const char *name;
    float floor, x;
    bool jumps;
  } cases[] = {
      {"20 high, 11 ahead", 20, 245, true},
      {"10 high: a step", 10, 245, false},
      {"20 high, 56 ahead", 20, 200, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Load(Ledge(c.floor));
    Input();
    const int h = Bot({c.x, 128, 0}, MOVEFLAG_ONGROUND);
    bot_movestate_t *ms = BotMoveStateFromHandle(h);
    // From x 245 the 20 units reach x 265, past the barrier at 256; from x 200 they end at 220 and
    // the barrier is not noticed yet. A rise of 10 is walked up without a jump.
    EXPECT_EQ(BotCheckBarrierJump(ms, kForward, 400), c.jumps);  // 400 x 0.1 x 0.5 = 20 ahead
    // The flag and the jump key go together: both are set when a barrier is found, and neither
    // when not.
    EXPECT_EQ(!!(ms->moveflags & MOVEFLAG_BARRIERJUMP), c.jumps);
    EXPECT_EQ(Input().actionflags, c.jumps ? EAFLAG_JUMP : 0);
    be->Export_BotLibShutdown();
  }
}

TEST_F(AIWorldTest, AnEntityInTheWayBlocks) {
  Load(Ledge(0));
  const int h = Bot({128, 128, 40});
  const bot_movestate_t *ms = BotMoveStateFromHandle(h);
  // The entity stands across the way at x 145, 17 units ahead of the bot's origin, so only the
  // forward direction meets it.
  setEntityBox(7, {145, 100, 0}, {160, 160, 100});
  bot_moveresult_t result;
  memset(&result, 0, sizeof(result));
  BotCheckBlocked(ms, kForward, 1, &result);
  EXPECT_EQ(result.blocked, 1);
  EXPECT_EQ(result.blockentity, 7);
  // Cleared again, so that the 1 from the first call cannot pass for a result of the second.
  memset(&result, 0, sizeof(result));
  const vec3_t back = {-1, 0, 0};
  BotCheckBlocked(ms, back, 1, &result);
  EXPECT_EQ(result.blocked, 0);
}

// A line of areas 64 wide: the bot in area 1 at x 24, the first reachability from area 1 into 2
// starting at x 64 and ending at x 164 (of type `type`), walks from there on.
World Line(int type) {
  World w;
  w.boxes = {Box{{0, 0, 0}, {64, 64, 128}}, Box{{64, 0, 0}, {164, 64, 128}}, Box{{164, 0, 0}, {228, 64, 128}},
             Box{{228, 0, 0}, {292, 64, 128}}};
  // This reachability spans the whole of area 2, 100 units from start to end. The later ones start
  // and end at the same point, so they add no length of their own.
  Reach first{1, 2, type, 10, {64, 32, 0}, {164, 32, 0}};
  w.reaches = {first, Reach{2, 3, 2, 10, {164, 32, 0}, {164, 32, 0}}, Reach{3, 4, 2, 10, {228, 32, 0}, {228, 32, 0}},
               Reach{4, 3, 2, 10, {228, 32, 0}, {228, 32, 0}}};  // a goal area needs a way out
  return w;
}

TEST_F(AIWorldTest, TheViewTargetLooksAlongTheRoute) {
  struct Case {
    const char *name;
    int type;
    float lookahead;
    // From the bot at x 24 to the start at 64 uses up 40 units. Of 100 that leaves 60: 64 + 60 =
    // 124 for the walk. Of 190 it leaves 150, and after the 100 of the stretch 50 more lead from
    // 164 to 214. The pad's stretch is free, so the 60 left count from 164 and give 224. The
    // teleport stops the look at 64.
    float want;  // x of the target
  } cases[] = {
      {"60 along the walk's stretch", TRAVELTYPE_WALK, 100, 124},
      {"a teleport's start ends the look", TRAVELTYPE_TELEPORT, 100, 64},
      {"on to the next reachabilities", TRAVELTYPE_WALK, 190, 214},
      {"a jump pad's stretch is not counted", TRAVELTYPE_JUMPPAD, 100, 224},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Load(Line(c.type));
    const int h = Bot({24, 32, 0});
    bot_movestate_t *ms = BotMoveStateFromHandle(h);
    // No step toward a goal has run here, so the reachability that the look starts from is filled
    // in by hand.
    ms->lastreachnum = AAS_NextAreaReachability(1, 0);
    ms->lastareanum = 1;
    bot_goal_t goal;
    memset(&goal, 0, sizeof(goal));
    goal.areanum = 4;
    VectorSet(goal.origin, 260, 32, 0);
    vec3_t target = {0, 0, 0};
    EXPECT_EQ(be->BotMovementViewTarget(h, &goal, TRAVELFLAG_DEFAULT | TRAVELFLAG_TELEPORT, c.lookahead, target), 1);
    EXPECT_NEAR(target[0], c.want, 0.01f);
    EXPECT_EQ(be->BotMovementViewTarget(h, &goal, TRAVELFLAG_DEFAULT, 0, target), 0) << "no look-ahead";
    // The world has only four areas, so 99 must give 0 even with a valid reachability in the
    // state.
    goal.areanum = 99;
    EXPECT_EQ(be->BotMovementViewTarget(h, &goal, TRAVELFLAG_DEFAULT, 100, target), 0) << "goal area out of range";
    be->Export_BotLibShutdown();
  }
}

TEST_F(AIWorldTest, TheViewTargetWalkEndsAfterTwentyHops) {
  // 30 areas 2 units wide: the route's reachabilities add almost no length.
  const World w = fixtures::aas::Grid(30, 1, 2);
  Load(w);
  const int h = Bot({1, 1, 0});
  bot_movestate_t *ms = BotMoveStateFromHandle(h);
  bot_goal_t goal;
  memset(&goal, 0, sizeof(goal));
  goal.areanum = 30;
  VectorSet(goal.origin, 59, 1, 0);
  // The zeros stand for no last goal area, no last area and no avoided reachability, so the choice
  // depends on the route alone.
  ms->lastreachnum = BotGetReachabilityToGoal(ms->origin, 1, 0, 0, 0, 0, 0, &goal, TRAVELFLAG_DEFAULT, nullptr, 0,
                                              nullptr);
  ms->lastareanum = 1;
  ASSERT_NE(ms->lastreachnum, 0);
  vec3_t target;
  // Area 30 is 29 hops away and the whole row is 60 units long, so the 1000 units cannot run out
  // first; the hop limit ends the walk and no target is given.
  EXPECT_EQ(be->BotMovementViewTarget(h, &goal, TRAVELFLAG_DEFAULT, 1000, target), 0);
  goal.areanum = 15;
  VectorSet(goal.origin, 29, 1, 0);
  EXPECT_EQ(be->BotMovementViewTarget(h, &goal, TRAVELFLAG_DEFAULT, 1000, target), 1) << "within 20 hops";
  // With look-ahead to spare, the target is the goal's own origin, x 29 in the middle of area 15,
  // and not some point beyond it.
  EXPECT_NEAR(target[0], 29, 0.01f);
}

TEST_F(AIWorldTest, TheVisiblePositionIsTheFirstRoutePointTheGoalSees) {
  Load(fixtures::aas::TwoRooms(false));
  bot_goal_t goal;
  memset(&goal, 0, sizeof(goal));
  goal.areanum = 3;
  VectorSet(goal.origin, 448, 128, 16);
  const vec3_t origin = {128, 128, 0};
  vec3_t target = {0, 0, 0};
  ASSERT_EQ(be->BotPredictVisiblePosition(origin, 1, &goal, TRAVELFLAG_DEFAULT, target), 1);
  aas_reachability_t reach;
  AAS_ReachabilityFromNum(AAS_NextAreaReachability(1, 0), &reach);
  // The first reachability out of area 1 starts at a point the goal can already see, so the route
  // is followed no further.
  EXPECT_EQ(target[0], reach.start[0]);
  EXPECT_EQ(be->BotPredictVisiblePosition(origin, 3, &goal, TRAVELFLAG_DEFAULT, target), 0) << "in the goal area";
  // Area numbers come from the caller. Negative, zero and too large ones all have to give 0.
  for (int area : {-3, 0, 4, 1000000}) {
    EXPECT_EQ(be->BotPredictVisiblePosition(origin, area, &goal, TRAVELFLAG_DEFAULT, target), 0) << area;
  }
  goal.areanum = 4;
  EXPECT_EQ(be->BotPredictVisiblePosition(origin, 1, &goal, TRAVELFLAG_DEFAULT, target), 0) << "goal area";
}

}  // namespace
}  // namespace bltest
