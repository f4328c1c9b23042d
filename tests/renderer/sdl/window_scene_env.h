// Scene tests on a real window (Xvfb with Mesa in CI): skipped without an X display, drawn with
// exact pixels, and the window layer put back to the real SDL calls afterwards. A derived
// SetUp returns when IsSkipped() after calling this one.
#pragma once

#include <cstdlib>
#include <string>

#include "core/common.h"
#include "renderer/sdl/sdl_calls.h"
#include "tests/fixtures/renderer/image_writers.h"
#include "tests/fixtures/renderer/sdl/real_window.h"
#include "tests/renderer/scene_env.h"

namespace rtest {

struct WindowSceneTest : SceneTest {
  void SetUp() override {
    SceneTest::SetUp();
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    fixtures::UseRealWindowForExactPixels();
    r_fullscreen->modified = false;
  }
  void TearDown() override {
    SceneTest::TearDown();
    GLimp_UseRealSDL();
  }
};

// An 8 x 8 picture of one colour, written as a 24-bit TGA at path under the game directory root.
inline void writeSolidTga(const std::string &root, const std::string &path, byte r, byte g, byte b) {
  fixtures::Picture p;
  p.width = p.height = 8;
  for (int i = 0; i < 64; i++) p.rgba.insert(p.rgba.end(), {r, g, b, 255});
  fixtures::ImageBytes tga = fixtures::writeTga(p, 2, 24);
  fixtures::writeGameFile(root, path, std::string(tga.begin(), tga.end()));
}

}  // namespace rtest
