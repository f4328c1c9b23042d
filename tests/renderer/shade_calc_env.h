// The batch calculations' tests: the renderer's host and tables set up without a window, an
// empty batch of a named shader, identity view and entity axes and the world entity current.
#pragma once

#include <cstdlib>
#include <cstring>

#include "renderer/tr_local.h"
#include "tests/renderer/renderer_env.h"

namespace rtest {

// A back end with no scene, the view and the entity at the origin with identity axes.
inline void identityBackEndView() {
  memset(&backEnd.viewParms, 0, sizeof(backEnd.viewParms));
  memset(&backEnd.orientation, 0, sizeof(backEnd.orientation));
  memset(&backEnd.refdef, 0, sizeof(backEnd.refdef));
  for (int k = 0; k < 3; k++) {
    backEnd.viewParms.orientation.axis[k][k] = 1;
    backEnd.orientation.axis[k][k] = 1;
  }
}

struct ShadeCalcTest : RendererTest {
  shaderRecord_t shader = {};
  sceneEntity_t entity = {};

  void SetUp() override {
    RendererTest::SetUp();
    R_InitWaveTables();
    R_InitFogTable();
    srand(7);
    R_NoiseInit();
    std::strcpy(shader.name, "calc/test");
    tess.shader = &shader;
    tess.numVertexes = 0;
    tess.numIndexes = 0;
    tess.shaderTime = 0;
    tess.fogNum = 0;
    tr.identityLight = 1;
    tr.world = nullptr;
    identityBackEndView();
    backEnd.currentEntity = &tr.worldEntity;
    memset(&tr.worldEntity, 0, sizeof(tr.worldEntity));
  }
  void TearDown() override {
    backEnd.currentEntity = nullptr;
    tess.shader = nullptr;
    tess.numVertexes = tess.numIndexes = 0;
    RendererTest::TearDown();
  }
  // Appends vertices with their normals, and indexes.
  static void addVertex(float x, float y, float z, float nx = 0, float ny = 0, float nz = 1) {
    int n = tess.numVertexes++;
    VectorSet(tess.xyz[n], x, y, z);
    VectorSet(tess.normal[n], nx, ny, nz);
  }
  // A quad of corners 0..3 with the indexes (0 1 2)(0 2 3).
  static void addQuad(const float corners[4][3], const float *normal) {
    int base = tess.numVertexes;
    for (int i = 0; i < 4; i++) addVertex(corners[i][0], corners[i][1], corners[i][2], normal[0], normal[1], normal[2]);
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; i++) tess.indexes[tess.numIndexes++] = static_cast<uint32_t>(base + order[i]);
  }
  static waveParms_t wave(int func, float base, float amplitude, float phase, float frequency) {
    waveParms_t w;
    w.func = func;
    w.base = base;
    w.amplitude = amplitude;
    w.phase = phase;
    w.frequency = frequency;
    return w;
  }
};

}  // namespace rtest
