// Bot characters: the character file reader, the resolution chain over the file, the default
// character and the cache, blending between skills, and the getters.
#include "botlib/ai_char.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "botlib/bl_libvar.h"
#include "botlib/bl_local.h"
#include "botlib/bl_log.h"
#include "botlib/bl_memory.h"
#include "botlib/precomp.h"
#include "core/shared.h"

// Loads bot characters from text files into a table of numbered slots and answers typed queries on
// them by handle. A load at skill 1, 4 or 5 walks a chain of fallbacks and then fills gaps from
// the default character, while a skill between those levels blends the two bracketing records into
// a third. The table is the shared state: index 0 stays unused so that 0 can mean failure. Records
// made with reloading off are shared and stay until shutdown; the others go when their loader
// frees them.
static bot_character_t *botcharacters[MAX_CHARACTERS + 1];

static int ReloadFlag(void) {
  const float v = LibVarValue("bot_reloadcharacters", "0");
  return v >= 1 ? 1 : 0;  // the integer value; the variable's text has no sign
}

// Only slots marked CT_STRING hold an owned pointer, so the type must be tested before the union
// is read as one. The range loop covers the whole array, including the extra last slot that the
// getters refuse.
static void FreeCharacterStrings(bot_character_t *ch) {
  for (bot_characteristic_t &c : ch->c) {
    if (c.type == CT_STRING) FreeMemory(c.value.string);
  }
}

// The slot must be occupied, because the record is dereferenced without a check. Clearing the slot
// is what makes the handle available to FreeHandle again.
static void FreeCharacter(int handle) {
  FreeCharacterStrings(botcharacters[handle]);
  FreeMemory(botcharacters[handle]);
  botcharacters[handle] = nullptr;
}

static char *CopyString(const char *s) {
  char *copy = static_cast<char *>(GetMemory(strlen(s) + 1));
  strcpy(copy, s);
  return copy;
}

// Nothing is reserved here: the slot counts as free until a record is stored in it, so a caller
// must fill it before anyone asks for another handle.
static int FreeHandle(void) {
  for (int h = 1; h <= MAX_CHARACTERS; h++) {
    if (!botcharacters[h]) return h;
  }
  return 0;
}

// The handle's record, after the fatal messages for a bad one.
static bot_character_t *CharacterFromHandle(int handle) {
  if (handle <= 0 || handle > MAX_CHARACTERS) {
    botimport.Print(BOTPRINT_FATAL, "character handle %d out of range\n", handle);
    return nullptr;
  }
  if (!botcharacters[handle]) {
    botimport.Print(BOTPRINT_FATAL, "invalid character %d\n", handle);
    return nullptr;
  }
  return botcharacters[handle];
}

// The silent counterpart of CharacterFromHandle: a handle out of range or an empty slot gives null
// without a message.
const bot_character_t *BotCharacterFromHandle(int handle) {
  return handle > 0 && handle <= MAX_CHARACTERS ? botcharacters[handle] : nullptr;
}

static void BotDumpCharacter(const bot_character_t *ch) {
  Log_Write("%s\n", ch->filename);
  Log_Write("skill %.1f\n", ch->skill);
  Log_Write("{\n");
  for (int i = 0; i < MAX_CHARACTERISTICS; i++) {
    switch (ch->c[i].type) {
      case CT_INTEGER: Log_Write(" %4d %d\n", i, ch->c[i].value.integer); break;
      case CT_FLOAT: Log_Write(" %4d %f\n", i, ch->c[i].value._float); break;
      case CT_STRING: Log_Write(" %4d %s\n", i, ch->c[i].value.string); break;
      default: break;
    }
  }
  Log_Write("}\n");
}

// ---------------------------------------------------------------------------------------------
// Reading

