// Flares on the recording GL table: registration, depth tests, fading and the drawn quad.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/renderer/scene_env.h"

namespace rtest {
namespace {

using fixtures::clearGlCalls;
using fixtures::gl;
using fixtures::glCallsNamed;

struct FlareTest : SceneTest {
  int surfaceTag = 0;  // the flares' surface identity
  void SetUp() override {
    SceneTest::SetUp();
    startScene();
    Cvar_Set("r_flares", "1");
    R_ClearFlares();
    // A view of the origin looking along +x, as the back end has it while drawing.
    re->BeginFrame(0);
    sceneDef_t fd = view();
    fd.time = 5000;
    re->RenderScene(&fd);
    R_IssuePendingRenderCommands();
    backEnd.orientation = backEnd.viewParms.world;
    clearGlCalls();
  }
  void TearDown() override {
    tess.numIndexes = tess.numVertexes = 0;
    R_ClearFlares();
    SceneTest::TearDown();
  }
  // The next frame of the same view at scene time ms.
  static void nextFrame(int ms) {
    backEnd.viewParms.frameCount++;
    backEnd.refdef.time = ms;
  }
  void add(const float *normal = nullptr, float x = 100, float y = 0, float z = 0) {
    vec3_t point = {x, y, z}, color = {1, 0.5f, 0.25f};
    RB_AddFlare(&surfaceTag, 0, point, color, normal);
  }
  // The depth buffer holds a wall this far along the view (in front of or behind the flare).
  void wallAt(float distance) {
    const float *p = backEnd.viewParms.projectionMatrix;
    // Inverse of the flare test: the depth whose eye z is -distance.
    const float zNdc = (p[14] / -distance + p[10]) / p[11];
    const float depth = (zNdc + 1) / 2;
    gl().answers.depth = [depth](int, int) { return depth; };
  }
  static int count() {
    int n = 0;
    for (screenFlare_t *f = r_activeFlares; f; f = f->next) n++;
    return n;
  }
};

TEST_F(FlareTest, WithFlaresOffNoDepthIsRead) {
  add();
  ASSERT_EQ(count(), 1);
  Cvar_Set("r_flares", "0");
  RB_RenderFlares();
  EXPECT_TRUE(glCallsNamed("glReadPixels").empty());
  Cvar_Set("r_flares", "1");
  RB_RenderFlares();
  EXPECT_EQ(glCallsNamed("glReadPixels").size(), 1u);
}

TEST_F(FlareTest, ANormalFacingAwayKeepsTheFlareOutAZeroNormalDoesNot) {
  const vec3_t away = {1, 0, 0}, zero = {0, 0, 0}, toward = {-1, 0, 0}, aslant = {-0.6f, 0.8f, 0};
  add(away);
  EXPECT_EQ(count(), 0);
  add(zero);
  ASSERT_EQ(count(), 1);
  EXPECT_FLOAT_EQ(r_activeFlares->color[1], 0.5f);  // full colour
  R_ClearFlares();
  add(toward);
  EXPECT_FLOAT_EQ(r_activeFlares->color[1], 0.5f);
  R_ClearFlares();
  add(aslant);
  EXPECT_NEAR(r_activeFlares->color[1], 0.5f * 0.6f, 1e-3);  // dimmed by the angle
}

TEST_F(FlareTest, PointsOffTheScreenAreNotRegistered) {
  add(nullptr, -100, 0, 0);  // behind the viewer
  add(nullptr, 100, 500, 0);  // far to the left
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(backEnd.pc.c_flareAdds, 2);
}

TEST_F(FlareTest, FadeSevenReachesFullIntensityInAbout143Milliseconds) {
  Cvar_Set("r_flareFade", "7");
  wallAt(1000);  // far behind the flare: visible
  int t = 5000;
  add();
  RB_RenderFlares();
  ASSERT_EQ(count(), 1);
  EXPECT_NEAR(r_activeFlares->drawIntensity, 0.007f, 1e-4);  // one millisecond into the fade
  for (t = 5010; t <= 5100; t += 10) {
    nextFrame(t);
    add();
    RB_RenderFlares();
  }
  EXPECT_NEAR(r_activeFlares->drawIntensity, 101 * 0.007f, 1e-3);
  for (; t <= 5150; t += 10) {
    nextFrame(t);
    add();
    RB_RenderFlares();
  }
  EXPECT_FLOAT_EQ(r_activeFlares->drawIntensity, 1);
  // Hidden by a wall in front: the same time to fade out, then the record is free again.
  wallAt(50);
  for (const float expected : {1 - 0.007f, 1 - 0.077f}) {
    nextFrame(t);
    add();
    RB_RenderFlares();
    ASSERT_EQ(count(), 1);
    EXPECT_NEAR(r_activeFlares->drawIntensity, expected, 1e-3);
    t += 10;
  }
  for (int i = 0; i < 20; i++, t += 10) {
    nextFrame(t);
    add();
    RB_RenderFlares();
  }
  EXPECT_EQ(count(), 0);
}

TEST_F(FlareTest, AFlareNotAddedLastFrameIsForgotten) {
  wallAt(1000);
  add();
  RB_RenderFlares();
  ASSERT_EQ(count(), 1);
  nextFrame(5016);
  nextFrame(5032);  // skipped a frame
  RB_RenderFlares();
  EXPECT_EQ(count(), 0);
}

TEST_F(FlareTest, TheCoefficientIsAnIntegerAndZeroMeans150) {
  const struct {
    const char *value;
    int coeff;
  } cases[] = {{"0", 150}, {"2.9", 2}, {"150", 150}, {"40", 40}};
  for (const auto &c : cases) {
    Cvar_Set("r_flareCoeff", c.value);
    R_ClearFlares();
    EXPECT_EQ(flareCoeff, c.coeff) << c.value;
  }
  // A change reaches the next render.
  Cvar_Set("r_flareCoeff", "7.5");
  r_flareCoeff->modified = true;
  RB_RenderFlares();
  EXPECT_EQ(flareCoeff, 7);
  EXPECT_FALSE(r_flareCoeff->modified);
}

TEST_F(FlareTest, AFlareCloserThanOneUnitIsSizedAsAtOne) {
  // Put a record in by hand: no real point that near passes the near plane.
  R_ClearFlares();
  screenFlare_t *f = r_inactiveFlares;
  r_inactiveFlares = f->next;
  f->next = nullptr;
  r_activeFlares = f;
  f->addedFrame = backEnd.viewParms.frameCount;
  f->frameSceneNum = backEnd.viewParms.frameSceneNum;
  f->inPortal = backEnd.viewParms.isPortal;
  f->visible = 1;
  f->fadeTime = backEnd.refdef.time - 1000;
  f->windowX = 320;
  f->windowY = 240;
  VectorSet(f->color, 1, 1, 1);
  for (const float eyeZ : {-0.5f, -1.0f}) {
    f->eyeZ = eyeZ;
    RB_RenderFlares();
    const float size = 640 * (40 / 640.0f + 8);
    EXPECT_FLOAT_EQ(tess.xyz[0][0], 320 - size) << eyeZ;
    EXPECT_FLOAT_EQ(tess.xyz[2][1], 240 + size) << eyeZ;
    const float factor = 1 + size * std::sqrt(150.0f);
    const float intensity = 150 * size * size / (factor * factor);
    EXPECT_EQ(tess.vertexColors[0][0], std::min(255, static_cast<int>(intensity * 255))) << eyeZ;
    EXPECT_EQ(tess.vertexColors[0][3], 255);
  }
}

TEST_F(FlareTest, DrawnQuadsUseAnOrthographicViewportProjection) {
  wallAt(1000);
  add();
  clearGlCalls();
  RB_RenderFlares();
  std::vector<fixtures::GlCall> ortho = glCallsNamed("glOrtho");
  ASSERT_EQ(ortho.size(), 1u);
  EXPECT_EQ(ortho[0].args, "0,640,0,480,-99999,99999");
  EXPECT_EQ(backEnd.pc.c_flareRenders, 1);
  EXPECT_EQ(gl().state.matrixMode, static_cast<GLenum>(GL_MODELVIEW));
  EXPECT_TRUE(gl().state.matrixStack[0].empty());
  EXPECT_TRUE(gl().state.matrixStack[1].empty());
}

}  // namespace
}  // namespace rtest
