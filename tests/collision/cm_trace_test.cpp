// Box, point and capsule traces and position tests.
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/collision/cm_env.h"

using namespace cmtest;
using namespace fixtures;

namespace {

struct TraceTest : CollisionTest {};

const float kR = 1.0f / std::sqrt(2.0f);

TEST_F(TraceTest, RoomWallTable) {
  LoadScene(maps::Room());
  struct Case {
    const char *name;
    vec3_t start, end;
    float half;  // box half size; 0 for a point
    vec3_t endpos;
    vec3_t normal;
    float dist;
    int type, signbits, surfaceFlags;
  } cases[] = {
      {"point into +x wall", {0, 0, 200}, {400, 0, 200}, 0, {255.875f, 0, 200}, {-1, 0, 0}, -256, 3, 1, 0},
      {"point into -y wall", {0, 0, 128}, {0, -400, 128}, 0, {0, -255.875f, 128}, {0, 1, 0}, -256, 1, 0, 0},
      {"point onto the floor", {0, 0, 128}, {0, 0, -100}, 0, {0, 0, 0.125f}, {0, 0, 1}, 0, 2, 0, SURFACEFLAG_SLICK},
      {"point into the sky", {0, 0, 128}, {0, 0, 400}, 0, {0, 0, 255.875f}, {0, 0, -1}, -256, 3, 4,
       SURFACEFLAG_SKY | SURFACEFLAG_NOIMPACT},
      {"box into +x wall", {0, 0, 200}, {400, 0, 200}, 16, {239.875f, 0, 200}, {-1, 0, 0}, -256, 3, 1, 0},
      {"box onto the floor", {0, 0, 128}, {0, 0, -100}, 16, {0, 0, 16.125f}, {0, 0, 1}, 0, 2, 0, SURFACEFLAG_SLICK},
      {"box into the pillar", {0, 0, 128}, {0, 300, 128}, 16, {0, 143.875f, 128}, {0, -1, 0}, -160, 3, 2,
       SURFACEFLAG_METALSTEPS},
      {"point onto the ramp", {128, 0, 200}, {128, 0, 0}, 0, {128, 0, 64 + 0.125f / kR}, {-kR, 0, kR}, -64 * kR,
       3, 1, SURFACEFLAG_LADDER},
  };
  for (const Case &c : cases) {
    trace_t tr = Trace(c.start, c.end, c.half);
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(tr.startsolid);
    EXPECT_FALSE(tr.allsolid);
    EXPECT_LT(tr.fraction, 1);
    for (int i = 0; i < 3; i++) {
      EXPECT_NEAR(tr.endpos[i], c.endpos[i], 0.002f) << i;
      EXPECT_NEAR(tr.plane.normal[i], c.normal[i], 1e-6f) << i;
    }
    EXPECT_NEAR(tr.plane.dist, c.dist, 1e-4f);
    EXPECT_EQ(tr.plane.type, c.type);
    EXPECT_EQ(tr.plane.signbits, c.signbits);
    EXPECT_EQ(tr.surfaceFlags, c.surfaceFlags);
    EXPECT_EQ(tr.contents, CONTENTFLAG_SOLID);
    EXPECT_EQ(tr.entityNum, 0);
    // the fraction and the end position agree
    for (int i = 0; i < 3; i++) {
      EXPECT_FLOAT_EQ(tr.endpos[i], c.start[i] + tr.fraction * (c.end[i] - c.start[i]));
    }
  }
}

TEST_F(TraceTest, OpenSpaceGoesTheWholeWay) {
  LoadScene(maps::Room());
  vec3_t a = {-100, -100, 100}, b = {-50, -120, 150};
  int traces = c_traces;
  trace_t tr = Trace(a, b, 0);
  EXPECT_EQ(tr.fraction, 1);
  EXPECT_EQ(tr.endpos[0], b[0]);
  EXPECT_EQ(tr.endpos[2], b[2]);
  EXPECT_EQ(c_traces, traces + 1);
  tr = Trace(a, b, 16);
  EXPECT_EQ(tr.fraction, 1);
}

TEST_F(TraceTest, StartingInsideSolid) {
  LoadScene(maps::Room());
  // leaving the floor: start-solid only, and the floor does not stop the move
  vec3_t in = {0, 0, -8}, up = {0, 0, 100};
  trace_t tr = Trace(in, up, 0);
  EXPECT_TRUE(tr.startsolid);
  EXPECT_FALSE(tr.allsolid);
  EXPECT_EQ(tr.fraction, 1);
  // wholly inside
  vec3_t in2 = {10, 0, -4};
  tr = Trace(in, in2, 0);
  EXPECT_TRUE(tr.startsolid);
  EXPECT_TRUE(tr.allsolid);
  EXPECT_EQ(tr.fraction, 0);
  EXPECT_EQ(tr.contents, CONTENTFLAG_SOLID);
  EXPECT_EQ(tr.plane.normal[0], 0);
  EXPECT_EQ(tr.plane.normal[2], 0);
}

TEST_F(TraceTest, PositionTests) {
  LoadScene(maps::Room());
  vec3_t in = {0, 0, -8}, out = {0, 0, 100}, touching = {0, 0, 10};
  trace_t tr = Trace(in, in, 4);
  EXPECT_TRUE(tr.startsolid);
  EXPECT_TRUE(tr.allsolid);
  EXPECT_EQ(tr.fraction, 0);
  tr = Trace(out, out, 16);
  EXPECT_FALSE(tr.startsolid);
  EXPECT_EQ(tr.fraction, 1);
  EXPECT_EQ(tr.endpos[2], 100);
  tr = Trace(touching, touching, 16);  // the box reaches 6 units into the floor
  EXPECT_TRUE(tr.allsolid);
  // a box over the slanted side is tested against it, not just the ramp's bounds
  vec3_t overSlope = {100, 0, 60};
  tr = Trace(overSlope, overSlope, 2);
  EXPECT_FALSE(tr.startsolid);
  vec3_t underSlope = {150, 0, 50};
  tr = Trace(underSlope, underSlope, 2);
  EXPECT_TRUE(tr.startsolid);
  // an inline model's own leaf
  LoadScene(maps::Portal());
  vec3_t door = {0, 0, 64};
  tr = Trace(door, door, 4, CONTENTFLAG_SOLID, 1);
  EXPECT_TRUE(tr.allsolid);
}

TEST_F(TraceTest, ContentMasks) {
  LoadScene(maps::Contents());
  vec3_t a = {-250, -180, 32}, b = {0, -180, 32};
  EXPECT_EQ(Trace(a, b, 0).fraction, 1);  // water is not solid
  trace_t tr = Trace(a, b, 0, CONTENTFLAG_WATER);
  EXPECT_LT(tr.fraction, 1);
  EXPECT_NEAR(tr.endpos[0], -200.125f, 0.002f);
  EXPECT_EQ(tr.contents, CONTENTFLAG_WATER | CONTENTFLAG_TRANSLUCENT);
  vec3_t c = {-100, -150, 100}, d = {100, -150, 100};
  EXPECT_EQ(Trace(c, d, 8).fraction, 1);
  tr = Trace(c, d, 8, CONTENTFLAG_SOLID | CONTENTFLAG_PLAYERCLIP);
  EXPECT_NEAR(tr.endpos[0], -8.125f, 0.002f);
  EXPECT_EQ(tr.contents, CONTENTFLAG_PLAYERCLIP);
  EXPECT_EQ(tr.surfaceFlags, SURFACEFLAG_NODRAW);
}

TEST_F(TraceTest, AnEmptyClipMap) {
  vec3_t a = {1, 2, 3}, b = {4, 5, 6}, z = {0, 0, 0};
  CM_TempBoxModel(z, z, false);
  trace_t tr;
  CM_BoxTrace(&tr, a, b, nullptr, nullptr, TEMP_BOX_HANDLE, CONTENTFLAG_SOLID, false);
  EXPECT_EQ(tr.fraction, 1);
  EXPECT_EQ(tr.endpos[0], 0);
  EXPECT_EQ(tr.endpos[2], 0);
  EXPECT_EQ(DropMessage([&] { CM_BoxTrace(&tr, a, b, nullptr, nullptr, 0, CONTENTFLAG_SOLID, false); }),
            "CM_ClipHandleToModel: bad handle 0 < 0 < 256");
}

TEST_F(TraceTest, RotatedDoor) {
  LoadScene(maps::Portal());
  vec3_t origin = {200, 0, 0}, yaw90 = {0, 90, 0};
  vec3_t a = {200, -100, 64}, b = {200, 100, 64};
  trace_t tr;
  CM_TransformedBoxTrace(&tr, a, b, nullptr, nullptr, 1, CONTENTFLAG_SOLID, origin, yaw90, false);
  // turned a quarter, the door is 16 units deep along y
  EXPECT_NEAR(tr.endpos[1], -8.125f, 0.002f);
  EXPECT_NEAR(tr.plane.normal[1], -1, 1e-5f);
  EXPECT_NEAR(tr.plane.normal[0], 0, 1e-5f);
  // not turned it is 128 wide
  vec3_t none = {0, 0, 0};
  CM_TransformedBoxTrace(&tr, a, b, nullptr, nullptr, 1, CONTENTFLAG_SOLID, origin, none, false);
  EXPECT_NEAR(tr.endpos[1], -64.125f, 0.002f);
  // the temporary box ignores the angles
  vec3_t mins = {-8, -64, 0}, maxs = {8, 64, 128};
  clipHandle_t h = CM_TempBoxModel(mins, maxs, false);
  CM_TransformedBoxTrace(&tr, a, b, nullptr, nullptr, h, CONTENTFLAG_BODY, origin, yaw90, false);
  EXPECT_NEAR(tr.endpos[1], -64.125f, 0.002f);
  EXPECT_EQ(tr.contents, CONTENTFLAG_BODY);
}

// A capsule against a rolled and pitched model: its axis in the model's frame is the model's
// matrix applied to (0, 0, 1), so only the radius reaches towards a face across that axis.
TEST_F(TraceTest, CapsuleAgainstATiltedModel) {
  BspScene s = maps::Room();
  s.numModels = 2;
  BspBrushDesc b;
  b.mins = {-64, -64, -64};
  b.maxs = {64, 64, 64};
  b.model = 1;
  b.extraSides.push_back({{kR, kR, 0}, 32, -1});  // cuts the +x +y edge
  s.brushes.push_back(b);
  LoadScene(s);

  vec3_t angles = {45, 0, 90}, origin = {0, 0, 128};
  vec3_t f, r, u, m[3];
  AngleVectors(angles, f, r, u);
  VectorCopy(f, m[0]);
  VectorNegate(r, m[1]);
  VectorCopy(u, m[2]);
  // model-frame points along the cut's normal, to world space (the matrix is orthonormal)
  auto toWorld = [&](const vec3_t l, vec3_t w) {
    for (int i = 0; i < 3; i++) w[i] = origin[i] + m[0][i] * l[0] + m[1][i] * l[1] + m[2][i] * l[2];
  };
  vec3_t ls = {150 * kR, 150 * kR, 0}, le = {0, 0, 0}, ws, we;
  toWorld(ls, ws);
  toWorld(le, we);
  vec3_t mins = {-16, -16, -48}, maxs = {16, 16, 48};
  trace_t tr;
  CM_TransformedBoxTrace(&tr, ws, we, mins, maxs, 1, CONTENTFLAG_SOLID, origin, angles, true);
  ASSERT_LT(tr.fraction, 1);
  // distance travelled in the model frame: from 150 down to radius + epsilon in front of the cut
  float travelled = tr.fraction * 150;
  EXPECT_NEAR(150 - travelled, 32 + 16 + 0.125f, 0.05f);
  // the plane comes back in world space
  vec3_t wn;
  vec3_t ln = {kR, kR, 0};
  for (int i = 0; i < 3; i++) wn[i] = m[0][i] * ln[0] + m[1][i] * ln[1] + m[2][i] * ln[2];
  for (int i = 0; i < 3; i++) EXPECT_NEAR(tr.plane.normal[i], wn[i], 1e-4f) << i;
}

TEST_F(TraceTest, CapsuleOntoTheFloor) {
  LoadScene(maps::Room());
  vec3_t a = {0, 0, 128}, b = {0, 0, -100}, mins = {-16, -16, -24}, maxs = {16, 16, 24};
  trace_t tr;
  CM_BoxTrace(&tr, a, b, mins, maxs, 0, CONTENTFLAG_SOLID, true);
  EXPECT_NEAR(tr.endpos[2], 24.125f, 0.002f);
  // into a wall the capsule reaches out by its radius only
  vec3_t c = {0, 0, 200}, d = {400, 0, 200};
  CM_BoxTrace(&tr, c, d, mins, maxs, 0, CONTENTFLAG_SOLID, true);
  EXPECT_NEAR(tr.endpos[0], 256 - 16 - 0.125f, 0.002f);
}

struct CapsuleModelTest : CollisionTest {
  void SetUp() override {
    CollisionTest::SetUp();
    LoadScene(maps::Room());
    vec3_t mins = {-16, -16, -32}, maxs = {16, 16, 32};
    model = CM_TempBoxModel(mins, maxs, true);
  }
  clipHandle_t model = 0;
  vec3_t mins = {-16, -16, -32}, maxs = {16, 16, 32};
};

TEST_F(CapsuleModelTest, VerticalMoveSkipsTheCylinder) {
  vec3_t a = {0, 0, 200}, b = {0, 0, 0};
  trace_t tr;
  CM_BoxTrace(&tr, a, b, mins, maxs, model, CONTENTFLAG_BODY, true);
  // lower sphere of the mover (centre z - 16) against the model's upper sphere (z 16),
  // radius 32 plus the one-unit capsule margin
  EXPECT_NEAR(tr.endpos[2], 16 + 33 + 16, 0.1f);
  EXPECT_EQ(tr.contents, CONTENTFLAG_BODY);
  EXPECT_NEAR(tr.plane.normal[2], 1, 0.01f);
}

TEST_F(CapsuleModelTest, HorizontalMoveHitsTheCylinder) {
  vec3_t a = {200, 0, 0}, b = {0, 0, 0};
  trace_t tr;
  CM_BoxTrace(&tr, a, b, mins, maxs, model, CONTENTFLAG_BODY, true);
  EXPECT_NEAR(tr.endpos[0], 33, 0.1f);
  EXPECT_NEAR(tr.plane.normal[0], 1, 0.01f);
  EXPECT_NEAR(tr.plane.dist, 33, 0.1f);
}

TEST_F(CapsuleModelTest, BoxAgainstTheCapsule) {
  vec3_t a = {200, 0, 0}, b = {0, 0, 0}, bmins = {-16, -16, -16}, bmaxs = {16, 16, 16};
  trace_t tr;
  CM_BoxTrace(&tr, a, b, bmins, bmaxs, model, CONTENTFLAG_BODY, false);
  // the capsule of radius 16 moves against the box of half size 16
  EXPECT_NEAR(tr.endpos[0], 32.125f, 0.002f);
  EXPECT_EQ(tr.contents, CONTENTFLAG_BODY);
}

TEST_F(CapsuleModelTest, PositionTests) {
  struct Case {
    vec3_t at;
    bool capsule;
    float half;
    bool solid;
  } cases[] = {
      {{30, 0, 0}, true, 0, true},    // sphere centres 30 apart, radii 16 + 16
      {{40, 0, 0}, true, 0, false},
      {{0, 0, 70}, true, 0, false},   // lower sphere 38 above the model's upper one
      {{0, 0, 60}, true, 0, true},
      {{40, 0, 0}, false, 8, false},
      {{10, 0, 0}, false, 8, true},
  };
  for (const Case &c : cases) {
    vec3_t bmins = {-c.half, -c.half, -c.half}, bmaxs = {c.half, c.half, c.half};
    trace_t tr;
    if (c.capsule) {
      CM_BoxTrace(&tr, c.at, c.at, mins, maxs, model, CONTENTFLAG_BODY, true);
    } else {
      CM_BoxTrace(&tr, c.at, c.at, bmins, bmaxs, model, CONTENTFLAG_BODY, false);
    }
    EXPECT_EQ(tr.startsolid != 0, c.solid) << c.at[0] << " " << c.at[2];
    EXPECT_EQ(tr.allsolid != 0, c.solid);
  }
}

// A box against the temporary capsule: the capsule moves against the box, and the brush test
// must see where the capsule goes, not where the box went.
TEST_F(TraceTest, BoxAgainstACapsuleHitsWhereTheCapsuleIs) {
  LoadScene(maps::Room());
  struct Case {
    const char *name;
    vec3_t cmins, cmaxs;  // the capsule model
    float half;           // the moving box; 0 for a point
    vec3_t start, end;
    bool solid;
    float endx;  // where a sweep stops
  } cases[] = {
      // the capsule's axial planes reach out by its radius, 15: it stops 15.125 before the point
      {"point through a player capsule", {-15, -15, -24}, {15, 15, 32}, 0, {-100, 5, 10}, {100, 5, 10}, false,
       -15.125f},
      {"small box through a large capsule", {-100, -100, -100}, {100, 100, 100}, 1, {-300, 50, 50}, {300, 50, 50},
       false, -101.125f},
      {"small box inside a large capsule", {-100, -100, -100}, {100, 100, 100}, 1, {50, 50, 0}, {50, 50, 0}, true,
       50},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    clipHandle_t h = CM_TempBoxModel(c.cmins, c.cmaxs, true);
    trace_t tr = Trace(c.start, c.end, c.half, CONTENTFLAG_BODY, h);
    EXPECT_EQ(tr.startsolid != 0, c.solid);
    EXPECT_EQ(tr.allsolid != 0, c.solid);
    if (!c.solid) {
      ASSERT_LT(tr.fraction, 1);
      EXPECT_NEAR(tr.endpos[0], c.endx, 0.002f);
      EXPECT_EQ(tr.endpos[1], c.start[1]);
      EXPECT_EQ(tr.contents, CONTENTFLAG_BODY);
    }
  }
}

// Loads the scene with a copy of every world brush in inline model 1; returns the world's count.
size_t LoadWithBrushList(BspScene *s) {
  const size_t n = s->brushes.size();
  for (size_t i = 0; i < n; i++) {
    BspBrushDesc copy = s->brushes[i];
    copy.model = 1;
    s->brushes.push_back(copy);
  }
  s->numModels = 2;
  LoadScene(*s);
  return n;
}

// The tree against an inline model that lists every brush and against a brute force over
// plain arrays of bounds: the walk may skip brushes, never change what a trace finds.
TEST_F(TraceTest, TheTreeFindsWhatEveryBrushFinds) {
  float h;
  BspScene s = maps::Field(1500, &h);
  const size_t n = LoadWithBrushList(&s);
  std::vector<float> lo[3], hi[3];
  std::vector<int> contents;
  for (size_t i = 0; i < n; i++) {
    for (int a = 0; a < 3; a++) {
      lo[a].push_back(s.brushes[i].mins[a]);
      hi[a].push_back(s.brushes[i].maxs[a]);
    }
    contents.push_back(cm.leafBrushRecords[cm.cmodels[1].leaf.firstLeafBrush + i].contents);
  }
  ASSERT_EQ(static_cast<size_t>(cm.cmodels[1].leaf.numLeafBrushes), n);
  std::mt19937 rng(99);
  auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  int hits = 0, compared = 0;
  for (int k = 0; k < 1500; k++) {
    vec3_t a = {uni(-h, h), uni(-h, h), uni(8, 1000)}, b;
    float reach = k % 5 == 0 ? 2 * h : 300;
    for (int i = 0; i < 3; i++) b[i] = a[i] + uni(-reach, reach);
    if (k % 7 == 0) VectorCopy(a, b);  // a position test
    float half = static_cast<float>(k % 4) * 6;
    vec3_t mins = {-half, -half, -half * 1.5f}, maxs = {half, half, half * 1.5f};
    int mask = k % 3 == 0 ? CONTENTFLAG_SOLID | CONTENTFLAG_WATER : CONTENTFLAG_SOLID;
    bool capsule = k % 2 == 1;
    trace_t tree, all;
    CM_BoxTrace(&tree, a, b, mins, maxs, 0, mask, capsule);
    CM_BoxTrace(&all, a, b, mins, maxs, 1, mask, capsule);
    ASSERT_EQ(tree.fraction, all.fraction) << k;
    ASSERT_EQ(tree.startsolid, all.startsolid) << k;
    ASSERT_EQ(tree.allsolid, all.allsolid) << k;
    if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) {
      // a brute force apart from the leaf loops: every brush's bounds from plain arrays, one
      // test in double with the margins widened, then the brush clip
      traceState_t tw;
      CM_BeginSweep(&tw, a, b, mins, maxs, mask, capsule, nullptr);
      const double margin = 2 * TRACE_SURFACE_EPSILON;
      for (size_t r = 0; r < lo[0].size(); r++) {
        bool apart = !(contents[r] & mask);
        for (int i = 0; i < 3; i++) apart |= hi[i][r] < tw.bounds[0][i] - margin || lo[i][r] > tw.bounds[1][i] + margin;
        if (apart) continue;
        CM_TraceThroughBrush(&tw, &cm.leafBrushRecords[cm.cmodels[1].leaf.firstLeafBrush + r]);
        if (!tw.trace.fraction) break;
      }
      const trace_t &ref = tw.trace;
      ASSERT_EQ(tree.fraction, ref.fraction) << k;
      ASSERT_EQ(tree.startsolid, ref.startsolid) << k;
      ASSERT_EQ(tree.allsolid, ref.allsolid) << k;
      if (tree.fraction < 1 && !tree.startsolid) {  // what was hit (no two boxes share a face here)
        for (int i = 0; i < 3; i++) {
          ASSERT_EQ(tree.endpos[i], a[i] + ref.fraction * (b[i] - a[i])) << k;
          ASSERT_EQ(tree.plane.normal[i], ref.plane.normal[i]) << k;
        }
        ASSERT_EQ(tree.plane.dist, ref.plane.dist) << k;
        ASSERT_EQ(tree.surfaceFlags, ref.surfaceFlags) << k;
        ASSERT_EQ(tree.contents, ref.contents) << k;
      }
      compared++;
    }
    if (tree.fraction < 1) hits++;
  }
  EXPECT_GT(hits, 300);
  EXPECT_GT(compared, 1200);
}

