// The front end's radix sort of 65536 draw surfaces against std::sort, std::stable_sort and the
// memory bound of its four passes (four copies of the array); and 1000 2D quads through the
// command queue and the back end against the same quads as direct immediate-mode calls, both on
// a GL table whose entry points do nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

#include "core/common.h"
#include "renderer/tr_local.h"
#include "tests/fixtures/renderer/ref_host.h"

namespace {

// Gives the GL stubs their return value: numbers come back as 0, pointers as null. Void entry
// points take their own branch, because one macro body has to serve each return type in the list.
template <class R>
R zeroOf() {
  if constexpr (std::is_void_v<R>) {
    return;
  } else {
    return R{};
  }
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
// Expands to one stub per entry of XGL_ALL_FUNCS. The bodies ignore their named parameters, which
// is why the unused-parameter warning is switched off around them.
#define XGL_NOP(ret, name, params, args) \
  ret nop_##name params { return zeroOf<ret>(); }
XGL_ALL_FUNCS(XGL_NOP)
#undef XGL_NOP
#pragma GCC diagnostic pop

void installNopGl() {
// The same list drives the stubs and this assignment, so an entry point added to the list gets
// both.
#define XGL_INSTALL(ret, name, params, args) xgl##name = nop_##name;
  XGL_ALL_FUNCS(XGL_INSTALL)
#undef XGL_INSTALL
}

std::vector<sortedSurf_t> randomSurfaces() {
  // The fixed seed gives every benchmark the same input, so their times can be compared.
  std::mt19937 rng(99);
  std::vector<sortedSurf_t> v(MAX_DRAWSURFS);
  for (auto &s : v) {
    // Clearing the top bit leaves 31-bit keys, which order the same way under signed and unsigned
    // comparison.
    s.sort = rng() & 0x7fffffff;
    s.surface = nullptr;
  }
  return v;
}

bool byKey(const sortedSurf_t &a, const sortedSurf_t &b) { return a.sort < b.sort; }

void BM_RadixSort(benchmark::State &state) {
  std::vector<sortedSurf_t> input = randomSurfaces(), work(MAX_DRAWSURFS);
  static sortedSurf_t scratch[MAX_DRAWSURFS];
  for (auto _ : state) {
    state.PauseTiming();
    // Restores the unsorted order outside the timed part; without it, later iterations would sort
    // data that is already sorted.
    work = input;
    state.ResumeTiming();
    R_Radix(3, MAX_DRAWSURFS, work.data(), scratch);
    R_Radix(2, MAX_DRAWSURFS, scratch, work.data());
    R_Radix(1, MAX_DRAWSURFS, work.data(), scratch);
    // The passes alternate between the two buffers, so after this fourth one the result is back in
    // work. An odd number of passes would leave it in scratch.
    R_Radix(0, MAX_DRAWSURFS, scratch, work.data());
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(state.iterations() * MAX_DRAWSURFS);
}
BENCHMARK(BM_RadixSort);

void BM_StdSort(benchmark::State &state) {
  std::vector<sortedSurf_t> input = randomSurfaces(), work;
  for (auto _ : state) {
    state.PauseTiming();
    work = input;
    state.ResumeTiming();
    std::sort(work.begin(), work.end(), byKey);
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(state.iterations() * MAX_DRAWSURFS);
}
BENCHMARK(BM_StdSort);

void BM_StdStableSort(benchmark::State &state) {
  std::vector<sortedSurf_t> input = randomSurfaces(), work;
  for (auto _ : state) {
    state.PauseTiming();
    work = input;
    state.ResumeTiming();
    // Keeps surfaces with equal keys in their input order, which std::sort does not promise.
    std::stable_sort(work.begin(), work.end(), byKey);
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(state.iterations() * MAX_DRAWSURFS);
}
BENCHMARK(BM_StdStableSort);

// What four passes over the array cost at best: four plain copies back and forth.
void BM_FourCopies(benchmark::State &state) {
  std::vector<sortedSurf_t> a = randomSurfaces(), b(MAX_DRAWSURFS);
  for (auto _ : state) {
    for (int pass = 0; pass < 4; pass++) {
      // Passes 0 and 2 copy a to b, passes 1 and 3 copy back, the same to and fro as the radix
      // passes.
      if (pass & 1) {
        memcpy(a.data(), b.data(), a.size() * sizeof(a[0]));
      } else {
        memcpy(b.data(), a.data(), a.size() * sizeof(a[0]));
      }
      // Makes the copied bytes count as observed, so the compiler cannot drop a copy whose result
      // is not read.
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * MAX_DRAWSURFS);
}
BENCHMARK(BM_FourCopies);

// Both quad benchmarks lay these out in 40 columns of 16 units, giving 25 rows, or 640 x 400
// inside the 640 x 480 screen. Quad 85 is column 5, row 2, at x 80, y 32.
constexpr int kQuads = 1000;

// A renderer without a window: images, shaders and the frame block over the do-nothing table.
void startRenderer() {
  // The initialiser of a local static runs once per process, so both quad benchmarks can call this
  // and share one renderer.
  static bool started = [] {
    fixtures::startRefCore();
    fixtures::resetRefHost();
    ri = fixtures::makeRefHost();
    R_Register();
    // The stubs go in before images and shaders are set up, so that GL calls made there find their
    // pointers filled.
    installNopGl();
    memset(&glConfig, 0, sizeof(glConfig));
    glConfig.maxTextureSize = 2048;
    glConfig.vidWidth = 640;
    glConfig.vidHeight = 480;
    R_InitImages();
    R_InitShaders();
    backEndData = static_cast<backEndData_t *>(calloc(1, sizeof(backEndData_t)));
    R_InitNextFrame();
    tr.registered = true;
    return true;
  }();
  (void)started;
}

void BM_QuadsThroughTheQueue(benchmark::State &state) {
  startRenderer();
  rhandle_t white = RE_RegisterShader("white");
  const float colour[4] = {1, 0.5f, 0.25f, 1};
  for (auto _ : state) {
    RE_SetColor(colour);
    for (int i = 0; i < kQuads; i++) {
      RE_StretchPic(static_cast<float>(i % 40) * 16, static_cast<float>(i / 40) * 16, 16, 16, 0, 0, 1, 1, white);
    }
    R_IssueRenderCommands(false);
    RB_EndSurface();
    // Clears the 2D flag, so each iteration starts from the same state instead of inheriting it
    // from the last one.
    backEnd.projection2D = false;
  }
  state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_QuadsThroughTheQueue);

void BM_QuadsImmediate(benchmark::State &state) {
  startRenderer();
  // The queue benchmark's colour in bytes, rounded down: 0.5 x 255 = 127.5 gives 127, and 0.25 x
  // 255 = 63.75 gives 63.
  const byte colour[4] = {255, 127, 63, 255};
  for (auto _ : state) {
    for (int i = 0; i < kQuads; i++) {
      float x = static_cast<float>(i % 40) * 16, y = static_cast<float>(i / 40) * 16;
      // Each quad has its own begin and end, which makes 11 calls through the pointers per quad
      // and 11000 per iteration.
      xglBegin(GL_QUADS);
      xglColor4ubv(colour);
      xglTexCoord2f(0, 0);
      xglVertex2f(x, y);
      xglTexCoord2f(1, 0);
      xglVertex2f(x + 16, y);
      xglTexCoord2f(1, 1);
      xglVertex2f(x + 16, y + 16);
      xglTexCoord2f(0, 1);
      xglVertex2f(x, y + 16);
      xglEnd();
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_QuadsImmediate);

}  // namespace
