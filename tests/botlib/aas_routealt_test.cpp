// Route prediction and alternative route goals on graph worlds.
#include <cstring>

#include "botlib/aas_route.h"
#include "botlib/aas_routealt.h"
#include "tests/botlib/route_env.h"

namespace bltest {
namespace {

using fixtures::GraphWorld;

constexpr int kFlags = TRAVELFLAG_DEFAULT;

// Chain 1..5 over area centres: every step costs its 10 plus 1 for crossing the area it leaves.
class PredictTest : public RouteTest {
 protected:
  void SetUp() override {
    RouteTest::SetUp();
    w = fixtures::MakeChain(5);
    lava = w.AddArea(0, 3);  // apart; a pass area in some tests
    w.areas[static_cast<size_t>(lava)].contents = AREACONTENTFLAG_LAVA;
  }
  int Predict(int from, int goal, int maxareas = 0, int maxtime = 0, int stopevent = 0, int stopcontents = 0,
              int stoptfl = 0, int stoparea = 0) {
    memset(&route, 0x55, sizeof(route));
    return AAS_PredictRoute(&route, from, aasworld.areas[from].center, goal, kFlags, maxareas, maxtime, stopevent,
                            stopcontents, stoptfl, stoparea);
  }
  // The reachability from a to b.
  static int ReachNum(int a, int b) {
    const aas_areasettings_t &s = aasworld.areasettings[a];
    for (int i = 0; i < s.numreachableareas; i++) {
      if (aasworld.reachability[s.firstreachablearea + i].areanum == b) return s.firstreachablearea + i;
    }
    return -1;
  }

