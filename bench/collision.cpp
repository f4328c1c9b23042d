// Traces and point contents through the tree (handle 0) against brute force over every brush
// (inline model 1, whose one leaf lists a copy of every world brush), on maps of 1k, 10k and
// 50k boxes at the same density. The reference of the traces is a brute force of its own: the
// bounds of every brush in plain arrays, one per coordinate, tested in one pass, and what they
// admit clipped by the engine's brush clip. Tree, leaf loop and reference are separate
// benchmarks over the same queries: run them with --benchmark_enable_random_interleaving=true
// and repetitions, and compare medians (bench/README.md). Before timing, all three must agree
// on every fraction and start-solid flag.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "collision/cm.h"
#include "collision/cm_local.h"
#include "core/common.h"
#include "core/memory_local.h"
#include "tests/fixtures/bspmaps.h"

namespace {

// Every brush of inline model 1 as arrays of bounds and contents, with its leaf record for the
// clip; rebuilt whenever another map is loaded.
struct BrushArrays {
  std::vector<float> lo[3], hi[3];
  std::vector<int32_t> contents;
  std::vector<clipLeafBrush_t> records;
};
BrushArrays arrays;

void BuildArrays() {
  arrays = BrushArrays{};
  const clipLeaf_t &leaf = cm.cmodels[1].leaf;
  for (int k = 0; k < leaf.numLeafBrushes; k++) {
    const clipLeafBrush_t &r = cm.leafBrushRecords[leaf.firstLeafBrush + k];
    for (int i = 0; i < 3; i++) {
      arrays.lo[i].push_back(r.bounds[0][i]);
      arrays.hi[i].push_back(r.bounds[1][i]);
    }
    arrays.contents.push_back(r.contents);
    arrays.records.push_back(r);
  }
}

// The reference trace: every brush's bounds against the sweep's, widened by twice the surface
// epsilon so that the test admits at least what the engine's own does, then the clip.
void ReferenceTrace(trace_t *out, const vec3_t a, const vec3_t b, const vec3_t mins,
                    const vec3_t maxs, int mask, bool capsule) {
  traceState_t tw;
  CM_BeginSweep(&tw, a, b, mins, maxs, mask, capsule, nullptr);
  const float margin = 2 * TRACE_SURFACE_EPSILON;
  const float x0 = tw.bounds[0][0] - margin, x1 = tw.bounds[1][0] + margin;
  const float y0 = tw.bounds[0][1] - margin, y1 = tw.bounds[1][1] + margin;
  const float z0 = tw.bounds[0][2] - margin, z1 = tw.bounds[1][2] + margin;
  const float *lx = arrays.lo[0].data(), *ly = arrays.lo[1].data(), *lz = arrays.lo[2].data();
  const float *hx = arrays.hi[0].data(), *hy = arrays.hi[1].data(), *hz = arrays.hi[2].data();
  const int32_t *contents = arrays.contents.data();
  const size_t n = arrays.records.size();
  for (size_t k = 0; k < n; k++) {
    const bool apart = (hx[k] < x0) | (lx[k] > x1) | (hy[k] < y0) | (ly[k] > y1) | (hz[k] < z0) |
                       (lz[k] > z1) | !(contents[k] & mask);
    if (apart) continue;
    CM_TraceThroughBrush(&tw, &arrays.records[k]);
    if (!tw.trace.fraction) break;
  }
  *out = tw.trace;
}

float halfSide;  // of the loaded map's square

// Loads the map of that many boxes (written once per size), each world brush copied into
// inline model 1.
void Load(int brushes) {
  static int loaded = -1;
  static std::map<int, std::pair<std::string, float>> files;
  if (loaded == brushes) return;
  if (loaded < 0) {
    Com_InitSmallZoneMemory();
    Cvar_Init();
    Z_CreateMainZone(MIN_ZONE_MEGS);
    Hunk_Create(512);
  }
  loaded = brushes;
  CM_ClearMap();
  Hunk_Clear();
  auto &file = files[brushes];
  if (file.first.empty()) {
    fixtures::BspScene s = fixtures::maps::Field(brushes, &file.second);
    size_t n = s.brushes.size();
    for (size_t i = 0; i < n; i++) {
      fixtures::BspBrushDesc copy = s.brushes[i];
      copy.model = 1;
      s.brushes.push_back(copy);
    }
    s.numModels = 2;
    file.first = fixtures::WriteBsp(s);
  }
  halfSide = file.second;
  const std::string &bytes = file.first;
  int checksum;
  CM_LoadMapFromBuffer("maps/field.bsp", bytes.data(), static_cast<int>(bytes.size()), false, &checksum);
  BuildArrays();
}

const vec3_t kMins = {-15, -15, -24}, kMaxs = {15, 15, 32};  // a player's box

struct Segment {
  vec3_t a, b;
};

enum Kind { kGameLike, kSpanning, kPoint };

// Segments that start where the player box fits: game-like ones of 100 to 400 units in any
// direction, or map-spanning ones between two random places of the map.
std::vector<Segment> Segments(Kind kind) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> xy(-halfSide, halfSide), z(32, 990), len(100, 400), unit(-1, 1);
  std::vector<Segment> out;
  while (out.size() < 512) {
    Segment s;
    s.a[0] = xy(rng), s.a[1] = xy(rng), s.a[2] = z(rng);
    if (kind == kSpanning) {
      s.b[0] = xy(rng), s.b[1] = xy(rng), s.b[2] = z(rng);
    } else {
      vec3_t d;
      do {
        d[0] = unit(rng), d[1] = unit(rng), d[2] = unit(rng);
      } while (VectorLengthSquared(d) > 1 || VectorLengthSquared(d) < 0.01f);
      VectorNormalize(d);
      VectorMA(s.a, kind == kPoint ? 0 : len(rng), d, s.b);
    }
    trace_t tr;
    CM_BoxTrace(&tr, s.a, s.a, kMins, kMaxs, 0, CONTENTFLAG_SOLID, false);
    if (!tr.startsolid) out.push_back(s);
  }
  return out;
}