// The entries of a selected block up to its "}" (or the input's end); 0 after an error.
static int ReadSkillBlock(source_t *source, bot_character_t *ch) {
  token_t token;
  while (PC_ReadToken(source, &token)) {
    if (!strcmp(token.text, "}")) return 1;
    if (token.type != TOKEN_NUMBER || !(token.subtype & NUMBER_INTEGER)) {
      SourceError(source, "expected integer index, found %s", token.text);
      return 0;
    }
    // The lexer's value is unsigned: a huge index never passes as a negative one.
    if (token.intValue > MAX_CHARACTERISTICS) {
      SourceError(source, "characteristic index out of range [0, %d]", MAX_CHARACTERISTICS);
      return 0;
    }
    // The extra slot in the array is what makes index 80, which the check above lets through, a
    // valid place to write.
    bot_characteristic_t &c = ch->c[token.intValue];
    // A zero type means not set, so this relies on the record having been allocated cleared. An
    // index given twice rejects the whole block.
    if (c.type) {
      SourceError(source, "characteristic %u already initialized", token.intValue);
      return 0;
    }
    if (!PC_ExpectAnyToken(source, &token)) return 0;
    if (token.type == TOKEN_NUMBER) {
      if (token.subtype & NUMBER_FLOAT) {
        c.type = CT_FLOAT;
        c.value._float = token.floatValue;
      } else {
        c.type = CT_INTEGER;
        c.value.integer = static_cast<int32_t>(token.intValue);
      }
    } else if (token.type == TOKEN_STRING) {
      // The text is copied because the token is a local that the next read overwrites. If a later
      // entry fails, the caller releases the copies made so far.
      StripDoubleQuotes(token.text);
      c.type = CT_STRING;
      c.value.string = CopyString(token.text);
    } else {
      SourceError(source, "expected integer, float or string, found %s", token.text);
      return 0;
    }
  }
  return source->errors == 0;  // the input's end keeps what was read
}

// Skips a block that is not selected by counting braces.
static int SkipBlock(source_t *source) {
  token_t token;
  for (int indent = 1; indent > 0;) {
    if (!PC_ExpectAnyToken(source, &token)) return 0;
    if (!strcmp(token.text, "{"))
      indent++;
    else if (!strcmp(token.text, "}"))
      indent--;
  }
  return 1;
}

// The block for skill (any block, the first, for a negative skill) as a new record, or null.
static bot_character_t *BotLoadCharacterFromFile(const char *charfile, int skill) {
  PC_SetBaseFolder("botfiles");
  source_t *source = LoadSourceFile(charfile);
  if (!source) {
    botimport.Print(BOTPRINT_ERROR, "counldn't load %s\n", charfile);
    return nullptr;
  }
  auto *ch = static_cast<bot_character_t *>(GetClearedMemory(sizeof(bot_character_t)));
  // A name longer than the field is cut here, and the cache search cuts its key to the same size,
  // so long names still compare equal.
  X_strncpyz(ch->filename, charfile, sizeof(ch->filename));
  bool found = false, ok = true;
  token_t token;
  // Reading stops after the first matching block, so whatever follows it in the file is never
  // parsed and cannot fail the load.
  while (ok && !found && PC_ReadToken(source, &token)) {
    if (strcmp(token.text, "skill")) {
      SourceError(source, "unknown definition %s", token.text);
      ok = false;
    } else if (!PC_ExpectTokenType(source, TOKEN_NUMBER, 0, &token) || !PC_ExpectTokenString(source, "{")) {
      ok = false;
    } else if (skill < 0 || token.intValue == static_cast<uint32_t>(skill)) {
      found = true;
      // The block's own number is kept, not the requested one. With a negative request this is how
      // the caller learns which skill it got, and blending later measures its span from it.
      ch->skill = static_cast<float>(token.intValue);
      ok = ReadSkillBlock(source, ch) != 0;
    } else {
      ok = SkipBlock(source) != 0;
    }
  }
  // A read can also end the loop because of an error, so the source's error count is checked
  // before the record is accepted.
  if (ok && source->errors) ok = false;
  FreeSource(source);
  if (!ok || !found) {
    FreeCharacterStrings(ch);
    FreeMemory(ch);
    return nullptr;
  }
  return ch;
}

// ---------------------------------------------------------------------------------------------
// Loading

// The lowest handle of a shared record of the file at the skill (any skill when negative).
// Records made while reloading belong to their loader and are never handed to another.
static int BotFindCachedCharacter(const char *charfile, float skill) {
  char key[sizeof(bot_character_t::filename)];
  X_strncpyz(key, charfile, sizeof(key));
  for (int h = 1; h <= MAX_CHARACTERS; h++) {
    const bot_character_t *ch = botcharacters[h];
    if (!ch || !ch->cached || strcmp(ch->filename, key)) continue;
    // The tolerance lets a blended skill be found again despite rounding: a request for 2.505
    // matches a record at 2.5, while one for 2.52 does not.
    if (skill < 0 || fabsf(ch->skill - skill) < 0.01f) return h;
  }
  return 0;
}

