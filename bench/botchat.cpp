// Bot chat synonyms: BotReplaceSynonyms with a 1000-list synonym file on 255-character lines,
// beside a one-pass word hash map written apart from the engine that gives the same text.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "botlib/ai_chat.h"
#include "botlib/bl_local.h"

namespace {

constexpr int kLists = 1000;
constexpr int kLines = 64;

// Word i of list n: 'c' is the canonical one, 's' and 't' its synonyms; all five letters, so
// that replacing never changes a line's length (the engine's capacity never cuts in).
std::string Word(char kind, int n) {
  std::string w(1, kind);
  for (int i = 0; i < 4; i++) {
    w += static_cast<char>('a' + n % 26);
    n /= 26;
  }
  return w;
}

struct Fixture {
  std::string file;
  std::vector<std::string> lines;
  std::unordered_map<std::string, std::string> canonical;  // the reference's map
};

// Lines of distinct words separated by single blanks: synonyms, canonical words and fillers
// that belong to no list.
const Fixture &Data() {
  static const Fixture f = [] {
    Fixture d;
    d.file = "1 {\n";
    for (int n = 0; n < kLists; n++) {
      d.file += "[(\"" + Word('c', n) + "\", 1), (\"" + Word('s', n) + "\", 1), (\"" + Word('t', n) + "\", 1)]\n";
      d.canonical[Word('s', n)] = Word('c', n);
      d.canonical[Word('t', n)] = Word('c', n);
    }
    d.file += "}\n";
    std::mt19937 rng(57);
    for (int l = 0; l < kLines; l++) {
      std::string line;
      std::vector<bool> used(kLists * 4);
      while (line.size() + 6 <= 255) {
        int n;
        do n = static_cast<int>(rng() % kLists); while (used[n]);
        used[n] = true;
        const char kinds[] = {'s', 't', 'c', 'f'};
        line += (line.empty() ? "" : " ") + Word(kinds[rng() % 4], n);
      }
      d.lines.push_back(line);
    }
    return d;
  }();
  return f;
}

void NoPrint(int, const char *, ...) {}

// The file served to the engine's loader.
int OpenSyn(const char *, fileHandle_t *f, int) {
  *f = 1;
  return static_cast<int>(Data().file.size());
}
size_t readPos;
int ReadSyn(void *buffer, int len, fileHandle_t) {
  const std::string &file = Data().file;
  size_t n = std::min(static_cast<size_t>(len), file.size() - readPos);
  memcpy(buffer, file.data() + readPos, n);
  readPos += n;
  return static_cast<int>(n);
}

void LoadEngineSynonyms() {
  if (synonyms) return;
  botimport = botlib_import_t{};
  botimport.Print = NoPrint;
  botimport.GetMemory = [](int size) { return malloc(static_cast<size_t>(size)); };
  botimport.FreeMemory = [](void *p) { free(p); };
  botimport.HunkAlloc = [](int size) { return calloc(static_cast<size_t>(size), 1); };
  botimport.FS_FOpenFile = OpenSyn;
  botimport.FS_Read = ReadSyn;
  botimport.FS_FCloseFile = [](fileHandle_t) { readPos = 0; };
  synonyms = BotLoadSynonyms("syn.c");
  if (!synonyms) abort();
}

// The reference: each word of the line looked up once and rewritten in place.
void ReplaceByMap(char *text, const std::unordered_map<std::string, std::string> &map) {
  std::string word;
  for (char *p = text;;) {
    char *start = p;
    while (*p && *p != ' ') p++;
    word.assign(start, p);
    auto it = map.find(word);
    if (it != map.end()) memcpy(start, it->second.data(), it->second.size());
    if (!*p) break;
    p++;
  }
}

void CheckSameText() {
  LoadEngineSynonyms();
  for (const std::string &line : Data().lines) {
    char a[MAX_MESSAGE_SIZE], b[MAX_MESSAGE_SIZE];
    strcpy(a, line.c_str());
    strcpy(b, line.c_str());
    BotReplaceSynonyms(a, 1);
    ReplaceByMap(b, Data().canonical);
    if (strcmp(a, b)) abort();
  }
}

template <typename Replace>
void RunLines(benchmark::State &state, Replace replace) {
  CheckSameText();
  size_t n = 0;
  for (auto _ : state) {
    for (const std::string &line : Data().lines) {
      char text[MAX_MESSAGE_SIZE];
      memcpy(text, line.c_str(), line.size() + 1);
      replace(text);
      benchmark::DoNotOptimize(text);
      n++;
    }
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
}

void BM_BotReplaceSynonyms(benchmark::State &state) {
  RunLines(state, [](char *text) { BotReplaceSynonyms(text, 1); });
}
BENCHMARK(BM_BotReplaceSynonyms)->Unit(benchmark::kMicrosecond);

void BM_WordHashMap(benchmark::State &state) {
  RunLines(state, [](char *text) { ReplaceByMap(text, Data().canonical); });
}
BENCHMARK(BM_WordHashMap)->Unit(benchmark::kMicrosecond);

}  // namespace
