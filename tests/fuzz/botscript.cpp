// Bot script text through the lexer alone (every flag combination byte 0 picks, with the
// expect, check and signed-number readers) and through the precompiler with expressions and
// the structure reader. A hang, a crash or a leak of a source's memory fails it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "botlib/precomp.h"
#include "botlib/struct_reader.h"
#include "tests/fuzz/botscript_env.h"
#include "tests/fuzz/fuzz_start.h"

namespace {

// Destination of ReadStructure, with one member for each kind of field in the table below.
struct Record {
  int number;
  float speed;
  char name[MAX_STRINGFIELD];
  float offset[3];
  char letter;
};

// Offsets, types and the array length 3 must match Record, because the reader gets the record as a
// bare char pointer.
const structField_t fields[] = {
    {"number", offsetof(Record, number), FIELDTYPE_INT, 0, 0, 0, nullptr},
    {"speed", offsetof(Record, speed), FIELDTYPE_FLOAT | FIELDFLAG_BOUNDED, 0, -100, 100, nullptr},
    {"name", offsetof(Record, name), FIELDTYPE_STRING, 0, 0, 0, nullptr},
    {"offset", offsetof(Record, offset), FIELDTYPE_FLOAT | FIELDFLAG_ARRAY, 3, 0, 0, nullptr},
    {"letter", offsetof(Record, letter), FIELDTYPE_CHAR | FIELDFLAG_UNSIGNED, 0, 0, 0, nullptr},
    {nullptr, 0, 0, 0, 0, 0, nullptr}};
const structLayout_t layout = {sizeof(Record), fields};

// The low five bits become script flags and the next two pick the reader: 0x45 gives flags 5 and
// case 2, the signed integer reader.
void Lex(const char *text, int size, int flags) {
  script_t *s = LoadScriptMemory(text, size, "fuzz");
  SetScriptFlags(s, flags & 0x1F);
  token_t t;
  // The cap exceeds the longest text, 1048575 bytes, so rounds that each consume a byte are not
  // cut short.
  for (int i = 0; i < 1 << 20; i++) {
    int ok;
    switch ((flags >> 5) & 3) {
      case 0: ok = PS_ReadToken(s, &t); break;
      // When the check refuses the token, the plain read takes it, so the loop still advances.
      case 1: ok = PS_CheckTokenType(s, TOKEN_NUMBER, NUMBER_INTEGER, &t) || PS_ReadToken(s, &t); break;
      case 2: {
        const char *before = s->position;
        ReadSignedInt(s);
        ok = s->position != before;  // an error leaves the position where it was
        break;
      }
      default: ReadSignedFloat(s); ok = PS_ExpectAnyToken(s, &t); break;
    }
    if (!ok) break;
    if (strlen(t.text) >= MAX_TOKEN) __builtin_trap();
  }
  FreeScript(s);
}

void Precompile(const char *text, int size, bool structures) {
  source_t *s = LoadSourceMemory(text, size, "fuzz");
  PC_AddBuiltinDefines(s);
  token_t t;
  for (int i = 0; i < 1 << 22; i++) {
    if (structures) {
      // Zeroed for each item, so no values carry over from the previous structure.
      Record r{};
      if (!PC_ExpectTokenString(s, "item") || !ReadStructure(s, &layout, reinterpret_cast<char *>(&r))) break;
    } else {
      if (!PC_ReadToken(s, &t)) break;
      if (strlen(t.text) >= MAX_TOKEN) __builtin_trap();
    }
  }
  // Must be read before FreeSource releases s.
  if (s->tokenBytes > MAX_SOURCE_TOKEN_BYTES) __builtin_trap();
  FreeSource(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzing::StartErrors();
  fuzzing::BindBotScriptImport();
  if (size < 1 || size > (1 << 20)) return 0;
  const int flags = data[0];
  const char *text = reinterpret_cast<const char *>(data + 1);
  const int len = static_cast<int>(size - 1);
  // Bit 7 picks the precompiler and bit 6 its structure reader: 0xC0 reads structures, 0x80 plain
  // tokens, and 0x25 goes to Lex.
  if (flags & 0x80) {
    Precompile(text, len, flags & 0x40);
  } else {
    Lex(text, len, flags);
  }
  // Global defines are not tied to one source, so they are dropped here to keep inputs
  // independent.
  PC_RemoveAllGlobalDefines();
  return 0;
}