// The resolution chain: the file's block for the skill, then the default's, then the file's
// first block, then the default's; each from the cache first unless reloading.
static int BotLoadCachedCharacter(const char *charfile, float skill, int reload) {
  // A free slot is required up front, so with a full table the call gives 0 even if a cached
  // record would have matched. Nothing else fills the slot before store does, so the handle stays
  // good through all the attempts below.
  const int handle = FreeHandle();
  if (!handle) return 0;
  // Rounds to the nearest whole skill, since blocks are selected by integer: 4.0 gives 4 and 3.6
  // would give 4 as well.
  const int intskill = static_cast<int>(skill + 0.5f);
  auto store = [&](bot_character_t *ch) {
    ch->cached = !reload;
    botcharacters[handle] = ch;
    return handle;
  };
  int h;
  bot_character_t *ch;
  if (!reload && (h = BotFindCachedCharacter(charfile, skill))) {
    botimport.Print(BOTPRINT_MESSAGE, "loaded cached skill %f from %s\n", skill, charfile);
    return h;
  }
  if ((ch = BotLoadCharacterFromFile(charfile, intskill))) {
    botimport.Print(BOTPRINT_MESSAGE, "loaded skill %d from %s\n", intskill, charfile);
    return store(ch);
  }
  botimport.Print(BOTPRINT_WARNING, "couldn't find skill %d in %s\n", intskill, charfile);
  // The default at the same skill is preferred to the file's own block at another skill. For a
  // file with only a block 1, asked for 4, the default's block 4 wins if there is one.
  if (!reload && (h = BotFindCachedCharacter(DEFAULT_CHARACTER, skill))) {
    botimport.Print(BOTPRINT_MESSAGE, "loaded cached default skill %d from %s\n", intskill, charfile);
    return h;
  }
  if ((ch = BotLoadCharacterFromFile(DEFAULT_CHARACTER, intskill))) {
    botimport.Print(BOTPRINT_MESSAGE, "loaded default skill %d from %s\n", intskill, charfile);
    return store(ch);
  }
  if (!reload && (h = BotFindCachedCharacter(charfile, -1))) {
    botimport.Print(BOTPRINT_MESSAGE, "loaded cached skill %f from %s\n", botcharacters[h]->skill, charfile);
    return h;
  }
  if ((ch = BotLoadCharacterFromFile(charfile, -1))) {
    botimport.Print(BOTPRINT_MESSAGE, "loaded skill %f from %s\n", ch->skill, charfile);
    return store(ch);
  }
  if (!reload && (h = BotFindCachedCharacter(DEFAULT_CHARACTER, -1))) {
    botimport.Print(BOTPRINT_MESSAGE, "loaded cached default skill %f from %s\n", botcharacters[h]->skill,
                    charfile);
    return h;
  }
  if ((ch = BotLoadCharacterFromFile(DEFAULT_CHARACTER, -1))) {
    botimport.Print(BOTPRINT_MESSAGE, "loaded default skill %f from %s\n", ch->skill, charfile);
    return store(ch);
  }
  botimport.Print(BOTPRINT_WARNING, "couldn't load any skill from %s\n", charfile);
  return 0;
}

// Fills the slots the character leaves unset from the default.
static void BotDefaultCharacteristics(bot_character_t *ch, const bot_character_t *defaultch) {
  // The chain can end at the default's own record, in which case there is nothing to fill.
  if (ch == defaultch) return;
  for (int i = 0; i < MAX_CHARACTERISTICS; i++) {
    if (ch->c[i].type || !defaultch->c[i].type) continue;
    ch->c[i] = defaultch->c[i];
    // The structure copy above duplicated only the pointer. Each record frees its own strings, so
    // without a separate copy the same memory would be released twice.
    if (ch->c[i].type == CT_STRING) ch->c[i].value.string = CopyString(defaultch->c[i].value.string);
  }
}

