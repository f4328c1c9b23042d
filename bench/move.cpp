// BotMoveToGoal for 64 bots on a 100 x 100 box world (10 000 areas) loaded through the
// library's frame, each heading for a goal area drawn at random: one round is one server frame's
// movement, to compare with the 50 ms frame. Kept: each bot keeps last frame's reachability;
// chosen anew: each bot chooses it again, as on entering an area; the route queries: those choices
// alone, the routing's share of a frame.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "botlib/ai_move.h"
#include "botlib/bl_local.h"
#include "botlib/botlib.h"
#include "bench/botlib_host.h"
#include "tests/fixtures/aas_boxworld.h"
#include "tests/fixtures/bspwriter.h"

namespace {

constexpr int kSide = 100, kBots = 64;
constexpr float kAreaSize = 64;

using benchhost::entities;
using benchhost::files;

float Centre(int i) { return i * kAreaSize + kAreaSize / 2; }

struct World {
  botlib_export_t *be = nullptr;
  std::vector<int> movestates;
  std::vector<bot_initmove_t> inits;
  std::vector<bot_goal_t> goals;

  World() {
    fixtures::aas::World w = fixtures::aas::Grid(kSide, kSide, kAreaSize);
    w.bspchecksum = fixtures::aas::BspChecksum(fixtures::WriteBsp(fixtures::aas::Scene(w)));
    files["maps/move.aas"] = fixtures::aas::Write(w);
    files["botfiles/weapons.c"] = "";
    files["botfiles/items.c"] = "";
    entities = "{\n\"classname\" \"worldspawn\"\n}\n";
    const botlib_import_t im = benchhost::Import("BENCH_MOVE_PRINT");
    be = GetBotLibAPI(BOTLIB_API_VERSION, &im);
    be->Export_BotLibVarSet("sv_mapChecksum", std::to_string(w.bspchecksum).c_str());
    if (be->Export_BotLibSetup() != BOTRESULT_OK || be->Export_BotLibLoadMap("move") != BOTRESULT_OK) abort();
    be->Export_BotLibStartFrame(0.1f);
    if (!be->AAS_Initialized()) abort();
    srand(11);
    for (int b = 0; b < kBots; b++) {
      movestates.push_back(be->BotAllocMoveState());
      bot_initmove_t init;
      memset(&init, 0, sizeof(init));
      VectorSet(init.origin, Centre(rand() % kSide), Centre(rand() % kSide), 1);
      init.entitynum = init.client = b;
      init.thinktime = 0.05f;
      init.presencetype = PRESENCETYPE_NORMAL;
      init.moveflags = MOVEFLAG_ONGROUND;
      inits.push_back(init);
      bot_goal_t g;
      memset(&g, 0, sizeof(g));
      VectorSet(g.origin, Centre(rand() % kSide), Centre(rand() % kSide), 1);
      g.areanum = be->AAS_PointAreaNum(g.origin);
      goals.push_back(g);
    }
  }
  ~World() { be->Export_BotLibShutdown(); }

  // One server frame of movement; fresh: each bot chooses its reachability anew (as on entering
  // a new area) instead of keeping last frame's.
  int Frame(bool fresh) {
    int failures = 0;
    for (int b = 0; b < kBots; b++) {
      if (fresh) be->BotResetMoveState(movestates[b]);
      be->BotInitMoveState(movestates[b], &inits[b]);
      bot_moveresult_t r;
      be->BotMoveToGoal(&r, movestates[b], &goals[b], TRAVELFLAG_DEFAULT);
      failures += r.failure;
      be->EA_ResetInput(b);
    }
    return failures;
  }
  // The route queries alone of a fresh frame: the choice of each bot's reachability.
  int Routes() {
    int found = 0;
    for (int b = 0; b < kBots; b++) {
      const int area = BotFuzzyPointReachabilityArea(inits[b].origin);
      found += BotGetReachabilityToGoal(inits[b].origin, area, 0, 0, 0, 0, 0, &goals[b], TRAVELFLAG_DEFAULT, nullptr, 0,
                                        nullptr) != 0;
    }
    return found;
  }
};

World &TheWorld() {
  static World world;
  return world;
}

void BM_MoveToGoalKept(benchmark::State &state) {
  World &w = TheWorld();
  state.counters["failures"] = w.Frame(true);  // the routing caches filled
  for (auto _ : state) benchmark::DoNotOptimize(w.Frame(false));
  state.counters["bots"] = kBots;
}
BENCHMARK(BM_MoveToGoalKept)->Unit(benchmark::kMicrosecond);

void BM_MoveToGoalChosenAnew(benchmark::State &state) {
  World &w = TheWorld();
  w.Frame(true);
  for (auto _ : state) benchmark::DoNotOptimize(w.Frame(true));
  state.counters["bots"] = kBots;
}
BENCHMARK(BM_MoveToGoalChosenAnew)->Unit(benchmark::kMicrosecond);

void BM_RouteQueriesOfAFrame(benchmark::State &state) {
  World &w = TheWorld();
  w.Frame(true);
  for (auto _ : state) benchmark::DoNotOptimize(w.Routes());
  state.counters["bots"] = kBots;
}
BENCHMARK(BM_RouteQueriesOfAFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