// Every field of a trace through the tree (its nodes, leaf runs and records) against the same
// trace through an inline model that lists every brush: boxes, capsules, points and position
// tests, straight and through CM_TransformedBoxTrace (moved and turned), on a field whose boxes
// lie at random fractions of a unit so that no two are hit at the same fraction.
TEST_F(TraceTest, EveryFieldOfTheTreeMatchesTheBrushList) {
  float h;
  BspScene s = maps::Field(1200, &h);
  std::mt19937 rng(1234);
  auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  for (BspBrushDesc &b : s.brushes) {
    if (b.model != 0 || b.maxs[0] - b.mins[0] > 100) continue;  // the walls stay
    for (int a = 0; a < 3; a++) {
      const float shift = uni(0.01f, 0.99f);
      b.mins[a] += shift;
      b.maxs[a] += shift + uni(0.01f, 0.99f);
    }
  }
  LoadWithBrushList(&s);
  int hits = 0, solid = 0;
  for (int k = 0; k < 3000; k++) {
    vec3_t a = {uni(-h, h), uni(-h, h), uni(8, 1000)}, b;
    const float reach = k % 5 == 0 ? 2 * h : 300;
    for (int i = 0; i < 3; i++) b[i] = a[i] + uni(-reach, reach);
    if (k % 11 == 0) VectorCopy(a, b);                  // a position test
    if (k % 13 == 0) b[0] = a[0], b[1] = a[1];          // straight up or down
    const float half = static_cast<float>(k % 4) * 6;   // 0: a point
    vec3_t mins = {-half, -half, -half * 1.5f}, maxs = {half, half, half * 1.5f};
    const int mask = k % 3 == 0 ? CONTENTFLAG_SOLID | CONTENTFLAG_WATER : CONTENTFLAG_SOLID;
    const bool capsule = k % 2 == 1;
    trace_t tree, all;
    if (k % 4 == 3) {
      vec3_t origin = {uni(-64, 64), uni(-64, 64), uni(-32, 32)};
      vec3_t angles = {k % 8 == 3 ? 0.0f : uni(-30, 30), uni(0, 360), k % 8 == 3 ? 0.0f : uni(-30, 30)};
      CM_TransformedBoxTrace(&tree, a, b, mins, maxs, 0, mask, origin, angles, capsule);
      CM_TransformedBoxTrace(&all, a, b, mins, maxs, 1, mask, origin, angles, capsule);
    } else {
      CM_BoxTrace(&tree, a, b, mins, maxs, 0, mask, capsule);
      CM_BoxTrace(&all, a, b, mins, maxs, 1, mask, capsule);
    }
    ASSERT_EQ(tree.fraction, all.fraction) << k;
    ASSERT_EQ(tree.startsolid, all.startsolid) << k;
    ASSERT_EQ(tree.allsolid, all.allsolid) << k;
    for (int i = 0; i < 3; i++) {
      ASSERT_EQ(tree.endpos[i], all.endpos[i]) << k;
      ASSERT_EQ(tree.plane.normal[i], all.plane.normal[i]) << k;
    }
    ASSERT_EQ(tree.plane.dist, all.plane.dist) << k;
    ASSERT_EQ(tree.plane.type, all.plane.type) << k;
    ASSERT_EQ(tree.plane.signbits, all.plane.signbits) << k;
    ASSERT_EQ(tree.surfaceFlags, all.surfaceFlags) << k;
    ASSERT_EQ(tree.contents, all.contents) << k;
    ASSERT_EQ(tree.entityNum, all.entityNum) << k;
    hits += tree.fraction < 1;
    solid += tree.startsolid != 0;
  }
  EXPECT_GT(hits, 600);
  EXPECT_GT(solid, 30);
}

