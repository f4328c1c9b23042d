// Zone allocator against glibc malloc/free on small-block churn: a pool of live blocks of
// 8 to 256 bytes in which one random block is replaced per step, at 256 to 65536 live blocks.
// "Steady": the pool was allocated alone. "Burst": it was allocated among twice as many
// temporaries that were then freed in random order, so the free space is in many holes.
// Both then churn untimed for a while, so the timing sees the layout churn settles into.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "core/memory_local.h"

namespace {

constexpr int kMainZoneMegs = 64;  // room for the largest pool with its burst
constexpr int kWarmUpPerBlock = 32;  // untimed steps per live block before the timing

struct Churn {
  uint32_t seed = 1;
  int next() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>(seed >> 8);
  }
  int size() { return 8 + next() % 249; }
};

void ZoneOnce() {
  static bool ready = [] {
    Com_InitSmallZoneMemory();
    Z_CreateMainZone(kMainZoneMegs);
    return true;
  }();
  (void)ready;
}

// Fills the pool; with a burst, two temporaries are allocated after each live block and all
// temporaries are then freed in random order.
template <typename Alloc, typename Free>
void FillPool(std::vector<void *> &live, bool burst, Churn &churn, Alloc alloc, Free release) {
  std::vector<void *> temporaries;
  for (void *&p : live) {
    p = alloc(churn.size());
    if (burst) {
      temporaries.push_back(alloc(churn.size()));
      temporaries.push_back(alloc(churn.size()));
    }
  }
  for (size_t i = temporaries.size(); i > 1; i--) std::swap(temporaries[i - 1], temporaries[churn.next() % i]);
  for (void *p : temporaries) release(p);
}

template <typename Alloc, typename Free>
void RunChurn(benchmark::State &state, Alloc alloc, Free release) {
  const int live_count = static_cast<int>(state.range(0));
  const bool burst = state.range(1) != 0;
  Churn churn;
  std::vector<void *> live(static_cast<size_t>(live_count));
  FillPool(live, burst, churn, alloc, release);
  auto step = [&] {
    int i = churn.next() % live_count;
    release(live[i]);
    live[i] = alloc(churn.size());
    benchmark::DoNotOptimize(live[i]);
  };
  // The layout keeps changing for a while after the fill (at 65536 live blocks the first
  // 200000 steps jump further and more often than later ones), so the timing starts after
  // the same number of steps on both sides: otherwise a slower run, given fewer iterations,
  // is measured nearer the fill and slower still.
  for (int n = 0; n < kWarmUpPerBlock * live_count; n++) step();
  for (auto _ : state) step();
  for (void *p : live) release(p);
  state.SetItemsProcessed(state.iterations());
}

void *ZoneAlloc(int n) { return Z_TagMalloc(n, ZTAG_GENERAL); }
void ZoneFree(void *p) { Z_Free(p); }

void BM_ZoneChurn(benchmark::State &state) {
  ZoneOnce();
  mainzone->rover = mainzone->blocklist.next;  // every run starts from the same empty zone
  RunChurn(state, ZoneAlloc, ZoneFree);
}

void BM_SmallZoneChurn(benchmark::State &state) {
  ZoneOnce();
  smallzone->rover = smallzone->blocklist.next;
  RunChurn(state, [](int n) { return S_Malloc(n); }, ZoneFree);
}

void BM_MallocChurn(benchmark::State &state) {
  RunChurn(state, [](int n) { return malloc(static_cast<size_t>(n)); }, [](void *p) { free(p); });
}

// Live blocks, then 0 for steady or 1 for after a burst.
void MainSizes(benchmark::internal::Benchmark *b) {
  for (int burst : {0, 1}) {
    for (int live : {256, 2048, 16384, 65536}) b->Args({live, burst});
  }
}

// The 512 KB small zone holds the smaller pools only.
void SmallSizes(benchmark::internal::Benchmark *b) {
  for (int burst : {0, 1}) {
    for (int live : {256, 512}) b->Args({live, burst});
  }
}

}  // namespace

BENCHMARK(BM_ZoneChurn)->Apply(MainSizes);
BENCHMARK(BM_MallocChurn)->Apply(MainSizes);
BENCHMARK(BM_SmallZoneChurn)->Apply(SmallSizes);
