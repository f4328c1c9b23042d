// Batches drawn by the stage iterators on a real window (Xvfb with Mesa in CI): the colours
// read back are computed from the stage inputs.
#include <cstdlib>

#include "core/common.h"
#include "tests/renderer/sdl/window_scene_env.h"
#include "tests/renderer/tess_env.h"

namespace rtest {
namespace {

// Each test adjusts this hand-built shader and its stages first and then calls drawSquare, which
// hands them straight to the batch without a shader script.
struct TessWindowTest : WindowSceneTest {
  shaderRecord_t shader{};
  stageRecord_t stages[2]{};
  image_t *lightmap = nullptr;

  void SetUp() override {
    WindowSceneTest::SetUp();
    // A skip in the base SetUp returns only from that function, so this one has to stop by itself
    // before it makes GL calls.
    if (IsSkipped()) return;
    start();
    // One even grey, so any sample gives 128 and multiplying white by it leaves 255 * 128 / 255 =
    // 128.
    byte grey[8 * 8 * 4];
    for (int i = 0; i < 64; i++) {
      grey[4 * i] = grey[4 * i + 1] = grey[4 * i + 2] = 128;
      grey[4 * i + 3] = 255;
    }
    lightmap = R_CreateImage("*testlightmap", grey, 8, 8, 0, IMGFLAG_CLAMPTOEDGE, 0);
    strcpy(shader.name, "tess/window");
    shader.sort = SORT_OPAQUE;
    shader.cull = CULLFACE_NONE;
    shader.iterator = RB_StageIteratorGeneric;
    for (stageRecord_t &s : stages) plainStage(s, GLSTATE_DEPTHTEST_DISABLE);
    backEnd.currentEntity = &backEnd.entity2D;
  }
  void TearDown() override {
    backEnd.currentEntity = nullptr;
    tess.numIndexes = tess.numVertexes = 0;
    // tess is global and would otherwise keep a pointer to the fixture's own shader after the
    // fixture is destroyed.
    tess.shader = nullptr;
    WindowSceneTest::TearDown();
  }
  // A 2D square from (0, 0) to (100, 100) in one batch over a cleared window.
  void drawSquare(int passes) {
    shader.passCount = passes;
    shader.stages[0] = &stages[0];
    shader.stages[1] = passes > 1 ? &stages[1] : nullptr;
    RB_SetGL2D();
    xglClearColor(0, 0, 0, 1);
    xglClear(GL_COLOR_BUFFER_BIT);
    RB_BeginSurface(&shader, 0);
    const float corners[4][2] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    for (int i = 0; i < 4; i++) {
      VectorSet(tess.xyz[i], corners[i][0], corners[i][1], 0);
      tess.texCoords[i][0][0] = corners[i][0] / 100;
      tess.texCoords[i][0][1] = corners[i][1] / 100;
      // The second coordinate set, for the lightmap, stays at the centre of the image for all four
      // corners.
      tess.texCoords[i][1][0] = tess.texCoords[i][1][1] = 0.5f;
      for (int c = 0; c < 4; c++) tess.vertexColors[i][c] = 255;
    }
    tess.numVertexes = 4;
    // Two triangles that share the diagonal from corner 0 to corner 2.
    const uint32_t order[6] = {0, 1, 2, 0, 2, 3};
    for (uint32_t i : order) tess.indexes[tess.numIndexes++] = i;
    RB_EndSurface();
  }
  static std::vector<int> pixel(int x, int y) {
    // The filler differs from the colours expected here, so a read that writes nothing cannot pass
    // for black or grey.
    GLubyte rgba[4] = {0x55, 0x55, 0x55, 0x55};
    // GL counts rows from the bottom while callers count from the top: in a window 480 high, y =
    // 50 reads row 429.
    xglReadPixels(x, glConfig.vidHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
  }
  static void expectGrey(const std::vector<int> &px, int value) {
    for (int c = 0; c < 3; c++) EXPECT_NEAR(px[c], value, 1) << "channel " << c;
  }
  // Must run before drawSquare; the single pass then multiplies unit 0 by the lightmap on unit 1.
  void useLightmapOnUnitOne() {
    stages[0].bundle[1].image[0] = lightmap;
    stages[0].bundle[1].imageCount = 1;
    stages[0].bundle[1].texGen = TEXGEN_LIGHTMAP;
    stages[0].bundle[1].isLightmap = 1;
    shader.multitextureMode = GL_MODULATE;
  }
};

TEST_F(TessWindowTest, ALightmapModulatesAWhiteTextureOnTwoUnits) {
  if (!xglActiveTextureARB) GTEST_SKIP() << "no multitexture";
  useLightmapOnUnitOne();
  drawSquare(1);
  expectGrey(pixel(50, 50), 128);
  EXPECT_EQ(pixel(150, 50), (std::vector<int>{0, 0, 0, 255}));
  EXPECT_EQ(xglGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TessWindowTest, TheLightmappedIteratorGivesTheSameProduct) {
  if (!xglActiveTextureARB) GTEST_SKIP() << "no multitexture";
  useLightmapOnUnitOne();
  shader.iterator = RB_StageIteratorLightmappedMultitexture;
  drawSquare(1);
  expectGrey(pixel(50, 50), 128);
  EXPECT_EQ(xglGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TessWindowTest, ASecondPassBlendsOverTheFirst) {
  // Pass 1: a constant colour; pass 2: the lightmap multiplied in (destination colour, zero).
  stages[0].rgbGen = RGBGEN_CONST;
  const byte constant[4] = {200, 100, 40, 255};
  memcpy(stages[0].constantColor, constant, 4);
  stages[1].bundle[0].image[0] = lightmap;
  stages[1].bundle[0].texGen = TEXGEN_LIGHTMAP;
  // Source times destination plus nothing: 200, 100 and 40 become about 100, 50 and 20. The
  // lightmap sits on unit 0 of its own pass, so this test needs no multitexture.
  stages[1].stateBits = GLSTATE_DEPTHTEST_DISABLE | GLSTATE_SRCBLEND_DST_COLOR | GLSTATE_DSTBLEND_ZERO;
  drawSquare(2);
  std::vector<int> px = pixel(50, 50);
  EXPECT_NEAR(px[0], 200 * 128 / 255, 1);
  EXPECT_NEAR(px[1], 100 * 128 / 255, 1);
  EXPECT_NEAR(px[2], 40 * 128 / 255, 1);
  EXPECT_EQ(xglGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TessWindowTest, VertexColoursAtHalfIdentityLightAreHalved) {
  stages[0].rgbGen = RGBGEN_VERTEX;
  // 255 * 0.5 is 127.5, and the tolerance of 1 accepts rounding either way.
  tr.identityLight = 0.5f;
  drawSquare(1);
  expectGrey(pixel(50, 50), 127);
  // tr outlives the fixture; a failed EXPECT does not return, so the value is put back even then.
  tr.identityLight = 1;
  EXPECT_EQ(xglGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace rtest