// Brushes whose six sides are their bounds are clipped from their records; the same field with
// a far extra side on every brush (which cuts nothing) goes through the sides. Both must find
// the same, field for field, with a surface of its own on each side of every box.
TEST_F(TraceTest, BoxBrushesClipAsTheirSidesDo) {
  float h;
  BspScene boxes = maps::Field(800, &h);
  const int solidSides[6] = {maps::SH_WALL, maps::SH_FLOOR, maps::SH_SKY, maps::SH_DOOR, maps::SH_FLOOR, maps::SH_SKY};
  for (BspBrushDesc &b : boxes.brushes) {
    if (b.shader != maps::SH_WALL) continue;  // the walls and the water keep one shader
    for (int side = 0; side < 6; side++) b.sideShaders[side] = solidSides[side];
  }
  BspScene cut = boxes;
  for (BspBrushDesc &b : cut.brushes) {
    const float far = std::fabs(b.maxs[0]) + std::fabs(b.maxs[1]) + std::fabs(b.maxs[2]) + 1000;
    b.extraSides.push_back({{0.6f, 0.8f, 0}, far, -1});
  }

  std::mt19937 rng(31);
  auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  struct Query {
    vec3_t a, b, mins, maxs;
    int mask;
    bool capsule;
  };
  std::vector<Query> queries;
  for (int k = 0; k < 3000; k++) {
    Query q;
    for (int i = 0; i < 2; i++) q.a[i] = uni(-h, h);
    q.a[2] = uni(8, 1000);
    const float reach = k % 4 == 0 ? 2 * h : 300;
    for (int i = 0; i < 3; i++) q.b[i] = q.a[i] + uni(-reach, reach);
    if (k % 9 == 0) VectorCopy(q.a, q.b);  // a position test
    if (k % 11 == 0) q.b[0] = q.a[0], q.b[1] = q.a[1];  // straight up or down
    if (k % 7 == 3) q.b[2] = q.a[2];                    // level: parallel to the tops and bottoms
    if (k % 5 == 2) {  // on whole units, as the boxes are: starts and ends on their faces
      for (int i = 0; i < 3; i++) q.a[i] = std::round(q.a[i]), q.b[i] = std::round(q.b[i]);
    }
    const float half = static_cast<float>(k % 4) * 7;
    VectorSet(q.mins, -half, -half, -half * 1.5f);
    VectorSet(q.maxs, half, half, half * 1.5f);
    q.mask = k % 3 == 0 ? CONTENTFLAG_SOLID | CONTENTFLAG_WATER : CONTENTFLAG_SOLID;
    q.capsule = k % 2 == 1;
    queries.push_back(q);
  }
  // Aimed along a diagonal at a box's lower edge or corner: two or three sides are entered at
  // the same fraction, and the hit reports the first of them in side order.
  for (int k = 0; k < 600; k++) {
    const BspBrushDesc &b = boxes.brushes[static_cast<size_t>(k) % boxes.brushes.size()];
    const float half = static_cast<float>(k % 3) * 4, d = 20 + half;
    const bool corner = k % 2 == 0;
    Query q;
    VectorSet(q.mins, -half, -half, -half);
    VectorSet(q.maxs, half, half, half);
    const vec3_t to = {b.mins[0], b.mins[1], corner ? b.mins[2] : (b.mins[2] + b.maxs[2]) * 0.5f};
    for (int i = 0; i < 3; i++) {
      const float back = i < 2 || corner ? d : 0;
      q.a[i] = to[i] - back;
      q.b[i] = to[i] + back;
    }
    q.mask = CONTENTFLAG_SOLID | CONTENTFLAG_WATER;
    q.capsule = false;
    queries.push_back(q);
  }
  auto run = [&](const BspScene &scene, int *flagged) {
    LoadScene(scene);
    std::vector<bool> box(static_cast<size_t>(cm.numBrushes) + 1);
    for (int i = 0; i <= cm.numLeafBrushes; i++) {
      const clipLeafBrush_t &r = cm.leafBrushRecords[i];
      if (CM_RecordIsBox(r)) box[static_cast<size_t>(CM_RecordBrush(r))] = true;
    }
    *flagged = static_cast<int>(std::count(box.begin(), box.end(), true));
    std::vector<trace_t> out;
    for (const Query &q : queries) {
      trace_t tr;
      CM_BoxTrace(&tr, q.a, q.b, q.mins, q.maxs, 0, q.mask, q.capsule);
      out.push_back(tr);
    }
    CM_ClearMap();
    return out;
  };
  int boxCount, cutCount;
  const std::vector<trace_t> fromRecords = run(boxes, &boxCount);
  const std::vector<trace_t> fromSides = run(cut, &cutCount);
  EXPECT_EQ(boxCount, static_cast<int>(boxes.brushes.size()));
  EXPECT_EQ(cutCount, 0);
  int hits = 0, flags = 0, edgeHits = 0;
  for (size_t k = 0; k < queries.size(); k++) {
    const trace_t &x = fromRecords[k], &y = fromSides[k];
    ASSERT_EQ(x.fraction, y.fraction) << k;
    ASSERT_EQ(x.startsolid, y.startsolid) << k;
    ASSERT_EQ(x.allsolid, y.allsolid) << k;
    ASSERT_EQ(x.contents, y.contents) << k;
    ASSERT_EQ(x.surfaceFlags, y.surfaceFlags) << k;
    ASSERT_EQ(x.plane.dist, y.plane.dist) << k;
    ASSERT_EQ(x.plane.type, y.plane.type) << k;
    ASSERT_EQ(x.plane.signbits, y.plane.signbits) << k;
    for (int i = 0; i < 3; i++) {
      ASSERT_EQ(x.plane.normal[i], y.plane.normal[i]) << k;
      ASSERT_EQ(x.endpos[i], y.endpos[i]) << k;
    }
    if (x.fraction < 1 && !x.startsolid) hits++;
    if (x.surfaceFlags) flags++;
    if (k >= queries.size() - 600 && x.fraction < 1 && !x.startsolid && x.plane.normal[0] == -1) edgeHits++;
  }
  EXPECT_GT(hits, 600);
  EXPECT_GT(edgeHits, 200);  // the first of the sides entered together: -x
  EXPECT_GT(flags, 100);  // the sides' own surfaces were reported
}

