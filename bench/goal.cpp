// Long-term item goal choice: 64 bots each choosing among 256 level items on a 32 x 32 box
// world (1024 areas) loaded through the library's frame, with the routing caches kept from
// the previous round (warm) or freed before each round (cold). One round is one server frame's
// worth of choices: compare it with the 50 ms frame.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "botlib/aas_route.h"
#include "botlib/ai_goal.h"
#include "botlib/ai_weight.h"
#include "botlib/bl_local.h"
#include "botlib/botlib.h"
#include "bench/botlib_host.h"
#include "tests/fixtures/aas_boxworld.h"
#include "tests/fixtures/bspwriter.h"

namespace {

// Times rounds in which each bot picks a long-term item goal, over one library world built on
// first use. The World constructor writes the map, the item configs and the entity string into the
// host's tables, then sets up the library, loads the map, starts a frame, reports the items as
// entities and gives each bot a goal state. That order matters, since each stage reads what
// earlier ones left behind. Both benchmarks call the same Round on the shared world and differ in
// what they do to the routing caches beforehand.
constexpr int kSide = 32, kBots = 64, kItems = 256;
constexpr float kAreaSize = 64;

using benchhost::entities;
using benchhost::files;

// Middle of cell i along one axis, so points never lie on a border between areas: Centre(0) is 32
// and Centre(31) is 2016, inside the 2048 unit side.
float Centre(int i) { return i * kAreaSize + kAreaSize / 2; }

struct World {
  botlib_export_t *be = nullptr;
  std::vector<int> goalstates;
  std::vector<std::vector<float>> origins;
  // One zeroed inventory is passed for every bot, so the bots' inputs differ by goal state and
  // origin alone.
  std::vector<int> inventory = std::vector<int>(WEIGHT_INVENTORY_SIZE, 0);

