// The console pane drawn by SCR_UpdateScreen through the real renderer on a window (Xvfb with
// Mesa in CI): the pane and its red bottom line land on the rows the pane's fraction gives and
// nothing is drawn below; a closed console draws nothing.
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/client_local.h"
#include "core/common.h"
#include "renderer/sdl/sdl_calls.h"
#include "renderer/tr_gl.h"
#include "renderer/tr_public.h"
#include "tests/client/client_env.h"
#include "tests/client/media/frame_capture.h"
#include "tests/fixtures/renderer/image_writers.h"
#include "tests/fixtures/renderer/sdl/real_window.h"

namespace {

using Rgba = std::vector<GLubyte>;

const Rgba kPane{60, 120, 200, 255};  // the console picture's one colour
const Rgba kRed{255, 0, 0, 255};
const Rgba kUntouched{30, 40, 50, 255};  // the back buffer before each frame
constexpr int kWidth = cltest::kShotWidth, kHeight = cltest::kShotHeight;
// A column left of the first text cell: only the pane and its line reach it.
constexpr int kEdge = 2;

struct ConsoleDrawTest : cltest::ClientTest {
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    fixtures::Picture pane;
    pane.width = pane.height = 8;
    for (int i = 0; i < 64; i++) pane.rgba.insert(pane.rgba.end(), kPane.begin(), kPane.end());
    fixtures::ImageBytes tga = fixtures::writeTga(pane, 2, 24);
    tree.file(fixtures::Root::Base, "basex3", "console.tga", std::string(tga.begin(), tga.end()));
    // The fills (the red line) modulate the picture "white" by their colour.
    for (int i = 0; i < 64 * 4; i++) pane.rgba[i] = 255;
    tga = fixtures::writeTga(pane, 2, 24);
    tree.file(fixtures::Root::Base, "basex3", "white.tga", std::string(tga.begin(), tga.end()));
    ClientTest::SetUp();
    Hunk_Create(64);  // the renderer's tables and back-end buffers
    fixtures::UseRealWindowForExactPixels();
    glimpSDL.GL_SwapWindow = cltest::CaptureAndSwap;
    cl_hooks.getRefAPI = GetRefAPI;
    CL_InitRef();
    CL_StartHunkUsers(true);
    ASSERT_NE(cls.whiteShader, 0);
    ASSERT_NE(cls.consoleShader, 0);
    // Without a menu module only a dedicated instance composes the screen.
    Cvar_Set("dedicated", "1");
    Con_Clear_f();
    Con_ClearNotify();
    con.displayFrac = con.finalFrac = 0;
  }
  void TearDown() override {
    if (IsSkipped()) return;
    Key_SetCatcher(0);
    clc.state = CONN_DISCONNECTED;
    ClientTest::TearDown();
    GLimp_UseRealSDL();
  }
  // Composes one frame and keeps the picture it showed, rows from the bottom.
  void updateScreen() {
    ASSERT_EQ(cls.glconfig.vidWidth, kWidth);
    ASSERT_EQ(cls.glconfig.vidHeight, kHeight);
    cltest::Shown().clear();
    // A frame without a scene clears nothing: what it leaves is what it did not draw.
    xglClearColor(30 / 255.0f, 40 / 255.0f, 50 / 255.0f, 1);
    xglClear(GL_COLOR_BUFFER_BIT);
    SCR_UpdateScreen();
    ASSERT_EQ(cltest::Shown().size(), static_cast<size_t>(kWidth) * kHeight * 4) << "no frame was shown";
    frame = cltest::Shown();
    EXPECT_EQ(xglGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  Rgba pixel(int x, int y) const {
    const GLubyte *p = &frame[(static_cast<size_t>(kHeight - 1 - y) * kWidth + x) * 4];
    return Rgba(p, p + 4);
  }
  // The rows in [top, bottom) whose pixel at x is not the colour, as "row: r g b a".
  std::vector<std::string> rowsNot(const Rgba &colour, int x, int top, int bottom) const {
    std::vector<std::string> wrong;
    for (int y = top; y < bottom; y++) {
      Rgba p = pixel(x, y);
      if (p != colour) {
        wrong.push_back(std::to_string(y) + ": " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " +
                        std::to_string(p[2]) + " " + std::to_string(p[3]));
      }
    }
    return wrong;
  }
  std::vector<GLubyte> frame;
};

TEST_F(ConsoleDrawTest, APaneDownToItsFractionEndsInTheRedLine) {
  clc.state = CONN_ACTIVE;
  Key_SetCatcher(KEYCATCH_CONSOLE);
  const float fractions[] = {0.5f, 0.25f, 0.75f};
  for (float frac : fractions) {
    SCOPED_TRACE(frac);
    con.displayFrac = con.finalFrac = frac;
    updateScreen();
    const int line = static_cast<int>(frac * kHeight);  // the pane's first row below the picture
    EXPECT_EQ(rowsNot(kPane, kEdge, 0, line), std::vector<std::string>{});
    for (int x : {0, kEdge, kWidth / 2, kWidth - 1}) {
      EXPECT_EQ(rowsNot(kRed, x, line, line + 2), std::vector<std::string>{}) << "column " << x;
      EXPECT_EQ(rowsNot(kUntouched, x, line + 2, kHeight), std::vector<std::string>{}) << "column " << x;
    }
    EXPECT_EQ(pixel(kWidth - 1, 0), kPane);
  }
}

TEST_F(ConsoleDrawTest, ADisconnectedClientShowsTheWholePane) {
  clc.state = CONN_DISCONNECTED;
  updateScreen();
  EXPECT_EQ(rowsNot(kPane, kEdge, 0, kHeight), std::vector<std::string>{});
  EXPECT_EQ(pixel(kWidth - 1, 0), kPane);
  EXPECT_EQ(pixel(kWidth - 1, kHeight - 1), kPane);  // right of the version string
}

TEST_F(ConsoleDrawTest, AClosedConsoleDrawsNothing) {
  clc.state = CONN_ACTIVE;
  CL_ConsolePrint("a line that only the open pane shows\n");
  Con_ClearNotify();
  // Open first, so that the closed frame has something to replace.
  con.displayFrac = con.finalFrac = 0.5f;
  updateScreen();
  ASSERT_EQ(pixel(kEdge, 0), kPane);
  con.displayFrac = con.finalFrac = 0;
  updateScreen();
  int drawn = 0;
  for (size_t i = 0; i < frame.size(); i += 4) drawn += !std::equal(kUntouched.begin(), kUntouched.end(), &frame[i]);
  EXPECT_EQ(drawn, 0);
}

}  // namespace
