// Routing tables, caches and queries on graph worlds, against a plain Dijkstra where the costs
// allow it.
#include <string>
#include <vector>

#include "botlib/aas_cluster.h"
#include "botlib/aas_main.h"
#include "botlib/aas_route.h"
#include "tests/botlib/route_env.h"

namespace bltest {
namespace {

using fixtures::GraphWorld;

constexpr int kFlags = TRAVELFLAG_DEFAULT;

void ForcePortal(GraphWorld *w, int a) { w->areas[static_cast<size_t>(a)].contents |= AREACONTENTFLAG_CLUSTERPORTAL; }

int Time(int from, int to, int flags = kFlags) { return AAS_AreaTravelTimeToGoalArea(from, nullptr, to, flags); }

// Caches in one chain, from its head.
int ChainLength(const aas_routingcache_t *head) {
  int n = 0;
  for (; head; head = head->next) n++;
  return n;
}

TEST_F(RouteTest, TravelFlagsOfTypesAndTeamBits) {
  AAS_InitTravelFlagFromType();
  const struct {
    int type, flags;
  } cases[] = {
      {TRAVELTYPE_WALK | TRAVELFLAG_NOTTEAM1_BIT, TRAVELFLAG_WALK | TRAVELFLAG_NOTTEAM1},
      {TRAVELTYPE_JUMP | TRAVELFLAG_NOTTEAM2_BIT, TRAVELFLAG_JUMP | TRAVELFLAG_NOTTEAM2},
      {TRAVELTYPE_WALKOFFLEDGE, TRAVELFLAG_WALKOFFLEDGE},
      {TRAVELTYPE_BOBBING, TRAVELFLAG_BOBBING},
      {32, TRAVELFLAG_INVALID},
      {32 | TRAVELFLAG_NOTTEAM1_BIT, TRAVELFLAG_INVALID},
      {0, TRAVELFLAG_INVALID},
      {25, TRAVELFLAG_INVALID},
  };
  for (const auto &c : cases) EXPECT_EQ(AAS_TravelFlagForType(c.type), c.flags) << c.type;
}

TEST_F(RouteTest, ContentTravelFlags) {
  GraphWorld w = fixtures::MakeChain(5);
  w.areas[1].contents = AREACONTENTFLAG_WATER | AREACONTENTFLAG_LAVA;
  w.areas[2].contents = AREACONTENTFLAG_SLIME | AREACONTENTFLAG_LAVA;
  w.areas[3].contents = AREACONTENTFLAG_DONOTENTER | AREACONTENTFLAG_NOTTEAM2;
  w.areas[4].areaflags = AREAFLAG_BRIDGE;
  fixtures::InstallGraphWorld(w);
  EXPECT_EQ(AAS_GetAreaContentsTravelFlags(1), TRAVELFLAG_WATER);
  EXPECT_EQ(AAS_GetAreaContentsTravelFlags(2), TRAVELFLAG_SLIME);
  EXPECT_EQ(AAS_GetAreaContentsTravelFlags(3), TRAVELFLAG_AIR | TRAVELFLAG_DONOTENTER | TRAVELFLAG_NOTTEAM2);
  EXPECT_EQ(AAS_GetAreaContentsTravelFlags(4), TRAVELFLAG_AIR | TRAVELFLAG_BRIDGE);
  EXPECT_EQ(AAS_GetAreaContentsTravelFlags(5), TRAVELFLAG_AIR);
}

TEST_F(RouteTest, AreaTravelTimeOfWalkingSwimmingAndCrouching) {
  GraphWorld w = fixtures::MakeChain(3);
  w.areas[2].areaflags = AREAFLAG_LIQUID;
  w.areas[3].presencetype = PRESENCETYPE_CROUCH;
  fixtures::InstallGraphWorld(w);
  const vec3_t a = {0, 0, 0}, b = {100, 0, 0}, c = {1, 0, 0}, far = {300000, 0, 0};
  EXPECT_EQ(AAS_AreaTravelTime(1, a, b), 33);
  EXPECT_EQ(AAS_AreaTravelTime(2, a, b), 100);
  EXPECT_EQ(AAS_AreaTravelTime(3, a, b), 130);
  EXPECT_EQ(AAS_AreaTravelTime(1, a, a), 1);
  EXPECT_EQ(AAS_AreaTravelTime(1, a, c), 1);
  // 99000 would wrap to 33464 in 16 bits: a far crossing stays the longest time.
  EXPECT_EQ(AAS_AreaTravelTime(1, a, far), AAS_MAX_TRAVELTIME);
}

// 128 reachabilities are linked in full; of 130 the last two are warned about and left out.
TEST_F(RouteTest, ReversedListsTakeTheFirst128Reachabilities) {
  for (int count : {128, 130}) {
    SCOPED_TRACE(count);
    GraphWorld w;
    w.AddArea(0, 0);
    for (int i = 0; i < count; i++) w.Reach(1, w.AddArea(1 + i, 0));
    fixtures::InstallGraphWorld(w);
    clearPrints();
    AAS_CreateReversedReachability();
    EXPECT_EQ(printedText().find("area 1 has more than 128 reachabilities\n") != std::string::npos, count > 128);
    int linked = 0;
    for (int a = 0; a < aasworld.numareas; a++) linked += aasworld.reversedreachability[a].numlinks;
    EXPECT_EQ(linked, 128);
    EXPECT_EQ(aasworld.reversedreachability[129].numlinks, 1);
    EXPECT_EQ(aasworld.reversedreachability[count + 1].numlinks, count > 128 ? 0 : 1);
    // Pushed at the head: the list of area 2 holds the reachability made first.
    EXPECT_EQ(aasworld.reversedreachability[2].first->linknum, 1);
    AAS_FreeRoutingCaches();
    fixtures::FreeGraphWorld();
  }
}

// The largest crossing of a portal area, over every arrival and departure; 0 for a portal that
// nothing enters. Hand-set portals: clustering would drop a portal no flood reaches.
TEST_F(RouteTest, PortalMaxTravelTimes) {
  GraphWorld w = fixtures::MakeChain(4);
  w.reaches.clear();
  w.Reach(2, 3);  // nothing enters area 2
  w.Reach(1, 3);
  w.reaches.back().points = true;
  VectorCopy(w.areas[1].center, w.reaches.back().start);
  VectorCopy(w.areas[3].center, w.reaches.back().end);
  w.reaches.back().end[1] += 100;  // arrives 100 from where 3 -> 4 leaves
  w.Both(3, 4);
  w.portals = {aas_portal_t{}, aas_portal_t{2, 0, 0, {0, 0}}, aas_portal_t{3, 0, 0, {0, 0}}};
  Start(w, false);
  EXPECT_EQ(aasworld.portalmaxtraveltimes[0], 0);
  EXPECT_EQ(aasworld.portalmaxtraveltimes[1], 0);
  EXPECT_EQ(aasworld.portalmaxtraveltimes[2], 33);
}

// One cluster: every travel time is the plain shortest route.
TEST_F(RouteTest, RandomGraphsMatchDijkstra) {
  for (uint32_t seed = 1; seed <= 4; seed++) {
    SCOPED_TRACE(seed);
    Start(fixtures::MakeRandomGraph(120, 3, 50, seed));
    for (int goal = 1; goal < aasworld.numareas; goal += 7) {
      const std::vector<int> ref = fixtures::ReferenceTravelTimes(goal, kFlags);
      for (int from = 1; from < aasworld.numareas; from++) {
        if (from == goal || !aasworld.areasettings[from].numreachableareas) continue;
        // Areas without reachabilities have no route by rule, whatever the graph.
        const int expected = aasworld.areasettings[goal].numreachableareas ? ref[static_cast<size_t>(from)] : 0;
        ASSERT_EQ(Time(from, goal), expected) << from << " -> " << goal;
      }
    }
    AAS_FreeRoutingCaches();
    fixtures::FreeGraphWorld();
  }
}

// With portals: a route is found exactly when the graph has one, never shorter than the plain
// shortest route, and following first reachabilities reaches the goal in that time.
TEST_F(RouteTest, RandomGraphsWithPortalsFindEveryRoute) {
  for (uint32_t seed = 11; seed <= 14; seed++) {
    SCOPED_TRACE(seed);
    Start(fixtures::MakeRandomClusters(6, 30, 12, seed));
    ASSERT_GT(aasworld.numportals, 2);
    ASSERT_GT(aasworld.numclusters, 2);
    for (int goal = 1; goal < aasworld.numareas; goal += 5) {
      if (!aasworld.areasettings[goal].numreachableareas) continue;
      const std::vector<int> ref = fixtures::ReferenceTravelTimes(goal, kFlags);
      for (int from = 1; from < aasworld.numareas; from++) {
        if (from == goal || !aasworld.areasettings[from].numreachableareas) continue;
        const int t = Time(from, goal);
        ASSERT_EQ(t != 0, ref[static_cast<size_t>(from)] != 0) << from << " -> " << goal;
        if (t) {
          EXPECT_GE(t, ref[static_cast<size_t>(from)]);
        }
      }
    }
    AAS_FreeRoutingCaches();
    fixtures::FreeGraphWorld();
  }
}

TEST_F(RouteTest, OneCachePerGoalAndFlagSet) {
  Start(fixtures::MakeChain(5));
  const int cluster = aasworld.areasettings[5].cluster;
  aas_routingcache_t **head = &aasworld.clusterareacache[cluster][aasworld.areasettings[5].clusterareanum];
  EXPECT_EQ(Time(1, 5), 3 * 10 + 3 + 1 + 10);
  EXPECT_EQ(Time(2, 5), 3 * 10 + 2 + 1);
  EXPECT_EQ(ChainLength(*head), 1);
  EXPECT_EQ(numareacacheupdates, 1);
  EXPECT_EQ(Time(1, 5, kFlags | TRAVELFLAG_ROCKETJUMP), 44);
  EXPECT_EQ(ChainLength(*head), 2);
  EXPECT_EQ((*head)->travelflags, kFlags | TRAVELFLAG_ROCKETJUMP);
  EXPECT_EQ(routingcachesize, 2 * (64 + 3 * 5));
  // The flags decide: without walking there is no route.
  EXPECT_EQ(Time(1, 5, kFlags & ~TRAVELFLAG_WALK), 0);
}

// Ties keep the reachability met first in the reversed list: arrivals from higher areas first.
TEST_F(RouteTest, TiesKeepTheFirstReachabilityInTheReversedList) {
  GraphWorld w;
  for (int i = 0; i < 4; i++) w.AddArea(i, 0);
  w.Reach(1, 2);
  w.Reach(1, 3);
  w.Reach(2, 4);
  w.Reach(3, 4);
  w.Reach(4, 1);
  Start(w);
  int t, reach = 0;
  ASSERT_TRUE(AAS_AreaRouteToGoalArea(1, aasworld.areas[1].center, 4, kFlags, &t, &reach));
  EXPECT_EQ(aasworld.reachability[reach].areanum, 3);
}

// Two clusters (1-2 | portal 3 | 4-5) and a third one apart (6-7).
GraphWorld TwoClusters() {
  GraphWorld w = fixtures::MakeChain(5);
  ForcePortal(&w, 3);
  int a = w.AddArea(10, 0), b = w.AddArea(11, 0);
  w.Both(a, b);
  return w;
}

TEST_F(RouteTest, DisablingAnAreaDropsItsClusterAndThePortalCaches) {
  Start(TwoClusters());
  EXPECT_GT(Time(1, 5), 0);   // portal cache of 5, area caches of both clusters
  EXPECT_GT(Time(6, 7), 0);   // an area cache of the third cluster
  const int before = CountCaches();
  ASSERT_GE(before, 4);
  const int cluster1 = aasworld.areasettings[1].cluster, cluster3 = aasworld.areasettings[6].cluster;
  EXPECT_EQ(AAS_EnableRoutingArea(2, 0), 1);
  for (const aas_routingcache_t *c = aasworld.oldestcache; c; c = c->time_next) {
    EXPECT_EQ(c->type, ROUTECACHETYPE_AREA);
    EXPECT_NE(c->cluster, cluster1);
  }
  bool third = false;
  for (const aas_routingcache_t *c = aasworld.oldestcache; c; c = c->time_next) third |= c->cluster == cluster3;
  EXPECT_TRUE(third);
  const int after = CountCaches();
  EXPECT_EQ(AAS_EnableRoutingArea(2, 0), 0);
  EXPECT_EQ(CountCaches(), after);
  EXPECT_EQ(AAS_EnableRoutingArea(2, -1), 0);
  // A disabled area is left towards the goal, but no route passes through it.
  EXPECT_GT(Time(2, 5), 0);
  EXPECT_EQ(Time(1, 5), 0);
  EXPECT_EQ(AAS_EnableRoutingArea(2, 1), 0);
  EXPECT_EQ(AAS_EnableRoutingArea(2, -1), 1);
  EXPECT_GT(Time(1, 5), 0);
  EXPECT_EQ(AAS_EnableRoutingArea(0, 0), 0);
}

TEST_F(RouteTest, LowMemoryFreesTheOldestCachesButNotThoseTowardsPortals) {
  Start(TwoClusters());
  EXPECT_GT(Time(1, 5), 0);
  EXPECT_GT(Time(6, 7), 0);
  setAvailableMemory(1024 * 1024 - 1);
  // Each query frees every freeable cache first, then builds its own.
  EXPECT_GT(Time(7, 6), 0);
  for (const aas_routingcache_t *c = aasworld.oldestcache; c; c = c->time_next) {
    if (c->areanum == 6) continue;
    EXPECT_EQ(c->type, ROUTECACHETYPE_AREA);
    EXPECT_LT(aasworld.areasettings[c->areanum].cluster, 0) << "a freeable cache stayed";
  }
  setAvailableMemory(1024 * 1024);
  const int kept = CountCaches();
  EXPECT_GT(Time(1, 2), 0);
  EXPECT_EQ(CountCaches(), kept + 1);
}

TEST_F(RouteTest, AllRoutesComputedAtOnce) {
  Start(TwoClusters());
  aasworld.initialized = 0;
  AAS_CreateAllRoutingCache();
  EXPECT_FALSE(aasworld.initialized);
  EXPECT_NE(printedText().find("AAS_CreateAllRoutingCache\n"), std::string::npos);
  // One area cache per goal of each cluster and a portal cache per goal: all of them made.
  aasworld.initialized = 1;
  const int made = numareacacheupdates + numportalcacheupdates;
  EXPECT_GT(Time(1, 5), 0);
  EXPECT_GT(Time(7, 6), 0);
  EXPECT_EQ(numareacacheupdates + numportalcacheupdates, made);
}

TEST_F(RouteTest, QueriesFromAnAreaToItself) {
  EXPECT_FALSE(Time(3, 3));  // not initialised
  Start(fixtures::MakeChain(3));
  int t = 0, reach = 55;
  EXPECT_TRUE(AAS_AreaRouteToGoalArea(9999, nullptr, 9999, kFlags, &t, &reach));
  EXPECT_EQ(t, 1);
  EXPECT_EQ(reach, 0);
  EXPECT_EQ(Time(0, 3), 0);
  EXPECT_EQ(Time(3, 9999), 0);
}

TEST_F(RouteTest, AreasWithoutReachabilitiesHaveNoRoute) {
  GraphWorld w = fixtures::MakeChain(3);
  w.Reach(3, w.AddArea(3, 0));  // area 4 is entered but leaves nowhere
  Start(w);
  EXPECT_EQ(Time(3, 4), 0);
  EXPECT_EQ(Time(4, 3), 0);
}

// From a point, the time adds the walk from the point to the first reachability's start.
TEST_F(RouteTest, APointInTheStartAreaAddsTheWalkToTheReachability) {
  Start(fixtures::MakeChain(3));
  vec3_t point;
  VectorCopy(aasworld.areas[1].center, point);
  point[1] += 100;  // 100 from the reachability's start: 33 at walking speed
  int t, reach = 0;
  ASSERT_TRUE(AAS_AreaRouteToGoalArea(1, point, 3, kFlags, &t, &reach));
  EXPECT_EQ(t, Time(1, 3) + 33);
  EXPECT_EQ(reach, aasworld.areasettings[1].firstreachablearea);
  EXPECT_EQ(AAS_AreaReachabilityToGoalArea(1, point, 3, kFlags), reach);
}

TEST_F(RouteTest, RoutesThroughPortals) {
  Start(TwoClusters());
  // 1 -> 2 -> 3 -> 4 -> 5: portal search from 5's cluster, area caches of 1's cluster.
  const int through = Time(1, 5);
  EXPECT_GE(through, 4 * 10 + 3 + 1);
  // A portal start in one of its clusters is answered inside it; elsewhere from the portal
  // cache, with the first step the portal's area cache names.
  EXPECT_EQ(Time(3, 1), 2 * 10 + 1 + 1);
  int t, reach = 0;
  ASSERT_TRUE(AAS_AreaRouteToGoalArea(1, aasworld.areas[1].center, 5, kFlags, &t, &reach));
  EXPECT_EQ(aasworld.reachability[reach].areanum, 2);
  // Goal the portal itself, from a cluster on neither of its sides: no route.
  EXPECT_EQ(Time(6, 3), 0);
}

// From a portal to a goal beyond its clusters, the first step is the one its portal cache
// recorded (towards 4 here, not area 3's first reachability back to 2).
TEST_F(RouteTest, APortalStartTakesTheStepItsPortalCacheRecorded) {
  GraphWorld w = fixtures::MakeChain(7);
  ForcePortal(&w, 3);
  ForcePortal(&w, 5);
  Start(w);
  ASSERT_EQ(aasworld.numclusters, 4);
  int t, reach = 0;
  ASSERT_TRUE(AAS_AreaRouteToGoalArea(3, nullptr, 7, kFlags, &t, &reach));
  EXPECT_EQ(aasworld.reachability[reach].areanum, 4);
  ASSERT_TRUE(AAS_AreaRouteToGoalArea(5, nullptr, 1, kFlags, &t, &reach));
  EXPECT_EQ(aasworld.reachability[reach].areanum, 4);
  // To portal 5 from a cluster on neither of its sides: the portal search from its front.
  ASSERT_TRUE(AAS_AreaRouteToGoalArea(1, aasworld.areas[1].center, 5, kFlags, &t, &reach));
  EXPECT_EQ(aasworld.reachability[reach].areanum, 2);
  EXPECT_GE(t, 4 * 10 + 4);
}

// A portal whose portal-cache time is 0 has no route to give.
TEST_F(RouteTest, APortalStartWithoutARouteIsNotFound) {
  GraphWorld w = TwoClusters();
  int p = w.AddArea(12, 0);
  w.Both(7, p);
  int q = w.AddArea(13, 0);
  w.Both(p, q);
  ForcePortal(&w, p);
  Start(w);
  ASSERT_LT(aasworld.areasettings[p].cluster, 0);
  int t = 77, reach = 0;
  EXPECT_FALSE(AAS_AreaRouteToGoalArea(p, nullptr, 5, kFlags, &t, &reach));
}

// Two portals with equal totals: the one earlier in the cluster's portal index wins.
TEST_F(RouteTest, EqualPortalTotalsTakeTheEarlierPortal) {
  GraphWorld w;
  for (int i = 0; i < 4; i++) w.AddArea(i, 0);
  // 1 reaches 3 first, so the flood of 1's cluster indexes portal 3 before portal 2.
  w.Both(1, 3);
  w.Both(1, 2);
  w.Both(2, 4);
  w.Both(3, 4);
  ForcePortal(&w, 2);
  ForcePortal(&w, 3);
  Start(w);
  const aas_cluster_t &c = aasworld.clusters[aasworld.areasettings[1].cluster];
  ASSERT_EQ(c.numportals, 2);
  ASSERT_EQ(aasworld.portals[aasworld.portalindex[c.firstportal]].areanum, 3);
  int t, reach = 0;
  ASSERT_TRUE(AAS_AreaRouteToGoalArea(1, aasworld.areas[1].center, 4, kFlags, &t, &reach));
  EXPECT_EQ(aasworld.reachability[reach].areanum, 3);
}

// A portal's one-way reachability into a cluster on neither of its sides (portal 2 between 1
// and 3, stepping down into 4-5-6-7) is no link of that cluster: its number belongs to another
// cluster's numbering, where it would stand for area 5.
TEST_F(RouteTest, PortalLinksIntoAClusterOnNeitherSideAreSkipped) {
  GraphWorld w = fixtures::MakeChain(3);
  ForcePortal(&w, 2);
  for (int i = 4; i <= 7; i++) w.AddArea(i, 1);
  w.Reach(2, 4, 1);
  w.Both(4, 5);
  w.Both(5, 6);
  w.Both(6, 7);
  Start(w);
  ASSERT_EQ(aasworld.portals[1].backcluster, aasworld.areasettings[3].cluster);
  ASSERT_EQ(aasworld.portals[1].clusterareanum[1], aasworld.areasettings[5].clusterareanum);
  EXPECT_EQ(Time(5, 4), 11);
  EXPECT_EQ(Time(7, 4), 33);
  EXPECT_EQ(AAS_AreaReachabilityToGoalArea(5, aasworld.areas[5].center, 4, kFlags),
            aasworld.areasettings[5].firstreachablearea);
}

// Long routes stop at the longest time instead of wrapping round to a short one.
TEST_F(RouteTest, LongRoutesThroughPortalsSaturate) {
  GraphWorld w = fixtures::MakeChain(3);
  ForcePortal(&w, 2);
  for (fixtures::GraphReach &r : w.reaches) r.traveltime = 40000;
  Start(w);
  EXPECT_EQ(Time(1, 3), AAS_MAX_TRAVELTIME);
}

TEST_F(RouteTest, ReachabilityAccess) {
  GraphWorld w = fixtures::MakeChain(3);
  w.Reach(3, 1, 5, TRAVELTYPE_ELEVATOR);
  w.Reach(3, 2, 5, TRAVELTYPE_BOBBING);
  Start(w, false);
  aasworld.reachability[5].facenum = 7;
  aasworld.reachability[6].facenum = 7 | (3 << 16);
  aas_reachability_t r;
  AAS_ReachabilityFromNum(1, &r);
  EXPECT_EQ(r.areanum, 2);
  AAS_ReachabilityFromNum(aasworld.reachabilitysize, &r);
  EXPECT_EQ(r.areanum, 0);
  EXPECT_EQ(AAS_NextAreaReachability(2, 0), 2);
  EXPECT_EQ(AAS_NextAreaReachability(2, 2), 3);
  EXPECT_EQ(AAS_NextAreaReachability(2, 3), 0);
  EXPECT_EQ(AAS_NextAreaReachability(2, 1), 0);
  EXPECT_NE(printedText().find("AAS_NextAreaReachability: reachnum < settings->firstreachableara"), std::string::npos);
  EXPECT_EQ(AAS_NextModelReachability(0, 7), 5);
  EXPECT_EQ(AAS_NextModelReachability(5, 7), 6);
  EXPECT_EQ(AAS_NextModelReachability(6, 7), 0);
  EXPECT_EQ(AAS_NextModelReachability(aasworld.reachabilitysize, 7), 0);
  aasworld.initialized = 0;
  EXPECT_EQ(AAS_NextAreaReachability(2, 0), 0);
  AAS_ReachabilityFromNum(1, &r);
  EXPECT_EQ(r.areanum, 0);
}

}  // namespace
}  // namespace bltest
