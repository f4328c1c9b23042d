// Point contents and box and capsule traces on the large map: through the tree (handle 0)
// against a brute-force loop over every brush (the same brushes as inline model 1, whose leaf
// lists them all).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "collision/cm.h"
#include "core/common.h"
#include "core/memory_local.h"
#include "tests/fixtures/bspmaps.h"

namespace {

void LoadLarge() {
  static bool loaded;
  if (loaded) return;
  loaded = true;
  Com_InitSmallZoneMemory();
  Cvar_Init();
  Z_CreateMainZone(MIN_ZONE_MEGS);
  Hunk_Create(256);
  fixtures::BspScene s = fixtures::maps::Large(20000);
  size_t n = s.brushes.size();
  for (size_t i = 0; i < n; i++) {
    fixtures::BspBrushDesc copy = s.brushes[i];
    copy.model = 1;
    s.brushes.push_back(copy);
  }
  s.numModels = 2;
  std::string bytes = fixtures::WriteBsp(s);
  int checksum;
  CM_LoadMapFromBuffer("maps/large.bsp", bytes.data(), static_cast<int>(bytes.size()), false, &checksum);
}

struct Segment {
  vec3_t a, b;
};

std::vector<Segment> Segments(float length) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> xy(-4000, 4000), z(8, 1000), d(-length, length);
  std::vector<Segment> out(1024);
  for (Segment &s : out) {
    s.a[0] = xy(rng), s.a[1] = xy(rng), s.a[2] = z(rng);
    for (int i = 0; i < 3; i++) s.b[i] = s.a[i] + d(rng);
  }
  return out;
}

void PointContents(benchmark::State &state, clipHandle_t model) {
  LoadLarge();
  std::vector<Segment> pts = Segments(0);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(CM_PointContents(pts[i++ & 1023].a, model));
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_PointContentsTree(benchmark::State &state) { PointContents(state, 0); }
void BM_PointContentsBruteForce(benchmark::State &state) { PointContents(state, 1); }
BENCHMARK(BM_PointContentsTree);
BENCHMARK(BM_PointContentsBruteForce);

void Traces(benchmark::State &state, clipHandle_t model, bool capsule) {
  LoadLarge();
  std::vector<Segment> segs = Segments(256);
  vec3_t mins = {-15, -15, -24}, maxs = {15, 15, 32};
  size_t i = 0;
  for (auto _ : state) {
    const Segment &s = segs[i++ & 1023];
    trace_t tr;
    CM_BoxTrace(&tr, s.a, s.b, mins, maxs, model, CONTENTFLAG_SOLID, capsule);
    benchmark::DoNotOptimize(tr.fraction);
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_BoxTraceTree(benchmark::State &state) { Traces(state, 0, false); }
void BM_BoxTraceBruteForce(benchmark::State &state) { Traces(state, 1, false); }
void BM_CapsuleTraceTree(benchmark::State &state) { Traces(state, 0, true); }
void BM_CapsuleTraceBruteForce(benchmark::State &state) { Traces(state, 1, true); }
BENCHMARK(BM_BoxTraceTree);
BENCHMARK(BM_BoxTraceBruteForce);
BENCHMARK(BM_CapsuleTraceTree);
BENCHMARK(BM_CapsuleTraceBruteForce);

}  // namespace
