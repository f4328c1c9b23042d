// The back end on a real window (Xvfb with Mesa in CI): pictures, raw frames and hyperspace
// reach the pixels, read back through the screenshot command; expected colours come from the
// inputs.
#include <cstdlib>
#include <cstring>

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

// Solid pictures of a frame and what the window must show: the last picture whose rectangle
// holds a pixel's centre, from the top left.
struct SolidPic {
  int x, y, w, h;
  const char *shader;
  std::vector<GLubyte> rgba;
};

TEST_F(DrawWindowTest, FramesCopiedInTheirChangedRegionShowWhatAWholeDrawingWould) {
  writeSolidTga(dir.path(), "pics/grey.tga", 90, 90, 90);
  writeSolidTga(dir.path(), "pics/yellow.tga", 250, 240, 10);
  writeSolidTga(dir.path(), "pics/blue.tga", 20, 30, 240);
  for (const char *name : {"pics/grey", "pics/yellow", "pics/blue", "pics/solid"}) re->RegisterShaderNoMip(name);
  const SolidPic grey = {0, 0, 640, 480, "pics/grey", {90, 90, 90, 255}};
  const SolidPic red = {10, 10, 20, 20, "pics/solid", {200, 40, 90, 255}};
  const SolidPic cursor = {100, 440, 8, 16, "pics/yellow", {250, 240, 10, 255}};
  const SolidPic moved = {108, 440, 8, 16, "pics/yellow", {250, 240, 10, 255}};
  const SolidPic blue = {0, 0, 640, 300, "pics/blue", {20, 30, 240, 255}};
  // Whether each frame is copied to the front: a swapped one (the first, large changes) leaves
  // the front buffer GL reads back behind the window on some drivers, so only copies are read.
  const std::vector<std::pair<std::vector<SolidPic>, bool>> frames = {
      {{grey, red}, false},          {{grey, red, cursor}, true},   {{grey, red}, true},
      {{grey, red, cursor}, true},   {{grey, red, moved}, true},    {{grey, red}, true},
      {{grey, blue}, false},         {{grey, blue, cursor}, true},  {{grey, blue}, true},
      {{grey, blue, moved}, true},   {{grey, blue, moved}, false},  {{grey, blue}, true},
      {{grey, blue, cursor}, true},  {{grey, red, cursor}, false},  {{grey, red}, true},
  };
  std::vector<GLubyte> front(640 * 480 * 4);
  for (size_t f = 0; f < frames.size(); f++) {
    const std::vector<SolidPic> &pics = frames[f].first;
    re->BeginFrame(0);
    re->SetColor(nullptr);
    for (const SolidPic &p : pics) re->DrawStretchPic(p.x, p.y, p.w, p.h, 0, 0, 1, 1, re->RegisterShaderNoMip(p.shader));
    re->EndFrame(nullptr, nullptr);
    if (!frames[f].second) continue;
    xglReadBuffer(GL_FRONT);
    xglReadPixels(0, 0, 640, 480, GL_RGBA, GL_UNSIGNED_BYTE, front.data());
    xglReadBuffer(GL_BACK);
    int wrong = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < 480; y++) {
      for (int x = 0; x < 640; x++) {
        const std::vector<GLubyte> *want = nullptr;
        for (const SolidPic &p : pics) {
          if (x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h) want = &p.rgba;
        }
        const GLubyte *got = &front[(static_cast<size_t>(479 - y) * 640 + x) * 4];
        if (!want || memcmp(got, want->data(), 3) != 0) {
          if (!wrong++) firstX = x, firstY = y;
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "frame " << f << ", first wrong pixel at " << firstX << "," << firstY;
  }
  EXPECT_EQ(xglGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace rtest