  World() {
    fixtures::aas::World w = fixtures::aas::Grid(kSide, kSide, kAreaSize);
    // The checksum has to be in w before Write serialises it, because the same value is handed to
    // the library as sv_mapChecksum ahead of the map load.
    w.bspchecksum = fixtures::aas::BspChecksum(fixtures::WriteBsp(fixtures::aas::Scene(w)));
    files["maps/goals.aas"] = fixtures::aas::Write(w);
    files["botfiles/weapons.c"] = "";
    files["botfiles/items.c"] =
        "iteminfo \"item_armor\" { name \"Armor\" modelindex 1 respawntime 25 mins {-8,-8,-8} maxs {8,8,8} }\n"
        "iteminfo \"item_health\" { name \"Health\" modelindex 2 respawntime 35 mins {-8,-8,-8} maxs {8,8,8} }\n"
        "iteminfo \"item_mega\" { name \"Mega\" modelindex 3 respawntime 60 mins {-8,-8,-8} maxs {8,8,8} }\n";
    // The weight names repeat the classnames used in items.c and in the entity string; the three
    // must stay in step.
    files["botfiles/weights.c"] =
        "weight \"item_armor\" { switch(1) { case 50: return balance(40, 20, 60); default: return 80; } }\n"
        "weight \"item_health\" { switch(2) { case 100: return 10; default: return balance(70, 50, 90); } }\n"
        "weight \"item_mega\" return balance(120, 100, 140);\n";
    static const char *const kClasses[] = {"item_armor", "item_health", "item_mega"};
    entities = "{\n\"classname\" \"worldspawn\"\n}\n";
    // Item 17, for example, is an item_mega (17 % 3 = 2) in column 2 and row 2, at "160 160 16".
    // Item 255 lands in column 30 and row 30, still inside the box.
    for (int i = 0; i < kItems; i++) {
      char text[160];
      // Every other area of every other row.
      snprintf(text, sizeof(text), "{\n\"classname\" \"%s\"\n\"origin\" \"%g %g 16\"\n}\n", kClasses[i % 3],
               Centre(i % 16 * 2), Centre(i / 16 * 2));
      entities += text;
    }
    const botlib_import_t im = benchhost::Import("BENCH_GOAL_PRINT");
    be = GetBotLibAPI(BOTLIB_API_VERSION, &im);
    be->Export_BotLibVarSet("sv_mapChecksum", std::to_string(w.bspchecksum).c_str());
    if (be->Export_BotLibSetup() != BOTRESULT_OK || be->Export_BotLibLoadMap("goals") != BOTRESULT_OK) abort();
    be->Export_BotLibStartFrame(0.1f);
    // Checked after a frame has been started, because loading is completed inside the library's
    // frame.
    if (!be->AAS_Initialized()) abort();
    // The game's item entities, resting where the map put them.
    int ent = 100;
    // Entity numbers start at 100, clear of the client numbers 0 to 63 given to the goal states
    // below.
    for (const levelitem_t *li = levelitems; li; li = li->next, ent++) {
      bot_entityupdate_t u;
      memset(&u, 0, sizeof(u));
      u.type = 2;
      u.solid = 2;
      u.modelindex = itemconfig->iteminfo[li->iteminfo].modelindex;
      VectorCopy(li->origin, u.origin);
      VectorSet(u.mins, -8, -8, -8);
      VectorSet(u.maxs, 8, 8, 8);
      be->Export_BotLibUpdateEntity(ent, &u);
      // Repeating the update with the same origin makes the entity's previous position equal its
      // current one, so the library takes the item as being at rest.
      be->Export_BotLibUpdateEntity(ent, &u);
    }
    be->BotUpdateEntityItems();
    // A fixed seed gives the same bot origins on every run with the same C library.
    srand(7);
    for (int b = 0; b < kBots; b++) {
      const int gs = be->BotAllocGoalState(b);
      if (be->BotLoadItemWeights(gs, "weights.c") != BOTRESULT_OK) abort();
      goalstates.push_back(gs);
      origins.push_back({Centre(rand() % kSide), Centre(rand() % kSide), 1});
    }
  }
  ~World() { be->Export_BotLibShutdown(); }

  // One frame's choices; each bot's stack and avoid goals are reset after its choice.
  int Round() {
    int chosen = 0;
    for (int b = 0; b < kBots; b++) {
      // Adds up the success results, so the sum is the number of bots that found a goal.
      chosen += be->BotChooseLTGItem(goalstates[b], origins[b].data(), inventory.data(), TRAVELFLAG_DEFAULT);
      be->BotResetGoalState(goalstates[b]);
    }
    return chosen;
  }
};

World &TheWorld() {
  // Built on the first call, which each benchmark makes before its timed loop, so setup is not
  // measured.
  static World world;
  return world;
}

void BM_ChooseLTGItemWarm(benchmark::State &state) {
  World &w = TheWorld();
  state.counters["chosen"] = w.Round();  // and the caches filled
  for (auto _ : state) benchmark::DoNotOptimize(w.Round());
  state.counters["bots"] = kBots;
  state.counters["items"] = kItems;
}
BENCHMARK(BM_ChooseLTGItemWarm)->Unit(benchmark::kMillisecond);

void BM_ChooseLTGItemCold(benchmark::State &state) {
  World &w = TheWorld();
  for (auto _ : state) {
    state.PauseTiming();
    // Freeing comes before initialising, and both caches must be set up again before Round asks
    // for routes. The pause keeps this work out of the measured time.
    AAS_FreeAllClusterAreaCache();
    AAS_FreeAllPortalCache();
    AAS_InitClusterAreaCache();
    AAS_InitPortalCache();
    state.ResumeTiming();
    benchmark::DoNotOptimize(w.Round());
  }
  state.counters["bots"] = kBots;
  state.counters["items"] = kItems;
}
BENCHMARK(BM_ChooseLTGItemCold)->Unit(benchmark::kMillisecond);

}  // namespace