static int BotLoadCharacterSkill(const char *charfile, float skill) {
  // The default is loaded first and always as a shared record, so the chain for the character can
  // find it in the cache when reloading is off. If no default loads, the character is still
  // returned with its gaps unfilled.
  const int defaulthandle = BotLoadCachedCharacter(DEFAULT_CHARACTER, skill, 0);
  const int handle = BotLoadCachedCharacter(charfile, skill, ReloadFlag());
  if (defaulthandle && handle) BotDefaultCharacteristics(botcharacters[handle], botcharacters[defaulthandle]);
  return handle;
}

static int BotInterpolateCharacters(int handle1, int handle2, float desiredskill) {
  const bot_character_t *ch1 = CharacterFromHandle(handle1);
  const bot_character_t *ch2 = CharacterFromHandle(handle2);
  if (!ch1 || !ch2) return 0;
  const int handle = FreeHandle();
  if (!handle) return 0;
  auto *out = static_cast<bot_character_t *>(GetClearedMemory(sizeof(bot_character_t)));
  X_strncpyz(out->filename, ch1->filename, sizeof(out->filename));
  out->skill = desiredskill;
  botcharacters[handle] = out;
  // Both bracketing records can stand for one skill (both fell back to one first block): the
  // lower one's values then hold.
  const float span = ch2->skill - ch1->skill;
  // The records' own skills are used, which may differ from the levels asked for after a fallback.
  // For skill 2.5 between 1 and 4 the scale is 1.5 / 3 = 0.5, so floats 0.2 and 0.8 blend to 0.5.
  const float scale = span != 0 ? (desiredskill - ch1->skill) / span : 0.0f;
  for (int i = 0; i < MAX_CHARACTERISTICS; i++) {
    const bot_characteristic_t &a = ch1->c[i], &b = ch2->c[i];
    switch (a.type) {
      case CT_FLOAT:
        // A float is blended only if both records hold one; otherwise the slot stays unset in the
        // result. Integers and strings are taken from the lower record without looking at the
        // upper.
        if (b.type == CT_FLOAT) {
          out->c[i].type = CT_FLOAT;
          out->c[i].value._float = fmaf(b.value._float - a.value._float, scale, a.value._float);
        }
        break;
      case CT_INTEGER: out->c[i] = a; break;
      case CT_STRING:
        out->c[i].type = CT_STRING;
        out->c[i].value.string = CopyString(a.value.string);
        break;
      default: break;
    }
  }
  return handle;
}

int BotLoadCharacter(const char *charfile, float skill) {
  if (!charfile) return 0;
  if (!(skill >= 1.0f)) skill = 1.0f;  // NaN too
  if (skill > 5.0f) skill = 5.0f;
  // These exact levels are loaded directly; any other value lies strictly between two of them and
  // needs a blend.
  if (skill == 1.0f || skill == 4.0f || skill == 5.0f) return BotLoadCharacterSkill(charfile, skill);
  const int reload = ReloadFlag();
  int handle = reload ? 0 : BotFindCachedCharacter(charfile, skill);
  if (handle) {
    botimport.Print(BOTPRINT_MESSAGE, "loaded cached skill %f from %s\n", skill, charfile);
    return handle;
  }
  // Skill 2.5 is bracketed by 1 and 4, skill 4.5 by 4 and 5.
  const float lower = skill < 4.0f ? 1.0f : 4.0f, upper = skill < 4.0f ? 4.0f : 5.0f;
  const int handle1 = BotLoadCharacterSkill(charfile, lower);
  if (!handle1) return 0;
  const int handle2 = BotLoadCharacterSkill(charfile, upper);
  // Without an upper record the lower one stands in unblended, so the returned record's skill can
  // differ from the request.
  if (!handle2) return handle1;
  handle = BotInterpolateCharacters(handle1, handle2, skill);
  if (!handle) return 0;
  // The blended record was allocated cleared, so it counts as unshared until marked here. When
  // shared, a later request for the same skill finds it without blending again.
  botcharacters[handle]->cached = !reload;
  BotDumpCharacter(botcharacters[handle]);
  return handle;
}

void BotFreeCharacter(int handle) {
  // Only the fatal messages follow the variable; whether the record goes is fixed at its load.
  if (ReloadFlag()) {
    if (!CharacterFromHandle(handle)) return;
  } else if (!BotCharacterFromHandle(handle)) {
    return;
  }
  if (!botcharacters[handle]->cached) FreeCharacter(handle);
}

