// The bot library's navigation world: loading a 20k-area navigation file against a plain read
// of its bytes through the same file service, and area lookups and box traces through the areas
// of a 10k-area world against the collision model's leaf lookup and box trace on the matching
// map; and the whole reachability computation on worlds of 500 to 5000 areas. Run with
// --benchmark_enable_random_interleaving=true and repetitions; compare medians (bench/README.md).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "botlib/aas_file.h"
#include "botlib/aas_main.h"
#include "botlib/aas_reach_compute.h"
#include "botlib/aas_sample.h"
#include "botlib/bl_libvar.h"
#include "botlib/bl_local.h"
#include "collision/cm.h"
#include "core/common.h"
#include "core/memory_local.h"
#include "tests/fixtures/aas_boxworld.h"

namespace {

// ---- a file service over one file in memory, and the library's memory from the C heap

std::string file;
size_t pos;
std::vector<void *> hunk;

void NoPrint(int, const char *, ...) {}

void BindLibrary() {
  botimport = botlib_import_t{};
  botimport.Print = NoPrint;
  botimport.PointContents = [](const vec3_t) { return 0; };  // no liquids (the reachability run)
  botimport.GetMemory = [](int size) { return malloc(static_cast<size_t>(size)); };
  botimport.FreeMemory = [](void *p) { free(p); };
  botimport.HunkAlloc = [](int size) {
    void *p = calloc(static_cast<size_t>(size), 1);
    hunk.push_back(p);
    return p;
  };
  botimport.FS_FOpenFile = [](const char *, fileHandle_t *f, int) {
    *f = 1;
    pos = 0;
    return static_cast<int>(file.size());
  };
  botimport.FS_Read = [](void *buf, int len, fileHandle_t) {
    size_t n = std::min(static_cast<size_t>(len), file.size() - pos);
    memcpy(buf, file.data() + pos, n);
    pos += n;
    return static_cast<int>(n);
  };
  botimport.FS_FCloseFile = [](fileHandle_t) {};
  botimport.FS_Seek = [](fileHandle_t, long offset, int) {
    pos = static_cast<size_t>(offset);
    return 0;
  };
}

void FreeHunk() {
  for (void *p : hunk) free(p);
  hunk.clear();
}

// Loads a grid world of nx x ny areas (file kept per size) into the library, and its map into
// the collision model; without reachabilities when told.
void LoadGrid(int nx, int ny, bool withMap, bool reachless = false) {
  static int loaded = -1;
  if (loaded == nx * 1000 + ny && !reachless) return;
  static bool started;
  if (!started) {
    started = true;
    Com_InitSmallZoneMemory();
    Cvar_Init();
    Z_CreateMainZone(MIN_ZONE_MEGS);
    Hunk_Create(512);
    BindLibrary();
  }
  loaded = reachless ? -1 : nx * 1000 + ny;
  fixtures::aas::World w = fixtures::aas::Grid(nx, ny);
  if (reachless) w.reaches.clear();
  std::string bsp = fixtures::WriteBsp(fixtures::aas::Scene(w));
  w.bspchecksum = fixtures::aas::BspChecksum(bsp);
  file = fixtures::aas::Write(w);
  LibVarSet("sv_mapChecksum", std::to_string(w.bspchecksum).c_str());
  AAS_DumpAASData();
  FreeHunk();
  if (AAS_LoadAASFile("maps/grid.aas") != BOTRESULT_OK) abort();
  if (withMap) {
    CM_ClearMap();
    Hunk_Clear();
    int checksum;
    CM_LoadMapFromBuffer("maps/grid.bsp", bsp.data(), static_cast<int>(bsp.size()), false, &checksum);
  }
}

constexpr int kLoadX = 200, kLoadY = 100;   // 20k areas
constexpr int kQueryX = 100, kQueryY = 100;  // 10k areas
constexpr float kSize = 64;

void BM_LoadNavigationFile(benchmark::State &state) {
  LoadGrid(kLoadX, kLoadY, false);
  for (auto _ : state) {
    AAS_DumpAASData();
    FreeHunk();
    if (AAS_LoadAASFile("maps/grid.aas") != BOTRESULT_OK) state.SkipWithError("load failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_LoadNavigationFile)->Unit(benchmark::kMillisecond);

// The plain read: the same bytes through the same service into one block.
void BM_ReadFileBytes(benchmark::State &state) {
  LoadGrid(kLoadX, kLoadY, false);
  std::vector<char> buf(file.size());
  for (auto _ : state) {
    fileHandle_t f;
    int len = botimport.FS_FOpenFile("maps/grid.aas", &f, FSMODE_READ);
    botimport.FS_Read(buf.data(), len, f);
    botimport.FS_FCloseFile(f);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_ReadFileBytes)->Unit(benchmark::kMillisecond);

struct Segment {
  vec3_t a, b;
};

// Points and 100-400 unit segments inside the grid's open space, a player's origin height.
std::vector<Segment> Segments() {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> x(20, kQueryX * kSize - 20), y(20, kQueryY * kSize - 20), len(100, 400),
      angle(0, 6.2831853f);
  std::vector<Segment> out(1024);
  for (Segment &s : out) {
    s.a[0] = x(rng), s.a[1] = y(rng), s.a[2] = 40;
    float l = len(rng), t = angle(rng);
    s.b[0] = s.a[0] + l * std::cos(t), s.b[1] = s.a[1] + l * std::sin(t), s.b[2] = 40;
  }
  return out;
}

void BM_AasPointAreaNum(benchmark::State &state) {
  LoadGrid(kQueryX, kQueryY, true);
  std::vector<Segment> s = Segments();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(AAS_PointAreaNum(s[i++ & 1023].a));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AasPointAreaNum);

void BM_CmPointLeafnum(benchmark::State &state) {
  LoadGrid(kQueryX, kQueryY, true);
  std::vector<Segment> s = Segments();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(CM_PointLeafnum(s[i++ & 1023].a));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CmPointLeafnum);

void BM_AasTraceClientBBox(benchmark::State &state) {
  LoadGrid(kQueryX, kQueryY, true);
  std::vector<Segment> s = Segments();
  size_t i = 0;
  for (auto _ : state) {
    const Segment &g = s[i++ & 1023];
    benchmark::DoNotOptimize(AAS_TraceClientBBox(g.a, g.b, PRESENCETYPE_NORMAL, -1));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AasTraceClientBBox);

void BM_CmBoxTrace(benchmark::State &state) {
  LoadGrid(kQueryX, kQueryY, true);
  std::vector<Segment> s = Segments();
  const vec3_t mins = {-15, -15, -24}, maxs = {15, 15, 32};
  size_t i = 0;
  for (auto _ : state) {
    const Segment &g = s[i++ & 1023];
    trace_t t;
    CM_BoxTrace(&t, g.a, g.b, mins, maxs, 0, 1, false);
    benchmark::DoNotOptimize(t.fraction);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CmBoxTrace);

// The computation frame by frame as the start-up runs it, the library's own clock bounding
// each frame: time per area and the longest frame against the one-second budget.
void BM_ComputeReachability(benchmark::State &state) {
  const int nx = static_cast<int>(state.range(0)), ny = static_cast<int>(state.range(1));
  LoadGrid(nx, ny, false, true);
  AAS_InitSettings();
  AAS_InitAASLinkHeap();
  AAS_InitAASLinkedEntities();
  double longest = 0, total = 0;
  int frames = 0;
  for (auto _ : state) {
    aasworld.reachabilitysize = 0;
    AAS_InitReachability();
    frames = 0;
    for (;;) {
      auto t0 = std::chrono::steady_clock::now();
      int more = AAS_ContinueInitReachability();
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      if (!more) break;
      longest = std::max(longest, ms);
      total += ms;
      frames++;
    }
  }
  const double areas = static_cast<double>(nx) * ny;
  state.counters["areas"] = areas;
  state.counters["frames"] = frames;
  state.counters["ms_per_area"] = total / static_cast<double>(state.iterations()) / areas;
  state.counters["longest_frame_ms"] = longest;
  state.counters["reachabilities"] = aasworld.reachabilitysize - 1;
  AAS_FreeAASLinkedEntities();  // before the next load frees the hunk under them
  AAS_FreeAASLinkHeap();
}
BENCHMARK(BM_ComputeReachability)->Args({25, 20})->Args({50, 40})->Args({100, 50})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
