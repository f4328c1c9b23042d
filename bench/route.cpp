// Routing: an area cache build against a binary-heap Dijkstra over the same reversed graph,
// warm travel-time queries of 64 bots to 256 goals, and clustering of 5k and 20k-area worlds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <queue>
#include <vector>

#include "botlib/aas_cluster.h"
#include "botlib/aas_main.h"
#include "botlib/aas_route.h"
#include "botlib/bl_local.h"
#include "tests/fixtures/aas_graph.h"

namespace {

void NoPrint(int, const char *, ...) {}
int NoFile(const char *, fileHandle_t *f, int) {
  *f = 0;
  return -1;
}

void Bind() {
  botimport = botlib_import_t{};
  botimport.Print = NoPrint;
  botimport.GetMemory = [](int size) { return malloc(static_cast<size_t>(size)); };
  botimport.FreeMemory = [](void *p) { free(p); };
  botimport.AvailableMemory = [] { return 1 << 30; };
  botimport.FS_FOpenFile = NoFile;
}

// A floor of w x h areas (walking to the four neighbours) cut by a wall every `every` columns:
// the wall's areas have no reachabilities but for a door (a forced portal) every 25 rows.
fixtures::GraphWorld Floor(int w, int h, int every) {
  fixtures::GraphWorld g = fixtures::MakeGrid(w, h);
  std::vector<bool> wall(g.areas.size());
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      const size_t a = static_cast<size_t>(1 + x + w * y);
      g.areas[a].areaflags = AREAFLAG_GROUNDED;
      if (x % every != every / 2) continue;
      if (y % 25 == 12) {
        g.areas[a].contents = AREACONTENTFLAG_CLUSTERPORTAL;
      } else {
        wall[a] = true;
      }
    }
  }
  std::erase_if(g.reaches, [&](const fixtures::GraphReach &r) {
    return wall[static_cast<size_t>(r.from)] || wall[static_cast<size_t>(r.to)];
  });
  return g;
}

void Start(const fixtures::GraphWorld &g) {
  Bind();
  memset(&aasworld, 0, sizeof(aasworld));
  fixtures::InstallGraphWorld(g);
  AAS_InitClustering();
  AAS_InitRouting();
  aasworld.initialized = 1;
}

void Stop() {
  AAS_FreeRoutingCaches();
  fixtures::FreeGraphWorld();
}

// The reversed graph as a plain adjacency list, and a heap Dijkstra over it with the costs the
// caches use (reachability time, 1 per area crossed).
struct Reversed {
  std::vector<int> first, from, cost;
};

Reversed Reverse() {
  Reversed r;
  const int n = aasworld.numareas;
  std::vector<std::vector<std::pair<int, int>>> into(static_cast<size_t>(n));
  for (int a = 1; a < n; a++) {
    const aas_areasettings_t &s = aasworld.areasettings[a];
    for (int j = 0; j < s.numreachableareas; j++) {
      const aas_reachability_t &reach = aasworld.reachability[s.firstreachablearea + j];
      into[static_cast<size_t>(reach.areanum)].push_back({a, reach.traveltime});
    }
  }
  for (int a = 0; a < n; a++) {
    r.first.push_back(static_cast<int>(r.from.size()));
    for (auto [f, c] : into[static_cast<size_t>(a)]) {
      r.from.push_back(f);
      r.cost.push_back(c);
    }
  }
  r.first.push_back(static_cast<int>(r.from.size()));
  return r;
}

void Dijkstra(const Reversed &r, int goal, std::vector<int> *dist) {
  dist->assign(r.first.size() - 1, 0);
  using item = std::pair<int, int>;
  std::priority_queue<item, std::vector<item>, std::greater<item>> heap;
  (*dist)[static_cast<size_t>(goal)] = 1;
  heap.push({1, goal});
  while (!heap.empty()) {
    auto [d, a] = heap.top();
    heap.pop();
    if (d != (*dist)[static_cast<size_t>(a)]) continue;
    const int crossing = a == goal ? 0 : 1;
    for (int i = r.first[static_cast<size_t>(a)]; i < r.first[static_cast<size_t>(a) + 1]; i++) {
      const int f = r.from[static_cast<size_t>(i)], t = d + crossing + r.cost[static_cast<size_t>(i)];
      int &best = (*dist)[static_cast<size_t>(f)];
      if (f != goal && (!best || t < best)) {
        best = t;
        heap.push({t, f});
      }
    }
  }
}

