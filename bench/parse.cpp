// Tokenizer throughput: COM_ParseExt over a generated multi-megabyte script, in bytes per second.
#include <benchmark/benchmark.h>

#include "core/common.h"
#include "tests/fixtures/script.h"

// Each iteration tokenizes the whole script from the start. COM_ParseExt advances p and sets it to
// null at the end of the text, which ends the loop. The fixed seed 7 keeps the input the same
// between runs.
static void BM_ParseExt(benchmark::State &state) {
  const fixtures::GeneratedScript script = fixtures::makeScript(static_cast<size_t>(state.range(0)), 7);
  for (auto _ : state) {
    COM_BeginParseSession("bench");
    const char *p = script.text.c_str();
    size_t tokens = 0;
    while (p) {
      COM_ParseExt(&p, true);
      tokens++;
    }
    benchmark::DoNotOptimize(tokens);
  }
  // Uses the generated text's real length, which may differ from the size asked for.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(script.text.size()));
}
BENCHMARK(BM_ParseExt)->Arg(4 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

// Line-by-line reading, as the command buffer and the shader reader do.
static void BM_ParseExtLines(benchmark::State &state) {
  const fixtures::GeneratedScript script = fixtures::makeScript(static_cast<size_t>(state.range(0)), 11);
  for (auto _ : state) {
    COM_BeginParseSession("bench");
    const char *p = script.text.c_str();
    while (p) {
      // With line breaks disallowed, an empty token while p is still set means the line has ended,
      // or an empty quoted string. The second call may cross lines and takes the next token.
      if (!COM_ParseExt(&p, false)[0] && p) COM_ParseExt(&p, true);
    }
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(script.text.size()));
}
BENCHMARK(BM_ParseExtLines)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
