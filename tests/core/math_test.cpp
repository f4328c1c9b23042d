// Vector, bounds, plane, angle and rotation maths, compared with tolerances.
#include <gtest/gtest.h>

#include <cmath>

#include "core/mathlib.h"

namespace {

// Feeds the maths routines small inputs whose results can be worked out by hand, and compares
// component by component. Most routines write through output arrays, so a test passes arrays in
// and checks them with ExpectVec, while lengths and flags come back as return values. Where one
// result has to agree with another, as with the three angle vectors, the tests check dot and cross
// products instead of fixed numbers. The tolerance allows for float rounding; values that must be
// exact use EXPECT_EQ.
constexpr float kTol = 1e-5f;

// The text names the failing check, as a failure here reports this helper's lines and not the
// caller's. The array arrives as a pointer, so the first three floats of a four-float plane can be
// passed too.
void ExpectVec(const vec3_t got, float x, float y, float z, const char *what) {
  EXPECT_NEAR(got[0], x, kTol) << what;
  EXPECT_NEAR(got[1], y, kTol) << what;
  EXPECT_NEAR(got[2], z, kTol) << what;
}

}  // namespace

TEST(MathVectors, Normalize) {
  vec3_t v = {3, 0, 4};
  // The return value is the length before scaling: 3, 0, 4 gives 5.
  EXPECT_FLOAT_EQ(VectorNormalize(v), 5);
  ExpectVec(v, 0.6f, 0, 0.8f, "normalised");
  vec3_t zero = {0, 0, 0};
  // A zero vector has no direction; it reports 0 and stays zero instead of being divided by its
  // length.
  EXPECT_EQ(VectorNormalize(zero), 0);
  ExpectVec(zero, 0, 0, 0, "zero stays");
  // Filled with sevens to show that the zero result is really written.
  vec3_t out = {7, 7, 7};
  EXPECT_EQ(VectorNormalize2(zero, out), 0);
  ExpectVec(out, 0, 0, 0, "zero written");
  const vec3_t in = {0, -2, 0};
  EXPECT_FLOAT_EQ(VectorNormalize2(in, out), 2);
  ExpectVec(out, 0, -1, 0, "into out");
  EXPECT_FLOAT_EQ(VectorLength(in), 2);
  vec3_t c;
  const vec3_t x = {1, 0, 0}, y = {0, 1, 0};
  CrossProduct(x, y, c);
  ExpectVec(c, 0, 0, 1, "x cross y");
}

TEST(MathBounds, ClearAddAndRadius) {
  vec3_t mins, maxs;
  // Empty bounds are inside out, so the first point added becomes both mins and maxs.
  ClearBounds(mins, maxs);
  ExpectVec(mins, 99999, 99999, 99999, "empty mins");
  ExpectVec(maxs, -99999, -99999, -99999, "empty maxs");
  const vec3_t p = {1, 2, 3}, q = {-1, 5, 0};
  AddPointToBounds(p, mins, maxs);
  ExpectVec(mins, 1, 2, 3, "one point mins");
  ExpectVec(maxs, 1, 2, 3, "one point maxs");
  AddPointToBounds(q, mins, maxs);
  ExpectVec(mins, -1, 2, 0, "mins");
  ExpectVec(maxs, 1, 5, 3, "maxs");
  const vec3_t a = {-3, -4, 0}, b = {1, 2, 12};
  // Takes the larger magnitude on each axis, 3, 4 and 12: the root of 9 + 16 + 144 is 13.
  EXPECT_FLOAT_EQ(RadiusFromBounds(a, b), 13);
}

TEST(MathPlanes, SignbitsAndBoxSides) {
  vec3_t mins = {-1, -1, -1}, maxs = {1, 1, 1};
  struct Case {
    float nx, ny, nz, dist;
    byte type;
    int want;
  } cases[] = {
      {1, 0, 0, 1, 0, SIDE_BACK},   {1, 0, 0, -1, 0, SIDE_FRONT}, {1, 0, 0, 0, 0, SIDE_CROSS},
      {0, 0, 1, 2, 2, SIDE_BACK},   {0, 1, 0, -1.5f, 1, SIDE_FRONT},
      {0.6f, 0.8f, 0, 2, 3, SIDE_BACK},   {0.6f, 0.8f, 0, -2, 3, SIDE_FRONT},
      {0.6f, -0.8f, 0, 0, 3, SIDE_CROSS}, {-0.6f, -0.8f, 0, 1.4f, 3, SIDE_FRONT | SIDE_BACK},
      {-0.6f, -0.8f, 0, 1.41f, 3, SIDE_BACK},
  };
  for (const Case &c : cases) {
    plane_t p = {};
    VectorSet(p.normal, c.nx, c.ny, c.nz);
    p.dist = c.dist;
    p.type = c.type;
    // Has to follow the normal, since the bits are taken from its signs and choose the corners to
    // test.
    SetPlaneSignbits(&p);
    EXPECT_EQ(BoxOnPlaneSide(mins, maxs, &p), c.want) << c.nx << " " << c.ny << " " << c.dist;
  }
  plane_t p = {};
  VectorSet(p.normal, -1, 0.5f, -0.1f);
  SetPlaneSignbits(&p);
  // Negative x gives 1 and negative z gives 4; positive y adds nothing.
  EXPECT_EQ(p.signbits, 5);
  // Sign bits of 8 or more leave both sums zero.
  p.type = 3;
  p.signbits = 8;
  // With both sums at 0, a dist of 0 is reached and so is front; a dist of 1 is not, so the box is
  // behind.
  p.dist = 0;
  EXPECT_EQ(BoxOnPlaneSide(mins, maxs, &p), SIDE_FRONT);
  p.dist = 1;
  EXPECT_EQ(BoxOnPlaneSide(mins, maxs, &p), SIDE_BACK);
}