// One cluster of n x n areas (all open floor, no portals).
void BM_AreaCacheBuild(benchmark::State &state) {
  const int side = static_cast<int>(state.range(0));
  Start(fixtures::MakeGrid(side, side));
  int goal = 1;
  for (auto _ : state) {
    AAS_RemoveRoutingCacheInCluster(1);
    goal = goal % (aasworld.numareas - 1) + 1;
    benchmark::DoNotOptimize(AAS_GetAreaRoutingCache(1, goal, TRAVELFLAG_DEFAULT));
  }
  state.counters["areas"] = aasworld.numareas - 1;
  Stop();
}
BENCHMARK(BM_AreaCacheBuild)->Arg(32)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_HeapDijkstra(benchmark::State &state) {
  const int side = static_cast<int>(state.range(0));
  Start(fixtures::MakeGrid(side, side));
  const Reversed r = Reverse();
  std::vector<int> dist;
  int goal = 1;
  for (auto _ : state) {
    goal = goal % (aasworld.numareas - 1) + 1;
    Dijkstra(r, goal, &dist);
    benchmark::DoNotOptimize(dist.data());
  }
  state.counters["areas"] = aasworld.numareas - 1;
  Stop();
}
BENCHMARK(BM_HeapDijkstra)->Arg(32)->Arg(100)->Unit(benchmark::kMicrosecond);

// 64 bots and 256 item goals on a 100 x 100 floor cut into clusters by walls with doors; every
// route is cached before timing.
void BM_WarmTravelTimes(benchmark::State &state) {
  Start(Floor(100, 100, 20));
  std::vector<int> bots, goals;
  for (int i = 0; i < 64; i++) bots.push_back(1 + (i * 7919) % (aasworld.numareas - 1));
  for (int i = 0; i < 256; i++) goals.push_back(1 + (i * 104729 + 13) % (aasworld.numareas - 1));
  for (int b : bots) {
    for (int g : goals) AAS_AreaTravelTimeToGoalArea(b, aasworld.areas[b].center, g, TRAVELFLAG_DEFAULT);
  }
  int64_t queries = 0;
  for (auto _ : state) {
    for (int b : bots) {
      for (int g : goals) {
        benchmark::DoNotOptimize(AAS_AreaTravelTimeToGoalArea(b, aasworld.areas[b].center, g, TRAVELFLAG_DEFAULT));
      }
    }
    queries += static_cast<int64_t>(bots.size() * goals.size());
  }
  state.counters["queries/s"] = benchmark::Counter(static_cast<double>(queries), benchmark::Counter::kIsRate);
  state.counters["clusters"] = aasworld.numclusters - 1;
  Stop();
}
BENCHMARK(BM_WarmTravelTimes)->Unit(benchmark::kMillisecond);

// Clustering from scratch: the possible-portal pass over every grounded area, then the floods.
void BM_Clustering(benchmark::State &state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const fixtures::GraphWorld g = Floor(w, h, 25);
  Bind();
  for (auto _ : state) {
    state.PauseTiming();
    memset(&aasworld, 0, sizeof(aasworld));
    fixtures::InstallGraphWorld(g);
    state.ResumeTiming();
    AAS_InitClustering();
    state.PauseTiming();
    state.counters["clusters"] = aasworld.numclusters - 1;
    fixtures::FreeGraphWorld();
    state.ResumeTiming();
  }
  state.counters["areas"] = w * h;
}
BENCHMARK(BM_Clustering)->Args({100, 50})->Args({200, 100})->Unit(benchmark::kMillisecond);

}  // namespace
