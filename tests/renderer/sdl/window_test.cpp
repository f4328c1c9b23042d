// A real window on the X server (Xvfb with Mesa in CI): SDL and GL as they are, pixels read
// back through the GL layer.
#include <cstdlib>

#include "core/common.h"
#include "renderer/sdl/sdl_calls.h"
#include "tests/renderer/renderer_env.h"

namespace rtest {
namespace {

using fixtures::refHost;
using fixtures::refPrinted;

struct WindowTest : RendererTest {
  void SetUp() override {
    RendererTest::SetUp();
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    GLimp_UseRealSDL();
    Cvar_Set("r_fullscreen", "0");
    Cvar_Set("r_mode", "3");
    Cvar_Set("r_ignorehwgamma", "1");
    r_fullscreen->modified = false;
  }
  void TearDown() override {
    RendererTest::TearDown();
    GLimp_UseRealSDL();
  }
  // The pixel at (x, y) of the back buffer, read through the GL layer.
  std::vector<GLubyte> pixel(int x, int y) {
    std::vector<GLubyte> rgba(4, 0x55);
    xglReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
  }
};

TEST_F(WindowTest, OpensWithTheAskedPixelFormatAndABlackFirstFrame) {
  start();
  EXPECT_NE(refPrinted().find("Using 24 color bits, 24 depth, 8 stencil display.\n"), std::string::npos)
      << refPrinted();
  EXPECT_EQ(config.vidWidth, 640);
  EXPECT_EQ(config.vidHeight, 480);
  EXPECT_EQ(config.isFullscreen, 0);
  EXPECT_EQ(config.deviceSupportsGamma, 0);
  EXPECT_GT(config.maxTextureSize, 0);
  EXPECT_NE(config.version_string[0], '\0');
  EXPECT_NE(config.renderer_string[0], '\0');
  EXPECT_EQ(pixel(320, 240), (std::vector<GLubyte>{0, 0, 0, 255}));
  EXPECT_EQ(xglGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(WindowTest, EmptyFramesRunAndGfxInfoReports) {
  start();
  for (int i = 0; i < 5; i++) {
    re->BeginFrame(0);
    int fe = -1, be = -1;
    re->EndFrame(&fe, &be);
    EXPECT_GE(be, 0);
  }
  EXPECT_EQ(xglGetError(), static_cast<GLenum>(GL_NO_ERROR));
  fixtures::resetRefHost();
  Cmd_ExecuteString("gfxinfo");
  std::string out = refPrinted();
  EXPECT_NE(out.find("GL_RENDERER: " + std::string(glConfig.renderer_string) + "\n"), std::string::npos);
  EXPECT_NE(out.find("PIXELFORMAT: color(24-bits) Z(24-bit) stencil(8-bits)\n"), std::string::npos);
  EXPECT_NE(out.find("MODE: 3, 640 x 480 windowed hz:"), std::string::npos);
  EXPECT_NE(out.find("GAMMA: software w/ 0 overbright bits\n"), std::string::npos);
}

TEST_F(WindowTest, ClearColourReachesThePixels) {
  start();
  xglClearColor(1.0f, 0.0f, 1.0f, 1.0f);
  xglClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(pixel(10, 10), (std::vector<GLubyte>{255, 0, 255, 255}));
  // A depth clear of the right anaglyph eye leaves the colours alone.
  Cvar_Set("r_anaglyphMode", "2");
  re->BeginFrame(STEREO_LEFT);
  re->BeginFrame(STEREO_RIGHT);
  re->EndFrame(nullptr, nullptr);
  EXPECT_EQ(xglGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(WindowTest, WindowIsMadeAgainAfterDestruction) {
  start();
  re->Shutdown(1);
  EXPECT_EQ(SDL_window, nullptr);
  start();
  EXPECT_NE(SDL_window, nullptr);
  re->BeginFrame(0);
  re->EndFrame(nullptr, nullptr);
  EXPECT_EQ(pixel(1, 1)[3], 255);
}

}  // namespace
}  // namespace rtest