// Whether the tree, the leaf loop and the reference agree on every fraction.
bool Agree(const std::vector<Segment> &segs, bool capsule) {
  for (const Segment &s : segs) {
    trace_t tree, brute, reference;
    CM_BoxTrace(&tree, s.a, s.b, kMins, kMaxs, 0, CONTENTFLAG_SOLID, capsule);
    CM_BoxTrace(&brute, s.a, s.b, kMins, kMaxs, 1, CONTENTFLAG_SOLID, capsule);
    ReferenceTrace(&reference, s.a, s.b, kMins, kMaxs, CONTENTFLAG_SOLID, capsule);
    for (const trace_t *t : {&brute, &reference}) {
      if (tree.fraction != t->fraction || tree.startsolid != t->startsolid) return false;
    }
  }
  return true;
}

// Arguments: brush count, kind, capsule (0 or 1); the model is 0 (tree) or 1 (leaf loop), -1
// the reference.
void Traces(benchmark::State &state, clipHandle_t model) {
  const int brushes = static_cast<int>(state.range(0));
  const Kind kind = static_cast<Kind>(state.range(1));
  const bool capsule = state.range(2) != 0;
  Load(brushes);
  std::vector<Segment> segs = Segments(kind);
  static std::map<std::tuple<int, int, bool>, bool> agreed;  // checked once per map and kind
  auto key = std::make_tuple(brushes, static_cast<int>(kind), capsule);
  if (!agreed.count(key)) agreed[key] = Agree(segs, capsule);
  if (!agreed[key]) {
    state.SkipWithError("the tree, leaf loop and reference disagree");
    return;
  }
  size_t i = 0;
  for (auto _ : state) {  // calls into the library, which the compiler cannot drop
    const Segment &s = segs[i++ % segs.size()];
    trace_t tr;
    if (model < 0) {
      ReferenceTrace(&tr, s.a, s.b, kMins, kMaxs, CONTENTFLAG_SOLID, capsule);
      benchmark::DoNotOptimize(tr);
    } else {
      CM_BoxTrace(&tr, s.a, s.b, kMins, kMaxs, model, CONTENTFLAG_SOLID, capsule);
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void PointContents(benchmark::State &state, clipHandle_t model) {
  Load(static_cast<int>(state.range(0)));
  std::vector<Segment> pts = Segments(kPoint);
  size_t i = 0;
  for (auto _ : state) {
    CM_PointContents(pts[i++ % pts.size()].a, model);
  }
  state.SetItemsProcessed(state.iterations());
}

void TraceArgs(benchmark::internal::Benchmark *b) {
  b->ArgNames({"brushes", "kind", "capsule"});
  for (int64_t n : {1000, 10000, 50000}) {
    for (int64_t k : {kGameLike, kSpanning}) {
      for (int64_t c : {0, 1}) b->Args({n, k, c});
    }
  }
}

void PointArgs(benchmark::internal::Benchmark *b) {
  b->ArgNames({"brushes"});
  for (int64_t n : {1000, 10000, 50000}) b->Args({n});
}

// kind 0: game-like segments, 1: map-spanning ones; capsule 0: box, 1: capsule.
void BM_TraceTree(benchmark::State &state) { Traces(state, 0); }
void BM_TraceBruteForce(benchmark::State &state) { Traces(state, 1); }
void BM_TraceReference(benchmark::State &state) { Traces(state, -1); }
void BM_PointContentsTree(benchmark::State &state) { PointContents(state, 0); }
void BM_PointContentsBruteForce(benchmark::State &state) { PointContents(state, 1); }
BENCHMARK(BM_TraceTree)->Apply(TraceArgs);
BENCHMARK(BM_TraceBruteForce)->Apply(TraceArgs);
BENCHMARK(BM_TraceReference)->Apply(TraceArgs);
BENCHMARK(BM_PointContentsTree)->Apply(PointArgs);
BENCHMARK(BM_PointContentsBruteForce)->Apply(PointArgs);

}  // namespace