// ---------------------------------------------------------------------------------------------
// Random segments and boxes through random boxes, against an independent slab oracle.

struct Aabb {
  float mins[3], maxs[3];
};

// First entry fraction of the segment into the box grown by half (Minkowski sum) and g more;
// 2 when it misses, -1 when it starts inside.
float SlabEntry(const Aabb &b, const float *s, const float *e, float half, float g) {
  float t0 = -1e30f, t1 = 1e30f;
  bool inside = true;
  for (int i = 0; i < 3; i++) {
    float lo = b.mins[i] - half - g, hi = b.maxs[i] + half + g;
    if (s[i] <= lo || s[i] >= hi) inside = false;
    float d = e[i] - s[i];
    if (d == 0) {
      if (s[i] < lo || s[i] > hi) return 2;
      continue;
    }
    float a = (lo - s[i]) / d, c = (hi - s[i]) / d;
    if (a > c) std::swap(a, c);
    t0 = std::max(t0, a);
    t1 = std::min(t1, c);
  }
  if (inside) return -1;
  if (t0 > t1 || t0 > 1 || t1 < 0) return 2;
  return t0;
}

TEST_F(TraceTest, RandomSegmentsAgainstASlabOracle) {
  std::mt19937 rng(4242);
  auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  BspScene s = maps::Room();
  s.brushes.clear();  // open space, only the random boxes
  s.regions.clear();
  std::vector<Aabb> boxes;
  for (int i = 0; i < 40; i++) {
    Aabb b;
    for (int a = 0; a < 3; a++) {
      b.mins[a] = std::round(uni(-480, 440));
      b.maxs[a] = b.mins[a] + std::round(uni(8, 64));
    }
    boxes.push_back(b);
    s.brushes.push_back({{b.mins[0], b.mins[1], b.mins[2]}, {b.maxs[0], b.maxs[1], b.maxs[2]}, maps::SH_WALL, 0,
                         {-1, -1, -1, -1, -1, -1}, {}});
  }
  LoadScene(s);
  int hits = 0, checked = 0;
  for (int n = 0; n < 3000; n++) {
    float half = (n % 3 == 0) ? 0 : std::round(uni(1, 24));
    vec3_t a, b;
    for (int i = 0; i < 3; i++) {
      a[i] = uni(-500, 500);
      b[i] = uni(-500, 500);
    }
    // the engine keeps 1/8 unit in front of surfaces: bracket the answer between the boxes
    // grown and shrunk by a quarter
    float early = 2, late = 2;
    bool startsNear = false;
    for (const Aabb &box : boxes) {
      float grown = SlabEntry(box, a, b, half, 0.25f);
      if (grown == -1) startsNear = true;
      early = std::min(early, grown);
      float shrunk = SlabEntry(box, a, b, half, -0.25f);
      if (shrunk >= 0) late = std::min(late, shrunk);
    }
    if (startsNear) continue;
    checked++;
    trace_t tr = Trace(a, b, half);
    ASSERT_FALSE(tr.startsolid) << n;
    if (early > 1) {
      EXPECT_EQ(tr.fraction, 1) << n;
      continue;
    }
    hits++;
    EXPECT_GE(tr.fraction, early - 1e-4f) << n;
    if (late <= 1) {
      EXPECT_LE(tr.fraction, late + 1e-4f) << n;
    }
    // where it stopped, the box overlaps no brush
    for (const Aabb &box : boxes) {
      bool overlap = true;
      for (int i = 0; i < 3; i++) {
        if (tr.endpos[i] + half <= box.mins[i] + 0.01f || tr.endpos[i] - half >= box.maxs[i] - 0.01f) overlap = false;
      }
      EXPECT_FALSE(overlap) << n;
    }
  }
  EXPECT_GT(checked, 2000);
  EXPECT_GT(hits, 300);
}


