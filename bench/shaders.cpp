// Shader scripts: the start-up over 4096 script files holding 20000 definitions against a plain
// read of the same files through the same host, and R_FindShader's three roads: a registered
// name (hash chain), a first lookup of a defined name (text index, parse, completion) and a
// name no script defines (whole-text scan).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/common.h"
#include "renderer/tr_local.h"
#include "tests/fixtures/renderer/ref_host.h"
#include "tests/fixtures/renderer/shader_scripts.h"
#include "tests/fixtures/tempdir.h"

namespace {

constexpr int kFiles = 4096;
constexpr int kShaders = 20000;

struct BenchSet {
  fixtures::TempDir dir;
  std::vector<std::string> names;
  std::vector<std::string> files;
};

BenchSet &benchSet() {
  static BenchSet *set = [] {
    auto *s = new BenchSet;
    s->names = fixtures::writeShaderBenchSet(s->dir.path(), kFiles, kShaders);
    for (int f = 0; f < kFiles; f++) {
      char file[64];
      snprintf(file, sizeof(file), "scripts/bench%04d.shader", f);
      s->files.push_back(file);
    }
    fixtures::startRefCore();
    fixtures::resetRefHost();
    ri = fixtures::makeRefHost();
    fixtures::refHost().fsRoot = s->dir.path();
    R_Register();
    return s;
  }();
  return *set;
}

// A fresh registry over the benchmark set.
void startShaders() {
  Hunk_Clear();
  memset(&tr, 0, sizeof(tr));
  backEndData = nullptr;
  fixtures::refHost().prints.clear();
  R_InitShaders();
}

void BM_StartUp(benchmark::State &state) {
  benchSet();
  for (auto _ : state) {
    state.PauseTiming();
    Hunk_Clear();
    memset(&tr, 0, sizeof(tr));
    fixtures::refHost().prints.clear();
    state.ResumeTiming();
    R_InitShaders();
  }
}
BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond);

void BM_PlainReadOfTheFiles(benchmark::State &state) {
  BenchSet &set = benchSet();
  for (auto _ : state) {
    int64_t bytes = 0;
    for (const std::string &f : set.files) {
      void *buf = nullptr;
      bytes += ri.FS_ReadFile(f.c_str(), &buf);
      ri.FS_FreeFile(buf);
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_PlainReadOfTheFiles)->Unit(benchmark::kMillisecond);

void BM_FindShaderHit(benchmark::State &state) {
  BenchSet &set = benchSet();
  startShaders();
  fixtures::refHost().fsRoot = "";  // lookups find no image files: only the registry is timed
  for (int i = 0; i < 1000; i++) R_FindShader(set.names[i].c_str(), LMINDEX_2D, 1);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(R_FindShader(set.names[i++ % 1000].c_str(), LMINDEX_2D, 1));
  fixtures::refHost().fsRoot = set.dir.path();
}
BENCHMARK(BM_FindShaderHit);

// Each lookup registers a record: the registry is made again before it fills.
template <class Name>
void lookupNew(benchmark::State &state, Name name) {
  BenchSet &set = benchSet();
  startShaders();
  fixtures::refHost().fsRoot = "";
  int n = 0;
  for (auto _ : state) {
    if (tr.shaderCount >= MAX_SHADERS - 16) {
      state.PauseTiming();
      fixtures::refHost().fsRoot = set.dir.path();
      startShaders();
      fixtures::refHost().fsRoot = "";
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(R_FindShader(name(n++).c_str(), LMINDEX_2D, 1));
  }
  fixtures::refHost().fsRoot = set.dir.path();
}

void BM_FindShaderFirstLookupOfADefinition(benchmark::State &state) {
  BenchSet &set = benchSet();
  lookupNew(state, [&](int n) { return set.names[static_cast<size_t>(n) % set.names.size()]; });
}
BENCHMARK(BM_FindShaderFirstLookupOfADefinition);

void BM_FindShaderMiss(benchmark::State &state) {
  lookupNew(state, [](int n) { return "miss/" + std::to_string(n); });
}
BENCHMARK(BM_FindShaderMiss)->Unit(benchmark::kMicrosecond);

}  // namespace
