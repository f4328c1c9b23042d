// Area queries of the reachability helpers, jump pads, cluster floods and the optimiser's effect
// on sampling, on generated box worlds loaded through the export table (and, for floods, on
// hand-made worlds).
#include <cmath>
#include <cstring>
#include <string>

#include "botlib/aas_debug.h"
#include "botlib/aas_move.h"
#include "botlib/aas_optimize.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_sample.h"
#include "tests/botlib/aas_env.h"
#include "tests/botlib/nav_draw_env.h"

namespace bltest {
namespace {

namespace box = fixtures::aas;


float FloatWord(const std::string &f, box::Lump l, int i, int w) {
  int32_t v = box::GetWord(f, l, i, w);
  float x;
  memcpy(&x, &v, 4);
  return x;
}

class NavQuery : public NavTest {
 protected:
  void TearDown() override {
    AAS_ClearShownDebugLines();
    AAS_ClearShownPolygons();
    NavTest::TearDown();
  }
  // edit: changes the written navigation file before the load.
  void Load(const box::World &w, const std::string &entities = "", void (*edit)(std::string &file) = nullptr) {
    installBoxWorld("box", w);
    if (edit) {
      std::string file = fileBytes("maps/box.aas");
      edit(file);
      putFile("maps/box.aas", file);
    }
    setEntityText(entities);
    ASSERT_EQ(be->Export_BotLibSetup(), BOTRESULT_OK);
    ASSERT_EQ(be->Export_BotLibLoadMap("box"), BOTRESULT_OK);
    ASSERT_TRUE(aasworld.loaded);
    clearPrints();
  }
};

box::World Room() {
  box::World w;
  w.boxes = {OpenBox({0, 0, 0}, {256, 256, 128})};
  return w;
}

TEST_F(NavQuery, BestReachableAreaSearchesAroundThenFallsBackOnTheBoxLinks) {
  Load(Room());
  const vec3_t mins = {-16, -16, -24}, maxs = {16, 16, 32};
  vec3_t goal;
  const vec3_t inWall = {-2, 128, 64};
  EXPECT_EQ(AAS_BestReachableArea(inWall, mins, maxs, goal), 1);
  EXPECT_EQ(goal[0], 2);  // radius step 1, x sign +, y sign - first
  EXPECT_EQ(goal[1], 124);
  EXPECT_EQ(goal[2], 14);  // 50 below the start found
  const vec3_t nearWall = {-30, 128, 64}, farAway = {5000, 5000, 5000};
  EXPECT_EQ(AAS_BestReachableArea(nearWall, mins, maxs, goal), 1);
  EXPECT_EQ(goal[0], -30);
  EXPECT_EQ(AAS_BestReachableArea(farAway, mins, maxs, goal), 0);
  EXPECT_EQ(goal[0], 5000);
  EXPECT_EQ(goal[2], 5000);
  EXPECT_EQ(numaaslinks, aasworld.linkheapsize);  // the box was unlinked again
}

TEST_F(NavQuery, SolidOrGapAheadAndTheLadderTest) {
  box::World w;
  w.boxes = {OpenBox({0, 0, 64}, {256, 256, 192}), OpenBox({256, 0, 0}, {512, 256, 192}, 0, 0)};
  // The face of area 1 on x 0 becomes a ladder, and area 1 a ladder area.
  Load(w, "", [](std::string &f) {
    int n = box::GetWord(f, box::AREAS, 1, 1), first = box::GetWord(f, box::AREAS, 1, 2);
    for (int k = 0; k < n; k++) {
      int face = std::abs(box::GetWord(f, box::FACEINDEX, first + k, 0));
      int plane = box::GetWord(f, box::FACES, face, 0);
      if (std::fabs(FloatWord(f, box::PLANES, plane, 0)) == 1 && FloatWord(f, box::PLANES, plane, 3) == 0) {
        box::SetWord(f, box::FACES, face, 1, box::GetWord(f, box::FACES, face, 1) | FACEFLAG_LADDER);
      }
    }
    box::SetWord(f, box::AREASETTINGS, 1, 1, box::GetWord(f, box::AREASETTINGS, 1, 1) | AREAFLAG_LADDER);
  });
  const vec3_t start = {100, 128, 100}, toLedge = {200, 128, 100}, back = {150, 128, 100}, toWall = {30, 128, 100};
  EXPECT_TRUE(AAS_NearbySolidOrGap(start, toLedge));  // 64 ahead lies over the drop
  EXPECT_FALSE(AAS_NearbySolidOrGap(toLedge, back));
  EXPECT_TRUE(AAS_NearbySolidOrGap(start, toWall));  // 48 ahead is solid, also 16 higher

  const vec3_t atLadder = {2, 128, 100}, away = {10, 128, 100}, offFace = {2, 300, 100};
  EXPECT_TRUE(AAS_AgainstLadder(atLadder));
  EXPECT_FALSE(AAS_AgainstLadder(away));
  EXPECT_FALSE(AAS_AgainstLadder(offFace));
  const vec3_t ledgeSide = {258, 128, 100};
  EXPECT_FALSE(AAS_AgainstLadder(ledgeSide));  // area 2 is no ladder area
}

// A jump pad under (32, 32, 0)-(96, 96, 8) in a tall open jump pad area, aimed at a target.
std::string PadEntities(const char *target) {
  return std::string("{\n\"classname\" \"worldspawn\"\n}\n"
                     "{\n\"classname\" \"trigger_push\"\n\"model\" \"*1\"\n\"target\" \"t1\"\n}\n"
                     "{\n\"classname\" \"target_position\"\n\"targetname\" \"t1\"\n\"origin\" \"") +
         target + "\"\n}\n";
}

box::World PadWorld(int contents = 0x80) {
  box::World w;
  w.boxes = {OpenBox({0, 0, 0}, {512, 128, 512}, contents)};
  return w;
}

TEST_F(NavQuery, JumpPadsLaunchTowardsTheirTargetAndRefuseOnesNotAbove) {
  setModelBox(1, {32, 32, 0}, {96, 96, 8});
  Load(PadWorld(), PadEntities("256 64 260"));
  vec3_t start, absmins, absmaxs, velocity;
  int pad = 2;
  ASSERT_TRUE(AAS_GetJumpPadInfo(pad, start, absmins, absmaxs, velocity));
  EXPECT_NEAR(start[2], 4.125f, 0.01f);  // the centre (the trace ends there), raised
  EXPECT_EQ(absmaxs[0], 96);
  EXPECT_NEAR(velocity[0], 264, 0.01f);  // 0.6 of 320 / 0.8 s, by 1.1
  EXPECT_NEAR(velocity[1], 0, 0.01f);
  EXPECT_NEAR(velocity[2], 640, 0.01f);  // 0.8 s to rise 256 at 800

  // A box on the flight path is reached through the pad's area; one off the path is not.
  const vec3_t onPath = {256, 64, 260}, offPath = {20, 64, 300};
  const vec3_t mins = {-16, -16, -16}, maxs = {16, 16, 16};
  EXPECT_EQ(AAS_BestReachableFromJumpPadArea(onPath, mins, maxs), 1);
  EXPECT_EQ(AAS_BestReachableFromJumpPadArea(offPath, mins, maxs), 0);
  EXPECT_EQ(numaaslinks, aasworld.linkheapsize);
}

TEST_F(NavQuery, LevelAndLowerPadTargetsAreRefused) {
  setModelBox(1, {32, 32, 0}, {96, 96, 8});
  for (const char *target : {"256 64 4", "256 64 -100"}) {
    Load(PadWorld(), PadEntities(target));
    vec3_t start, absmins, absmaxs, velocity;
    EXPECT_FALSE(AAS_GetJumpPadInfo(2, start, absmins, absmaxs, velocity)) << target;
    EXPECT_EQ(printedText(), "trigger_push without time\n") << target;
    be->Export_BotLibShutdown();
  }
}

TEST_F(NavQuery, APadOutsideJumpPadAreasOrWithoutATargetIsSkipped) {
  setModelBox(1, {32, 32, 0}, {96, 96, 8});
  Load(PadWorld(0), PadEntities("256 64 260"));
  const vec3_t onPath = {256, 64, 260}, mins = {-16, -16, -16}, maxs = {16, 16, 16};
  EXPECT_EQ(AAS_BestReachableFromJumpPadArea(onPath, mins, maxs), 0);
  EXPECT_EQ(printedText(), "trigger_push not in any jump pad area\n");
  be->Export_BotLibShutdown();
  Load(PadWorld(), "{\n\"classname\" \"trigger_push\"\n\"model\" \"*1\"\n\"target\" \"nowhere\"\n}\n");
  EXPECT_EQ(AAS_BestReachableFromJumpPadArea(onPath, mins, maxs), 0);
  EXPECT_EQ(printedText(), "trigger_push without target entity nowhere\n");
}

TEST_F(NavQuery, AJumpReachabilityShowsItsArrowFlightAndRunUp) {
  box::World w;
  w.boxes = {OpenBox({0, 0, 0}, {256, 256, 128}), OpenBox({256, 0, 0}, {512, 256, 128})};
  Load(w);
  aas_reachability_t reach{};
  reach.areanum = 2;
  reach.traveltype = TRAVELTYPE_JUMP;
  VectorSet(reach.start, 200, 128, 0);
  VectorSet(reach.end, 320, 128, 0);
  DebugCalls &calls = RecordDebugCalls();
  AAS_ShowReachability(&reach);
  EXPECT_EQ(calls.count("polygon"), 1);  // area 2's floor
  EXPECT_EQ(calls.polygonPoints[0].size(), 12u);
  ASSERT_GE(calls.colors.size(), 7u);
  EXPECT_EQ(std::vector<int>(calls.colors.begin(), calls.colors.begin() + 3), (std::vector<int>{3, 4, 4}));
  EXPECT_EQ(std::vector<int>(calls.colors.end() - 3, calls.colors.end()), (std::vector<int>{3, 3, 3}));
  for (size_t i = 3; i < calls.colors.size() - 3; i++) EXPECT_EQ(calls.colors[i], 1) << i;  // the flight
}

TEST_F(NavQuery, SamplingAndTracesAreTheSameAfterTheOptimiser) {
  box::World w = box::Grid(4, 3);
  w.boxes.push_back(OpenBox({0, 192, 0}, {256, 256, 40}));  // a low strip along the grid
  Load(w);
  const vec3_t points[] = {{10, 10, 10}, {100, 150, 64}, {255, 191, 1}, {128, 200, 30}, {128, 200, 60},
                           {-5, 10, 10}, {300, 10, 10}};
  const vec3_t ends[] = {{250, 180, 20}, {10, 250, 20}, {128, 230, 100}};
  int areasBefore[7];
  aas_trace_t tracesBefore[3];
  for (int i = 0; i < 7; i++) areasBefore[i] = AAS_PointAreaNum(points[i]);
  for (int i = 0; i < 3; i++) tracesBefore[i] = AAS_TraceClientBBox(points[0], ends[i], PRESENCETYPE_NORMAL, -1);
  AAS_Optimize();
  EXPECT_EQ(aasworld.numfaces, 1);
  for (int i = 0; i < 7; i++) EXPECT_EQ(AAS_PointAreaNum(points[i]), areasBefore[i]) << i;
  for (int i = 0; i < 3; i++) {
    aas_trace_t after = AAS_TraceClientBBox(points[0], ends[i], PRESENCETYPE_NORMAL, -1);
    EXPECT_EQ(memcmp(&after, &tracesBefore[i], sizeof(after)), 0) << i;
  }
}

TEST_F(NavQuery, AnOptimisedWorldIsWrittenAndLoadsAgain) {
  // Two rooms with one ladder face: written optimised at the end of initialisation, read back.
  Load(box::TwoRooms(), "", [](std::string &f) {
    int first = box::GetWord(f, box::AREAS, 1, 2);
    int face = std::abs(box::GetWord(f, box::FACEINDEX, first, 0));
    box::SetWord(f, box::FACES, face, 1, box::GetWord(f, box::FACES, face, 1) | FACEFLAG_LADDER);
  });
  be->Export_BotLibVarSet("forcewrite", "1");
  be->Export_BotLibVarSet("aasoptimize", "1");
  const vec3_t inRoom = {128, 128, 64}, inCorridor = {288, 128, 20};
  ASSERT_EQ(be->Export_BotLibStartFrame(0.1f), BOTRESULT_OK);
  EXPECT_EQ(countPrints("AAS data optimized.\n"), 1);
  EXPECT_EQ(aasworld.numfaces, 2);
  EXPECT_EQ(countPrints("maps/box.aas written successfully\n"), 1);
  be->Export_BotLibVarSet("forcewrite", "0");
  ASSERT_EQ(be->Export_BotLibLoadMap("box"), BOTRESULT_OK);
  EXPECT_EQ(aasworld.numfaces, 2);
  EXPECT_EQ(AAS_PointAreaNum(inRoom), 1);
  EXPECT_EQ(AAS_PointAreaNum(inCorridor), 2);
}

// Areas 1..n, each with a ground triangle at x = its number; every point lies in area 1.
void FloodWorld(HandWorld &w, int n) {
  int floor = w.AddPlanePair(0, 0, 1, 0);
  for (int a = 1; a <= n; a++) {
    int v0 = w.AddVertex(a, 0, 0), v1 = w.AddVertex(a, 1, 0), v2 = w.AddVertex(a + 0.5f, 1, 0);
    int face = w.AddFace({v0, v1, v2}, floor, FACEFLAG_GROUND, a, 0);
    w.AddArea({face}, AREAFLAG_GROUNDED);
  }
  w.nodes.push_back({0, {-1, -1}});
}

void Reach(HandWorld &w, int from, int to) {
  aas_reachability_t r{};
  r.areanum = to;
  r.traveltype = TRAVELTYPE_WALK;
  // Reachabilities of one area are contiguous: add them in area order.
  if (w.areasettings[from].numreachableareas == 0) {
    w.areasettings[from].firstreachablearea = static_cast<int>(w.reachability.size());
  }
  w.areasettings[from].numreachableareas++;
  w.reachability.push_back(r);
}

// The areas whose triangles were drawn, in order.
std::vector<int> FloodOrder(const DebugCalls &calls) {
  std::vector<int> order;
  for (const auto &p : calls.polygonPoints) order.push_back(static_cast<int>(p[0]));
  return order;
}

TEST_F(NavQuery, FloodsGoDepthFirstFacesBeforeReachabilitiesAndStopAtPortalsAndClusters) {
  HandWorld w;
  FloodWorld(w, 7);
  // Area 1 shares a face with 2; 1 reaches 3, 5 (a view portal) and 7 (another cluster); 2
  // reaches 4; 5 reaches 6.
  int wall = w.AddPlanePair(1, 0, 0, 0);
  int a = w.AddVertex(0, 0, 5), b = w.AddVertex(0, 1, 5), c = w.AddVertex(0, 1, 6);
  int shared = w.AddFace({a, b, c}, wall, 0, 1, 2);
  // Relist area 1's and 2's faces with the shared one.
  w.areas[1].firstface = static_cast<int>(w.faceindex.size());
  w.areas[1].numfaces = 2;
  w.faceindex.insert(w.faceindex.end(), {w.faceindex[0], shared});
  w.areas[2].firstface = static_cast<int>(w.faceindex.size());
  w.areas[2].numfaces = 2;
  w.faceindex.insert(w.faceindex.end(), {w.faceindex[1], -shared});
  Reach(w, 1, 3);
  Reach(w, 1, 5);
  Reach(w, 1, 7);
  Reach(w, 2, 4);
  Reach(w, 5, 6);
  w.areasettings[5].contents = AREACONTENTFLAG_VIEWPORTAL;
  w.areasettings[7].cluster = 2;
  w.Install();
  DebugCalls &calls = RecordDebugCalls();
  const vec3_t origin = {0, 0, 0};
  int blocks = liveHeapBlocks();
  AAS_FloodAreas(origin);
  EXPECT_EQ(FloodOrder(calls), (std::vector<int>{1, 2, 4, 3}));
  EXPECT_EQ(liveHeapBlocks(), blocks);  // the flags and the stack are freed
  UninstallWorld();
}

TEST_F(NavQuery, AFloodOverAHundredThousandAreasInAChainFinishes) {
  HandWorld w;
  const int n = 100000;
  FloodWorld(w, n);
  for (int a = 1; a < n; a++) Reach(w, a, a + 1);
  w.Install();
  DebugCalls &calls = RecordDebugCalls();
  const vec3_t origin = {0, 0, 0};
  AAS_FloodAreas(origin);
  std::vector<int> order = FloodOrder(calls);
  ASSERT_EQ(order.size(), static_cast<size_t>(MAX_DEBUGPOLYGONS));  // every polygon slot used
  for (int i = 0; i < MAX_DEBUGPOLYGONS; i++) ASSERT_EQ(order[i], i + 1);
  UninstallWorld();
}

}  // namespace
}  // namespace bltest
