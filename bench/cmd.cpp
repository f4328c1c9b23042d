// Running a 5000-line configuration through the command buffer: splitting, tokenizing,
// dispatching to "seta" and setting the variables (two configurations alternate, so every
// line changes its variable).
#include <benchmark/benchmark.h>

#include <string>

#include "core/common.h"

namespace {

constexpr int kLines = 5000;

std::string MakeConfig(int variant) {
  std::string text;
  for (int i = 0; i < kLines; i++) {
    switch (i % 10) {
      case 0: text += "// section " + std::to_string(i) + "\n"; break;
      case 1: text += "set b" + std::to_string(i % 200) + " " + std::to_string(variant) + "; seta c" +
                      std::to_string(i % 200) + " x\n"; break;
      // Names repeat so that the table (2048 records) holds them all.
      default: text += "seta v" + std::to_string(i % 1500) + " \"" + std::to_string(i + variant) + "\"\n";
    }
  }
  return text;
}

void BM_CbufExecuteConfig(benchmark::State &state) {
  static bool ready = [] {
    Com_InitSmallZoneMemory();
    Cvar_Init();
    Cbuf_Init();
    Cmd_Init();
    return true;
  }();
  (void)ready;
  const std::string configs[2] = {MakeConfig(0), MakeConfig(1)};
  int which = 0;
  for (auto _ : state) {
    Cbuf_AddText(configs[which].c_str());
    Cbuf_Execute();
    which ^= 1;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(configs[0].size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLines);
}
BENCHMARK(BM_CbufExecuteConfig)->Unit(benchmark::kMillisecond);

}  // namespace
