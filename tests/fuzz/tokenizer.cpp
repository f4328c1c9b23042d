// Text from a peer or a file through both tokenizers: the command-line tokenizer (with and
// without quotes, then every way of reading the tokens back) and the script parser (token
// loop, braced sections, matrices, in-place compression). Byte 0 picks the parser's options.
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/cmd.h"
#include "core/common.h"
#include "tests/fuzz/fuzz_start.h"

namespace {

void checkLength(const char *s, size_t size) {
  if (strlen(s) >= size) __builtin_trap();
}

void readTokens() {
  const int argc = Cmd_Argc();
  if (argc < 0 || argc > MAX_STRING_TOKENS) __builtin_trap();
  for (int i = -1; i <= argc; i++) {
    if (!Cmd_Argv(i)) __builtin_trap();
    char small[8];
    Cmd_ArgvBuffer(i, small, sizeof(small));
    checkLength(small, sizeof(small));
  }
  for (int i : {-1, 0, 1, argc / 2, argc - 1, argc}) checkLength(Cmd_ArgsFrom(i), BIG_INFO_STRING);
  checkLength(Cmd_Args(), MAX_STRING_CHARS);
  char small[16];
  Cmd_ArgsBuffer(small, sizeof(small));
  checkLength(small, sizeof(small));
  checkLength(Cmd_Cmd(), MAX_CMD_TOKENIZED);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzing::StartErrors();
  if (size < 1 || size > 3 * MAX_CMD_TOKENIZED) return 0;
  const uint8_t options = data[0];
  // Zero-terminated copy in an area of exactly its size.
  const size_t length = size - 1;
  auto text = std::make_unique<char[]>(length + 1);
  memcpy(text.get(), data + 1, length);
  text[length] = 0;

  Cmd_TokenizeString(text.get());
  readTokens();
  Cmd_Args_Sanitize();
  readTokens();
  Cmd_TokenizeStringIgnoreQuotes(text.get());
  readTokens();

  try {
    COM_BeginParseSession("fuzz");
    const char *p = text.get();
    const bool lineBreaks = options & 1;
    for (size_t guard = 0; p; guard++) {
      if (guard > length + 1) __builtin_trap();  // every call consumes a byte or ends
      const char *before = p;
      const char *token = COM_ParseExt(&p, lineBreaks);
      checkLength(token, MAX_TOKEN_CHARS);
      if (p && p == before && !*token) break;  // nothing left on this line
      if ((options & 2) && !strcmp(token, "{")) SkipBracedSection(&p, 1);
      if ((options & 4) && p && !strcmp(token, "(")) SkipRestOfLine(&p);
    }
    if (options & 8) {
      float m[2 * 3 * 4];
      p = text.get();
      Parse3DMatrix(&p, 2, 3, 4, m);
    }
  } catch (const ComErrorUnwind &) {
  }

  int compressed = COM_Compress(text.get());
  if (compressed < 0 || static_cast<size_t>(compressed) > length || strlen(text.get()) != static_cast<size_t>(compressed)) {
    __builtin_trap();
  }
  return 0;
}
