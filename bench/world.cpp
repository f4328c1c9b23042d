// World maps: loading a map of about 20 MB (a field of boxes, one face per box side) against
// reading the same file through the same host; and the front end's work for one view of a
// 10000-leaf map (leaf marks kept, tree walk, surface culls, sorting), with and without 32
// dynamic lights.
#include <benchmark/benchmark.h>

#include <string>

#include "core/common.h"
#include "renderer/tr_local.h"
#include "tests/fixtures/bspmaps.h"
#include "tests/fixtures/renderer/gl_recorder.h"
#include "tests/fixtures/renderer/ref_host.h"
#include "tests/fixtures/renderer/shader_scripts.h"
#include "tests/fixtures/tempdir.h"
#if VDL_BENCH_MEDIA
#include "tests/fixtures/renderer/sdl/sdl_script.h"
#endif

namespace {

struct BenchMaps {
  fixtures::TempDir dir;
  int64_t bigBytes = 0;
};

BenchMaps &benchMaps() {
  static BenchMaps *maps = [] {
    auto *m = new BenchMaps;
    std::string big = fixtures::WriteBsp(fixtures::maps::Leaves(100));
    m->bigBytes = static_cast<int64_t>(big.size());
    fixtures::writeGameFile(m->dir.path(), "maps/big.bsp", big);
    fixtures::writeGameFile(m->dir.path(), "maps/leaves.bsp", fixtures::WriteBsp(fixtures::maps::Leaves(71)));
    fixtures::startRefCore();
    fixtures::resetRefHost();
    ri = fixtures::makeRefHost();
    fixtures::refHost().fsRoot = m->dir.path();
    R_Register();
    return m;
  }();
  return *maps;
}

bool viewsReady;  // the renderer of the view benchmark is up (the loader's start clears it)

// An empty renderer state with images and shaders, on the recording GL table.
void startLoader() {
  viewsReady = false;
  Hunk_Clear();
  memset(&tr, 0, sizeof(tr));
  backEndData = nullptr;
  fixtures::installGlRecorder();
  fixtures::refHost().prints.clear();
  R_InitImages();
  R_InitShaders();
  R_ModelInit();
}

void BM_LoadWorldMap(benchmark::State &state) {
  BenchMaps &m = benchMaps();
  for (auto _ : state) {
    state.PauseTiming();
    startLoader();
    state.ResumeTiming();
    RE_LoadWorldMap("maps/big.bsp");
  }
  state.counters["MB"] = static_cast<double>(m.bigBytes) / (1 << 20);
  state.counters["surfaces"] = s_worldData.numsurfaces;
}
BENCHMARK(BM_LoadWorldMap)->Unit(benchmark::kMillisecond);

void BM_ReadTheFile(benchmark::State &state) {
  benchMaps();
  for (auto _ : state) {
    void *buf = nullptr;
    benchmark::DoNotOptimize(ri.FS_ReadFile("maps/big.bsp", &buf));
    ri.FS_FreeFile(buf);
  }
}
BENCHMARK(BM_ReadTheFile)->Unit(benchmark::kMillisecond);

// A started renderer (640 x 480 on the recording tables) with the 10000-leaf map.
void startViews() {
  benchMaps();
  if (viewsReady) return;
  viewsReady = true;
  Hunk_Clear();
  R_Unregister();  // R_Init registers again
  fixtures::installGlRecorder();
#if VDL_BENCH_MEDIA
  fixtures::installSdlScript();
#endif
  refHost_t host = fixtures::makeRefHost();
  refApi_t *re = GetRefAPI(REF_API_VERSION, &host);
  glConfig_t config;
  re->BeginRegistration(&config);
  glConfig.vidWidth = 640;
  glConfig.vidHeight = 480;
  re->LoadWorld("maps/leaves.bsp");
}

void BM_FrontEndView(benchmark::State &state) {
  startViews();
  const int lights = static_cast<int>(state.range(0));
  sceneDef_t fd;
  memset(&fd, 0, sizeof(fd));
  fd.width = 640;
  fd.height = 480;
  fd.fov_x = 90;
  fd.fov_y = 73.74f;
  // from a corner over the field, looking across it and down a little
  VectorSet(fd.vieworg, -1100, -1100, 100);
  vec3_t angles = {10, 45, 0};
  AngleVectors(angles, fd.viewaxis[0], fd.viewaxis[1], fd.viewaxis[2]);
  VectorNegate(fd.viewaxis[1], fd.viewaxis[1]);
  int surfaces = 0;
  for (auto _ : state) {
    backEndData->commands.used = 0;
    memset(&tr.pc, 0, sizeof(tr.pc));
    R_InitNextFrame();
    RE_ClearScene();
    for (int i = 0; i < lights; i++) {
      vec3_t org = {-1000.0f + 60 * i, -1000.0f + 50 * i, 24};
      RE_AddLightToScene(org, 200, 1, 0.5f, 0.25f);
    }
    RE_RenderScene(&fd);
    surfaces = tr.refdef.numDrawSurfs;
  }
  backEndData->commands.used = 0;
  state.counters["surfaces"] = surfaces;
  state.counters["leaves"] = tr.pc.c_leafs;
}
BENCHMARK(BM_FrontEndView)->Arg(0)->Arg(32)->Unit(benchmark::kMicrosecond);

}  // namespace
