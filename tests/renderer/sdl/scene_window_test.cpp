// A scene without a world on a real window (Xvfb with Mesa in CI): sprites, rail cores and
// scripted-shader polygons reach the pixels with the colours their stages compute.
#include <cstdlib>

#include "core/common.h"
#include "tests/renderer/sdl/window_scene_env.h"

namespace rtest {
namespace {

const char *kScript =
    "tess/flat\n{\n\t{\n\t\tmap $whiteimage\n\t\trgbGen const ( 0.5 0.25 1 )\n\t}\n}\n"
    "tess/tinted\n{\n\t{\n\t\tmap $whiteimage\n\t\trgbGen entity\n\t}\n}\n"
    "tess/pulse\n{\n\t{\n\t\tmap $whiteimage\n\t\trgbGen wave square 0.25 0.5 0 1\n\t}\n}\n";

struct SceneWindowTest : WindowSceneTest {
  void SetUp() override {
    WindowSceneTest::SetUp();
    if (IsSkipped()) return;
    startWith({{"tess.shader", kScript}});
  }
  static std::vector<int> pixel(int x, int y) {
    GLubyte rgba[4] = {0x55, 0x55, 0x55, 0x55};
    xglReadPixels(x, glConfig.vidHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2]};
  }
  static std::vector<int> constantOf(rhandle_t h) {
    const byte *c = R_GetShaderByHandle(h)->stages[0]->constantColor;
    return {c[0], c[1], c[2]};
  }
  // Renders what was added with the full-window view at the given time and leaves the picture.
  void render(int timeMs = 0) {
    sceneDef_t fd = view(SCENEFLAG_NOWORLD);
    fd.time = timeMs;
    re->RenderScene(&fd);
    R_IssuePendingRenderCommands();
    RB_EndSurface();
  }
};

// The view looks along +x with 90 degrees across 640 pixels: a point (d, y, z) lands at
// (320 - 320 y / d, 240 - 320 z / d).
TEST_F(SceneWindowTest, SpritesRailsAndPolygonsShowTheirComputedColours) {
  rhandle_t flat = re->RegisterShader("tess/flat");
  rhandle_t tinted = re->RegisterShader("tess/tinted");
  ASSERT_NE(flat, 0);
  ASSERT_NE(tinted, 0);
  re->BeginFrame(0);

  std::vector<polyVert_t> v = square(100, 20, 0, 50);  // centred at (320, 80)
  re->AddPolyToScene(flat, 4, v.data(), 1);

  refEntity_t sprite = entity(REFTYPE_SPRITE, 100, 30, 0);  // centred at (224, 240)
  sprite.radius = 10;
  sprite.customShader = tinted;
  const byte green[4] = {20, 230, 60, 255};
  memcpy(sprite.shaderRGBA, green, 4);
  re->AddRefEntityToScene(&sprite);

  // A beam's tube starts at the world origin (its points are not moved to the entity), here the
  // eye, and runs away from it at the right edge: drawn in the same frame without a GL error.
  refEntity_t beam = entity(REFTYPE_BEAM, 0, 0, 0);
  VectorSet(beam.oldorigin, 100, -95, 0);
  beam.customShader = tinted;
  re->AddRefEntityToScene(&beam);

  refEntity_t rail = entity(REFTYPE_RAILCORE, 100, -60, -60);  // along y at depth 100, z = -60
  VectorSet(rail.oldorigin, 100, 60, -60);                       // crosses (320, 432)
  rail.customShader = tinted;
  const byte blue[4] = {30, 40, 250, 255};
  memcpy(rail.shaderRGBA, blue, 4);
  re->AddRefEntityToScene(&rail);

  render();
  EXPECT_EQ(pixel(320, 80), constantOf(flat));
  EXPECT_EQ(pixel(224, 240), (std::vector<int>{20, 230, 60}));
  EXPECT_EQ(pixel(320, 432), (std::vector<int>{30, 40, 250}));
  EXPECT_EQ(pixel(20, 20), (std::vector<int>{0, 0, 0}));
  re->EndFrame(nullptr, nullptr);
  EXPECT_EQ(xglGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(SceneWindowTest, AWaveColourFollowsTheSceneTime) {
  rhandle_t pulse = re->RegisterShader("tess/pulse");
  ASSERT_NE(pulse, 0);
  struct Case {
    int timeMs;
    int value;  // (0.25 +- 0.5) of 255, clamped
  } cases[] = {{100, 191}, {600, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.timeMs);
    re->BeginFrame(0);
    std::vector<polyVert_t> v = square(100, 20);
    re->AddPolyToScene(pulse, 4, v.data(), 1);
    render(c.timeMs);
    std::vector<int> px = pixel(320, 240);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(px[static_cast<size_t>(k)], c.value, 1);
    re->EndFrame(nullptr, nullptr);
  }
}

}  // namespace
}  // namespace rtest
