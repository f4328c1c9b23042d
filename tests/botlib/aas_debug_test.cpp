// Navigation debug drawing: the line pool, polygons, shapes and the reachability display, on a
// hand-made world with the import table's debug services recorded.
#include "botlib/aas_debug.h"

#include <cmath>

#include "botlib/aas_main.h"
#include "tests/botlib/bl_env.h"
#include "tests/botlib/nav_draw_env.h"

namespace bltest {
namespace {

class NavDebug : public BotLibTest {
 protected:
  void SetUp() override {
    BotLibTest::SetUp();
    calls = &RecordDebugCalls();
    AAS_ClearShownDebugLines();
    AAS_ClearShownPolygons();
    numdebuglines = 0;
    reachabilitydisplay = aas_reachabilitydisplay_t{};
    calls->calls.clear();
  }
  void TearDown() override {
    AAS_ClearShownDebugLines();
    AAS_ClearShownPolygons();
    UninstallWorld();
    BotLibTest::TearDown();
  }

  // Two boxes side by side: area 1 x 0..64, area 2 x 64..128, each with a ground face at z 0;
  // they share the face at x 64 (front area 1). Area 3 is a lone ladder face's area.
  void BuildTwoAreas() {
    int v[12];
    const float xs[3] = {0, 64, 128};
    for (int i = 0; i < 3; i++) {
      v[4 * i + 0] = w.AddVertex(xs[i], 0, 0);
      v[4 * i + 1] = w.AddVertex(xs[i], 64, 0);
      v[4 * i + 2] = w.AddVertex(xs[i], 64, 64);
      v[4 * i + 3] = w.AddVertex(xs[i], 0, 64);
    }
    int floor = w.AddPlanePair(0, 0, 1, 0);
    int wall = w.AddPlanePair(1, 0, 0, 64);
    ground1 = w.AddFace({v[0], v[4], v[5], v[1]}, floor, FACEFLAG_GROUND, 0, 1);
    ground2 = w.AddFace({v[4], v[8], v[9], v[5]}, floor, FACEFLAG_GROUND, 0, 2);
    shared = w.AddFace({v[4], v[5], v[6], v[7]}, wall, 0, 1, 2);
    w.AddArea({-ground1, shared}, AREAFLAG_GROUNDED);
    w.AddArea({-ground2, -shared}, AREAFLAG_GROUNDED);
  }

