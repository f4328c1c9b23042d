// Info strings from a peer: the text, a key and a value, separated by zero bytes, go through
// every reader and writer, in buffers of exactly their documented sizes.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/common.h"
#include "tests/fuzz/fuzz_start.h"

namespace {

void copyInto(char *buffer, size_t size, const std::string &text) {
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

void checkLength(const char *s, size_t size) {
  if (strlen(s) >= size) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzing::StartErrors();
  if (size > 3 * BIG_INFO_STRING) return 0;
  size_t at = 0;
  const std::string text = fuzzing::NextPart(data, size, &at);
  const std::string key = fuzzing::NextPart(data, size, &at);
  const std::string value = fuzzing::NextPart(data, size, &at);

  static char big[BIG_INFO_STRING];
  static char small[MAX_INFO_STRING];
  try {
    // Readers see the text uncut: an oversize text is a drop error, never an overrun.
    Info_ValueForKey(text.c_str(), key.c_str());
    const char *s = text.c_str();
    char k[64], v[256];  // smaller than most fields: every pair may be cut
    while (*s) {
      const char *before = s;
      Info_NextPair(&s, k, sizeof(k), v, sizeof(v));
      checkLength(k, sizeof(k));
      checkLength(v, sizeof(v));
      if (s == before) __builtin_trap();  // no progress: a hang
    }
    Info_Validate(text.c_str());
  } catch (const ComErrorUnwind &) {
  }

  copyInto(small, sizeof(small), text);
  try {
    Info_SetValueForKey(small, key.c_str(), value.c_str());
    checkLength(small, sizeof(small));
    Info_ValueForKey(small, key.c_str());
    Info_RemoveKey(small, key.c_str());
    checkLength(small, sizeof(small));
  } catch (const ComErrorUnwind &) {
  }

  copyInto(big, sizeof(big), text);
  try {
    Info_SetValueForKey_Big(big, key.c_str(), value.c_str());
    checkLength(big, sizeof(big));
    Info_RemoveKey_Big(big, key.c_str());
    checkLength(big, sizeof(big));
  } catch (const ComErrorUnwind &) {
  }
  return 0;
}
