// Zone allocator against glibc malloc/free on small-block churn: a pool of live blocks of
// 8 to 256 bytes in which one random block is replaced per step.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "core/memory_local.h"

namespace {

constexpr int kLive = 2048;  // fits the 512 KB small zone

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
    Z_CreateMainZone(MIN_ZONE_MEGS);
    return true;
  }();
  (void)ready;
}

template <typename Alloc, typename Free>
void RunChurn(benchmark::State &state, Alloc alloc, Free release) {
  Churn churn;
  std::vector<void *> live(kLive);
  for (void *&p : live) p = alloc(churn.size());
  for (auto _ : state) {
    int i = churn.next() % kLive;
    release(live[i]);
    live[i] = alloc(churn.size());
    benchmark::DoNotOptimize(live[i]);
  }
  for (void *p : live) release(p);
  state.SetItemsProcessed(state.iterations());
}

void BM_ZoneChurn(benchmark::State &state) {
  ZoneOnce();
  RunChurn(state, [](int n) { return Z_TagMalloc(n, ZTAG_GENERAL); }, [](void *p) { Z_Free(p); });
}

void BM_SmallZoneChurn(benchmark::State &state) {
  ZoneOnce();
  RunChurn(state, [](int n) { return S_Malloc(n); }, [](void *p) { Z_Free(p); });
}

void BM_MallocChurn(benchmark::State &state) {
  RunChurn(state, [](int n) { return malloc(static_cast<size_t>(n)); }, [](void *p) { free(p); });
}

}  // namespace

BENCHMARK(BM_ZoneChurn);
BENCHMARK(BM_SmallZoneChurn);
BENCHMARK(BM_MallocChurn);