  DebugCalls *calls = nullptr;
  HandWorld w;
  int ground1 = 0, ground2 = 0, shared = 0;
};

TEST_F(NavDebug, ThePoolHoldsTenTwentyFourLinesAndStartsAgainAtSlotZeroAfterClearing) {
  const vec3_t a = {0, 0, 0}, b = {1, 2, 3};
  for (int i = 0; i < MAX_DEBUGLINES + 1; i++) AAS_DebugLine(a, b, 2);
  EXPECT_EQ(calls->count("create"), MAX_DEBUGLINES);
  EXPECT_EQ(calls->count("show"), MAX_DEBUGLINES);  // the 1025th draws nothing
  EXPECT_EQ(numdebuglines, MAX_DEBUGLINES);

  AAS_ClearShownDebugLines();
  EXPECT_EQ(calls->count("delete"), MAX_DEBUGLINES);
  calls->calls.clear();
  AAS_DebugLine(a, b, 4);
  ASSERT_EQ(calls->calls.size(), 2u);
  EXPECT_EQ(calls->calls[0], "create 1025");
  EXPECT_EQ(calls->calls[1], "show 1025 c4");
  EXPECT_EQ(debuglines[0], 1025);
  EXPECT_TRUE(debuglinevisible[0]);
  EXPECT_EQ(numdebuglines, MAX_DEBUGLINES + 1);
}

TEST_F(NavDebug, ShapesTakeTheirLinesFromThePool) {
  const vec3_t o = {10, 20, 30}, mins = {-1, -2, -3}, maxs = {4, 5, 6};
  struct Case {
    const char *name;
    void (*draw)(const vec3_t o, const vec3_t mins, const vec3_t maxs);
    int created, shown;
  };
  const Case cases[] = {
      {"cross", [](const vec3_t o, const vec3_t, const vec3_t) { AAS_DrawCross(o, 8, 2); }, 3, 3},
      {"permanent cross", [](const vec3_t o, const vec3_t, const vec3_t) { AAS_DrawPermanentCross(o, 8, 2); }, 6,
       6},
      {"box", [](const vec3_t o, const vec3_t mins, const vec3_t maxs) { AAS_ShowBoundingBox(o, mins, maxs); }, 12,
       12},
      {"permanent line", [](const vec3_t o, const vec3_t mins, const vec3_t) { AAS_PermanentLine(o, mins, 5); }, 1,
       1},
  };
  for (const Case &c : cases) {
    AAS_ClearShownDebugLines();
    RecordDebugCalls();
    c.draw(o, mins, maxs);
    EXPECT_EQ(calls->count("create"), c.created) << c.name;
    EXPECT_EQ(calls->count("show"), c.shown) << c.name;
  }
  // Permanent lines stay outside the pool: clearing deletes only the pool's three.
  AAS_ClearShownDebugLines();
  RecordDebugCalls();
  AAS_DrawPermanentCross(o, 8, 2);
  AAS_ClearShownDebugLines();
  EXPECT_EQ(calls->count("delete"), 3);

  // Every box edge runs along one axis and has the box's length on it.
  AAS_ClearShownDebugLines();
  RecordDebugCalls();
  AAS_ShowBoundingBox(o, mins, maxs);
  float lengths[3] = {0, 0, 0};
  for (const auto &s : calls->segments) {
    int axes = 0;
    for (int i = 0; i < 3; i++) {
      if (s[i] != s[i + 3]) {
        axes++;
        lengths[i] += std::fabs(s[i] - s[i + 3]);
      }
    }
    EXPECT_EQ(axes, 1);
  }
  EXPECT_EQ(lengths[0], 4 * 5.0f);
  EXPECT_EQ(lengths[1], 4 * 7.0f);
  EXPECT_EQ(lengths[2], 4 * 9.0f);
}

TEST_F(NavDebug, PlaneCrossEndsLieOnThePlaneAndArrowHeadsMeetTheEnd) {
  // Plane x + z = 10 (normal not unit, type 0: x is solved for).
  const vec3_t point = {0, 5, 7}, normal = {1, 0, 1};
  AAS_DrawPlaneCross(point, normal, 10, 0, 3);
  ASSERT_EQ(calls->segments.size(), 2u);
  for (const auto &s : calls->segments) {
    EXPECT_FLOAT_EQ(s[0] + s[2], 10);
    EXPECT_FLOAT_EQ(s[3] + s[5], 10);
    EXPECT_EQ(std::fabs(s[1] - point[1]), 6);
    EXPECT_EQ(std::fabs(s[4] - point[1]), 6);
  }
  // A negative plane type is read modulo 3 without leaving the axes.
  AAS_DrawPlaneCross(point, normal, 10, -3, 3);
  EXPECT_EQ(calls->segments.size(), 4u);

  RecordDebugCalls();
  const vec3_t start = {0, 0, 0}, end = {100, 0, 0};
  AAS_DrawArrow(start, end, 3, 4);
  ASSERT_EQ(calls->colors, (std::vector<int>{3, 4, 4}));
  for (int i = 1; i < 3; i++) {
    EXPECT_FLOAT_EQ(calls->segments[i][0], 94);
    EXPECT_FLOAT_EQ(std::fabs(calls->segments[i][1]), 6);
    EXPECT_EQ(calls->segments[i][3], 100);
  }
}

TEST_F(NavDebug, FacePolygonsFollowTheEdgesAndFlipForTheBackArea) {
  BuildTwoAreas();
  w.Install();
  AAS_ShowFacePolygon(ground1, 2, false);
  AAS_ShowFacePolygon(ground1, 2, true);
  ASSERT_EQ(calls->polygonPoints.size(), 2u);
  const std::vector<float> forward = {0, 0, 0, 64, 0, 0, 64, 64, 0, 0, 64, 0};
  const std::vector<float> backward = {0, 64, 0, 64, 64, 0, 64, 0, 0, 0, 0, 0};
  EXPECT_EQ(calls->polygonPoints[0], forward);
  EXPECT_EQ(calls->polygonPoints[1], backward);

  // Area 2 is the back area of the shared face: with all faces its polygon is flipped; with
  // ground faces only the wall is left out.
  RecordDebugCalls();
  AAS_ShowAreaPolygons(2, 5, false);
  ASSERT_EQ(calls->polygonPoints.size(), 2u);
  EXPECT_EQ(calls->polygonPoints[1][0], 64);
  EXPECT_EQ(calls->polygonPoints[1][2], 64);  // the shared face walked from its last edge
  RecordDebugCalls();
  AAS_ShowAreaPolygons(2, 5, true);
  EXPECT_EQ(calls->count("polygon"), 1);

  clearPrints();
  AAS_ShowFacePolygon(aasworld.numfaces, 1, false);
  AAS_ShowFace(-1);
  AAS_ShowArea(aasworld.numareas, false);
  AAS_ShowAreaPolygons(-1, 1, false);
  AAS_ShowReachableAreas(1 << 30);
  EXPECT_EQ(printedText(), "facenum 4 out of range\nfacenum -1 out of range\narea 3 out of range [0, 3]\n"
                           "area -1 out of range [0, 3]\narea 1073741824 out of range [0, 3]\n");
  EXPECT_EQ(calls->count("polygon"), 1);
}

TEST_F(NavDebug, AreasShowTheirDistinctEdgesWithCyclingColours) {
  BuildTwoAreas();
  w.Install();
  AAS_ShowArea(1, false);
  // The ground face's 4 edges and the shared face's 4, one of them the ground's edge at x 64.
  EXPECT_EQ(calls->colors, (std::vector<int>{1, 3, 2, 4, 1, 3, 2}));
  RecordDebugCalls();
  AAS_ShowFace(shared);
  EXPECT_EQ(calls->colors, (std::vector<int>{1, 2, 3, 4, 1}));
  const auto &normal = calls->segments.back();
  EXPECT_EQ(normal[3] - normal[0], 20);  // along the plane's normal (+x) from the first vertex
}

TEST_F(NavDebug, ReachableAreasTakeTurnsEveryOneAndAHalfSeconds) {
  BuildTwoAreas();
  for (int target : {1, 2}) {
    aas_reachability_t r{};
    r.areanum = target;
    r.traveltype = TRAVELTYPE_WALK;
    r.end[0] = 10;
    w.reachability.push_back(r);
  }
  w.areasettings[1].numreachableareas = 2;
  w.areasettings[1].firstreachablearea = 0;
  w.Install();
  // Which reachability is on screen: the colour-5 polygon of its area's ground face.
  auto shownArea = [&](float time) {
    aasworld.time = time;
    RecordDebugCalls();
    AAS_ClearShownDebugLines();
    clearPrints();
    AAS_ShowReachableAreas(1);
    if (calls->polygonPoints.empty()) return 0;
    return calls->polygonPoints[0][3] == 64 ? 1 : 2;  // the ground faces start at x 0 and 64
  };
  EXPECT_EQ(shownArea(1.0f), 0);  // nothing copied yet
  EXPECT_EQ(shownArea(2.0f), 1);
  EXPECT_EQ(printedText(), "\n");
  EXPECT_EQ(shownArea(3.4f), 1);
  EXPECT_EQ(printedText(), "");
  EXPECT_EQ(shownArea(3.6f), 2);
  EXPECT_EQ(shownArea(5.2f), 1);  // wrapped
  EXPECT_EQ(shownArea(6.8f), 2);
}

}  // namespace
}  // namespace bltest