TEST(MathPlanes, FromPoints) {
  vec4_t plane;
  const vec3_t a = {0, 0, 2}, b = {0, 1, 2}, c = {1, 0, 2};
  ASSERT_TRUE(PlaneFromPoints(plane, a, b, c));
  // The normal is (c - a) x (b - a), here x cross y. It points to the side from which a, b, c run
  // clockwise, so swapping two points flips it.
  ExpectVec(plane, 0, 0, 1, "normal");
  EXPECT_NEAR(plane[3], 2, kTol);
  const vec3_t d = {1, 1, 1}, e = {2, 2, 2}, f = {3, 3, 3};
  // Points on one line span no plane: their cross product is zero.
  EXPECT_FALSE(PlaneFromPoints(plane, d, e, f));
}

TEST(MathAngles, VectorsOfAngles) {
  vec3_t f, r, u;
  const vec3_t yaw90 = {0, 90, 0};
  AngleVectors(yaw90, f, r, u);
  ExpectVec(f, 0, 1, 0, "forward");
  ExpectVec(r, 1, 0, 0, "right");
  ExpectVec(u, 0, 0, 1, "up");
  const vec3_t down = {90, 0, 0};
  // Outputs that are not wanted may be null.
  AngleVectors(down, f, nullptr, nullptr);
  ExpectVec(f, 0, 0, -1, "pitch looks down");
  const vec3_t any = {30, 40, 50};
  AngleVectors(any, f, r, u);
  EXPECT_NEAR(DotProduct(f, r), 0, kTol);
  EXPECT_NEAR(DotProduct(f, u), 0, kTol);
  EXPECT_NEAR(VectorLength(r), 1, kTol);
  vec3_t left, cross;
  // The second vector points right, so it is turned round before the cross product can give up.
  VectorNegate(r, left);
  CrossProduct(f, left, cross);
  ExpectVec(cross, u[0], u[1], u[2], "forward, left, up is right-handed");
}

// Yaw runs from 0 up towards 360 and is 0 for vertical vectors. Pitch is zero or negative:
// straight down is -270, the same direction as the 90 used with AngleVectors above.
TEST(MathAngles, AnglesOfVectors) {
  struct Case {
    float x, y, z, pitch, yaw;
  } cases[] = {
      {1, 0, 0, 0, 0},     {0, 1, 0, 0, 90},    {0, 0, 1, -90, 0},  {0, 0, -1, -270, 0},
      {-1, 0, 0, 0, 180},  {0, -1, 0, 0, 270},  {1, 1, 0, 0, 45},   {1, 0, 1, -45, 0},
      {1, 0, -1, -315, 0},
  };
  for (const Case &c : cases) {
    const vec3_t v = {c.x, c.y, c.z};
    vec3_t angles;
    vectoangles(v, angles);
    // Wider than kTol because neighbouring floats near 315 are already about 3e-5 apart.
    EXPECT_NEAR(angles[PITCH], c.pitch, 1e-4) << c.x << " " << c.y << " " << c.z;
    EXPECT_NEAR(angles[YAW], c.yaw, 1e-4) << c.x << " " << c.y << " " << c.z;
    EXPECT_EQ(angles[ROLL], 0);
  }
}

TEST(MathAxes, MultiplyRotateClearCopy) {
  const float a[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  const float b[3][3] = {{9, 8, 7}, {6, 5, 4}, {3, 2, 1}};
  float out[3][3];
  MatrixMultiply(a, b, out);
  // Rows of a times columns of b: 1*9 + 2*6 + 3*3 = 30. The swapped product would start with 90,
  // so the order matters.
  const float want[3][3] = {{30, 24, 18}, {84, 69, 54}, {138, 114, 90}};
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) EXPECT_FLOAT_EQ(out[i][j], want[i][j]) << i << j;
  }
  vec3_t axis[3], copy[3];
  AxisClear(axis);
  AxisCopy(axis, copy);
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) EXPECT_EQ(copy[i][j], i == j ? 1.0f : 0.0f);
  }
  const vec3_t m[3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 2}};
  const vec3_t v = {1, 2, 3};
  vec3_t r;
  VectorRotate(v, m, r);
  ExpectVec(r, 2, -1, 6, "rows dotted");
}

