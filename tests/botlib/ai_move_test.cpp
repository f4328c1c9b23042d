// Move states and reachability choice on box worlds: the handle table, avoid spots, the movers'
// kinds, the area search around a point, the avoided reachability and the avoid-spot rules.
#include "botlib/ai_move.h"

#include <cstring>
#include <vector>

#include "botlib/aas_main.h"
#include "botlib/aas_route.h"
#include "botlib/ai.h"
#include "tests/botlib/ai_world_env.h"

namespace bltest {
namespace {

using fixtures::aas::Box;
using fixtures::aas::Reach;
using fixtures::aas::World;

// Checks move states and the choice of the next reachability, mostly on grids of areas. A bot's
// state is reached through a handle and holds its flags, its avoid spots and the avoided
// reachability with a time and a count of tries. BotGetReachabilityToGoal is handed the avoided
// one when it chooses, while BotAddToAvoidReach and the reset calls change it, so the order of
// choosing, booking and moving time on with Frame matters. The last tests need no world and pass
// points and spots straight to the functions.
bot_goal_t GoalIn(int areanum, fixtures::Vec3 origin = {0, 0, 0}) {
  bot_goal_t goal;
  memset(&goal, 0, sizeof(goal));
  goal.areanum = areanum;
  for (int i = 0; i < 3; i++) goal.origin[i] = origin[i];
  return goal;
}

TEST_F(AIWorldTest, MoveStateHandles) {
  Load(fixtures::aas::Grid(2, 1));
  // Handles run from 1 to 64, which leaves 0 free to mean that no state could be had.
  for (int i = 1; i <= MAX_MOVESTATES; i++) ASSERT_EQ(be->BotAllocMoveState(), i);
  EXPECT_EQ(be->BotAllocMoveState(), 0) << "all 64 in use";
  be->BotFreeMoveState(5);
  // Slot 5 is the only free one at this point, so it must be the one given out again.
  EXPECT_EQ(be->BotAllocMoveState(), 5);
  be->BotFreeMoveState(5);
  // The first free is valid and prints nothing; the second finds the slot empty and gives the
  // single message counted below.
  be->BotFreeMoveState(5);
  EXPECT_EQ(countPrints("4:invalid move state 5\n"), 1);
  be->BotFreeMoveState(0);
  be->BotFreeMoveState(65);
  EXPECT_EQ(countPrints("4:move state handle 0 out of range\n"), 1);
  EXPECT_EQ(countPrints("4:move state handle 65 out of range\n"), 1);
  // A bad handle also has to be caught in the calls that move a bot; they answer 0.
  EXPECT_EQ(be->BotMoveInDirection(65, vec3_origin, 400, 0), 0);
}

TEST_F(AIWorldTest, TheModuleGivesFiveMoveFlagsAndTheLibraryKeepsTheRest) {
  Load(fixtures::aas::Grid(2, 1));
  const int h = Bot({32, 32, 0}, MOVEFLAG_ONGROUND | MOVEFLAG_WALK | MOVEFLAG_SWIMMING | MOVEFLAG_ACTIVEGRAPPLE);
  bot_movestate_t *ms = BotMoveStateFromHandle(h);
  // The swimming and grapple flags belong to the library, so the two given to Bot do not arrive in
  // the state.
  EXPECT_EQ(ms->moveflags, MOVEFLAG_ONGROUND | MOVEFLAG_WALK);
  ms->moveflags |= MOVEFLAG_BARRIERJUMP | MOVEFLAG_GRAPPLERESET;
  bot_initmove_t init;
  memset(&init, 0, sizeof(init));
  init.moveflags = MOVEFLAG_TELEPORTED;
  be->BotInitMoveState(h, &init);
  // The second init replaces the module's own flags, so ONGROUND and WALK are gone, but keeps the
  // two bits that the module has no say over.
  EXPECT_EQ(ms->moveflags, MOVEFLAG_TELEPORTED | MOVEFLAG_BARRIERJUMP | MOVEFLAG_GRAPPLERESET);
}

TEST_F(AIWorldTest, AvoidSpotsHoldThirtyTwoAndTypeZeroClearsThem) {
  Load(fixtures::aas::Grid(2, 1));
  const int h = Bot({32, 32, 0});
  const bot_movestate_t *ms = BotMoveStateFromHandle(h);
  for (int i = 0; i < 33; i++) {
    // The index serves as x, so a stored spot shows which call it came from: slot 31 must hold the
    // 32nd spot, not the 33rd.
    const vec3_t spot = {static_cast<float>(i), 0, 0};
    be->BotAddAvoidSpot(h, spot, 10, AVOIDSPOT_ALWAYS);
  }
  EXPECT_EQ(ms->numavoidspots, MAX_AVOIDSPOTS);
  EXPECT_EQ(ms->avoidspots[31].origin[0], 31);
  EXPECT_EQ(printedText(), "") << "the 33rd is ignored silently";
  // The clear type adds no spot; it empties the list, and position and radius do not matter.
  be->BotAddAvoidSpot(h, vec3_origin, 0, AVOIDSPOT_CLEAR);
  EXPECT_EQ(ms->numavoidspots, 0);
}

TEST_F(AIWorldTest, MoversByBrushModelAndANumberPastTheTable) {
  Load(fixtures::aas::Grid(2, 1),
       "{\n\"classname\" \"func_plat\"\n\"model\" \"*1\"\n}\n"
       "{\n\"classname\" \"FUNC_BOBBING\"\n\"model\" \"*2\"\n}\n"
       "{\n\"classname\" \"func_door\"\n\"model\" \"*3\"\n}\n"
       "{\n\"classname\" \"func_static\"\n\"model\" \"*4\"\n}\n"
       "{\n\"classname\" \"func_train\"\n\"model\" \"*5\"\n}\n"
       "{\n\"classname\" \"func_plat\"\n\"model\" \"*300\"\n}\n");
  BotSetBrushModelTypes();
  EXPECT_EQ(BotModelType(1), MOVERTYPE_PLAT);
  // The class name stands in capitals in the entity text, so names are compared without regard to
  // case.
  EXPECT_EQ(BotModelType(2), MOVERTYPE_BOBBING);
  EXPECT_EQ(BotModelType(3), MOVERTYPE_DOOR);
  EXPECT_EQ(BotModelType(4), MOVERTYPE_STATIC);
  // A train is none of the known kinds, so its model keeps the 0 of a model without a mover.
  EXPECT_EQ(BotModelType(5), 0);
  EXPECT_EQ(BotModelType(300), 0);
  // 300 & 255 is 44, the slot that would be filled if the number were cut to a byte instead of
  // refused.
  EXPECT_EQ(BotModelType(300 & 255), 0) << "the table is left as it is";
  EXPECT_EQ(countPrints("1:entity func_plat model number out of range\n"), 1);
}

TEST_F(AIWorldTest, ABotOnAPlatIsWhereThePlatTakesIt) {
  World w = fixtures::aas::Grid(3, 1);
  // The lift is the only link from area 1 straight to area 3, so an answer of 3 below can only
  // come from riding the plat.
  Reach lift{1, 3, TRAVELTYPE_ELEVATOR, 20, {32, 32, 0}, {160, 32, 0}};
  lift.facenum = 1;  // the plat's model
  w.reaches.push_back(lift);
  Load(w, "{\n\"classname\" \"func_plat\"\n\"model\" \"*1\"\n}\n");
  bot_entityupdate_t u;
  memset(&u, 0, sizeof(u));
  u.solid = 2;
  u.modelindex = 1;
  ASSERT_EQ(be->Export_BotLibUpdateEntity(5, &u), BOTRESULT_OK);
  const vec3_t origin = {32, 32, 60};
  // The second argument names an entity to ignore. The plat has no box under the bot yet, so the
  // answer is the area the point lies in.
  EXPECT_EQ(be->BotReachabilityArea(origin, 1), 1);
  setEntityBox(5, {0, 0, 20}, {64, 64, 35});  // the plat under the bot's feet
  // The plat's top at 35 is now close under the bot. Its model leads to the elevator reachability,
  // and the answer is the area where that one ends.
  EXPECT_EQ(be->BotReachabilityArea(origin, 1), 3);
  EXPECT_EQ(be->BotReachabilityArea(origin, 5), 1) << "the plat ignored";
}

// Three stacked areas: low (z 0..50), middle (50..60) and up (60..200). Which of low and up
// have reachabilities varies; the middle one never has any.
World Stack(bool low, bool up) {
  World w;
  // The first three boxes become areas 1 to 3 from bottom to top. The fourth stands beside them,
  // so that the reachabilities of low and up have somewhere to lead.
  w.boxes = {Box{{0, 0, 0}, {256, 256, 50}}, Box{{0, 0, 50}, {256, 256, 60}}, Box{{0, 0, 60}, {256, 256, 200}},
             Box{{256, 0, 0}, {512, 256, 200}}};
  if (low) w.reaches.push_back(Reach{1, 4});
  if (up) w.reaches.push_back(Reach{3, 4});
  w.reachabilitiesGiven = true;  // none computed: only the ones above
  return w;
}

TEST_F(AIWorldTest, TheAreaSearchLooksJustAboveThenUpThenLevelThenDown) {
  struct Case {
    const char *name;
    bool low, up;
    float z;
    int want;
  } cases[] = {
      {"within 4 above, before any wider search", true, true, 57, 3},
      {"the layer above before the nearer one below", true, true, 52, 3},
      {"below only when above and level found none", true, false, 52, 1},
      {"none: the point's own area", false, false, 55, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Load(Stack(c.low, c.up));
    const vec3_t p = {128, 128, c.z};
    // At z 57, 4 units up is 61, already in the upper area. At z 52 the same step ends at 56,
    // still in the middle one, so the wider search runs: it takes the upper area, 8 units away,
    // before the lower one, only 2 away. Without any reachability around, the middle area 2 itself
    // comes back.
    EXPECT_EQ(BotFuzzyPointReachabilityArea(p), c.want);
    be->Export_BotLibShutdown();
  }
}

TEST_F(AIWorldTest, AReachabilityChosenFiveTimesIsSkippedUntilItsTimePasses) {
  Load(fixtures::aas::Grid(2, 2));  // areas 1 2 / 3 4: two equal ways from 1 to 4
  const int h = Bot({32, 32, 0});
  bot_movestate_t *ms = BotMoveStateFromHandle(h);
  const bot_goal_t goal = GoalIn(4, {96, 96, 0});
  // The arguments are read from the state at each call, so a booking made in between counts in the
  // next choice.
  auto choose = [&] {
    return BotGetReachabilityToGoal(ms->origin, 1, 0, 0, ms->avoidreach, ms->avoidreachtime, ms->avoidreachtries,
                                    &goal, TRAVELFLAG_DEFAULT, nullptr, 0, nullptr);
  };
  const int first = choose();
  ASSERT_NE(first, 0);
  aas_reachability_t reach;
  AAS_ReachabilityFromNum(first, &reach);
  EXPECT_EQ(reach.areanum, 2) << "ties keep the one stored first";
  for (int i = 0; i < 5; i++) {
    // A second passes between choices, less than a booking lasts, so the tries add up from 1 to 5
    // instead of starting anew.
    ASSERT_EQ(Frame(1.0f + i), BOTRESULT_OK);
    ASSERT_EQ(choose(), first) << "choice " << i + 1;
    BotAddToAvoidReach(ms, first, AVOIDREACH_TIME);
  }
  // With five tries booked and the time still running, the first way is skipped and the equal one
  // through area 3 is taken.
  const int other = choose();
  EXPECT_NE(other, first);
  EXPECT_NE(other, 0);
  be->BotResetLastAvoidReach(h);
  // The reset takes one try off, 5 to 4, and ends the booking's time as well, so the way is open
  // again without waiting.
  EXPECT_EQ(ms->avoidreachtries, 4);
  EXPECT_EQ(choose(), first) << "free again at once";
  BotAddToAvoidReach(ms, first, AVOIDREACH_TIME);
  EXPECT_EQ(ms->avoidreachtries, 1) << "a booking whose time had ended counts from 1";
  // Four more on top of the 1 make five tries again, and the way is closed once more.
  for (int i = 0; i < 4; i++) BotAddToAvoidReach(ms, first, AVOIDREACH_TIME);
  EXPECT_EQ(choose(), other);
  const float booked = AAS_Time();
  // The two frames, 5.9 and 6.1 seconds after the last booking, lie on either side of its end.
  ASSERT_EQ(Frame(booked + 5.9f), BOTRESULT_OK);
  EXPECT_EQ(choose(), other);
  ASSERT_EQ(Frame(booked + 6.1f), BOTRESULT_OK);
  EXPECT_EQ(choose(), first) << "its avoid time has passed";
  be->BotResetAvoidReach(h);
  EXPECT_EQ(ms->avoidreach, 0);
  EXPECT_EQ(ms->avoidreachtries, 0);
}

TEST_F(AIWorldTest, GoalAreasFromTheModuleAreChecked) {
  Load(fixtures::aas::Grid(2, 1));
  const vec3_t origin = {32, 32, 0};
  // The grid has two areas, so 3 is the first number past them; the last value is far beyond any
  // table.
  for (int area : {-1, 0, 3, 1 << 30}) {
    const bot_goal_t goal = GoalIn(area);
    EXPECT_EQ(BotGetReachabilityToGoal(origin, 1, 0, 0, 0, 0, 0, &goal, TRAVELFLAG_DEFAULT, nullptr, 0, nullptr), 0)
        << area;
  }
  const bot_goal_t goal = GoalIn(2);
  EXPECT_NE(BotGetReachabilityToGoal(origin, 1, 0, 0, 0, 0, 0, &goal, TRAVELFLAG_DEFAULT, nullptr, 0, nullptr), 0);
  // The two areas are joined by walking alone. With that flag taken away no way is left, although
  // the goal area is valid.
  EXPECT_EQ(BotGetReachabilityToGoal(origin, 1, 0, 0, 0, 0, 0, &goal, TRAVELFLAG_DEFAULT & ~TRAVELFLAG_WALK, nullptr,
                                     0, nullptr),
            0);
  // Back where the bot came from only when heading for another goal.
  EXPECT_EQ(BotGetReachabilityToGoal(origin, 1, 2, 2, 0, 0, 0, &goal, TRAVELFLAG_DEFAULT, nullptr, 0, nullptr), 0);
}

TEST_F(AIWorldTest, AnAvoidSpotOnTheWayBlocksTheReachabilityAndSaysSo) {
  Load(fixtures::aas::Grid(2, 1));
  const vec3_t origin = {32, 32, 0};
  const bot_goal_t goal = GoalIn(2);
  // The way from x 32 to the border at x 64 runs through the spot's centre at x 48.
  bot_avoidspot_t spot = {{48, 32, 0}, 20, AVOIDSPOT_UNLESSBLOCKING};
  int flags = 0;
  EXPECT_EQ(BotGetReachabilityToGoal(origin, 1, 0, 0, 0, 0, 0, &goal, TRAVELFLAG_DEFAULT, &spot, 1, &flags), 0);
  // A result of 0 also means that there is no route at all; the flag lets the caller tell the two
  // apart.
  EXPECT_EQ(flags, RESULTFLAG_BLOCKEDBYAVOIDSPOT);
}

// The bot at the origin, a reachability from (100,0,0) to (200,0,0).
TEST(AvoidSpots, WhichSpotsAvoidAReachability) {
  struct Spot {
    float x, y, radius;
    int type;
  };
  struct Case {
    const char *name;
    int traveltype;
    std::vector<Spot> spots;
    int want;
  } cases[] = {
      {"on the way to the start", TRAVELTYPE_JUMP, {{50, 10, 20, AVOIDSPOT_ALWAYS}}, AVOIDSPOT_ALWAYS},
      {"behind the bot", TRAVELTYPE_WALK, {{-50, 0, 20, AVOIDSPOT_ALWAYS}}, 0},
      {"on a walked stretch", TRAVELTYPE_WALK, {{150, 10, 20, AVOIDSPOT_ALWAYS}}, AVOIDSPOT_ALWAYS},
      {"on a jumped stretch", TRAVELTYPE_JUMP, {{150, 10, 20, AVOIDSPOT_ALWAYS}}, 0},
      {"on a stretch of a type past 19", 20, {{150, 10, 20, AVOIDSPOT_ALWAYS}}, AVOIDSPOT_ALWAYS},
      {"the team bits do not count", TRAVELTYPE_JUMP | TRAVELFLAG_NOTTEAM1_BIT, {{150, 10, 20, 1}}, 0},
      {"a later match replaces an earlier",
       TRAVELTYPE_WALK,
       {{50, 0, 20, AVOIDSPOT_UNLESSBLOCKING}, {60, 0, 20, 7}},
       7},
      {"an always-spot ends the scan",
       TRAVELTYPE_WALK,
       {{50, 0, 20, AVOIDSPOT_ALWAYS}, {60, 0, 20, AVOIDSPOT_UNLESSBLOCKING}},
       AVOIDSPOT_ALWAYS},
      {"a miss keeps what was found",
       TRAVELTYPE_WALK,
       {{50, 0, 20, AVOIDSPOT_UNLESSBLOCKING}, {50, 90, 20, AVOIDSPOT_ALWAYS}},
       AVOIDSPOT_UNLESSBLOCKING},
  };
  const vec3_t origin = {0, 0, 0};
  // A spot counts when the way passes within its radius: (50,10) is 10 from the line to the start,
  // less than 20. From (-50,0) the nearest point is the bot itself, 50 away, so it does not count.
  // The spot at (150,10) is 10 from the stretch between start and end, which matters for a walk
  // but not for a jump.
  for (const Case &c : cases) {
    aas_reachability_t reach;
    memset(&reach, 0, sizeof(reach));
    VectorSet(reach.start, 100, 0, 0);
    VectorSet(reach.end, 200, 0, 0);
    // The value may carry team bits above the type itself. They have to be masked off, or the jump
    // would be taken for some other type and its stretch checked.
    reach.traveltype = c.traveltype;
    std::vector<bot_avoidspot_t> spots;
    for (const Spot &s : c.spots) spots.push_back({{s.x, s.y, 0}, s.radius, s.type});
    EXPECT_EQ(BotAvoidSpots(origin, &reach, spots.data(), static_cast<int>(spots.size())), c.want) << c.name;
  }
}

TEST(AvoidSpots, DistanceToASegmentIsToTheNearerEndBeyondIt) {
  const vec3_t a = {0, 0, 0}, b = {100, 0, 0};
  const vec3_t beside = {50, 30, 0}, past = {130, 40, 0}, before = {-30, 0, 40};
  EXPECT_FLOAT_EQ(DistanceFromLineSquared(beside, a, b), 900);
  // Past the end of the segment the nearest point is b: 30 along and 40 across give 900 + 1600 =
  // 2500. The distance to the endless line would give only 1600.
  EXPECT_FLOAT_EQ(DistanceFromLineSquared(past, a, b), 30 * 30 + 40 * 40);
  EXPECT_FLOAT_EQ(DistanceFromLineSquared(before, a, b), 30 * 30 + 40 * 40);
}

}  // namespace
}  // namespace bltest
