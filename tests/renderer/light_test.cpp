// Entity lighting: a loaded map's grid replaced by a hand-made 2 x 2 x 2 one, sampled on its
// points, between them, past its end and next to walls; the point query of the client game; the
// default light without a world, the minimum bonus, dynamic lights and the overbright clamp.
#include <cmath>

#include "tests/renderer/world_env.h"

namespace rtest {
namespace {

namespace maps = fixtures::maps;

// Checks how light is read from the grid and turned into entity lighting. startGrid() loads a map
// and then points the world at the fixture's own bytes, so a test can edit a grid point and see
// the effect at the next query without reloading. sample() asks the public point query, while the
// entity tests further down pass a hand-made scene to R_SetupEntityLighting, which adds a minimum
// bonus, dynamic lights and a clamp.
struct LightTest : WorldTest {
  // Eight points of eight bytes: ambient in 0 to 2, directed in 3 to 5, the two direction angles
  // in 6 and 7. x runs fastest, then y, then z, so point (1, 0, 0) is grid[1] and (1, 1, 1) is
  // grid[7].
  byte grid[8][8] = {};

  // Loads Rooms and gives it a grid of 2 x 2 x 2 points, 64 units apart from the origin, every
  // point ambient (100, 100, 100), directed (50, 50, 50), light straight up.
  void startGrid() {
    // With a scale of 1 the ambient bytes come back as they were written.
    Cvar_Set("r_ambientScale", "1");
    start();
    load(maps::Rooms());
    for (auto &p : grid) {
      p[0] = p[1] = p[2] = 100;
      p[3] = p[4] = p[5] = 50;
      p[6] = p[7] = 0;
    }
    s_worldData.lightGridData = &grid[0][0];
    for (int i = 0; i < 3; i++) {
      s_worldData.lightGridOrigin[i] = 0;
      s_worldData.lightGridSize[i] = 64;
      // Must stay the reciprocal of the spacing: x = 32 becomes 32 / 64 = 0.5, half way between
      // two points.
      s_worldData.lightGridInverseSize[i] = 1.0f / 64;
      s_worldData.lightGridBounds[i] = 2;
    }
  }
  void sample(float x, float y, float z, vec3_t ambient, vec3_t directed, vec3_t dir) {
    vec3_t p = {x, y, z};
    // A failed ASSERT leaves only this helper; the calling test goes on with outputs that may not
    // have been set.
    ASSERT_EQ(re->LightForPoint(p, ambient, directed, dir), 1);
  }
};

TEST_F(LightTest, NoWorldNoGridAnswersZero) {
  start();
  vec3_t p = {0, 0, 0}, a = {7, 7, 7}, d, dir;
  EXPECT_EQ(re->LightForPoint(p, a, d, dir), 0);
  EXPECT_EQ(a[0], 7) << "outputs untouched";
  fixtures::BspScene s = maps::Rooms();
  // With this spacing the loaded map ends up without a grid, so the query answers 0 although there
  // is a world.
  s.entities = "{\n\"gridsize\" \"100 100 100\"\n}\n";
  load(s);
  EXPECT_EQ(re->LightForPoint(p, a, d, dir), 0);
}

TEST_F(LightTest, OnAGridPointOnlyThatPointCounts) {
  startGrid();
  grid[0][0] = 10;
  grid[0][3] = 200;
  vec3_t a, d, dir;
  sample(0, 0, 0, a, d, dir);
  EXPECT_FLOAT_EQ(a[0], 10);
  EXPECT_FLOAT_EQ(a[1], 100);
  EXPECT_FLOAT_EQ(d[0], 200);
  EXPECT_FLOAT_EQ(dir[2], 1);
  // half way along x: the two points share
  sample(32, 0, 0, a, d, dir);
  // Each point weighs one half: 10 x 0.5 + 100 x 0.5 = 55.
  EXPECT_FLOAT_EQ(a[0], 55);
}

TEST_F(LightTest, PastTheLastPointTheSumIsRenormalised) {
  startGrid();
  grid[1][0] = 40;  // point (1, 0, 0)
  vec3_t a, d, dir;
  // 96 / 64 = 1.5, so point 1 has weight 0.5 and the other half falls outside the grid. Dividing
  // by the weight left gives 40 x 0.5 / 0.5 = 40, not a darkened 20.
  sample(64 + 32, 0, 0, a, d, dir);  // half a step past the last x point
  EXPECT_FLOAT_EQ(a[0], 40);
  EXPECT_FLOAT_EQ(a[1], 100);
  // before the first point the same holds on the other side
  grid[0][0] = 30;
  // -32 / 64 = -0.5 rounds down to -1 with a fraction of 0.5. After the clamp, points 0 and 1
  // share equally and give 35.
  sample(-32, 0, 0, a, d, dir);
  EXPECT_NEAR(a[0], 30 * 0.5f + 40 * 0.5f, 1e-3) << "clamped to point 0, fraction kept";
}

TEST_F(LightTest, ZeroAmbientCornersAreSkipped) {
  startGrid();
  grid[1][0] = grid[1][1] = grid[1][2] = 0;  // point (1, 0, 0) inside a wall
  // Bait: at x = 16 this corner has weight 0.25, and counting it would lift directed red from 50
  // to 101.25.
  grid[1][3] = 255;
  vec3_t a, d, dir;
  sample(16, 0, 0, a, d, dir);
  EXPECT_FLOAT_EQ(a[0], 100) << "renormalised over the points left";
  EXPECT_FLOAT_EQ(d[0], 50);
}

// A byte angle of 64 is a quarter turn. The first tilts away from +z and the second turns about z,
// so (64, 0) points along +x and (64, 64) along +y.
TEST_F(LightTest, DirectionsComeFromLatitudeAndLongitude) {
  startGrid();
  struct Case {
    byte lng, lat;
    float x, y, z;
  } cases[] = {{0, 0, 0, 0, 1}, {64, 0, 1, 0, 0}, {64, 64, 0, 1, 0}, {128, 0, 0, 0, -1}, {64, 128, -1, 0, 0}};
  for (const Case &c : cases) {
    // All points get the same angles, so the blend weights cannot affect the direction.
    for (auto &p : grid) {
      p[6] = c.lng;
      p[7] = c.lat;
    }
    vec3_t a, d, dir;
    sample(10, 20, 30, a, d, dir);
    EXPECT_NEAR(dir[0], c.x, 1e-5) << int(c.lng) << " " << int(c.lat);
    EXPECT_NEAR(dir[1], c.y, 1e-5) << int(c.lng) << " " << int(c.lat);
    EXPECT_NEAR(dir[2], c.z, 1e-5) << int(c.lng) << " " << int(c.lat);
  }
}

TEST_F(LightTest, ScalesApplyAfterTheSum) {
  startGrid();
  // Set after the map is loaded, so the scales must be read at each query: 100 x 0.5 = 50 and 50 x
  // 2 = 100.
  Cvar_Set("r_ambientScale", "0.5");
  Cvar_Set("r_directedScale", "2");
  vec3_t a, d, dir;
  sample(5, 5, 5, a, d, dir);
  EXPECT_FLOAT_EQ(a[0], 50);
  EXPECT_FLOAT_EQ(d[0], 100);
}

TEST_F(LightTest, FarPointsStayInsideTheGrid) {
  startGrid();
  vec3_t a, d, dir;
  for (float f : {1e30f, -1e30f, 1e9f, NAN}) {
    // y has the opposite sign, so one call goes past both ends of the grid. For NaN only the
    // return value is checked.
    sample(f, -f, f, a, d, dir);
    if (!std::isnan(f)) {
      EXPECT_FALSE(std::isnan(a[0]));
    }
  }
}


// Adds an entity with identity axes at the origin and a scene with room for four dynamic lights.
struct EntityLightTest : LightTest {
  sceneState_t scene{};
  sceneLight_t lights[4]{};
  sceneEntity_t ent{};
  void SetUp() override {
    LightTest::SetUp();
    memset(&ent, 0, sizeof(ent));
    AxisClear(ent.e.axis);
    scene.dlights = lights;
  }
  void light(float x, float y, float z, float radius, float r, float g, float b) {
    sceneLight_t &l = lights[scene.num_dlights++];
    VectorSet(l.origin, x, y, z);
    l.radius = radius;
    VectorSet(l.color, r, g, b);
  }
  void setOverbright(int bits) {
    tr.overbrightBits = bits;
    // One overbright bit gives 0.5, and a byte value of 127 because 127.5 is cut off.
    tr.identityLight = 1.0f / static_cast<float>(1 << bits);
    tr.identityLightByte = static_cast<int>(255 * tr.identityLight);
  }
};

TEST_F(EntityLightTest, NoWorldLightsWithTheDefaultAlongTheSun) {
  start();
  setOverbright(0);
  scene.rdflags = SCENEFLAG_NOWORLD;
  VectorSet(tr.sunDirection, 0, 0.6f, 0.8f);
  R_SetupEntityLighting(&scene, &ent);
  // The default ambient of 150 plus the minimum bonus of 32; directed light gets no such bonus.
  EXPECT_FLOAT_EQ(ent.ambientLight[0], 182);
  EXPECT_FLOAT_EQ(ent.directedLight[2], 150);
  EXPECT_NEAR(ent.lightDir[1], 0.6f, 1e-6);
  EXPECT_NEAR(ent.lightDir[2], 0.8f, 1e-6);
  const byte *packed = reinterpret_cast<const byte *>(&ent.ambientLightInt);
  EXPECT_EQ(packed[0], 182);
  EXPECT_EQ(packed[3], 255);
  EXPECT_EQ(ent.lightingCalculated, 1);
  // once per scene
  ent.ambientLight[0] = 1;
  // lightingCalculated is still set, so this call must return early and leave the altered value
  // alone.
  R_SetupEntityLighting(&scene, &ent);
  EXPECT_EQ(ent.ambientLight[0], 1);
}

TEST_F(EntityLightTest, AmbientStaysWithinTheOverbrightRange) {
  start();
  setOverbright(1);
  scene.rdflags = SCENEFLAG_NOWORLD;
  light(0, 0, 100, 300, 1, 1, 1);
  R_SetupEntityLighting(&scene, &ent);
  EXPECT_FLOAT_EQ(ent.ambientLight[0], 91);  // 150 x 0.5 + 32 x 0.5
  // The light adds 16 x 300² / 100² = 144, already past 127, which shows that the clamp applies to
  // ambient only.
  EXPECT_GT(ent.directedLight[0], 127);
}

TEST_F(EntityLightTest, GridAmbientIsClampedToo) {
  startGrid();
  setOverbright(1);
  for (auto &p : grid) p[0] = p[1] = p[2] = 250;
  scene.rdflags = 0;
  R_SetupEntityLighting(&scene, &ent);
  // 250 plus the halved bonus of 16 is far above the limit, identityLightByte, which is 127 here.
  EXPECT_FLOAT_EQ(ent.ambientLight[0], 127);
  EXPECT_FLOAT_EQ(ent.ambientLight[2], 127);
}

TEST_F(EntityLightTest, NearLightsActAsAtSixteenUnits) {
  start();
  setOverbright(0);
  scene.rdflags = SCENEFLAG_NOWORLD;
  float directed[2];
  for (int k = 0; k < 2; k++) {
    scene.num_dlights = 0;
    light(k ? 8 : 16, 0, 0, 10, 1, 0, 0);
    // Without this reset the second pass would keep the first one's result and the comparison
    // would prove nothing.
    ent.lightingCalculated = 0;
    R_SetupEntityLighting(&scene, &ent);
    directed[k] = ent.directedLight[0];
  }
  EXPECT_FLOAT_EQ(directed[0], 150 + 16 * 100.0f / 256);
  // Unclamped, a distance of 8 would add 16 x 100 / 64 = 25 instead of 6.25.
  EXPECT_FLOAT_EQ(directed[1], directed[0]);
  EXPECT_FLOAT_EQ(ent.directedLight[1], 150) << "red light only";
}

TEST_F(EntityLightTest, LightingOriginAndAxes) {
  startGrid();
  grid[7][0] = 10;  // point (1, 1, 1)
  ent.e.renderfx = RENDERFLAG_LIGHTINGORIGIN;
  // The light is read here, at the point holding 10; the entity's own origin would read 100.
  VectorSet(ent.e.lightingOrigin, 64, 64, 64);
  VectorSet(ent.e.origin, 0, 0, 0);
  // turned a quarter about z: forward is +y
  VectorSet(ent.e.axis[0], 0, 1, 0);
  VectorSet(ent.e.axis[1], -1, 0, 0);
  for (auto &p : grid) p[6] = 64;  // light along +x
  R_SetupEntityLighting(&scene, &ent);
  EXPECT_FLOAT_EQ(ent.ambientLight[0], 10 + 32 * tr.identityLight);
  EXPECT_NEAR(ent.lightDir[0], 0, 1e-5);
  // The direction is given in the entity's axes: world +x has no part along axis[0] and lies
  // opposite to axis[1], hence -1.
  EXPECT_NEAR(ent.lightDir[1], -1, 1e-5);
}

TEST_F(EntityLightTest, DebugLightPrintsTheLargestChannels) {
  start();
  setOverbright(0);
  Cvar_Set("r_debuglight", "1");
  scene.rdflags = SCENEFLAG_NOWORLD;
  ent.e.renderfx = RENDERFLAG_FIRSTPERSON;
  light(0, 0, 16, 16, 0, 1, 0);
  clearPrints();
  R_SetupEntityLighting(&scene, &ent);
  // Green is the largest directed channel: 150 + 16 x 16² / 16² = 166, while red and blue stay at
  // 150.
  EXPECT_EQ(fixtures::refPrinted(REFPRINT_ALL), "amb:182  dir:166\n");
}

}  // namespace
}  // namespace rtest
