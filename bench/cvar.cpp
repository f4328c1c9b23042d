// Looking a variable up by name among 1000, through the table's hash against a standard
// unordered map from name to record.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "core/common.h"

namespace {

constexpr int kVars = 1000;

const std::vector<std::string> &Names() {
  static std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (int i = 0; i < kVars; i++) n.push_back("cl_var" + std::to_string(i * 7919 % 100000));
    return n;
  }();
  return names;
}

void BM_CvarFindVar(benchmark::State &state) {
  static bool ready = [] {
    Com_InitSmallZoneMemory();
    Cvar_Init();
    for (const auto &n : Names()) Cvar_Get(n.c_str(), "1", 0);
    return true;
  }();
  (void)ready;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Cvar_FindVar(Names()[i].c_str()));
    if (++i == Names().size()) i = 0;
  }
}
BENCHMARK(BM_CvarFindVar);

void BM_UnorderedMapFind(benchmark::State &state) {
  std::unordered_map<std::string, int> map;
  for (int i = 0; i < kVars; i++) map[Names()[static_cast<size_t>(i)]] = i;
  size_t i = 0;
  for (auto _ : state) {
    // Built from a C string per lookup, as callers hold names.
    benchmark::DoNotOptimize(map.find(Names()[i].c_str()));
    if (++i == Names().size()) i = 0;
  }
}
BENCHMARK(BM_UnorderedMapFind);

}  // namespace
