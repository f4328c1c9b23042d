// A generated map read from a .pk3 through the filesystem and drawn by the real renderer the
// client starts, on a window (Xvfb with Mesa in CI): the walls show their texture times the
// map's lightmap.
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/client_local.h"
#include "core/common.h"
#include "core/mathlib.h"
#include "renderer/sdl/sdl_calls.h"
#include "renderer/tr_gl.h"
#include "renderer/tr_public.h"
#include "tests/client/client_env.h"
#include "tests/client/media/frame_capture.h"
#include "tests/fixtures/bspmaps.h"
#include "tests/fixtures/bspwriter.h"
#include "tests/fixtures/renderer/image_writers.h"
#include "tests/fixtures/renderer/sdl/real_window.h"

namespace {

constexpr int kWidth = cltest::kShotWidth, kHeight = cltest::kShotHeight;
const GLubyte kWall[3] = {200, 40, 90};
const GLubyte kFloor[3] = {40, 200, 90};
constexpr int kLightmap = 0x80;  // the BSP writer's grey lightmap

std::string SolidTga(const GLubyte rgb[3]) {
  fixtures::Picture p;
  p.width = p.height = 8;
  for (int i = 0; i < 64; i++) p.rgba.insert(p.rgba.end(), {rgb[0], rgb[1], rgb[2], 255});
  fixtures::ImageBytes tga = fixtures::writeTga(p, 2, 24);
  return std::string(tga.begin(), tga.end());
}

struct WorldDrawTest : cltest::ClientTest {
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    tree.pk3(fixtures::Root::Base, "basex3", "rooms.pk3",
             {{"maps/rooms.bsp", fixtures::WriteBsp(fixtures::maps::Rooms()), true},
              {"textures/base/wall.tga", SolidTga(kWall), true},
              {"textures/base/floor.tga", SolidTga(kFloor), true},
              {"textures/base/curve.tga", SolidTga(kFloor), true}});
    ClientTest::SetUp();
    Hunk_Create(64);  // the renderer's tables, back-end buffers and the world
    fixtures::UseRealWindowForExactPixels();
    // The lightmap's bytes as they are, so the product is texture x 128 / 255.
    Cvar_Set("r_mapOverBrightBits", "0");
    glimpSDL.GL_SwapWindow = cltest::CaptureAndSwap;
    cl_hooks.getRefAPI = GetRefAPI;
    CL_InitRef();
    CL_StartHunkUsers(true);
  }
  void TearDown() override {
    if (IsSkipped()) return;
    ClientTest::TearDown();
    GLimp_UseRealSDL();
  }
  // One frame of the world from (x, y, z) looking along -x.
  void drawFrom(float x, float y, float z) {
    sceneDef_t fd;
    memset(&fd, 0, sizeof(fd));
    fd.width = kWidth;
    fd.height = kHeight;
    fd.fov_x = 90;
    fd.fov_y = 73.74f;
    VectorSet(fd.vieworg, x, y, z);
    VectorSet(fd.viewaxis[0], -1, 0, 0);
    VectorSet(fd.viewaxis[1], 0, -1, 0);
    VectorSet(fd.viewaxis[2], 0, 0, 1);
    fd.time = 1000;
    cltest::Shown().clear();
    re.BeginFrame(0);
    re.ClearScene();
    re.RenderScene(&fd);
    re.EndFrame(nullptr, nullptr);
    ASSERT_EQ(cltest::Shown().size(), static_cast<size_t>(kWidth) * kHeight * 4) << "no frame was shown";
    EXPECT_EQ(xglGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  // The pixel at (x, y) counted from the top left.
  static const GLubyte *pixel(int x, int y) { return &cltest::Shown()[(static_cast<size_t>(kHeight - 1 - y) * kWidth + x) * 4]; }
  static void expectLit(const GLubyte *px, const GLubyte texture[3], const char *what) {
    for (int c = 0; c < 3; c++) EXPECT_NEAR(px[c], texture[c] * kLightmap / 255, 2) << what << " channel " << c;
  }
};

TEST_F(WorldDrawTest, AMapFromAnArchiveDrawsItsLitWalls) {
  ASSERT_EQ(cls.glconfig.vidWidth, kWidth);
  re.LoadWorld("maps/rooms.bsp");
  // Room A's far wall at x -512 fills the middle of the view; the floor lies along the bottom
  // rows, outside the fog brush for the left-most column.
  drawFrom(-256, 0, 160);
  for (const auto &at : {std::pair{kWidth / 2, kHeight / 2}, {220, 190}, {420, 290}}) {
    expectLit(pixel(at.first, at.second), kWall, "wall");
  }
  expectLit(pixel(4, kHeight - 2), kFloor, "floor");
}

}  // namespace
