// Routing through the library's frame on box worlds loaded from navigation files: clustering
// when the file has no clusters, travel times through the export table, the route cache file
// written on request and read at the next load, and random goal areas.
#include <cstdlib>

#include "botlib/aas_main.h"
#include "botlib/aas_route.h"
#include "botlib/aas_routealt.h"
#include "botlib/aas_sample.h"
#include "botlib/bl_libvar.h"
#include "botlib/bl_local.h"
#include "tests/botlib/aas_env.h"

namespace bltest {
namespace {

TEST_F(NavTest, TravelTimesThroughTheExportTable) {
  skipFileSetUps();
  for (bool clusters : {false, true}) {
    SCOPED_TRACE(clusters ? "clusters in the file" : "clusters computed");
    ASSERT_EQ(LoadWorld(fixtures::aas::TwoRooms(clusters)), BOTRESULT_OK);
    EXPECT_EQ(be->AAS_AreaTravelTimeToGoalArea(1, nullptr, 3, TRAVELFLAG_DEFAULT), 0) << "not yet initialised";
    ASSERT_EQ(Frame(0.1f), BOTRESULT_OK);
    ASSERT_TRUE(be->AAS_Initialized());
    const vec3_t start = {128, 128, 1};
    const int t = be->AAS_AreaTravelTimeToGoalArea(1, start, 3, TRAVELFLAG_DEFAULT);
    EXPECT_GT(t, 2);
    EXPECT_EQ(be->AAS_AreaTravelTimeToGoalArea(3, nullptr, 1, TRAVELFLAG_DEFAULT & ~TRAVELFLAG_WALK), 0);
    aas_predictroute_t route;
    EXPECT_TRUE(be->AAS_PredictRoute(&route, 1, start, 3, TRAVELFLAG_DEFAULT, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(route.endarea, 3);
    EXPECT_EQ(be->AAS_EnableRoutingArea(2, 0), 1);
    EXPECT_EQ(be->AAS_AreaTravelTimeToGoalArea(1, start, 3, TRAVELFLAG_DEFAULT), 0);
    EXPECT_EQ(be->AAS_EnableRoutingArea(2, 1), 0);
    EXPECT_EQ(be->AAS_AreaTravelTimeToGoalArea(1, start, 3, TRAVELFLAG_DEFAULT), t);
    be->Export_BotLibShutdown();
  }
}

TEST_F(NavTest, RouteCacheWrittenOnRequestIsReadAtTheNextLoad) {
  skipFileSetUps();
  ASSERT_EQ(LoadWorld(fixtures::aas::TwoRooms()), BOTRESULT_OK);
  botimport.AvailableMemory = [] { return 64 << 20; };  // no cache is freed for memory
  ASSERT_EQ(Frame(0.1f), BOTRESULT_OK);
  const int t = be->AAS_AreaTravelTimeToGoalArea(1, nullptr, 3, TRAVELFLAG_DEFAULT);
  ASSERT_GT(t, 0);
  const int size = routingcachesize;
  be->Export_BotLibVarSet("saveroutingcache", "1");
  ASSERT_EQ(Frame(0.2f), BOTRESULT_OK);
  EXPECT_TRUE(hasFile("maps/box.rcd"));
  EXPECT_EQ(LibVarGetValue("saveroutingcache"), 0);
  ASSERT_EQ(be->Export_BotLibLoadMap("box"), BOTRESULT_OK);
  ASSERT_EQ(Frame(0.3f), BOTRESULT_OK);
  EXPECT_EQ(routingcachesize, size);
  numareacacheupdates = numportalcacheupdates = 0;
  EXPECT_EQ(be->AAS_AreaTravelTimeToGoalArea(1, nullptr, 3, TRAVELFLAG_DEFAULT), t);
  EXPECT_EQ(numareacacheupdates + numportalcacheupdates, 0);
}

// A random goal: an area reached from the start, standing on its floor (the trace's end), the
// same for the same seed of the C library's generator.
TEST_F(NavTest, RandomGoalAreasFromASeededGenerator) {
  skipFileSetUps();
  ASSERT_EQ(LoadWorld(fixtures::aas::TwoRooms()), BOTRESULT_OK);
  ASSERT_EQ(Frame(0.1f), BOTRESULT_OK);
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    int goal = 0, again = 0;
    vec3_t origin, origin2;
    srand(seed);
    ASSERT_TRUE(AAS_RandomGoalArea(1, TRAVELFLAG_DEFAULT, &goal, origin));
    EXPECT_GT(aasworld.areasettings[goal].numreachableareas, 0);
    EXPECT_EQ(AAS_PointAreaNum(origin), goal);
    EXPECT_LT(origin[2], aasworld.areas[goal].center[2]) << "dropped to the floor";
    srand(seed);
    ASSERT_TRUE(AAS_RandomGoalArea(1, TRAVELFLAG_DEFAULT, &again, origin2));
    EXPECT_EQ(again, goal);
  }
  int goal = 0;
  vec3_t origin;
  EXPECT_FALSE(AAS_RandomGoalArea(0, TRAVELFLAG_DEFAULT, &goal, origin));
}

}  // namespace
}  // namespace bltest