// Frees shared and unshared records alike, so every handle given out earlier is invalid
// afterwards.
void BotShutdownCharacters(void) {
  for (int h = 1; h <= MAX_CHARACTERS; h++) {
    if (botcharacters[h]) FreeCharacter(h);
  }
}

// ---------------------------------------------------------------------------------------------
// Getters

// The characteristic, after the handle, index and set checks with their messages.
static const bot_characteristic_t *CheckCharacteristicIndex(int handle, int index) {
  const bot_character_t *ch = CharacterFromHandle(handle);
  if (!ch) return nullptr;
  if (index < 0 || index >= MAX_CHARACTERISTICS) {
    botimport.Print(BOTPRINT_ERROR, "characteristic %d does not exist\n", index);
    return nullptr;
  }
  if (!ch->c[index].type) {
    botimport.Print(BOTPRINT_ERROR, "characteristic %d is not initialized\n", index);
    return nullptr;
  }
  return &ch->c[index];
}

float Characteristic_Float(int character, int index) {
  const bot_characteristic_t *c = CheckCharacteristicIndex(character, index);
  if (!c) return 0;
  if (c->type == CT_INTEGER) return static_cast<float>(c->value.integer);
  if (c->type == CT_FLOAT) return c->value._float;
  botimport.Print(BOTPRINT_ERROR, "characteristic %d is not a float\n", index);
  return 0;
}

// The getter's value held to min..max; bounds in the wrong order print boundText and give 0.
template <typename T>
static T Bounded(int character, int index, T min, T max, T (*get)(int, int), const char *boundText) {
  // The handle is checked before the bounds so that a bad one is reported as such and not as a
  // bounds error.
  if (!CharacterFromHandle(character)) return 0;
  if (min > max) {
    // The format text must suit T, as the bounds are passed on as variable arguments: %f for the
    // float getter, %d for the integer one.
    botimport.Print(BOTPRINT_ERROR, boundText, index, min, max);
    return 0;
  }
  // A failed get yields 0, which then goes through the same clamp: with bounds 1 to 5 the result
  // is 1.
  const T value = get(character, index);
  if (value < min) return min;
  if (value >= max) return max;
  return value;
}

float Characteristic_BFloat(int character, int index, float min, float max) {
  return Bounded<float>(character, index, min, max, Characteristic_Float,
                        "cannot bound characteristic %d between %f and %f\n");
}

// A float truncated toward zero, held inside int's range (NaN gives 0).
static int TruncatedInt(float f) {
  if (!(f == f)) return 0;
  // Converting a float outside int's range is undefined, so both ends are caught first. The limit
  // is 2^31 because a float holds it exactly, which it cannot do for INT_MAX. Inside the range 3.9
  // gives 3 and -3.9 gives -3.
  if (f >= 2147483648.0f) return INT_MAX;
  if (f <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(f);
}

int Characteristic_Integer(int character, int index) {
  const bot_characteristic_t *c = CheckCharacteristicIndex(character, index);
  if (!c) return 0;
  if (c->type == CT_INTEGER) return c->value.integer;
  if (c->type == CT_FLOAT) return TruncatedInt(c->value._float);
  botimport.Print(BOTPRINT_ERROR, "characteristic %d is not an integer\n", index);
  return 0;
}

int Characteristic_BInteger(int character, int index, int min, int max) {
  return Bounded<int>(character, index, min, max, Characteristic_Integer,
                      "cannot bound characteristic %d between %d and %d\n");
}

void Characteristic_String(int character, int index, char *buf, int size) {
  const bot_characteristic_t *c = CheckCharacteristicIndex(character, index);
  if (!c) return;
  if (c->type != CT_STRING) {
    botimport.Print(BOTPRINT_ERROR, "characteristic %d is not a string\n", index);
    return;
  }
  if (size <= 0 || !buf) return;
  const size_t len = strlen(c->value.string);
  // A text that fits is copied with its terminator, a longer one is cut. With size 8, a text of 5
  // characters copies 6 bytes and one of 10 copies 7.
  const size_t n = len < static_cast<size_t>(size) - 1 ? len + 1 : static_cast<size_t>(size) - 1;
  memcpy(buf, c->value.string, n);
  // The last byte is written even after a short text, so buf must really have size bytes. For a
  // cut text this is the only terminator.
  buf[size - 1] = '\0';
}
