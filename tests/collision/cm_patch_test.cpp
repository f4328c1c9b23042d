// Curved patch collision: facets, bevels, traces, errors and the debug view.
#include <cmath>
#include <vector>

#include "collision/cm_patch.h"
#include "tests/collision/cm_env.h"
#include "tests/fixtures/neighbours.h"

using namespace cmtest;
using namespace fixtures;

namespace {

struct PatchTest : CollisionTest {};

std::vector<vec3_t> Points(const BspPatchDesc &p) {
  std::vector<vec3_t> out(p.points.size());
  for (size_t i = 0; i < p.points.size(); i++) {
    for (int k = 0; k < 3; k++) out[i][k] = p.points[i][k];
  }
  return out;
}

TEST_F(PatchTest, AFlatPatchIsOneQuadFacet) {
  BspPatchDesc flat = maps::Patches().patches[1];
  std::vector<vec3_t> pts = Points(flat);
  const patchCollide_t *pc = CM_GeneratePatchCollide(3, 3, pts.data());
  ASSERT_EQ(pc->numFacets, 1);
  const patchFacet_t &f = pc->facets[0];
  EXPECT_NEAR(std::fabs(pc->planes[f.surfacePlane].plane[2]), 1, 1e-6f);
  EXPECT_GE(f.numBorders, 5);       // four edges and the back side
  EXPECT_LE(f.numBorders, 4 + 6 + 1);
  EXPECT_EQ(f.borderPlanes[f.numBorders - 1], f.surfacePlane);
  EXPECT_EQ(f.borderInward[f.numBorders - 1], 1);
  EXPECT_EQ(pc->bounds[0][0], -201);
  EXPECT_EQ(pc->bounds[1][0], -99);
  EXPECT_EQ(pc->bounds[0][2], 31);
  EXPECT_EQ(pc->bounds[1][2], 33);
}

TEST_F(PatchTest, BadSizes) {
  std::vector<vec3_t> pts(131 * 3);
  for (auto &p : pts) p[0] = p[1] = p[2] = 0;
  struct Case {
    int w, h;
    const char *message;
  } cases[] = {
      {4, 3, "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes"},
      {3, 6, "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes"},
      {131, 3, "CM_GeneratePatchFacets: source is > MAX_GRID_SIZE"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(DropMessage([&] { CM_GeneratePatchCollide(c.w, c.h, pts.data()); }), c.message);
  }
  std::string thin = DropMessage([&] { CM_GeneratePatchCollide(2, 3, pts.data()); });
  EXPECT_EQ(thin.rfind("CM_GeneratePatchFacets: bad parameters: (2, 3, ", 0), 0u) << thin;
  std::string none = DropMessage([&] { CM_GeneratePatchCollide(3, 3, nullptr); });
  EXPECT_EQ(none.rfind("CM_GeneratePatchFacets: bad parameters: (3, 3, ", 0), 0u) << none;
}

TEST_F(PatchTest, SubdivisionStopsAtTheGridLimit) {
  // a zigzag of large amplitude never gets flat within 129 columns
  const int w = 65;
  std::vector<vec3_t> pts(w * 3);
  for (int j = 0; j < 3; j++) {
    for (int i = 0; i < w; i++) {
      pts[j * w + i][0] = static_cast<float>(i * 8);
      pts[j * w + i][1] = (i & 1) ? 4000.0f : 0.0f;
      pts[j * w + i][2] = static_cast<float>(j * 64);
    }
  }
  EXPECT_EQ(DropMessage([&] { CM_GeneratePatchCollide(w, 3, pts.data()); }),
            "CM_SubdivideGridColumns: subdivision exceeds MAX_GRID_SIZE");
}

TEST_F(PatchTest, TheLoaderAcceptsUpTo1024ControlPoints) {
  BspScene s = maps::Room();
  BspPatchDesc p;
  p.width = 31;
  p.height = 33;
  for (int j = 0; j < 33; j++)
    for (int i = 0; i < 31; i++) p.points.push_back({i * 4.0f - 60, j * 4.0f - 60, 40});
  s.patches.push_back(p);
  LoadScene(s);
  ASSERT_EQ(cm.numSurfaces, static_cast<int>(6 * s.brushes.size() + 1));
  EXPECT_NE(cm.surfaces[cm.numSurfaces - 1], nullptr);
}

// A bumpy patch whose planes overflow the patch plane table while its facets get their bevels:
// the refused map gives back every winding it made.
TEST_F(PatchTest, APlaneTableOverflowFreesTheWindings) {
  BspScene s = maps::Room();
  BspPatchDesc p;
  p.width = 31;
  p.height = 33;
  uint32_t seed = 99;
  for (int j = 0; j < 33; j++) {
    for (int i = 0; i < 31; i++) {
      seed = seed * 1664525u + 1013904223u;
      p.points.push_back({i * 8.0f - 120, j * 8.0f - 120, 40 + static_cast<float>((seed >> 16) % 1600) / 100});
    }
  }
  s.patches.push_back(p);
  std::string bytes = WriteBsp(s);
  LoadScene(maps::Room());  // whatever a first load creates once
  int before = Z_AvailableMemory();
  EXPECT_EQ(DropMessage([&] { LoadBytes(bytes); }), "MAX_PATCH_PLANES");
  EXPECT_EQ(Z_AvailableMemory(), before);
}

struct CurvedWallTest : CollisionTest {
  void SetUp() override {
    CollisionTest::SetUp();
    LoadScene(maps::Patches());
  }
};

TEST_F(CurvedWallTest, BoxesStopAtTheCurve) {
  vec3_t a = {0, 0, 64}, b = {200, 0, 64};
  trace_t tr = Trace(a, b, 8);
  ASSERT_LT(tr.fraction, 1);
  // the curve passes x 96 at y 0; facets approximate it within a few units
  EXPECT_NEAR(tr.endpos[0], 96 - 8, 4);
  EXPECT_LT(tr.plane.normal[0], -0.9f);
  EXPECT_EQ(tr.contents, CONTENTFLAG_SOLID);
  EXPECT_EQ(tr.surfaceFlags, 0);
  // the middle of the curve bulges furthest
  vec3_t c = {0, 100, 64}, d = {200, 100, 64};
  trace_t tr2 = Trace(c, d, 8);
  EXPECT_GT(tr2.endpos[0], tr.endpos[0] + 5);
}

TEST_F(CurvedWallTest, PointTracesFollowPlayerCurveClip) {
  vec3_t a = {0, 10, 64}, b = {200, 10, 64};  // off the seam between two facets
  Cvar_Set("cm_playerCurveClip", "0");
  EXPECT_EQ(Trace(a, b, 0).fraction, 1);
  EXPECT_LT(Trace(a, b, 8).fraction, 1);
  Cvar_Set("cm_playerCurveClip", "1");
  trace_t tr = Trace(a, b, 0);
  ASSERT_LT(tr.fraction, 1);
  EXPECT_NEAR(tr.endpos[0], 96, 4);
}

TEST_F(CurvedWallTest, NoCurvesPassesThrough) {
  vec3_t a = {0, 0, 64}, b = {200, 0, 64};
  Cvar_Set("cm_noCurves", "1");
  EXPECT_EQ(Trace(a, b, 8).fraction, 1);
  EXPECT_FALSE(Trace(b, b, 40).startsolid);
  Cvar_Set("cm_noCurves", "0");
  vec3_t on = {100, 0, 64};
  EXPECT_TRUE(Trace(on, on, 16).startsolid);
}

// Flat enough as it is, the cylinder is four flat facets (a square with its corners at radius
// 32); the seam at +x joins the last cell to the first.
TEST_F(CurvedWallTest, AClosedCylinderStopsTracesFromEverySide) {
  const patchCollide_t *pc = cm.surfaces[cm.numSurfaces - 1]->pc;
  EXPECT_EQ(pc->numFacets, 4);
  for (int k = 0; k < 16; k++) {
    float ang = static_cast<float>(k) * 3.14159265f / 8;
    vec3_t a = {-150 + 100 * std::cos(ang), 150 + 100 * std::sin(ang), 64}, b = {-150, 150, 64};
    trace_t tr = Trace(a, b, 4);
    ASSERT_LT(tr.fraction, 1) << k;
    float dx = tr.endpos[0] + 150, dy = tr.endpos[1] - 150;
    float r = std::sqrt(dx * dx + dy * dy);
    EXPECT_GE(r, 22.6f + 4) << k;   // a side's middle plus the box
    EXPECT_LE(r, 32 + 4 + 0.2f) << k;  // a corner plus the box
    // from inside, every facet is crossed from its back
    EXPECT_EQ(Trace(b, a, 4).fraction, 1) << k;
  }
}

// The flat patch faces up; a sweep from below would first cross the back side of its facet
// and passes.
TEST_F(CurvedWallTest, FlatPatchCollidesFromItsFrontOnly) {
  vec3_t below = {-150, -150, 10}, above = {-150, -150, 100};
  trace_t down = Trace(above, below, 4);
  ASSERT_LT(down.fraction, 1);
  EXPECT_NEAR(down.endpos[2], 32 + 4 + 0.125f, 0.01f);
  EXPECT_NEAR(down.plane.normal[2], 1, 1e-5f);
  EXPECT_EQ(Trace(below, above, 4).fraction, 1);
}

struct Polygon {
  int color;
  std::vector<float> points;
};
std::vector<Polygon> drawn;
void Record(int color, int numPoints, float *points) {
  drawn.push_back({color, std::vector<float>(points, points + 3 * numPoints)});
}

TEST_F(CurvedWallTest, DebugViewDrawsTheLastHitPatch) {
  drawn.clear();
  clearNeighbourCalls();
  CM_DrawDebugSurface(Record);  // r_debugSurface 0: the bot library draws (nothing here)
  EXPECT_TRUE(drawn.empty());
  Cvar_Set("r_debugSurface", "2");
  CM_DrawDebugSurface(Record);
  ASSERT_EQ(neighbourCallsNamed("BotDrawDebugPolygons").size(), 2u);
  EXPECT_EQ(neighbourCallsNamed("BotDrawDebugPolygons")[1].args, "2");
  Cvar_Set("r_debugSurface", "1");
  CM_DrawDebugSurface(Record);
  EXPECT_TRUE(drawn.empty());  // nothing hit yet
  vec3_t a = {0, 0, 64}, b = {200, 0, 64};
  Trace(a, b, 8);
  ASSERT_NE(debugPatchCollide, nullptr);
  ASSERT_NE(debugFacet, nullptr);
  CM_DrawDebugSurface(Record);
  ASSERT_GE(drawn.size(), 3u);
  int hitFacet = 0, others = 0;
  for (size_t i = 0; i + 2 < drawn.size(); i++) {
    if (drawn[i].color == 4) hitFacet++;
    if (drawn[i].color == 1) others++;
    EXPECT_GE(drawn[i].points.size(), 9u);
  }
  EXPECT_GT(hitFacet, 0);
  EXPECT_GT(others, 0);
  // the debug block: two triangles in green
  EXPECT_EQ(drawn[drawn.size() - 2].color, 2);
  EXPECT_EQ(drawn[drawn.size() - 2].points.size(), 9u);
  EXPECT_EQ(drawn.back().color, 2);
  // a drawer like the renderer's takes the same calls
  clearNeighbourCalls();
  CM_DrawDebugSurface(fixtures::RecordDebugPolygon);
  std::vector<NeighbourCall> polys = neighbourCallsNamed("R_DebugPolygon");
  ASSERT_EQ(polys.size(), drawn.size());
  EXPECT_EQ(polys.back().args.rfind("2,3,", 0), 0u);
  EXPECT_TRUE(neighbourCallsNamed("BotDrawDebugPolygons").empty());
  CM_ClearMap();
  EXPECT_EQ(debugPatchCollide, nullptr);
  Cvar_Set("r_debugSurface", "0");
}

}  // namespace