  GraphWorld w;
  int lava = 0;
  aas_predictroute_t route;
};

TEST_F(PredictTest, FromTheGoalItself) {
  Start(w);
  const vec3_t p = {1, 2, 3};
  EXPECT_TRUE(AAS_PredictRoute(&route, 3, p, 3, kFlags, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(route.endarea, 3);
  EXPECT_EQ(route.time, 0);
  EXPECT_EQ(route.stopevent, ROUTESTOPEVENT_NONE);
  EXPECT_EQ(route.endpos[2], 3);
}

TEST_F(PredictTest, StepsToTheGoalAndItsLimits) {
  Start(w);
  EXPECT_TRUE(Predict(1, 5));
  EXPECT_EQ(route.endarea, 5);
  EXPECT_EQ(route.time, 44);
  EXPECT_EQ(route.endtravelflags, TRAVELFLAG_WALK);
  EXPECT_EQ(route.endpos[0], aasworld.areas[5].center[0]);
  // The step that passes the time ends it; true only when it reached the goal.
  EXPECT_FALSE(Predict(1, 5, 0, 15));
  EXPECT_EQ(route.endarea, 3);
  EXPECT_EQ(route.time, 22);
  EXPECT_TRUE(Predict(1, 3, 0, 15));
  EXPECT_TRUE(Predict(1, 3, 0, 22));
  EXPECT_EQ(route.time, 22);
  // One area allowed: one step.
  EXPECT_FALSE(Predict(1, 3, 1));
  EXPECT_EQ(route.endarea, 2);
  EXPECT_EQ(route.stopevent, 0);
  EXPECT_FALSE(Predict(1, lava));
  EXPECT_EQ(route.stopevent, ROUTESTOPEVENT_NOROUTE);
  EXPECT_EQ(route.endarea, lava);
}

TEST_F(PredictTest, StopEvents) {
  w.areas[3].contents = AREACONTENTFLAG_JUMPPAD;
  w.areas[4].contents = AREACONTENTFLAG_WATER;
  Start(w);
  // Contents and the stop area in one area: the contents win.
  EXPECT_TRUE(Predict(1, 5, 0, 0, ROUTESTOPEVENT_ENTERCONTENTS | ROUTESTOPEVENT_ENTERAREA, AREACONTENTFLAG_JUMPPAD, 0,
                      3));
  EXPECT_EQ(route.stopevent, ROUTESTOPEVENT_ENTERCONTENTS);
  EXPECT_EQ(route.endarea, 3);
  EXPECT_EQ(route.time, 22);
  EXPECT_EQ(route.endpos[0], aasworld.areas[3].center[0]);
  // The stop area alone: before the step into it, at its start.
  EXPECT_TRUE(Predict(1, 5, 0, 0, ROUTESTOPEVENT_ENTERAREA, 0, 0, 3));
  EXPECT_EQ(route.stopevent, ROUTESTOPEVENT_ENTERAREA);
  EXPECT_EQ(route.endarea, 3);
  EXPECT_EQ(route.time, 11);
  EXPECT_EQ(route.endpos[0], aasworld.areas[2].center[0]);
  // Content travel flags of the area entered.
  EXPECT_TRUE(Predict(1, 5, 0, 0, ROUTESTOPEVENT_USETRAVELTYPE, 0, TRAVELFLAG_WATER));
  EXPECT_EQ(route.stopevent, ROUTESTOPEVENT_USETRAVELTYPE);
  EXPECT_EQ(route.endarea, 4);
  EXPECT_EQ(route.endtravelflags, TRAVELFLAG_WATER);
  EXPECT_EQ(route.time, 33);
  // The travel type used: where the reachability starts, its time not added.
  aasworld.reachability[ReachNum(2, 3)].traveltype = TRAVELTYPE_JUMP;
  EXPECT_TRUE(Predict(1, 5, 0, 0, ROUTESTOPEVENT_USETRAVELTYPE, 0, TRAVELFLAG_JUMP));
  EXPECT_EQ(route.endarea, 2);
  EXPECT_EQ(route.endtravelflags, TRAVELFLAG_JUMP);
  EXPECT_EQ(route.time, 11);
}

// A pass area of a jump with the stop contents stops it, whatever the jump lands in.
TEST_F(PredictTest, APassAreaStopsTheJumpCrossingIt) {
  Start(w);
  const int r = ReachNum(3, 4);
  aasworld.reachabilityareaindex[0] = lava;
  aasworld.reachabilityareas[r] = {0, 1};
  EXPECT_TRUE(Predict(1, 5, 0, 0, ROUTESTOPEVENT_ENTERCONTENTS, AREACONTENTFLAG_LAVA));
  EXPECT_EQ(route.endarea, lava);
  EXPECT_EQ(route.endcontents, AREACONTENTFLAG_LAVA);
  EXPECT_EQ(route.time, 33);
}

TEST_F(PredictTest, NotInitialisedHasNoRoute) {
  fixtures::InstallGraphWorld(w);
  EXPECT_FALSE(Predict(1, 5));
  EXPECT_EQ(route.stopevent, ROUTESTOPEVENT_NOROUTE);
}

// Start 1 and goal 2, the direct walk of 98 giving T = 100; mid-range areas reached from the
// start in x (S = x + 2) and leading to the goal in y (G = y + 1).
class AltRouteTest : public RouteTest {
 protected:
  void SetUp() override {
    RouteTest::SetUp();
    w.AddArea(0, 0);
    w.AddArea(20, 0);
    w.Reach(1, 2, 98);
    w.Reach(2, 1, 98);
  }
  int Mid(int cellx, int celly, int x, int y) {
    const int m = w.AddArea(cellx, celly);
    w.Reach(1, m, x);
    w.Reach(m, 2, y);
    return m;
  }
  int Goals(int max = 8, int type = ALTROUTETYPE_ALL) {
    memset(goals, 0x55, sizeof(goals));
    return AAS_AlternativeRouteGoals(aasworld.areas[1].center, 1, nullptr, 2, kFlags, goals, max, type);
  }

  GraphWorld w;
  aas_altroutegoal_t goals[8];
};

TEST_F(AltRouteTest, TheBordersOfTheMidRange) {
  const int inside = Mid(5, 2, 108, 79);  // S 110 = 1.1 T, G 80 = 0.8 T
  Mid(5, 5, 109, 70);                     // S 111
  Mid(5, 8, 100, 80);                     // G 81
  Start(w);
  ASSERT_EQ(AAS_AreaTravelTimeToGoalArea(1, aasworld.areas[1].center, 2, kFlags), 100);
  // The goal area itself lies in the range too (S = T, G = 1).
  ASSERT_EQ(Goals(), 2);
  EXPECT_EQ(goals[0].areanum, 2);
  EXPECT_EQ(goals[0].extratraveltime, 1);
  EXPECT_EQ(goals[1].areanum, inside);
  EXPECT_EQ(goals[1].starttraveltime, 110);
  EXPECT_EQ(goals[1].goaltraveltime, 80);
  EXPECT_EQ(goals[1].extratraveltime, 90);
  EXPECT_EQ(goals[1].origin[0], aasworld.areas[inside].center[0]);
  EXPECT_EQ(goals[1].spare, 0x5555) << "the spare half-word is not written";
}

// Adjacent mid-range areas form one group and give one goal; separated ones give one each, in
// the order of their lowest area.
TEST_F(AltRouteTest, NeighbouringAreasMakeOneGoal) {
  const int a = Mid(5, 2, 50, 50);
  const int b = Mid(6, 2, 50, 50);
  const int c = Mid(5, 6, 50, 50);
  w.Face(a, b);
  Start(w);
  ASSERT_EQ(Goals(), 3);
  EXPECT_EQ(goals[0].areanum, 2);  // the goal area itself
  EXPECT_EQ(goals[1].areanum, a);  // two at the same distance from their mean: the first
  EXPECT_EQ(goals[2].areanum, c);
  ASSERT_EQ(Goals(2), 2);
  EXPECT_EQ(goals[2].areanum, 0x55555555) << "nothing beyond the maximum";
  EXPECT_EQ(Goals(8, ALTROUTETYPE_CLUSTERPORTALS | ALTROUTETYPE_VIEWPORTALS), 0);
}

TEST_F(AltRouteTest, NoDirectRouteOrNoRoomGivesNoGoals) {
  Mid(5, 2, 50, 50);
  const int apart = w.AddArea(30, 0);
  w.Reach(apart, 2);
  Start(w);
  EXPECT_EQ(AAS_AlternativeRouteGoals(aasworld.areas[1].center, 1, nullptr, apart, kFlags, goals, 8, ALTROUTETYPE_ALL),
            0);
  aas_altroutegoal_t untouched;
  memset(&untouched, 0x55, sizeof(untouched));
  for (int max : {0, -3}) {
    EXPECT_EQ(Goals(max), 0);
    EXPECT_EQ(memcmp(&goals[0], &untouched, sizeof(untouched)), 0) << "a maximum of " << max << " wrote";
  }
  EXPECT_EQ(AAS_AlternativeRouteGoals(aasworld.areas[1].center, 0, nullptr, 2, kFlags, goals, 8, ALTROUTETYPE_ALL), 0);
}

// The hide search: steps that pass near the enemy cost 10 per unit they come closer; the
// enemy's area is never entered.
TEST_F(RouteTest, NearestHideAreaTurnsAwayFromTheEnemy) {
  GraphWorld w = fixtures::MakeChain(3);  // 1 - 2 - 3 along x
  const int side = w.AddArea(0, 1);       // beside 1, away from the enemy
  w.Both(1, side);
  Start(w);
  const float *own = aasworld.areas[1].center, *enemy = aasworld.areas[3].center;
  EXPECT_EQ(AAS_NearestHideArea(0, own, 1, 1, enemy, 3, kFlags), side);
  // Without the side step, the only way leads towards the enemy.
  aasworld.reachability[aasworld.areasettings[1].firstreachablearea + 1].traveltype = TRAVELTYPE_JUMP;
  EXPECT_EQ(AAS_NearestHideArea(0, own, 1, 1, enemy, 3, kFlags & ~TRAVELFLAG_JUMP), 2);
  EXPECT_EQ(AAS_NearestHideArea(0, own, 1, 1, enemy, 2, kFlags & ~TRAVELFLAG_JUMP), 0);
  const vec3_t a = {0, 0, 0}, b = {10, 0, 0}, p = {5, 3, 4};
  EXPECT_FLOAT_EQ(DistancePointToLine(a, b, p), 5);
}

}  // namespace
}  // namespace bltest
