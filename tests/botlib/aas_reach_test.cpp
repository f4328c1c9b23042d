// Reachability helpers: face and area geometry, the fall and jump formulas and the closest points
// of two floor edges, on hand-made faces with the default settings.
#include "botlib/aas_reach.h"

#include "botlib/aas_main.h"
#include "botlib/aas_move.h"
#include "tests/botlib/bl_env.h"
#include "tests/botlib/nav_draw_env.h"

namespace bltest {
namespace {

// Runs the helpers on a world built by hand. A test adds its vertexes, planes, faces and areas to
// w and then calls Install, after which the helpers find them in aasworld. The settings are
// initialised for each test because the fall and jump formulas read them, and the world is
// uninstalled before the base fixture is torn down.
class NavHelpers : public BotLibTest {
 protected:
  void SetUp() override {
    BotLibTest::SetUp();
    AAS_InitSettings();
  }
  void TearDown() override {
    UninstallWorld();
    BotLibTest::TearDown();
  }
  HandWorld w;
};

TEST_F(NavHelpers, AreaTestsAnswerFromTheSettings) {
  int plain = w.AddArea({});
  int all = w.AddArea({}, AREAFLAG_GROUNDED | AREAFLAG_LADDER | AREAFLAG_LIQUID,
                      AREACONTENTFLAG_LAVA | AREACONTENTFLAG_SLIME | AREACONTENTFLAG_JUMPPAD |
                          AREACONTENTFLAG_TELEPORTER | AREACONTENTFLAG_CLUSTERPORTAL | AREACONTENTFLAG_DONOTENTER);
  // Crouch is the only presence type given, so the area counts as one where a bot can only crouch.
  w.areasettings[all].presencetype = PRESENCETYPE_CROUCH;
  w.Install();
  struct Case {
    const char *name;
    int (*test)(int);
    int plain, all;
  };
  // Some tests answer 0 or 1 and others the masked bit itself, such as 2 for a ladder or 0x80 for
  // a jump pad. Callers should therefore check for nonzero and not compare with 1.
  const Case cases[] = {
      {"crouch", AAS_AreaCrouch, 0, 1},        {"swim", AAS_AreaSwim, 0, 1},
      {"liquid", AAS_AreaLiquid, 0, 1},        {"grounded", AAS_AreaGrounded, 0, 1},
      {"ladder", AAS_AreaLadder, 0, 2},        {"lava", AAS_AreaLava, 0, 2},
      {"slime", AAS_AreaSlime, 0, 4},          {"jump pad", AAS_AreaJumpPad, 0, 0x80},
      {"teleporter", AAS_AreaTeleporter, 0, 0x40}, {"cluster portal", AAS_AreaClusterPortal, 0, 8},
      {"do not enter", AAS_AreaDoNotEnter, 0, 0x100},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.test(plain), c.plain) << c.name;
    EXPECT_EQ(c.test(all), c.all) << c.name;
  }
}

TEST_F(NavHelpers, FaceAreaVolumeAndCentre) {
  // A unit cube as one area: behind the faces on the planes through 1, in front of those through 0.
  int v[8];
  // The bits of the index are the coordinates: bit 0 is x, bit 1 y and bit 2 z, so v[5] is (1, 0,
  // 1).
  for (int i = 0; i < 8; i++) v[i] = w.AddVertex(i & 1, (i >> 1) & 1, (i >> 2) & 1);
  int px = w.AddPlanePair(1, 0, 0, 1), nx = w.AddPlanePair(1, 0, 0, 0);
  int py = w.AddPlanePair(0, 1, 0, 1), ny = w.AddPlanePair(0, 1, 0, 0);
  int pz = w.AddPlanePair(0, 0, 1, 1), nz = w.AddPlanePair(0, 0, 1, 0);
  // The last two arguments are the areas in front of and behind the plane. The normals all point
  // along the positive axes, so the cube is in front of the planes at 0 and behind those at 1. The
  // faces name area 1 before it is added, so the cube must be the area that gets that number.
  int bottom = w.AddFace({v[0], v[2], v[3], v[1]}, nz, FACEFLAG_GROUND, 1, 0);
  int faces[6] = {
      bottom,
      w.AddFace({v[4], v[5], v[7], v[6]}, pz, 0, 0, 1),
      w.AddFace({v[0], v[4], v[6], v[2]}, nx, 0, 1, 0),
      w.AddFace({v[1], v[3], v[7], v[5]}, px, 0, 0, 1),
      w.AddFace({v[0], v[1], v[5], v[4]}, ny, 0, 1, 0),
      w.AddFace({v[2], v[6], v[7], v[3]}, py, 0, 0, 1),
  };
  // Two edges enclose no triangle, so the area must come out as exactly 0.
  int twoEdges = w.AddFace({v[0], v[1]}, nz, 0, 0, 0);
  int area = w.AddArea({faces[0], faces[1], faces[2], faces[3], faces[4], faces[5]});
  int empty = w.AddArea({});
  w.Install();
  EXPECT_FLOAT_EQ(AAS_FaceArea(&aasworld.faces[bottom]), 1);
  EXPECT_EQ(AAS_FaceArea(&aasworld.faces[twoEdges]), 0);
  EXPECT_FLOAT_EQ(AAS_AreaVolume(area), 1);
  EXPECT_EQ(AAS_AreaVolume(empty), 0);
  EXPECT_FLOAT_EQ(AAS_AreaGroundFaceArea(area), 1);
  vec3_t c;
  AAS_FaceCenter(faces[1], c);
  EXPECT_FLOAT_EQ(c[0], 0.5f);
  EXPECT_FLOAT_EQ(c[1], 0.5f);
  EXPECT_FLOAT_EQ(c[2], 1);
}

TEST_F(NavHelpers, FallAndJumpFormulas) {
  // At gravity 800 the fall delta grows by 0.16 per unit, so 187.5 units give a delta of 30, cut
  // to 187.
  EXPECT_EQ(AAS_FallDamageDistance(), 187);
  // The peak is 270 squared over twice the gravity: 72900 / 1600 = 45.5625.
  EXPECT_NEAR(AAS_MaxJumpHeight(270), 45.5625f, 1e-3f);
  EXPECT_EQ(AAS_BarrierJumpTravelTime(), 3);
  // Rising takes 270 / 800 = 0.3375 s and the longest allowed fall about 1.0607 s; 1.398 s at
  // speed 320 covers 447.4 units.
  EXPECT_NEAR(AAS_MaxJumpDistance(270), 447.4f, 0.05f);
  EXPECT_FLOAT_EQ(AAS_FallDelta(40), 6.4f);
  EXPECT_EQ(AAS_FallDelta(-40), AAS_FallDelta(40));

  // Horizontal jump speed: 200 units away on the level at 270 up takes 0.675 s.
  const vec3_t start = {0, 0, 0}, level = {200, 0, 0}, far = {400, 0, 0}, high = {10, 0, 46};
  float speed = 0;
  EXPECT_TRUE(AAS_HorizontalVelocityForJump(270, start, level, &speed));
  EXPECT_NEAR(speed, 200 / 0.675f, 0.01f);
  // 400 units in 0.675 s would need about 593, above the limit of 320, so the call fails but still
  // stores the limit.
  EXPECT_FALSE(AAS_HorizontalVelocityForJump(270, start, far, &speed));
  EXPECT_EQ(speed, 320);
  // Cleared so that the 320 checked below must come from the failing call itself and not from the
  // one before.
  speed = 0;
  EXPECT_FALSE(AAS_HorizontalVelocityForJump(270, start, high, &speed));  // above the 45.56 peak
  EXPECT_EQ(speed, 320);
}

TEST_F(NavHelpers, ClosestEdgePointsMeetInTheMiddleOfTheOverlap) {
  const aas_plane_t floor = {{0, 0, 1}, 8, 0};
  struct Case {
    const char *name;
    vec3_t a1, a2, b1, b2;
    float dist, middleX, middleY;
  };
  // In the first case the edges share x 32 to 64, with its middle at 48. Without overlap the
  // nearest vertexes are (10, 0) and (50, 30), 40 and 30 apart, which gives 50.
  const Case cases[] = {
      {"overlap along x", {0, 0, 8}, {64, 0, 8}, {32, 100, 8}, {96, 100, 8}, 100, 48, 0},
      {"reversed target", {0, 0, 8}, {64, 0, 8}, {96, 100, 8}, {32, 100, 8}, 100, 48, 0},
      {"no overlap: nearest vertexes", {0, 0, 8}, {10, 0, 8}, {50, 30, 8}, {90, 30, 8}, 50, 10, 0},
      {"along y (vertical lines in x)", {0, 0, 8}, {0, 64, 8}, {20, 32, 8}, {20, 96, 8}, 20, 0, 48},
  };
  for (const Case &c : cases) {
    vec3_t s1, e1, s2, e2;
    // The last argument is the best distance so far; it is set far above any case so that each
    // pair improves on it.
    float best = AAS_ClosestEdgePoints(c.a1, c.a2, c.b1, c.b2, &floor, &floor, s1, e1, s2, e2, 999999);
    EXPECT_FLOAT_EQ(best, c.dist) << c.name;
    vec3_t middle;
    // s1 and s2 both lie on the first edge. Checking their middle leaves open which of them is
    // which end of the overlap.
    VectorMiddle(s1, s2, middle);
    EXPECT_FLOAT_EQ(middle[0], c.middleX) << c.name;
    EXPECT_FLOAT_EQ(middle[1], c.middleY) << c.name;
    EXPECT_FLOAT_EQ(middle[2], 8) << c.name;
  }
}

}  // namespace
}  // namespace bltest
