// Models on a real window (Xvfb with Mesa in CI): generated MD3 and MDR models, skinned by a skin
// file onto a shader lit by the entity's lighting, reaches the pixels with the colour the
// entity's light gives its normal; expected colours come from the inputs.
#include <cmath>
#include <cstdlib>

#include "core/common.h"
#include "renderer/tr_mdr.h"
#include "tests/fixtures/renderer/image_writers.h"
#include "tests/fixtures/renderer/md3_writer.h"
#include "tests/fixtures/renderer/mdr_writer.h"
#include "tests/renderer/sdl/window_scene_env.h"

namespace rtest {
namespace {

struct ModelWindowTest : WindowSceneTest {
  void SetUp() override {
    WindowSceneTest::SetUp();
    if (IsSkipped()) return;
    writeSolidTga(dir.path(), "models/man/white.tga", 255, 255, 255);
    fixtures::writeShaderScript(dir.path(), "man.shader",
                                fixtures::shaderDef("models/man/lit", fixtures::shaderStage(
                                                                          "map models/man/white.tga\nrgbGen lightingDiffuse\n")));
    fixtures::writeGameFile(dir.path(), "models/man/lit.skin", fixtures::skinText({{"body", "models/man/lit"}}));
    fixtures::writeGameFile(dir.path(), "models/man.mdr", fixtures::mdrBytes(fixtures::sampleMdr(1)));
    fixtures::writeGameFile(dir.path(), "models/box.md3", fixtures::md3Bytes(fixtures::sampleMd3(1)));
    start();
  }
  static std::vector<GLubyte> pixel(int x, int y) {
    std::vector<GLubyte> rgba(4, 0x55);
    xglReadPixels(x, glConfig.vidHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
  }
};

TEST_F(ModelWindowTest, SkinnedModelsDrawLitByTheirEntityLight) {
  // Both squares span y -8..8 at x = 40, the MDR one z 0..8, the MD3 one z -8..8: on the screen
  // x 256..384, y 176..240 or 176..304.
  for (const char *name : {"models/man.mdr", "models/box.md3"}) {
  SCOPED_TRACE(name);
  rhandle_t model = re->RegisterModel(name);
  rhandle_t skin = re->RegisterSkin("models/man/lit.skin");
  ASSERT_GT(model, 0);
  ASSERT_GT(skin, 0);
  struct Case {
    const char *name;
    float lightY, intensity;
  } cases[] = {{"the default light", 0, 0}, {"a light in front", 0, 700}, {"a light far to the side", 2000, 5000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    re->BeginFrame(0);
    re->ClearScene();
    refEntity_t e = entity(REFTYPE_MODEL, 40, 0, 0);
    e.hModel = model;
    e.customSkin = skin;
    re->AddRefEntityToScene(&e);
    if (c.intensity) {
      vec3_t at = {-400, c.lightY, 4};
      re->AddLightToScene(at, c.intensity, 1, 0.5f, 0.25f);
    }
    sceneDef_t fd = view(SCENEFLAG_NOWORLD);
    re->RenderScene(&fd);
    R_IssuePendingRenderCommands();
    RB_EndSurface();
    const sceneEntity_t &lit = tr.refdef.entities[0];
    const vec3_t normal = {-1, 0, 0};
    float incoming = DotProduct(normal, lit.lightDir);
    std::vector<int> want(3);
    for (int k = 0; k < 3; k++) {
      float v = incoming > 0 ? lit.ambientLight[k] + incoming * lit.directedLight[k] : lit.ambientLight[k];
      want[k] = static_cast<int>(std::lrint(std::fmin(std::fmax(v, 0.0f), 255.0f)));
    }
    std::vector<GLubyte> got = pixel(320, 210);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(got[k], want[k], 2) << k;
    EXPECT_EQ(pixel(320, 320), (std::vector<GLubyte>{0, 0, 0, 255}));  // below the square
    EXPECT_EQ(pixel(200, 210), (std::vector<GLubyte>{0, 0, 0, 255}));  // beside it
    re->EndFrame(nullptr, nullptr);
  }
  }
  EXPECT_EQ(xglGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace rtest
