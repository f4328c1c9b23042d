// Shadows: stencil volumes and their darkening call by call on the recording GL table, and the
// projection deform on the batch.
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/renderer/scene_env.h"

namespace rtest {
namespace {

using fixtures::clearGlCalls;
using fixtures::glCallNames;
using fixtures::glCallsNamed;
using P = std::array<float, 3>;

// Holds what the volume code reads before it draws: a stencil depth of 8 and one current entity
// lit from straight above. fill and cube write the global batch directly, so TearDown empties its
// counts before the base class tears the scene down.
struct ShadowTest : SceneTest {
  sceneEntity_t ent{};
  void SetUp() override {
    SceneTest::SetUp();
    startScene();
    glConfig.stencilBits = 8;
    memset(&ent, 0, sizeof(ent));
    VectorSet(ent.lightDir, 0, 0, 1);
    backEnd.currentEntity = &ent;
  }
  void TearDown() override {
    tess.numIndexes = tess.numVertexes = 0;
    SceneTest::TearDown();
  }
  // Replaces the batch instead of adding to it, so a loop can call it case after case. Only
  // positions, indexes and the two counts are written.
  static void fill(const std::vector<P> &points, const std::vector<int> &indexes) {
    tess.numVertexes = static_cast<int>(points.size());
    for (size_t i = 0; i < points.size(); i++) VectorCopy(points[i].data(), tess.xyz[i]);
    tess.numIndexes = static_cast<int>(indexes.size());
    for (size_t i = 0; i < indexes.size(); i++) tess.indexes[i] = static_cast<uint32_t>(indexes[i]);
  }
  // A closed cube of half side h about the origin, every triangle wound outwards.
  static void cube(float h) {
    // Corners 0 to 3 go round the bottom and corner i + 4 stands above corner i. The side quads
    // below are therefore i, i + 1, i + 5, i + 4, with corner 3 followed by corner 0.
    std::vector<P> c = {{{-h, -h, -h}}, {{h, -h, -h}}, {{h, h, -h}}, {{-h, h, -h}},
                        {{-h, -h, h}},  {{h, -h, h}},  {{h, h, h}},  {{-h, h, h}}};
    fill(c, {4, 5, 6, 4, 6, 7,    // top
             0, 2, 1, 0, 3, 2,    // bottom
             0, 1, 5, 0, 5, 4,    // -y
             1, 2, 6, 1, 6, 5,    // +x
             2, 3, 7, 2, 7, 6,    // +y
             3, 0, 4, 3, 4, 7});  // -x
  }
  static int strips() {
    int n = 0;
    for (const auto &c : glCallsNamed("glBegin")) n += c.args == "0x5";
    return n;
  }
};

TEST_F(ShadowTest, ACubeLitFromAboveExtrudesOnlyTheTopRim) {
  cube(8);
  clearGlCalls();
  RB_ShadowTessEnd();
  // The top's diagonal lies between two lit triangles and the bottom rim between unlit ones,
  // because the sides are edge-on to the light. Neither adds a strip.
  EXPECT_EQ(strips(), 2 * 4);  // two passes over the four edges between lit top and unlit sides
  EXPECT_EQ(glCallsNamed("glVertex3fv").size(), 8u * 4);  // a quad each: two edge ends, two extruded
}

TEST_F(ShadowTest, ALoneTriangleHasThreeSilhouetteEdges) {
  const struct {
    const char *name;
    // With the light along +z, the order 0, 1, 2 turns the normal towards it. Swapping two indexes
    // turns the same triangle away, and an unlit triangle extrudes no edge.
    std::vector<int> indexes;
    int strips;
  } cases[] = {{"facing the light", {0, 1, 2}, 2 * 3}, {"facing away", {0, 2, 1}, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fill({{{0, 0, 0}}, {{10, 0, 0}}, {{0, 10, 0}}}, c.indexes);
    clearGlCalls();
    RB_ShadowTessEnd();
    EXPECT_EQ(strips(), c.strips);
  }
}

TEST_F(ShadowTest, VolumesCountInOnFrontFacesAndOutOnBackFacesWithColourOff) {
  fill({{{0, 0, 0}}, {{10, 0, 0}}, {{0, 10, 0}}}, {0, 1, 2});
  fixtures::gl().state.colorMask[3] = false;  // the caller's mask comes back as it was
  clearGlCalls();
  RB_ShadowTessEnd();
  std::vector<fixtures::GlCall> ops = glCallsNamed("glStencilOp");
  ASSERT_EQ(ops.size(), 2u);
  // The third argument acts where the depth test passes: GL_INCR in the first pass, GL_DECR in the
  // second. GL_KEEP in the other two leaves the count alone when the stencil or depth test fails.
  EXPECT_EQ(ops[0].args, "0x1e00,0x1e00,0x1e02");
  EXPECT_EQ(ops[1].args, "0x1e00,0x1e00,0x1e03");
  std::vector<fixtures::GlCall> funcs = glCallsNamed("glStencilFunc");
  ASSERT_EQ(funcs.size(), 1u);
  EXPECT_EQ(funcs[0].args, "0x207,1,0xff");
  std::vector<fixtures::GlCall> masks = glCallsNamed("glColorMask");
  ASSERT_EQ(masks.size(), 2u);
  EXPECT_EQ(masks[0].args, "0,0,0,0");
  EXPECT_EQ(masks[1].args, "1,1,1,0");
  EXPECT_TRUE(fixtures::gl().state.enabled[GL_STENCIL_TEST]);  // until the view's darkening
}

TEST_F(ShadowTest, WithoutFourStencilBitsNothingIsDrawn) {
  for (int bits : {0, 3}) {
    glConfig.stencilBits = bits;
    cube(8);
    // Mode 2 makes RB_ShadowFinish draw when the stencil is deep enough, so its silence here comes
    // from the bits alone.
    Cvar_Set("cg_shadows", "2");
    clearGlCalls();
    RB_ShadowTessEnd();
    RB_ShadowFinish();
    EXPECT_TRUE(glCallNames().empty()) << bits;
  }
}

TEST_F(ShadowTest, TheDarkeningMultipliesTheStencilledScreenOnlyInModeTwo) {
  for (const char *mode : {"0", "1", "3"}) {
    Cvar_Set("cg_shadows", mode);
    clearGlCalls();
    RB_ShadowFinish();
    EXPECT_TRUE(glCallNames().empty()) << mode;
  }
  Cvar_Set("cg_shadows", "2");
  clearGlCalls();
  RB_ShadowFinish();
  std::vector<fixtures::GlCall> funcs = glCallsNamed("glStencilFunc");
  ASSERT_EQ(funcs.size(), 1u);
  // 0x205 is GL_NOTEQUAL, against 0: pixels where the entries and exits cancel out keep their
  // brightness, the others are darkened.
  EXPECT_EQ(funcs[0].args, "0x205,0,0xff");
  EXPECT_EQ(glCallsNamed("glVertex3f").size(), 4u);
  EXPECT_EQ(glState.glStateBits, 0x113u);
  EXPECT_FALSE(fixtures::gl().state.enabled[GL_STENCIL_TEST]);
  std::vector<fixtures::GlCall> colours = glCallsNamed("glColor3f");
  ASSERT_EQ(colours.size(), 1u);
  EXPECT_EQ(colours[0].args, "0.6,0.6,0.6");
}

TEST_F(ShadowTest, ProjectionFlattensOntoTheShadowPlaneWithABoundedSlope) {
  const struct {
    const char *name;
    P light;
    P vertex;
    P expected;
  } cases[] = {
      // Steep enough: straight along the light.
      {"from above", {{0, 0, 1}}, {{10, 5, 20}}, {{10, 5, -100}}},
      // A ground component of 0.3 is raised to 0.5 first.
      {"flat light", {{std::sqrt(1 - 0.09f), 0, 0.3f}}, {{0, 0, 0}}, {{-100 * 2 * std::sqrt(1 - 0.09f), 0, -100}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    VectorCopy(c.light.data(), ent.lightDir);
    // In entity space the plane is at 0 - 100 = -100, so the first vertex, at z 20, drops by 120.
    // The flat light becomes (0.954, 0, 0.5); divided by 0.5 it moves 1.908 sideways for each unit
    // of height, 190.8 over the 100 down to the plane.
    ent.e.shadowPlane = 0;
    memset(&backEnd.orientation, 0, sizeof(backEnd.orientation));
    AxisClear(backEnd.orientation.axis);
    VectorSet(backEnd.orientation.origin, 0, 0, 100);  // 100 above its shadow plane
    fill({c.vertex}, {});
    RB_ProjectionShadowDeform();
    for (int k = 0; k < 3; k++) EXPECT_NEAR(tess.xyz[0][k], c.expected[k], 1e-3) << k;
  }
}

}  // namespace
}  // namespace rtest
