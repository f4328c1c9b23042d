// The back end on a real window (Xvfb with Mesa in CI): pictures, raw frames and hyperspace
// reach the pixels, read back through the screenshot command; expected colours come from the
// inputs.
#include <cstdlib>

#include "core/common.h"
#include "tests/fixtures/renderer/image_writers.h"
#include "tests/renderer/sdl/window_scene_env.h"
#include "tests/renderer/screenshot_env.h"

namespace rtest {
namespace {

struct DrawWindowTest : WindowSceneTest {
  void SetUp() override {
    WindowSceneTest::SetUp();
    if (IsSkipped()) return;
    writeSolidTga(dir.path(), "pics/solid.tga", 200, 40, 90);
    start();
  }
  // Runs what is queued and draws the pending batch, then shoots the back buffer.
  void drawQueued() {
    R_IssuePendingRenderCommands();
    RB_EndSurface();
    shot = takeShot(dir);
    ASSERT_EQ(shot.width, glConfig.vidWidth);
  }
  // The pixel at (x, y) counted from the top of the last shot.
  std::vector<GLubyte> pixel(int x, int y) const { return shot.at(x, y); }
  Shot shot;
};

TEST_F(DrawWindowTest, AStretchedPictureCoversItsRectangleOnly) {
  ASSERT_EQ(glConfig.vidWidth, 640);
  rhandle_t h = re->RegisterShaderNoMip("pics/solid");
  ASSERT_NE(h, 0);
  re->BeginFrame(0);
  re->SetColor(nullptr);
  re->DrawStretchPic(0, 0, 320, 240, 0, 0, 1, 1, h);
  drawQueued();
  EXPECT_EQ(pixel(10, 10), (std::vector<GLubyte>{200, 40, 90, 255}));
  EXPECT_EQ(pixel(319, 239), (std::vector<GLubyte>{200, 40, 90, 255}));
  EXPECT_EQ(pixel(400, 300), (std::vector<GLubyte>{0, 0, 0, 255}));
  EXPECT_EQ(pixel(321, 10), (std::vector<GLubyte>{0, 0, 0, 255}));
  re->EndFrame(nullptr, nullptr);
  EXPECT_EQ(xglGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DrawWindowTest, APictureBeforeAnyColourKeepsItsOwnColours) {
  rhandle_t h = re->RegisterShaderNoMip("pics/solid");
  re->BeginFrame(0);
  re->DrawStretchPic(0, 0, 64, 64, 0, 0, 1, 1, h);
  drawQueued();
  EXPECT_EQ(pixel(10, 10), (std::vector<GLubyte>{200, 40, 90, 255}));
  re->EndFrame(nullptr, nullptr);
}

TEST_F(DrawWindowTest, HyperspaceClearsToTheTimesGrey) {
  re->BeginFrame(0);
  sceneDef_t fd = view(SCENEFLAG_NOWORLD | SCENEFLAG_HYPERSPACE);
  fd.time = 1000;
  re->RenderScene(&fd);
  drawQueued();
  EXPECT_EQ(pixel(320, 240), (std::vector<GLubyte>{232, 232, 232, 255}));
  re->EndFrame(nullptr, nullptr);
}

TEST_F(DrawWindowTest, ARawFrameIsDrawnOverItsRectangle) {
  std::vector<byte> frame;
  for (int i = 0; i < 16 * 8; i++) frame.insert(frame.end(), {10, 220, 30, 255});
  re->BeginFrame(0);
  re->DrawStretchRaw(100, 100, 64, 32, 16, 8, frame.data(), 0, 1);
  drawQueued();
  EXPECT_EQ(pixel(120, 110), (std::vector<GLubyte>{10, 220, 30, 255}));
  EXPECT_EQ(pixel(170, 110), (std::vector<GLubyte>{0, 0, 0, 255}));
  re->EndFrame(nullptr, nullptr);
  EXPECT_EQ(xglGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DrawWindowTest, APolygonSceneDrawsInItsViewport) {
  rhandle_t h = re->RegisterShaderNoMip("pics/solid");
  re->BeginFrame(0);
  std::vector<polyVert_t> v = square(10, 1);  // fills the middle of a 90-degree view
  re->AddPolyToScene(h, 4, v.data(), 1);
  sceneDef_t fd = view(SCENEFLAG_NOWORLD, 0, 0, 320, 240);
  re->RenderScene(&fd);
  drawQueued();
  EXPECT_EQ(pixel(160, 120), (std::vector<GLubyte>{200, 40, 90, 255}));
  EXPECT_EQ(pixel(5, 5), (std::vector<GLubyte>{0, 0, 0, 255}));      // outside the square
  EXPECT_EQ(pixel(480, 360), (std::vector<GLubyte>{0, 0, 0, 255}));  // outside the viewport
  re->EndFrame(nullptr, nullptr);
  EXPECT_EQ(xglGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace rtest
