// Movement prediction: 30-frame running jumps through a 100 x 100 box world (10k areas) against
// the same frames' moves traced through the collision model's box trace (a point's box, as the
// areas are the origin's space) on the matching map. Both sides are separate benchmarks over the
// same jumps: run them with --benchmark_enable_random_interleaving=true and repetitions, and
// compare medians of frames per second (bench/README.md).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "botlib/aas_debug.h"
#include "botlib/botlib.h"
#include "collision/cm.h"
#include "core/common.h"
#include "core/memory_local.h"
#include "tests/fixtures/aas_boxworld.h"
#include "tests/fixtures/bspwriter.h"

namespace {

constexpr int kFrames = 30;
constexpr int kSide = 100;  // areas per side
constexpr float kAreaSize = 64;

std::string navfile;
botlib_export_t *be;

// The server's services as the prediction needs them: memory, the navigation file, contents
// and traces from the loaded map, debug lines recorded as the moves of each collision pass.
std::vector<std::pair<std::array<float, 3>, std::array<float, 3>>> *recorded;

void Print(int, const char *, ...) {}
void *GetMem(int size) { return malloc(static_cast<size_t>(size)); }
void FreeMem(void *p) { free(p); }
void *Hunk(int size) { return calloc(static_cast<size_t>(size), 1); }
int Avail(void) { return 1 << 30; }
size_t readpos;
int Open(const char *, fileHandle_t *f, int) {
  *f = 1;
  readpos = 0;
  return static_cast<int>(navfile.size());
}
int Read(void *buffer, int len, fileHandle_t) {
  size_t n = std::min(static_cast<size_t>(len), navfile.size() - readpos);
  memcpy(buffer, navfile.data() + readpos, n);
  readpos += n;
  return static_cast<int>(n);
}
int Seek(fileHandle_t, long offset, int) {
  readpos = static_cast<size_t>(offset);
  return 0;
}
void Close(fileHandle_t) {}
int Contents(const vec3_t p) { return CM_PointContents(p, 0); }
void Trace(bsp_trace_t *t, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end, int, int mask) {
  trace_t tr;
  CM_BoxTrace(&tr, start, end, mins, maxs, 0, mask, false);
  memset(t, 0, sizeof(*t));
  t->allSolid = tr.allsolid;
  t->startSolid = tr.startsolid;
  t->fraction = tr.fraction;
  VectorCopy(tr.endpos, t->endPos);
}
const char *Entities(void) { return ""; }
int LineCreate(void) { return 1; }
void LineDelete(int) {}
void LineShow(int, const vec3_t start, const vec3_t end, int color) {
  if (recorded && color == 1) recorded->push_back({{start[0], start[1], start[2]}, {end[0], end[1], end[2]}});
}

struct Jump {
  vec3_t origin, velocity, cmdmove;
};
std::vector<Jump> jumps;
std::vector<std::pair<std::array<float, 3>, std::array<float, 3>>> moves;  // every pass of every jump

void Setup() {
  if (be) return;
  Com_InitSmallZoneMemory();
  Cvar_Init();
  Z_CreateMainZone(MIN_ZONE_MEGS);
  Hunk_Create(256);
  fixtures::aas::World w = fixtures::aas::Grid(kSide, kSide, kAreaSize);
  std::string bsp = fixtures::WriteBsp(fixtures::aas::Scene(w));
  w.bspchecksum = fixtures::aas::BspChecksum(bsp);
  navfile = fixtures::aas::Write(w);
  int checksum;
  CM_LoadMapFromBuffer("maps/grid.bsp", bsp.data(), static_cast<int>(bsp.size()), false, &checksum);

  botlib_import_t import{};
  import.Print = Print;
  import.Trace = Trace;
  import.PointContents = Contents;
  import.BSPEntityData = Entities;
  import.GetMemory = GetMem;
  import.FreeMemory = FreeMem;
  import.AvailableMemory = Avail;
  import.HunkAlloc = Hunk;
  import.FS_FOpenFile = Open;
  import.FS_Read = Read;
  import.FS_FCloseFile = Close;
  import.FS_Seek = Seek;
  import.DebugLineCreate = LineCreate;
  import.DebugLineDelete = LineDelete;
  import.DebugLineShow = LineShow;
  be = GetBotLibAPI(BOTLIB_API_VERSION, &import);
  be->Export_BotLibVarSet("sv_mapChecksum", std::to_string(w.bspchecksum).c_str());
  be->Export_BotLibSetup();
  be->Export_BotLibLoadMap("grid");

  // Running jumps from random places in random directions, each rising and landing again.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> xy(100, kSide * kAreaSize - 100), unit(-1, 1);
  recorded = &moves;
  while (jumps.size() < 256) {
    Jump j;
    VectorSet(j.origin, xy(rng), xy(rng), 0);
    vec3_t dir = {unit(rng), unit(rng), 0};
    if (VectorNormalize(dir) < 0.1f) continue;
    VectorScale(dir, 320, j.velocity);
    VectorScale(dir, 400, j.cmdmove);
    j.cmdmove[2] = 200;
    aas_clientmove_t move;
    be->AAS_PredictClientMovement(&move, -1, j.origin, 2, 1, j.velocity, j.cmdmove, 1, kFrames, 0.1f, 0, 0, 1);
    AAS_ClearShownDebugLines();  // the pool holds 1024 lines
    jumps.push_back(j);
  }
  recorded = nullptr;
}

void BM_PredictJump(benchmark::State &state) {
  Setup();
  size_t i = 0;
  for (auto _ : state) {
    const Jump &j = jumps[i++ % jumps.size()];
    aas_clientmove_t move;
    be->AAS_PredictClientMovement(&move, -1, j.origin, 2, 1, j.velocity, j.cmdmove, 1, kFrames, 0.1f, 0, 0, 0);
    benchmark::DoNotOptimize(move.endpos[0]);
  }
  state.SetItemsProcessed(state.iterations() * kFrames);  // frames
}

// The same moves (every collision pass of every frame) as box traces through the map.
void BM_TraceJumpFrames(benchmark::State &state) {
  Setup();
  const float passesPerJump = static_cast<float>(moves.size()) / jumps.size();
  const vec3_t zero = {0, 0, 0};
  size_t i = 0;
  for (auto _ : state) {
    const auto &m = moves[i++ % moves.size()];
    trace_t tr;
    CM_BoxTrace(&tr, m.first.data(), m.second.data(), zero, zero, 0, CONTENTFLAG_SOLID, false);
    benchmark::DoNotOptimize(tr.fraction);
  }
  // Frames: a jump's passes stand for its 30 frames.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFrames / passesPerJump));
  state.counters["passes_per_jump"] = passesPerJump;
}

BENCHMARK(BM_PredictJump);
BENCHMARK(BM_TraceJumpFrames);

}  // namespace
