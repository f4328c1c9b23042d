// A real window on the X server (Xvfb with Mesa in CI): SDL and GL as they are, pixels read
// back through the GL layer.
#include <cstdlib>

#include "core/common.h"
#include "renderer/sdl/sdl_calls.h"
#include "renderer/tr_image_upload.h"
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

TEST_F(WindowTest, UploadedImagesDrawTheirPixels) {
  Cvar_Set("r_ignoreGLErrors", "0");  // any GL error of the built-in uploads is fatal
  start();
  ASSERT_EQ(tr.numImages, 37);
  // Four colours, drawn as a 64 x 64 quad with nearest filtering.
  byte quad[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255};
  image_t *image = R_CreateImage("quad", quad, 2, 2, 0, IMGFLAG_CLAMPTOEDGE, 0);
  xglViewport(0, 0, 640, 480);
  xglScissor(0, 0, 640, 480);
  xglMatrixMode(GL_PROJECTION);
  xglLoadIdentity();
  xglOrtho(0, 640, 480, 0, 0, 1);
  xglMatrixMode(GL_MODELVIEW);
  xglLoadIdentity();
  GL_Bind(image);
  xglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  xglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  xglBegin(0x0007);  // GL_QUADS
  xglTexCoord2f(0, 0);
  xglVertex2f(0, 0);
  xglTexCoord2f(1, 0);
  xglVertex2f(64, 0);
  xglTexCoord2f(1, 1);
  xglVertex2f(64, 64);
  xglTexCoord2f(0, 1);
  xglVertex2f(0, 64);
  xglEnd();
  // Rows of the picture go top to bottom; the read-back counts from the bottom.
  EXPECT_EQ(pixel(16, 480 - 16), (std::vector<GLubyte>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(48, 480 - 16), (std::vector<GLubyte>{0, 255, 0, 255}));
  EXPECT_EQ(pixel(16, 480 - 48), (std::vector<GLubyte>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(48, 480 - 48), (std::vector<GLubyte>{255, 255, 0, 255}));
  EXPECT_EQ(xglGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace rtest
