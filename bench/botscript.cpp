// Bot script reading: tokens per second of the lexer and of the precompiler on a generated 1 MB
// script, beside COM_ParseExt on the same text.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "botlib/bl_local.h"
#include "botlib/precomp.h"
#include "core/common.h"
#include "tests/fixtures/botscript.h"

namespace {

inline void NoPrint(int, const char *, ...) {}

// Clears the whole import table and sets only printing and memory; the scripts come from memory,
// so the file services stay null.
void Bind() {
  botimport = botlib_import_t{};
  botimport.Print = NoPrint;
  botimport.GetMemory = [](int size) { return malloc(static_cast<size_t>(size)); };
  botimport.FreeMemory = [](void *p) { free(p); };
}

// Built on the first call and then kept, so the three benchmarks that use it read the same bytes
// and generation stays out of their timed loops.
const std::string &PlainScript() {
  static const std::string text = fixtures::makePlainBotScript(1 << 20, 7);
  return text;
}

void BM_ComParseExt(benchmark::State &state) {
  const std::string &text = PlainScript();
  size_t tokens = 0;
  for (auto _ : state) {
    COM_BeginParseSession("bench");
    const char *p = text.c_str();
    // COM_ParseExt moves p forward and sets it to null at the end of the text, which ends the
    // loop. Empty tokens, such as the one returned at the end, are not counted.
    while (p) {
      if (COM_ParseExt(&p, true)[0]) tokens++;
    }
  }
  state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ComParseExt)->Unit(benchmark::kMillisecond);

// Runs read (which returns the tokens it read from text) once per iteration.
template <typename Read>
void CountTokens(benchmark::State &state, const std::string &text, Read read) {
  // Must come before the first read, since the loaders take their memory through botimport.
  Bind();
  size_t tokens = 0;
  // Adds up over all iterations; the rate counter then divides the total by the elapsed time.
  for (auto _ : state) tokens += read(text);
  state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}

// Reading uses the script up, so each iteration loads and frees its own, and both are part of the
// measured time.
size_t LexAll(const std::string &text) {
  script_t *s = LoadScriptMemory(text.data(), static_cast<int>(text.size()), "bench");
  token_t t;
  size_t tokens = 0;
  while (PS_ReadToken(s, &t)) tokens++;
  FreeScript(s);
  return tokens;
}

// Counts the tokens that come out, after directives are carried out and macros expanded, so the
// number can differ from what LexAll finds in the same text.
size_t PrecompileAll(const std::string &text) {
  source_t *s = LoadSourceMemory(text.data(), static_cast<int>(text.size()), "bench");
  token_t t;
  size_t tokens = 0;
  while (PC_ReadToken(s, &t)) tokens++;
  FreeSource(s);
  return tokens;
}

void BM_Lexer(benchmark::State &state) { CountTokens(state, PlainScript(), LexAll); }
BENCHMARK(BM_Lexer)->Unit(benchmark::kMillisecond);

void BM_PrecompilerPlain(benchmark::State &state) { CountTokens(state, PlainScript(), PrecompileAll); }
BENCHMARK(BM_PrecompilerPlain)->Unit(benchmark::kMillisecond);

// With macros, conditionals and $evalint in the text.
void BM_PrecompilerMacros(benchmark::State &state) {
  // Static because the framework may call this function several times while it settles on an
  // iteration count.
  static const std::string text = fixtures::makeBotScript(1 << 20, 7);
  CountTokens(state, text, PrecompileAll);
}
BENCHMARK(BM_PrecompilerMacros)->Unit(benchmark::kMillisecond);

}  // namespace
