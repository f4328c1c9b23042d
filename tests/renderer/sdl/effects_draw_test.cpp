// Sky, stencil shadows and flares on a real window (Xvfb with Mesa in CI), read back through
// the screenshot command; expected colours come from the inputs.
#include <cstdlib>
#include <string>
#include <vector>

#include "core/common.h"
#include "tests/fixtures/renderer/image_writers.h"
#include "tests/renderer/sdl/window_scene_env.h"
#include "tests/renderer/screenshot_env.h"

namespace rtest {
namespace {

struct EffectsWindowTest : WindowSceneTest {
  void SetUp() override {
    WindowSceneTest::SetUp();
    if (IsSkipped()) return;
    const struct {
      const char *face;
      byte rgb[3];
    } faces[] = {{"rt", {200, 10, 10}}, {"bk", {10, 200, 10}}, {"lf", {10, 10, 200}},
                 {"ft", {200, 200, 10}}, {"up", {10, 200, 200}}, {"dn", {200, 10, 200}}};
    for (const auto &f : faces) writeSolidTga(dir.path(), std::string("env/solid_") + f.face + ".tga", f.rgb[0], f.rgb[1], f.rgb[2]);
    writeSolidTga(dir.path(), "pics/grey.tga", 200, 200, 200);
    fixtures::writeShaderScript(dir.path(), "effects.shader",
                                fixtures::shaderDef("sky/solid", "skyparms env/solid 512 -\n") +
                                    fixtures::shaderDef("wall/grey", fixtures::shaderStage("map pics/grey.tga\n")) +
                                    fixtures::builtinShaders(false));
    start();
  }
  // Four corners, wound as the scene's squares are.
  static std::vector<polyVert_t> quad(const std::vector<std::array<float, 3>> &corners) {
    std::vector<polyVert_t> v(4);
    for (int i = 0; i < 4; i++) {
      memset(&v[i], 0, sizeof(v[i]));
      VectorCopy(corners[i].data(), v[i].xyz);
      v[i].st[0] = i == 1 || i == 2 ? 1.0f : 0.0f;
      v[i].st[1] = i >= 2 ? 1.0f : 0.0f;
      v[i].modulate[0] = v[i].modulate[1] = v[i].modulate[2] = v[i].modulate[3] = 255;
    }
    return v;
  }
  void drawView(const sceneDef_t &fd) {
    re->RenderScene(&fd);
    R_IssuePendingRenderCommands();
    RB_EndSurface();
  }
};

TEST_F(EffectsWindowTest, TheSkyBoxShowsTheFaceOfTheViewDirection) {
  rhandle_t sky = re->RegisterShader("sky/solid");
  ASSERT_NE(sky, 0);
  // Along +x: a sky polygon filling the view.
  re->BeginFrame(0);
  std::vector<polyVert_t> front = square(10, 20);
  re->AddPolyToScene(sky, 4, front.data(), 1);
  drawView(view());
  Shot shot = takeShot(dir, "skyx");
  EXPECT_EQ(shot.at(320, 240), (std::vector<GLubyte>{200, 10, 10, 255}));
  EXPECT_EQ(shot.at(20, 20), (std::vector<GLubyte>{200, 10, 10, 255}));
  re->EndFrame(nullptr, nullptr);
  // Along +z, the same polygon above.
  re->BeginFrame(0);
  std::vector<polyVert_t> above = quad({{{-20, 20, 10}}, {{-20, -20, 10}}, {{20, -20, 10}}, {{20, 20, 10}}});
  re->AddPolyToScene(sky, 4, above.data(), 1);
  sceneDef_t fd = view();
  VectorSet(fd.viewaxis[0], 0, 0, 1);
  VectorSet(fd.viewaxis[1], 0, 1, 0);
  VectorSet(fd.viewaxis[2], -1, 0, 0);
  drawView(fd);
  shot = takeShot(dir, "skyz");
  EXPECT_EQ(shot.at(320, 240), (std::vector<GLubyte>{10, 200, 200, 255}));
  re->EndFrame(nullptr, nullptr);
}

TEST_F(EffectsWindowTest, AStencilShadowDarkensTheGreyWallItFallsOn) {
  Cvar_Set("cg_shadows", "2");
  ASSERT_GE(glConfig.stencilBits, 4);
  rhandle_t wall = re->RegisterShader("wall/grey");
  re->BeginFrame(0);
  std::vector<polyVert_t> v = square(200, 400);
  re->AddPolyToScene(wall, 4, v.data(), 1);
  drawView(view());
  // A triangle above the view axis facing a light overhead: its volume hangs down through the
  // wall at x 200 over y -50 .. 50 and z below 50.
  sceneEntity_t caster{};
  VectorSet(caster.lightDir, 0, 0, 1);
  backEnd.currentEntity = &caster;
  xglLoadMatrixf(backEnd.viewParms.world.modelMatrix);
  const float tri[3][3] = {{150, -50, 50}, {250, -50, 50}, {200, 50, 50}};
  tess.numVertexes = 3;
  tess.numIndexes = 3;
  for (int i = 0; i < 3; i++) {
    VectorCopy(tri[i], tess.xyz[i]);
    tess.indexes[i] = static_cast<uint32_t>(i);
  }
  RB_ShadowTessEnd();
  RB_ShadowFinish();
  tess.numVertexes = tess.numIndexes = 0;
  Shot shot = takeShot(dir, "shadow");
  EXPECT_EQ(shot.at(320, 300), (std::vector<GLubyte>{120, 120, 120, 255}));  // (200, 0, -30) on the wall
  EXPECT_EQ(shot.at(320, 60), (std::vector<GLubyte>{200, 200, 200, 255}));   // above the caster
  EXPECT_EQ(shot.at(40, 300), (std::vector<GLubyte>{200, 200, 200, 255}));   // beside the volume
  re->EndFrame(nullptr, nullptr);
}

TEST_F(EffectsWindowTest, AFlareBehindAWallFadesOut) {
  Cvar_Set("r_flareFade", "7");
  rhandle_t wall = re->RegisterShader("wall/grey");
  int surface = 0;
  const vec3_t point = {100, 0, 0}, white = {1, 1, 1};
  // Each frame: the view (flares off while its surfaces draw), then the flare registered and
  // rendered over it, as a flare surface of the view would.
  auto frame = [&](int time, bool withWall) {
    re->BeginFrame(0);
    if (withWall) {
      std::vector<polyVert_t> v = square(50, 100);
      re->AddPolyToScene(wall, 4, v.data(), 1);
    }
    sceneDef_t fd = view();
    fd.time = time;
    Cvar_Set("r_flares", "0");
    drawView(fd);
    Cvar_Set("r_flares", "1");
    backEnd.orientation = backEnd.viewParms.world;
    xglLoadMatrixf(backEnd.viewParms.world.modelMatrix);
    RB_AddFlare(&surface, 0, point, white, nullptr);
    RB_RenderFlares();
    Shot shot = takeShot(dir, "flare");
    re->EndFrame(nullptr, nullptr);
    return shot.at(320, 240);
  };
  std::vector<GLubyte> lit;
  for (int t = 1000; t <= 1200; t += 20) lit = frame(t, false);
  ASSERT_NE(r_activeFlares, nullptr);
  EXPECT_FLOAT_EQ(r_activeFlares->drawIntensity, 1);
  EXPECT_GT(lit[0], 0);  // the glow over a black background
  std::vector<GLubyte> hidden;
  for (int t = 1220; t <= 1500; t += 20) hidden = frame(t, true);
  EXPECT_EQ(r_activeFlares, nullptr);  // faded out and freed
  EXPECT_EQ(hidden, (std::vector<GLubyte>{200, 200, 200, 255}));
}

}  // namespace
}  // namespace rtest
