// The stage iterator and the per-vertex work under it: a 3-stage generic batch (wave colours,
// scrolled coordinates, fog pass) against a 1-stage one on the recording GL table, and the wave
// colour, scroll and MD3 interpolation over 999 vertices against plain loops built at -O3.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/common.h"
#include "renderer/tr_local.h"
#include "renderer/tr_md3.h"
#include "tests/fixtures/renderer/gl_recorder.h"
#include "tests/fixtures/renderer/plain_stage.h"
#include "tests/fixtures/renderer/ref_host.h"

namespace {

// Runs renderer back-end code on a hand-built shader, world and mesh, without a map or a real GL
// driver. Every benchmark goes through startRenderer, which sets up the shared globals once, and
// the batch, colour and scroll ones then fill tess with the same grid. The engine functions and
// their plain-loop references read and write the same tess arrays, so a pair differs in code and
// not in data. Since tess, backEnd and shader outlive a benchmark, each one sets the parts it
// depends on.
constexpr int kVerts = 999;

stageRecord_t stages[3];
texModRecord_t scroll;
shaderRecord_t shader;
std::vector<fogVolume_t> fogs(2);
worldMap_t *world;

void startRenderer() {
  // The initialiser of a static local runs once, so later calls cost only a check and keep the
  // existing tables and images.
  static bool started = [] {
    fixtures::startRefCore();
    fixtures::resetRefHost();
    ri = fixtures::makeRefHost();
    R_Register();
    fixtures::installGlRecorder();
    // With the array lock each pass is one glDrawElements, so the recorder's own cost stays small.
    xglLockArraysEXT = reinterpret_cast<decltype(xglLockArraysEXT)>(fixtures::glRecorderProc("glLockArraysEXT"));
    xglUnlockArraysEXT = reinterpret_cast<decltype(xglUnlockArraysEXT)>(fixtures::glRecorderProc("glUnlockArraysEXT"));
    memset(&glConfig, 0, sizeof(glConfig));
    glConfig.maxTextureSize = 2048;
    R_InitImages();
    R_InitShaders();
    R_InitWaveTables();
    R_InitFogTable();
    tr.identityLight = 1;
    tr.identityLightByte = 255;
    backEnd.currentEntity = &tr.worldEntity;
    for (int k = 0; k < 3; k++) {
      // Only the diagonals are written. The other elements are still zero from static storage,
      // which makes both orientations identity axes.
      backEnd.viewParms.orientation.axis[k][k] = 1;
      backEnd.orientation.axis[k][k] = 1;
    }
    world = static_cast<worldMap_t *>(calloc(1, sizeof(worldMap_t)));
    world->numfogs = 2;
    // The world borrows the vector's storage, so fogs must not be resized after this. Entry 0
    // stands for no fog, and entry 1 is the volume the fogged batch names.
    world->fogs = fogs.data();
    fogs[1].tcScale = 1.0f / 512;
    fogs[1].colorInt = ColorBytes4(0.5f, 0.5f, 0.5f, 1);
    tr.world = world;
    scroll.kind = TEXMOD_SCROLL;
    scroll.scroll[0] = 0.5f;
    // Gives all three stages the plain setup first, because the lines below override single
    // fields. Stage 0 stays plain, so the one-stage batch has neither a wave nor a scroll.
    for (stageRecord_t &s : stages) fixtures::plainStage(s, GLSTATE_DEPTHMASK_TRUE);
    stages[1].rgbGen = RGBGEN_WAVEFORM;
    stages[1].rgbWave = {WAVE_SIN, 0.5f, 0.5f, 0, 1};
    stages[2].bundle[0].texModCount = 1;
    stages[2].bundle[0].texMods = &scroll;
    strcpy(shader.name, "bench/tess");
    shader.sort = SORT_OPAQUE;
    shader.cull = CULLFACE_NONE;
    shader.iterator = RB_StageIteratorGeneric;
    shader.fogPassMode = FOGPASS_EQUAL;
    return true;
  }();
  (void)started;
}

// A batch of 999 vertices in rows of 37 with 1872 triangles.
void fillBatch() {
  tess.numVertexes = kVerts;
  for (int i = 0; i < kVerts; i++) {
    VectorSet(tess.xyz[i], static_cast<float>(i % 37) * 8, static_cast<float>(i / 37) * 8, 16);
    VectorSet(tess.normal[i], 0, 0, 1);
    tess.texCoords[i][0][0] = static_cast<float>(i % 37) / 36;
    tess.texCoords[i][0][1] = static_cast<float>(i / 37) / 26;
    memset(tess.vertexColors[i], 255, 4);
  }
  // Starts the index list again, since the loop below appends. The 26 by 36 cells give two
  // triangles each, 5616 indexes in all.
  tess.numIndexes = 0;
  for (int r = 0; r + 1 < 27; r++) {
    for (int c = 0; c + 1 < 37; c++) {
      // The corners of one cell, with d and e one row further on. The first cell has a = 0, b = 1,
      // d = 37 and e = 38, giving triangles 0, 37, 1 and 1, 37, 38.
      const uint32_t a = static_cast<uint32_t>(r * 37 + c), b = a + 1, d = a + 37, e = d + 1;
      const uint32_t tri[6] = {a, d, b, b, d, e};
      for (uint32_t v : tri) tess.indexes[tess.numIndexes++] = v;
    }
  }
}

void runBatch(benchmark::State &state, int stageCount, int fogNum) {
  startRenderer();
  shader.passCount = stageCount;
  // Clears the slots past stageCount too, so a one-stage run after a three-stage one does not
  // inherit its stages.
  for (int i = 0; i < MAX_SHADER_STAGES; i++) shader.stages[i] = i < stageCount ? &stages[i] : nullptr;
  for (auto _ : state) {
    // Ending the surface uses up the batch, so it is rebuilt each time with the clock stopped. The
    // recorded calls are dropped so they don't pile up, and RB_BeginSurface comes before fillBatch
    // because it resets the batch's counts.
    state.PauseTiming();
    fixtures::clearGlCalls();
    RB_BeginSurface(&shader, fogNum);
    fillBatch();
    state.ResumeTiming();
    RB_EndSurface();
  }
}

void BM_GenericBatchOneStage(benchmark::State &state) { runBatch(state, 1, 0); }
BENCHMARK(BM_GenericBatchOneStage)->Unit(benchmark::kMicrosecond);

void BM_GenericBatchWaveScrollFog(benchmark::State &state) { runBatch(state, 3, 1); }
BENCHMARK(BM_GenericBatchWaveScrollFog)->Unit(benchmark::kMicrosecond);

void BM_WaveColor(benchmark::State &state) {
  startRenderer();
  fillBatch();
  const waveParms_t wave = {WAVE_SIN, 0.5f, 0.5f, 0.25f, 2};
  // The reference loop has this time and the wave's numbers written in as constants, so change
  // both together.
  tess.shaderTime = 1.3;
  for (auto _ : state) {
    RB_CalcWaveColor(&wave, tess.svars.colors[0]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVerts);
}
BENCHMARK(BM_WaveColor);

// The same colours as a plain loop: one table lookup, then a fill.
void BM_WaveColorReference(benchmark::State &state) {
  startRenderer();
  fillBatch();
  const float *table = tr.waveTableSin;
  for (auto _ : state) {
    const double x = (0.25 + 1.3 * 2) * FUNCTABLE_SIZE;
    // The phase is 0.25 + 1.3 * 2 = 2.85 turns. The mask drops the two whole turns, leaving 0.85,
    // where the sine is about -0.81 and the colour byte comes out as 24. Masking works only while
    // the table size is a power of two.
    float v = (0.5f + table[static_cast<int64_t>(x) & FUNCTABLE_MASK] * 0.5f) * 255;
    // Clamped before the cast, as converting an out-of-range float to byte is undefined.
    v = v < 0 ? 0 : v > 255 ? 255 : v;
    const byte c = static_cast<byte>(v);
    byte *out = tess.svars.colors[0];
    for (int i = 0; i < kVerts; i++) {
      out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = c;
      out[4 * i + 3] = 255;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVerts);
}
BENCHMARK(BM_WaveColorReference);

void BM_Scroll(benchmark::State &state) {
  startRenderer();
  fillBatch();
  const float speed[2] = {0.5f, -0.25f};
  tess.shaderTime = 3;
  for (auto _ : state) {
    RB_CalcScrollTexCoords(speed, tess.svars.texcoords[0][0]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVerts);
}
BENCHMARK(BM_Scroll);

void BM_ScrollReference(benchmark::State &state) {
  startRenderer();
  fillBatch();
  for (auto _ : state) {
    const double t = 3;
    float s = static_cast<float>(t * 0.5), u = static_cast<float>(t * -0.25);
    // Only the fractional part is kept: 1.5 becomes 0.5, and -0.75 becomes 0.25 because floor
    // rounds down to -1.
    s -= std::floor(s);
    u -= std::floor(u);
    float *st = tess.svars.texcoords[0][0];
    for (int i = 0; i < kVerts; i++) {
      // Adds in place without a reset, so the coordinates climb from one iteration to the next.
      st[2 * i] += s;
      st[2 * i + 1] += u;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVerts);
}
BENCHMARK(BM_ScrollReference);

// An MD3 surface of 999 vertices and 2 frames, interpolated at back-lerp 0.3.
struct Mesh {
  std::vector<byte> block;
  Mesh() {
    // The block is laid out as header, triangles, texture coordinates, then the vertices of frame
    // 0 followed by those of frame 1. The offsets stored in the header must match this order.
    const size_t ofsSt = sizeof(md3Surface_t) + sizeof(md3Triangle_t) * 333;
    const size_t ofsXyz = ofsSt + sizeof(md3St_t) * kVerts;
    block.assign(ofsXyz + sizeof(md3XyzNormal_t) * kVerts * 2, 0);
    md3Surface_t *s = reinterpret_cast<md3Surface_t *>(block.data());
    s->ident = SURFKIND_MD3;
    s->numFrames = 2;
    s->numVerts = kVerts;
    s->numTriangles = 333;
    s->ofsTriangles = sizeof(md3Surface_t);
    s->ofsSt = static_cast<int32_t>(ofsSt);
    s->ofsXyzNormals = static_cast<int32_t>(ofsXyz);
    md3Triangle_t *tri = reinterpret_cast<md3Triangle_t *>(block.data() + s->ofsTriangles);
    // Every triangle has three vertices of its own, so 333 of them cover all 999.
    for (int i = 0; i < 333; i++) tri[i] = {{3 * i, 3 * i + 1, 3 * i + 2}};
    md3XyzNormal_t *v = reinterpret_cast<md3XyzNormal_t *>(block.data() + ofsXyz);
    for (int i = 0; i < 2 * kVerts; i++) {
      v[i].xyz[0] = static_cast<int16_t>(i * 7);
      v[i].xyz[1] = static_cast<int16_t>(i * 3);
      v[i].xyz[2] = static_cast<int16_t>(-i);
      // The product reaches 73889 at the last vertex, so the mask keeps the low 16 bits, 8353
      // there.
      v[i].normal = static_cast<int16_t>((i * 37) & 0xffff);
    }
  }
};

void BM_Md3Lerp(benchmark::State &state) {
  startRenderer();
  static Mesh mesh;
  static sceneEntity_t ent;
  ent.e.frame = 1;
  ent.e.oldframe = 0;
  ent.e.backlerp = 0.3f;
  // The surface function takes its frames and back-lerp from the current entity. The world entity
  // is put back after the loop for the benchmarks that follow.
  backEnd.currentEntity = &ent;
  RB_BeginSurface(&shader, 0);
  for (auto _ : state) {
    // Emptied before each call so the surface lands at the start of the arrays and the batch never
    // fills up.
    tess.numVertexes = tess.numIndexes = 0;
    rb_surfaceTable[SURFKIND_MD3](mesh.block.data());
    benchmark::ClobberMemory();
  }
  tess.numVertexes = tess.numIndexes = 0;
  backEnd.currentEntity = &tr.worldEntity;
  state.SetItemsProcessed(state.iterations() * kVerts);
}
BENCHMARK(BM_Md3Lerp);

// The same interpolation as plain loops: positions, decoded normals, one normalisation each.
void BM_Md3LerpReference(benchmark::State &state) {
  startRenderer();
  static Mesh mesh;
  const md3Surface_t *s = reinterpret_cast<const md3Surface_t *>(mesh.block.data());
  const md3XyzNormal_t *oldv = reinterpret_cast<const md3XyzNormal_t *>(mesh.block.data() + s->ofsXyzNormals);
  const md3XyzNormal_t *newv = oldv + kVerts;
  const float *sinTable = tr.waveTableSin;
  const float back = 0.3f, front = 0.7f;
  for (auto _ : state) {
    for (int i = 0; i < kVerts; i++) {
      float n[3] = {0, 0, 0};
      for (int k = 0; k < 3; k++) {
        // MD3 positions are stored in 1/64 units, so the scale is folded into the weights. Vertex
        // 1 has x values 7 and 7000, giving 0.033 + 76.563, about 76.6.
        tess.xyz[i][k] = oldv[i].xyz[k] * (back / 64) + newv[i].xyz[k] * (front / 64);
      }
      for (const md3XyzNormal_t *p : {oldv + i, newv + i}) {
        const float w = p == oldv + i ? back : front;
        const int bits = static_cast<uint16_t>(p->normal);
        // Each angle is a byte of 256 steps per turn, and times 4 it indexes the 1024-entry sine
        // table. Adding 256 is a quarter turn, which gives the cosine; the mask wraps it, as 1020
        // + 256 becomes 252.
        const int lat = ((bits >> 8) & 0xff) * 4, lng = (bits & 0xff) * 4;
        n[0] += w * sinTable[(lat + 256) & 1023] * sinTable[lng];
        n[1] += w * sinTable[lat] * sinTable[lng];
        n[2] += w * sinTable[(lng + 256) & 1023];
      }
      const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      // A zero-length sum yields a zero normal instead of a division by zero.
      const float inv = len > 0 ? 1 / len : 0;
      for (int k = 0; k < 3; k++) tess.normal[i][k] = n[k] * inv;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVerts);
}
BENCHMARK(BM_Md3LerpReference);

}  // namespace
