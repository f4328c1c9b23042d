// The world tests: a started renderer over a game directory, maps written by the BSP writer
// into it and loaded through the operation table.
#pragma once

#include <string>

#include "tests/fixtures/bspmaps.h"
#include "tests/fixtures/bspwriter.h"
#include "tests/renderer/shader_env.h"

namespace rtest {

struct WorldTest : ShaderTest {
  void SetUp() override {
    ShaderTest::SetUp();
    for (const char *image : {"textures/base/wall.tga", "textures/base/floor.tga", "textures/base/curve.tga"}) {
      fixtures::writeTgaImage(dir.path(), image);
    }
  }
  // Writes the bytes as maps/test.bsp and loads them.
  void loadBytes(const std::string &bytes) {
    fixtures::writeGameFile(dir.path(), "maps/test.bsp", bytes);
    re->LoadWorld("maps/test.bsp");
  }
  void load(const fixtures::BspScene &scene) { loadBytes(fixtures::WriteBsp(scene)); }
  // Lets the next load run (a loaded world refuses another until the renderer restarts).
  static void allowReload() { tr.worldMapLoaded = false; }
};

}  // namespace rtest
