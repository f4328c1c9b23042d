// Library variables from a game module: names and texts, separated by zero bytes, are set and
// read back through the export table; every text converts to a non-negative value, and one
// with anything but digits and a single point converts to 0; reads stay inside their buffers.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "botlib/bl_libvar.h"
#include "botlib/botlib.h"
#include "tests/fuzz/fuzz_start.h"

namespace {

int liveBlocks;

void *Alloc(int size) {
  liveBlocks++;
  return malloc(static_cast<size_t>(size));
}

void Free(void *p) {
  liveBlocks--;
  free(p);
}

void Print(int, const char *, ...) {}

bool PlainNumber(const std::string &text) {
  int points = 0;
  for (char c : text) {
    if (c == '.') {
      points++;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return points <= 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzing::StartErrors();
  if (size > 65536) return 0;
  static botlib_export_t *be = [] {
    botlib_import_t import{};
    import.Print = Print;
    import.GetMemory = Alloc;
    import.FreeMemory = Free;
    return GetBotLibAPI(BOTLIB_API_VERSION, &import);
  }();

  size_t at = 0;
  while (at < size) {
    const std::string name = fuzzing::NextPart(data, size, &at);
    const std::string text = fuzzing::NextPart(data, size, &at);
    int bufsize = at < size ? data[at++] % 40 - 2 : 16;  // sizes below 1 included
    be->Export_BotLibVarSet(name.c_str(), text.c_str());

    float value = LibVarGetValue(name.c_str());
    if (!(value >= 0.0f) || (!PlainNumber(text) && value != 0.0f)) __builtin_trap();
    if (LibVarGet(name.c_str()) == nullptr) __builtin_trap();

    char buffer[48];
    memset(buffer, 'x', sizeof(buffer));
    be->Export_BotLibVarGet(name.c_str(), buffer + 4, bufsize);
    for (int i = 0; i < 4; i++) {
      if (buffer[i] != 'x') __builtin_trap();
    }
    if (bufsize >= 1) {
      size_t len = strnlen(buffer + 4, static_cast<size_t>(bufsize));
      if (len >= static_cast<size_t>(bufsize)) __builtin_trap();  // always terminated
      if (buffer[4 + bufsize] != 'x') __builtin_trap();           // nothing past the size
    } else if (buffer[4] != 'x') {
      __builtin_trap();
    }
  }
  LibVarDeAllocAll();
  if (liveBlocks != 0) __builtin_trap();
  return 0;
}
