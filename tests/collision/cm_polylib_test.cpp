// Convex windings.
#include <cmath>

#include "collision/cm_polylib.h"
#include "tests/collision/cm_env.h"

using namespace cmtest;

namespace {

// Builds, chops, copies, measures and frees convex windings and compares the corners with exact
// floats. A winding comes from BaseWindingForPlane or AllocWinding and goes by address to
// ChopWindingInPlace, which may leave it, swap it for a new one or null the pointer. Whatever is
// left belongs to the test, which must free it or let a windingHolder_t do so.
struct WindingTest : CollisionTest {};

// Compares without a tolerance, so it suits corners that are copied or set from a plane distance.
// The caller must first know that i is below numpoints.
void ExpectPoint(const winding_t *w, int i, float x, float y, float z) {
  EXPECT_EQ(w->p[i][0], x) << i;
  EXPECT_EQ(w->p[i][1], y) << i;
  EXPECT_EQ(w->p[i][2], z) << i;
}

TEST_F(WindingTest, BaseWindingOnAHorizontalPlane) {
  vec3_t up = {0, 0, 1};
  winding_t *w = BaseWindingForPlane(up, 10);
  ASSERT_EQ(w->numpoints, 4);
  ExpectPoint(w, 0, 65535, 65535, 10);
  ExpectPoint(w, 1, 65535, -65535, 10);
  ExpectPoint(w, 2, -65535, -65535, 10);
  ExpectPoint(w, 3, -65535, 65535, 10);
  FreeWinding(w);
}

TEST_F(WindingTest, BaseWindingOnAVerticalPlane) {
  vec3_t x = {1, 0, 0};
  winding_t *w = BaseWindingForPlane(x, 0);
  ExpectPoint(w, 0, 0, -65535, 65535);
  FreeWinding(w);
}

TEST_F(WindingTest, ChopKeepsTheFrontWithExactSplitsOnAxialPlanes) {
  vec3_t up = {0, 0, 1}, x = {1, 0, 0};
  winding_t *w = BaseWindingForPlane(up, 10);
  // Corners 2 and 3 lie behind x = 0, so the edges 1-2 and 3-0 are split there and the count stays
  // at four.
  ChopWindingInPlace(&w, x, 0, 0.1f);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->numpoints, 4);
  ExpectPoint(w, 0, 65535, 65535, 10);
  ExpectPoint(w, 1, 65535, -65535, 10);
  ExpectPoint(w, 2, 0, -65535, 10);
  ExpectPoint(w, 3, 0, 65535, 10);
  vec3_t mins, maxs;
  WindingBounds(w, mins, maxs);
  EXPECT_EQ(mins[0], 0);
  EXPECT_EQ(maxs[1], 65535);
  FreeWinding(w);
}

TEST_F(WindingTest, ChopBehindFreesAndInFrontKeeps) {
  vec3_t up = {0, 0, 1}, x = {1, 0, 0};
  winding_t *w = BaseWindingForPlane(up, 10);
  winding_t *same = w;
  // The lowest corner has x -65535, which is 4465 in front of the plane, so nothing is cut and the
  // pointer must not change.
  ChopWindingInPlace(&w, x, -70000, 0.1f);  // wholly in front
  EXPECT_EQ(w, same);
  // Now the highest corner is 4465 behind. The chop frees the winding and nulls the pointer, so no
  // FreeWinding follows.
  ChopWindingInPlace(&w, x, 70000, 0.1f);  // wholly behind
  EXPECT_EQ(w, nullptr);
}

TEST_F(WindingTest, CornersWithinTheEpsilonAreKeptOnce) {
  winding_t *w = AllocWinding(4);
  w->numpoints = 4;
  const float pts[4][3] = {{-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}};
  for (int i = 0; i < 4; i++) VectorCopy(pts[i], w->p[i]);
  // the diagonal through (10, -10) and (-10, 10), moved by less than the epsilon
  const float r = 1.0f / std::sqrt(2.0f);
  vec3_t n = {r, r, 0};
  // The distances are about -14.18, -0.04, 14.10 and -0.04. The two small ones count as on the
  // plane, so those corners are copied unchanged and no split point is added beside them.
  ChopWindingInPlace(&w, n, 0.04f, 0.1f);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->numpoints, 3);
  ExpectPoint(w, 0, 10, -10, 0);
  ExpectPoint(w, 1, 10, 10, 0);
  ExpectPoint(w, 2, -10, 10, 0);
  FreeWinding(w);
}

TEST_F(WindingTest, BoundsOfAnEmptyWinding) {
  winding_t *w = AllocWinding(4);
  EXPECT_EQ(w->numpoints, 0);
  vec3_t mins, maxs;
  WindingBounds(w, mins, maxs);
  for (int i = 0; i < 3; i++) {
    // With no points the bounds keep their inverted start values, low above high.
    EXPECT_EQ(mins[i], 65535);
    EXPECT_EQ(maxs[i], -65535);
  }
  winding_t *c = CopyWinding(w);
  EXPECT_EQ(c->numpoints, 0);
  FreeWinding(c);
  FreeWinding(w);
}

TEST_F(WindingTest, AnAxislessPlaneIsRefused) {
  // Comparisons with NaN are false, so no component can be picked as the largest.
  vec3_t nan = {NAN, NAN, NAN};
  EXPECT_EQ(DropMessage([&] { BaseWindingForPlane(nan, 0); }), "BaseWindingForPlane: no axis found");
}

// A zigzag across the plane (no real winding is one) splits at every edge: more points than
// the chop makes room for. The chop frees its own work and the holder the caller's winding.
TEST_F(WindingTest, AChopErrorLeavesNoBlockBehind) {
  int before = Z_AvailableMemory();
  {
    // The inner scope makes the holder free the winding before the memory is measured again.
    windingHolder_t held(AllocWinding(12));
    for (int i = 0; i < 12; i++) {
      held.w->p[i][0] = static_cast<float>(i);
      held.w->p[i][1] = (i & 1) ? 10.0f : -10.0f;
    }
    held.w->numpoints = 12;
    vec3_t ny = {0, 1, 0};
    EXPECT_EQ(DropMessage([&] { ChopWindingInPlace(&held.w, ny, 0, 0.1f); }),
              "ClipWinding: points exceeded estimate");
    ASSERT_NE(held.w, nullptr);
    EXPECT_EQ(held.w->numpoints, 12);  // the caller's winding is as it was
  }
  EXPECT_EQ(Z_AvailableMemory(), before);
}

TEST(WindingDeathTest, FreeingAFreedWindingIsFatal) {
  // The engine is started inside the statement because the exit takes place in the death test's
  // child process.
  EXPECT_EXIT(
      {
        StartEngine();
        winding_t *w = AllocWinding(3);
        w->numpoints = static_cast<int32_t>(0xdeaddeadu);  // as a freed winding reads
        FreeWinding(w);
      },
      ::testing::ExitedWithCode(3), "FreeWinding: freed a freed winding");
}

}  // namespace
