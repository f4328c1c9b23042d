// The batch and stage-iterator tests: a renderer started headless on the recording GL table, a
// hand-made shader of up to 4 stages on the built-in images, and helpers that fill the batch.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "tests/fixtures/renderer/plain_stage.h"
#include "tests/renderer/scene_env.h"
#include "tests/renderer/shade_calc_env.h"

namespace rtest {

using fixtures::plainStage;

struct TessTest : SceneTest {
  shaderRecord_t shader{};
  stageRecord_t stages[4]{};
  sceneLight_t lights[2]{};

  void SetUp() override {
    SceneTest::SetUp();
    startScene();
    tr.identityLight = 1;
    tr.identityLightByte = 255;
    identityBackEndView();
    memset(&backEnd.pc, 0, sizeof(backEnd.pc));
    memset(&tr.worldEntity, 0, sizeof(tr.worldEntity));
    backEnd.currentEntity = &tr.worldEntity;
    backEnd.refdef.dlights = lights;
    useStages(1);
  }
  void TearDown() override {
    tess.numVertexes = tess.numIndexes = 0;
    tess.xyz[SHADER_MAX_VERTEXES - 1][0] = 0;
    tess.indexes[SHADER_MAX_INDEXES - 1] = 0;
    tess.shader = nullptr;
    backEnd.currentEntity = nullptr;
    backEnd.refdef.dlights = nullptr;
    backEnd.refdef.num_dlights = 0;
    SceneTest::TearDown();
  }

  // count opaque stages on the white image with the surface coordinates, drawn by the generic
  // iterator.
  void useStages(int count) {
    memset(&shader, 0, sizeof(shader));
    memset(stages, 0, sizeof(stages));
    strcpy(shader.name, "tess/test");
    shader.sort = SORT_OPAQUE;
    shader.cull = CULLFACE_NONE;
    shader.passCount = count;
    shader.iterator = RB_StageIteratorGeneric;
    shader.fogPassMode = FOGPASS_EQUAL;
    for (int i = 0; i < count; i++) {
      plainStage(stages[i], GLSTATE_DEPTHMASK_TRUE);
      shader.stages[i] = &stages[i];
    }
  }
  // Starts the batch of the test shader.
  void begin(int fogNum = 0) { RB_BeginSurface(&shader, fogNum); }
  static int vertex(float x, float y, float z, float nx = 0, float ny = 0, float nz = 1) {
    int n = tess.numVertexes++;
    VectorSet(tess.xyz[n], x, y, z);
    VectorSet(tess.normal[n], nx, ny, nz);
    tess.texCoords[n][0][0] = x / 64;
    tess.texCoords[n][0][1] = y / 64;
    tess.texCoords[n][1][0] = 0.5f;
    tess.texCoords[n][1][1] = 0.5f;
    for (int c = 0; c < 4; c++) tess.vertexColors[n][c] = 255;
    return n;
  }
  static void indexes(const std::vector<uint32_t> &list) {
    for (uint32_t i : list) tess.indexes[tess.numIndexes++] = i;
  }
  // A square of side 64 in the plane z with corners 0..3 and triangles (0 1 2)(0 2 3).
  static void square(float z = 0, float nz = 1) {
    uint32_t base = static_cast<uint32_t>(tess.numVertexes);
    vertex(0, 0, z, 0, 0, nz);
    vertex(64, 0, z, 0, 0, nz);
    vertex(64, 64, z, 0, 0, nz);
    vertex(0, 64, z, 0, 0, nz);
    indexes({base, base + 1, base + 2, base, base + 2, base + 3});
  }
  // The count argument of each glDrawElements.
  static std::vector<int> drawCounts() {
    std::vector<int> out;
    for (const fixtures::GlCall &c : fixtures::glCallsNamed("glDrawElements")) {
      out.push_back(atoi(c.args.substr(c.args.find(',') + 1).c_str()));
    }
    return out;
  }
  // Position of the first recorded call of that name (-1 when none).
  static int firstCall(const std::string &name) {
    const auto &calls = fixtures::gl().calls;
    for (size_t i = 0; i < calls.size(); i++) {
      if (calls[i].name == name) return static_cast<int>(i);
    }
    return -1;
  }
  static int lastCall(const std::string &name) {
    const auto &calls = fixtures::gl().calls;
    for (size_t i = calls.size(); i-- > 0;) {
      if (calls[i].name == name) return static_cast<int>(i);
    }
    return -1;
  }
  // The colour the colour array points at for vertex n.
  static std::vector<int> arrayColor(int n) {
    const byte *c = static_cast<const byte *>(fixtures::gl().state.colorArray.pointer) + 4 * n;
    return {c[0], c[1], c[2], c[3]};
  }
};

}  // namespace rtest
