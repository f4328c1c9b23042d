// The shader, skin and font tests: a renderer started on the recording GL table over a game
// directory of generated scripts and images, with helpers to read what was registered.
#pragma once

#include <string>
#include <vector>

#include "tests/fixtures/renderer/shader_scripts.h"
#include "tests/fixtures/tempdir.h"
#include "tests/renderer/renderer_env.h"

namespace rtest {

struct ShaderTest : RendererTest {
  fixtures::TempDir dir;

  void SetUp() override {
    RendererTest::SetUp();
    fixtures::refHost().fsRoot = dir.path();
    fixtures::writeTgaImage(dir.path(), "textures/a.tga");
    fixtures::writeTgaImage(dir.path(), "textures/b.tga");
  }
  void TearDown() override {
    EXPECT_EQ(fixtures::refHost().rendererBlocks, 0) << "renderer blocks kept";
    RendererTest::TearDown();
  }
  // Writes the scripts ("file", "text" pairs) and starts the renderer.
  void startWith(const std::vector<std::pair<std::string, std::string>> &scripts) {
    for (const auto &s : scripts) fixtures::writeShaderScript(dir.path(), s.first, s.second);
    start();
  }
  static shaderRecord_t *find(const char *name, int lightmapIndex = LMINDEX_2D) {
    return R_FindShader(name, lightmapIndex, 1);
  }
  // Warnings printed since the last clear, joined.
  static std::string warnings() { return fixtures::refPrinted(REFPRINT_WARNING); }
  static void clearPrints() { fixtures::refHost().prints.clear(); }
};

}  // namespace rtest