TEST(MathFrames, PerpendicularAndNormalVectors) {
  vec3_t out;
  const vec3_t z = {0, 0, 1}, tilted = {0.6f, 0, 0.8f}, ones = {1, 1, 1};
  // The axis with the smallest magnitude is flattened onto the plane of the source and normalised.
  // Here x and y tie at 0 and the first one is taken.
  PerpendicularVector(out, z);
  ExpectVec(out, 1, 0, 0, "of z");
  PerpendicularVector(out, tilted);
  ExpectVec(out, 0, 1, 0, "smallest component is y");
  PerpendicularVector(out, ones);  // every magnitude is 1: x axis, formula as written
  // The x axis less 1/9 of each component is (8, -1, -1) / 9, and 64 + 1 + 1 = 66. A perpendicular
  // result needs a unit source.
  float n = sqrtf(66.0f);
  ExpectVec(out, 8 / n, -1 / n, -1 / n, "non-unit source");

  vec3_t forward = {0.36f, 0.48f, 0.8f}, right, up;
  MakeNormalVectors(forward, right, up);
  EXPECT_NEAR(DotProduct(right, forward), 0, kTol);
  EXPECT_NEAR(DotProduct(up, forward), 0, kTol);
  EXPECT_NEAR(DotProduct(up, right), 0, kTol);
  EXPECT_NEAR(VectorLength(right), 1, kTol);
  EXPECT_NEAR(VectorLength(up), 1, kTol);
}

TEST(MathFrames, RotatePointAroundVector) {
  vec3_t out;
  const vec3_t z = {0, 0, 1}, x = {1, 0, 0}, p = {0, 1, 0};
  // Degrees, anticlockwise when the axis points at the viewer.
  RotatePointAroundVector(out, z, x, 90);
  ExpectVec(out, 0, 1, 0, "x about z by 90");
  RotatePointAroundVector(out, z, x, 180);
  ExpectVec(out, -1, 0, 0, "x about z by 180");
  RotatePointAroundVector(out, x, p, 90);
  ExpectVec(out, 0, 0, 1, "y about x by 90");
  const vec3_t onAxis = {0, 0, 5};
  RotatePointAroundVector(out, z, onAxis, 37);
  // Its length stays as well: points need not be unit vectors.
  ExpectVec(out, 0, 0, 5, "a point on the axis stays");
}

TEST(MathScalars, ClampColourAcosNan) {
  EXPECT_EQ(ClampChar(300), 127);
  EXPECT_EQ(ClampChar(-300), -128);
  EXPECT_EQ(ClampChar(5), 5);
  uint32_t word = ColorBytes4(1.0f, 0.5f, 0.0f, 0.25f);
  // Copied out as bytes, so the check follows memory order, red first, whatever the machine's byte
  // order. Fractions are cut, not rounded: 0.5 * 255 = 127.5 gives 127.
  byte bytes[4];
  memcpy(bytes, &word, 4);
  EXPECT_EQ(bytes[0], 255);
  EXPECT_EQ(bytes[1], 127);
  EXPECT_EQ(bytes[2], 0);
  EXPECT_EQ(bytes[3], 63);
  word = ColorBytes4(2.0f, -1.0f, 0, 0);  // out of range: cut to the low 8 bits
  memcpy(bytes, &word, 4);
  // 510 keeps its low 8 bits, 254; -255 becomes 1 in the same way.
  EXPECT_EQ(bytes[0], 510 & 0xff);
  EXPECT_EQ(bytes[1], static_cast<byte>(-255));
  word = ColorBytes4(NAN, 1e30f, 0x10000.1p0f, 1);  // undefined conversions give 0
  memcpy(bytes, &word, 4);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 0);
  // 65536.0625 * 255 = 16711695.9375, cut to 16711695, whose low byte is 15. A product rounded to
  // float would be 16711696 and give 16.
  EXPECT_EQ(bytes[2], static_cast<byte>(static_cast<int64_t>(0x10000.1p0 * 255)));
  EXPECT_EQ(bytes[3], 255);
  EXPECT_EQ(X_acos(-1), static_cast<float>(M_PI));
  EXPECT_NEAR(X_acos(0), static_cast<float>(M_PI / 2), kTol);
  EXPECT_TRUE(std::isnan(X_acos(2)));
  // The result must be exactly 1, for either sign of NaN; infinity is not one.
  EXPECT_EQ(X_isnan(NAN), 1);
  EXPECT_EQ(X_isnan(-NAN), 1);
  EXPECT_EQ(X_isnan(INFINITY), 0);
  EXPECT_EQ(X_isnan(1.0f), 0);
  EXPECT_EQ(DEG2RAD(180), static_cast<float>(M_PI));
}
