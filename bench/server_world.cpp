// Area queries and traces over linked entities through the world sector tree, against a
// brute-force loop over every entity, with 64, 256 and 1024 player-sized entities scattered over
// an 8000 x 8000 map of 1000 boxes. Both sides run the same 512 queries and must agree on every
// answer before timing; run with repetitions and random interleaving and compare medians
// (bench/README.md).
//
// Brute force for traces comes in two forms: "all" traces every entity whose contents are in
// the mask (no culling at all), "scan" first tests each entity's box against the move's box,
// as the tree does for the entities it reaches.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/memory_local.h"
#include "server/server_local.h"
#include "tests/fixtures/bspmaps.h"

namespace {

const float kHalf = 4000;
const vec3_t kMins = {-15, -15, -24}, kMaxs = {15, 15, 32};  // a player's box
const int kMask = CONTENTFLAG_SOLID | CONTENTFLAG_BODY;

struct ModuleEntity {
  gentity_t g;
  byte game[300];  // the module's own fields, as a game's entity has
};
std::vector<ModuleEntity> ents(MAX_GENTITIES);

void Setup(int count) {
  static int loaded = -1;
  if (loaded == count) return;
  if (loaded < 0) {
    Com_InitSmallZoneMemory();
    Cvar_Init();
    Z_CreateMainZone(MIN_ZONE_MEGS);
    Hunk_Create(128);
    std::string bytes = fixtures::WriteBsp(fixtures::maps::Large(1000));
    int checksum;
    CM_LoadMapFromBuffer("maps/large.bsp", bytes.data(), static_cast<int>(bytes.size()), false, &checksum);
  }
  loaded = count;
  std::memset(&sv, 0, sizeof(sv));
  std::memset(ents.data(), 0, ents.size() * sizeof(ModuleEntity));
  sv.gentities = &ents[0].g;
  sv.gentitySize = sizeof(ModuleEntity);
  sv.numEntities = count;
  SV_ClearWorld();
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> xy(-kHalf, kHalf), z(24, 1000);
  for (int i = 0; i < count; i++) {
    gentity_t *e = &ents[i].g;
    e->s.number = i;
    e->r.ownerEntityNum = ENTNUM_NONE;
    e->r.contents = CONTENTFLAG_BODY;
    VectorCopy(kMins, e->r.mins);
    VectorCopy(kMaxs, e->r.maxs);
    e->r.linkOrigin[0] = xy(rng), e->r.linkOrigin[1] = xy(rng), e->r.linkOrigin[2] = z(rng);
    SV_LinkEntity(e);
  }
}

struct Query {
  vec3_t a, b;  // trace start and end; for area queries the box
};

// Game-like moves of 100 to 400 units; boxes of 64 to 256 units (a trigger touch, a splash).
const std::vector<Query> &Moves() {
  static std::vector<Query> out;
  if (!out.empty()) return out;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> xy(-kHalf, kHalf), z(32, 990), len(100, 400), unit(-1, 1);
  while (out.size() < 512) {
    Query q;
    q.a[0] = xy(rng), q.a[1] = xy(rng), q.a[2] = z(rng);
    vec3_t d;
    do {
      d[0] = unit(rng), d[1] = unit(rng), d[2] = unit(rng);
    } while (VectorLengthSquared(d) > 1 || VectorLengthSquared(d) < 0.01f);
    VectorNormalize(d);
    VectorMA(q.a, len(rng), d, q.b);
    out.push_back(q);
  }
  return out;
}

const std::vector<Query> &Boxes() {
  static std::vector<Query> out;
  if (!out.empty()) return out;
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> xy(-kHalf, kHalf), z(0, 1000), size(32, 128);
  while (out.size() < 512) {
    Query q;
    vec3_t c = {xy(rng), xy(rng), z(rng)};
    float s = size(rng);
    for (int i = 0; i < 3; i++) q.a[i] = c[i] - s, q.b[i] = c[i] + s;
    out.push_back(q);
  }
  return out;
}

int BruteAreaEntities(const vec3_t mins, const vec3_t maxs, int *list, int maxcount) {
  int count = 0;
  for (int i = 0; i < sv.numEntities; i++) {
    const gentity_t *e = SV_GentityNum(i);
    if (!e->r.isLinked) continue;
    if (e->r.absMins[0] > maxs[0] || e->r.absMins[1] > maxs[1] || e->r.absMins[2] > maxs[2] ||
        e->r.absMaxs[0] < mins[0] || e->r.absMaxs[1] < mins[1] || e->r.absMaxs[2] < mins[2]) {
      continue;
    }
    if (count == maxcount) break;
    list[count++] = i;
  }
  return count;
}

// The world, then every entity (scan: every entity whose box meets the move's box).
void BruteTrace(trace_t *out, const Query &q, bool scan) {
  CM_BoxTrace(out, q.a, q.b, kMins, kMaxs, 0, kMask, false);
  out->entityNum = out->fraction != 1.0f ? ENTNUM_WORLD : ENTNUM_NONE;
  if (out->fraction == 0) return;
  vec3_t bmin, bmax;
  for (int i = 0; i < 3; i++) {
    bmin[i] = std::min(q.a[i], q.b[i]) + kMins[i] - 1;
    bmax[i] = std::max(q.a[i], q.b[i]) + kMaxs[i] + 1;
  }
  for (int i = 0; i < sv.numEntities && !out->allsolid; i++) {
    const gentity_t *e = SV_GentityNum(i);
    if (!e->r.isLinked || !(e->r.contents & kMask)) continue;
    if (scan && (e->r.absMins[0] > bmax[0] || e->r.absMins[1] > bmax[1] || e->r.absMins[2] > bmax[2] ||
                 e->r.absMaxs[0] < bmin[0] || e->r.absMaxs[1] < bmin[1] || e->r.absMaxs[2] < bmin[2])) {
      continue;
    }
    trace_t tr;
    CM_TransformedBoxTrace(&tr, q.a, q.b, kMins, kMaxs, SV_ClipHandleForEntity(e), kMask,
                           e->r.linkOrigin, vec3_origin, false);
    if (tr.allsolid) out->allsolid = 1;
    else if (tr.startsolid) out->startsolid = 1;
    if (tr.fraction < out->fraction) {
      int oldStart = out->startsolid;
      tr.entityNum = i;
      *out = tr;
      out->startsolid |= oldStart;
    }
  }
}

// Before timing: the same entity sets and the same trace results.
void Check(benchmark::State &state) {
  std::vector<int> a(MAX_GENTITIES), b(MAX_GENTITIES);
  long found = 0, hits = 0;
  for (const Query &q : Boxes()) {
    int na = SV_AreaEntities(q.a, q.b, a.data(), MAX_GENTITIES);
    int nb = BruteAreaEntities(q.a, q.b, b.data(), MAX_GENTITIES);
    std::sort(a.begin(), a.begin() + na);
    if (na != nb || !std::equal(a.begin(), a.begin() + na, b.begin())) {
      state.SkipWithError("area query differs from brute force");
      return;
    }
    found += na;
  }
  for (const Query &q : Moves()) {
    trace_t t, all, scan;
    SV_Trace(&t, q.a, kMins, kMaxs, q.b, ENTNUM_NONE, kMask, 0);
    BruteTrace(&all, q, false);
    BruteTrace(&scan, q, true);
    if (t.fraction != all.fraction || t.entityNum != all.entityNum || t.fraction != scan.fraction ||
        t.entityNum != scan.entityNum) {
      state.SkipWithError("trace differs from brute force");
      return;
    }
    hits += t.entityNum < ENTNUM_WORLD;
  }
  state.counters["found_per_box"] = static_cast<double>(found) / Boxes().size();
  state.counters["entity_hits"] = static_cast<double>(hits);
}

void BM_AreaEntitiesTree(benchmark::State &state) {
  Setup(static_cast<int>(state.range(0)));
  Check(state);
  std::vector<int> list(MAX_GENTITIES);
  for (auto _ : state) {
    for (const Query &q : Boxes()) benchmark::DoNotOptimize(SV_AreaEntities(q.a, q.b, list.data(), MAX_GENTITIES));
  }
  state.SetItemsProcessed(state.iterations() * Boxes().size());
}

void BM_AreaEntitiesBruteForce(benchmark::State &state) {
  Setup(static_cast<int>(state.range(0)));
  std::vector<int> list(MAX_GENTITIES);
  for (auto _ : state) {
    for (const Query &q : Boxes()) benchmark::DoNotOptimize(BruteAreaEntities(q.a, q.b, list.data(), MAX_GENTITIES));
  }
  state.SetItemsProcessed(state.iterations() * Boxes().size());
}

void BM_TraceTree(benchmark::State &state) {
  Setup(static_cast<int>(state.range(0)));
  Check(state);
  for (auto _ : state) {
    for (const Query &q : Moves()) {
      trace_t t;
      SV_Trace(&t, q.a, kMins, kMaxs, q.b, ENTNUM_NONE, kMask, 0);
      benchmark::DoNotOptimize(t);
    }
  }
  state.SetItemsProcessed(state.iterations() * Moves().size());
}

void BM_TraceBruteForceAll(benchmark::State &state) {
  Setup(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const Query &q : Moves()) {
      trace_t t;
      BruteTrace(&t, q, false);
      benchmark::DoNotOptimize(t);
    }
  }
  state.SetItemsProcessed(state.iterations() * Moves().size());
}

void BM_TraceBruteForceScan(benchmark::State &state) {
  Setup(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const Query &q : Moves()) {
      trace_t t;
      BruteTrace(&t, q, true);
      benchmark::DoNotOptimize(t);
    }
  }
  state.SetItemsProcessed(state.iterations() * Moves().size());
}

BENCHMARK(BM_AreaEntitiesTree)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_AreaEntitiesBruteForce)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_TraceTree)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_TraceBruteForceAll)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_TraceBruteForceScan)->Arg(64)->Arg(256)->Arg(1024);

}  // namespace