// The leaf loop tests a brush's bounds against float thresholds made once per sweep; they must
// decide exactly as the test in double with its 1/8 margins, for every float: both sides of
// each margin to the last bit, magnitudes where the margin no longer fits the double, zeros,
// subnormals, infinities and NaN.
TEST(TraceReach, ThresholdsDecideAsTheMarginTest) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const float tiny = std::numeric_limits<float>::denorm_min(), big = std::numeric_limits<float>::max();
  std::vector<float> limits = {0,       -0.0f,   tiny,    -tiny,   1e-30f,  -1e-30f,   0.0625f, -0.0625f, 0.125f,
                               -0.125f, 0.5f,    -0.5f,   0.999f,  1,       -1,        1.5f,    -100.3f,  4095.875f,
                               8192,    0x1p23f, 0x1p24f, 0x1p40f, -0x1p40f, 0x1.000002p40f, 0x1p49f, -0x1p50f, 0x1p60f,
                               big,     -big,    inf,     -inf,    nan};
  std::mt19937 rng(5);
  for (int i = 0; i < 200; i++) {
    limits.push_back(std::uniform_real_distribution<float>(-9000, 9000)(rng));
    limits.push_back(std::ldexp(std::uniform_real_distribution<float>(-1, 1)(rng), static_cast<int>(rng() % 260) - 140));
  }
  const double eps = TRACE_SURFACE_EPSILON;
  for (float limit : limits) {
    // bounds[0] = bounds[1] = limit on every axis: a point sweep from limit to limit + nothing
    vec3_t at = {limit, limit, limit}, zero = {0, 0, 0};
    traceState_t tw;
    CM_BeginSweep(&tw, at, at, zero, zero, CONTENTFLAG_SOLID, false, nullptr);
    const float lo = tw.bounds[0][1], hi = tw.bounds[1][1];
    std::vector<float> values = limits;
    for (double edge : {hi + eps, lo - eps, -(hi + eps), static_cast<double>(limit)}) {
      float v = static_cast<float>(edge);
      for (int k = 0; k < 4; k++) v = std::nextafter(v, -inf);
      for (int k = 0; k < 9; k++, v = std::nextafter(v, inf)) values.push_back(v);
    }
    for (float v : values) {
      // a low bound beyond the sweep's high one, a high bound below the sweep's low one
      if ((hi < v - eps) != (v >= tw.reach[0][1]) || (lo > v + eps) != (v <= tw.reach[1][1])) {
        ADD_FAILURE() << std::hexfloat << "limit " << limit << " value " << v;
        return;
      }
    }
    EXPECT_TRUE(std::isnan(tw.reach[0][3]) && std::isnan(tw.reach[1][3]));
  }
}

}  // namespace
