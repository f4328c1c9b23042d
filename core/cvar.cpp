// The variable table: lookup, creation, the setter with its flag rules, range validation,
// restarts, configuration lines, info strings and the game modules' copies.
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "core/common.h"
#include "core/cvar_local.h"
#include "core/field.h"

// Keeps named text variables with their parsed numbers in a fixed array of records, each linked
// into one list of all variables and one hash chain. Cvar_Get creates a record or merges a new
// registration into it; nearly every change of value then goes through Cvar_Set2, which validates,
// applies the flag rules and raises the record's changeCount. Game modules hold an array index and
// compare that count to refresh their copies. Engine references compare cvar_tableChanges instead,
// which moves whenever records come or go. Cvar_Init must run before the table is used.
cvar_t *cvar_vars;
cvar_t *cvar_cheats;
int cvar_modifiedFlags;
int cvar_numIndexes;
unsigned cvar_tableChanges;

// A null name marks a free slot. Records never move, so a variable's index can serve as a module's
// handle.
cvar_t cvar_indexes[MAX_CVARS];
static cvar_t *hashTable[CVAR_HASH_SIZE];

// Each letter is folded to lower case and weighted by its position: "ab" and "AB" both give 97*119
// + 98*120 = 23303, while "ba" gives 23302. The folding must agree with the case-blind compare in
// Cvar_FindVar. The final mask needs CVAR_HASH_SIZE to be a power of two.
static int Cvar_HashValue(const char *name) {
  unsigned hash = 0;
  for (unsigned i = 0; name[i]; i++) {
    unsigned c = static_cast<unsigned char>(name[i]);
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    hash += c * (i + 119);
  }
  return static_cast<int>(hash & (CVAR_HASH_SIZE - 1));
}

cvar_t *Cvar_FindVar(const char *name) {
  if (!name) return nullptr;
  for (cvar_t *var = hashTable[Cvar_HashValue(name)]; var; var = var->hashNext) {
    if (!X_stricmp(name, var->name)) return var;
  }
  return nullptr;
}

// Stores the table count along with the result, even when nothing was found, so the holder can
// tell when a variable may have been created or deleted since and the pointer must be looked up
// again.
cvar_t *Cvar_Relook(cvarRef_t *ref) {
  ref->var = Cvar_FindVar(ref->name);
  ref->lookedAt = cvar_tableChanges;
  ref->looked = true;
  return ref->var;
}

float Cvar_VariableValue(const char *name) {
  cvar_t *var = Cvar_FindVar(name);
  return var ? var->value : 0;
}

int Cvar_VariableIntegerValue(const char *name) {
  cvar_t *var = Cvar_FindVar(name);
  return var ? var->integer : 0;
}

const char *Cvar_VariableString(const char *name) {
  cvar_t *var = Cvar_FindVar(name);
  return var ? var->text : "";
}

void Cvar_VariableStringBuffer(const char *name, char *buffer, int bufsize) {
  cvar_t *var = Cvar_FindVar(name);
  if (!var) {
    *buffer = 0;
  } else {
    X_strncpyz(buffer, var->text, bufsize);
  }
}

unsigned Cvar_Flags(const char *name) {
  cvar_t *var = Cvar_FindVar(name);
  if (!var) return CVAR_NONEXISTENT;
  // The modified state lives in its own field and is merged in here only for the caller;
  // var->flags is not changed.
  unsigned flags = static_cast<unsigned>(var->flags);
  if (var->modified) flags |= CVAR_MODIFIED;
  return flags;
}

void Cvar_CommandCompletion(void (*callback)(const char *s)) {
  for (cvar_t *var = cvar_vars; var; var = var->next) {
    if (var->name) callback(var->name);
  }
}

// ---------------------------------------------------------------------------------------------
// Numbers.

// atof of text, kept inside the float range (a double beyond it does not convert).
float Cvar_TextToFloat(const char *text) {
  double d = atof(text);
  // Tested first because every comparison with NaN is false, so it would slip through both limits
  // below. Infinities do get caught there and become plus or minus FLT_MAX.
  if (std::isnan(d)) return 0;
  if (d > FLT_MAX) return FLT_MAX;
  if (d < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(d);
}

// "%d" of a whole number inside the int range, else "%f" (whole numbers beyond it as "%.0f").
void Cvar_FormatNumber(char *out, int size, float f) {
  // The upper limit is exclusive because 2147483647 has no exact float and 2147483648 would
  // overflow the cast. So 3.0 gives "3", 3e9 gives "3000000000" through the next branch, and 0.5
  // gives "0.500000".
  if (X_isintegral(f) && f >= -2147483648.0f && f < 2147483648.0f) {
    Com_sprintf(out, size, "%d", static_cast<int>(f));
  } else if (X_isintegral(f)) {
    Com_sprintf(out, size, "%.0f", static_cast<double>(f));
  } else {
    Com_sprintf(out, size, "%f", static_cast<double>(f));
  }
}

// Both numbers are parsed from the text separately, so they can differ: "2.7" gives 2.7 and 2,
// "1e3" gives 1000 and 1. Call it after every change of text.
static void Cvar_SetNumbers(cvar_t *var) {
  var->value = Cvar_TextToFloat(var->text);
  var->integer = atoi(var->text);
}

// ---------------------------------------------------------------------------------------------
// Validation.

// The range text of a bound: "%d" when whole, else "%f".
static const char *Cvar_BoundText(float f) {
  static char buf[2][64];
  static int which;
  // Two buffers take turns, so a returned text survives one further call.
  which ^= 1;
  Cvar_FormatNumber(buf[which], sizeof(buf[0]), f);
  return buf[which];
}

// Returns value itself when it is acceptable, otherwise a corrected text in a static buffer that
// the next correction overwrites. With an integral range of 0 to 10, "12.5" is first cut to 12,
// then found above the maximum and returned as "10"; the one message names both problems.
const char *Cvar_Validate(cvar_t *var, const char *value, bool warn) {
  static char s[MAX_CVAR_VALUE_STRING];
  if (!var->validate) return value;

  char msg[MAXPRINTMSG];
  msg[0] = 0;
  bool changed = false;
  float valuef;
  // Infinities and NaN are no usable number for a ranged variable.
  if (X_isanumber(value) && std::isfinite(atof(value))) {
    valuef = Cvar_TextToFloat(value);
    if (var->integral && !X_isintegral(valuef)) {
      Com_sprintf(msg, sizeof(msg), "WARNING: cvar '%s' must be integral", var->name);
      valuef = std::trunc(valuef);
      changed = true;
    }
  } else {
    Com_sprintf(msg, sizeof(msg), "WARNING: cvar '%s' must be numeric", var->name);
    // Text that is not a usable number falls back to the default, which still has to pass the
    // range test below.
    valuef = Cvar_TextToFloat(var->defaultText);
    changed = true;
  }

  const char *side = nullptr;
  float bound = 0;
  if (valuef < var->min) {
    side = "min";
    bound = var->min;
  } else if (valuef > var->max) {
    side = "max";
    bound = var->max;
  }
  if (side) {
    if (changed) {
      X_strcat(msg, sizeof(msg), " and is");
    } else {
      X_strcat(msg, sizeof(msg), va("WARNING: cvar '%s'", var->name));
    }
    X_strcat(msg, sizeof(msg), va(" out of range (%s %s)", side, Cvar_BoundText(bound)));
    valuef = bound;
    changed = true;
  }

  // Handing back the caller's own text keeps its spelling: "1.50" is not rewritten as "1.500000".
  if (!changed) return value;
  Cvar_FormatNumber(s, sizeof(s), valuef);
  if (warn) Com_Printf("%s, setting to %s\n", msg, s);
  return s;
}

// ---------------------------------------------------------------------------------------------
// Creating.

// A null name, or one holding '\', '"' or ';', is replaced by "BADNAME".
static const char *Cvar_ValidName(const char *name) {
  // The name is replaced rather than the call refused, so callers still get a record; all bad
  // names share the same one.
  if (!name || strpbrk(name, "\\\";")) {
    Com_Printf("invalid cvar name string: %s\n", name ? name : "(null)");
    return "BADNAME";
  }
  return name;
}

// The new copy is made before the old text is freed, so value may point into the text being
// replaced. A null value just clears the field.
static void Cvar_ReplaceText(char **field, const char *value) {
  char *old = *field;
  *field = value ? CopyString(value) : nullptr;
  if (old) Z_Free(old);
}

// Handed out when the table is full while an error is being handled, so callers never see
// null; it is in no list and every such call overwrites it.
static cvar_t *Cvar_Scratch(const char *name, const char *defaultValue, int flags) {
  static cvar_t scratch;
  static char nameBuf[MAX_STRING_CHARS];
  static char textBuf[MAX_STRING_CHARS];
  X_strncpyz(nameBuf, name, sizeof(nameBuf));
  X_strncpyz(textBuf, defaultValue, sizeof(textBuf));
  memset(&scratch, 0, sizeof(scratch));
  scratch.name = nameBuf;
  scratch.text = textBuf;
  // Both fields point at the same static buffer, not at zone memory, so neither may be passed to
  // Z_Free.
  scratch.defaultText = textBuf;
  scratch.flags = flags;
  scratch.changeCount = 1;
  Cvar_SetNumbers(&scratch);
  return &scratch;
}

static cvar_t *Cvar_Create(const char *name, const char *defaultValue, int flags) {
  int index;
  for (index = 0; index < MAX_CVARS; index++) {
    if (!cvar_indexes[index].name) break;
  }
  if (index >= MAX_CVARS) {
    // Raising another error while one is being handled would end the process, so the shared
    // scratch record is returned instead.
    if (com_errorEntered) return Cvar_Scratch(name, defaultValue, flags);
    Com_Error(ERRLEVEL_FATAL, "Error: Too many cvars, cannot create a new one!");
  }
  cvar_t *var = &cvar_indexes[index];
  // One past the highest slot used so far. Deleting a variable does not lower it, so handles given
  // out earlier stay within the bound that Cvar_Update checks.
  if (index + 1 > cvar_numIndexes) cvar_numIndexes = index + 1;

  var->name = CopyString(name);
  var->text = CopyString(defaultValue);
  var->defaultText = CopyString(defaultValue);
  var->latchedText = nullptr;
  var->modified = true;
  // Starts at 1 so that it differs from the -1 Cvar_Register puts into a fresh module copy.
  var->changeCount = 1;
  Cvar_SetNumbers(var);
  var->validate = false;
  var->integral = false;
  var->min = 0;
  var->max = 0;
  var->description = nullptr;
  var->flags = flags;

  var->prev = nullptr;
  // New variables go to the front, so every walk over the list meets the newest first.
  var->next = cvar_vars;
  if (cvar_vars) cvar_vars->prev = var;
  cvar_vars = var;

  int hash = Cvar_HashValue(name);
  // Remembered because Cvar_Unset needs the chain after it has freed the name.
  var->hashIndex = hash;
  var->hashPrev = nullptr;
  var->hashNext = hashTable[hash];
  if (hashTable[hash]) hashTable[hash]->hashPrev = var;
  hashTable[hash] = var;

  // Creating an archived variable counts as a change too, so the bits of its flags are reported
  // here as in Cvar_Set2.
  cvar_modifiedFlags |= flags;
  cvar_tableChanges++;
  return var;
}

// An unknown name is created with defaultValue. For a known one the present value normally stays,
// and only the default, the flags and the ownership bits are merged; a pending latched value is
// applied at the end.
cvar_t *Cvar_Get(const char *name, const char *defaultValue, int flags) {
  if (!name || !defaultValue) Com_Error(ERRLEVEL_FATAL, "Cvar_Get: NULL parameter");
  name = Cvar_ValidName(name);

  cvar_t *var = Cvar_FindVar(name);
  if (!var) return Cvar_Create(name, defaultValue, flags);

  // A range set earlier by Cvar_CheckRange also binds the new default; it is corrected without a
  // message.
  defaultValue = Cvar_Validate(var, defaultValue, false);

  // Ownership: the engine takes over what a module made; only modules keep the module bit.
  if ((var->flags & CVAR_VM_CREATED) && !(flags & CVAR_VM_CREATED)) {
    var->flags &= ~CVAR_VM_CREATED;
  } else if (!(var->flags & (CVAR_VM_CREATED | CVAR_USER_CREATED))) {
    flags &= ~CVAR_VM_CREATED;
  }

  // A value given before the variable was registered survives, but its default does not: after the
  // user sets 5 and code registers "1", the text is "5" and the default "1". With CVAR_ROM, "1" is
  // queued as latched text and replaces the 5 below.
  if (var->flags & CVAR_USER_CREATED) {
    var->flags &= ~CVAR_USER_CREATED;
    Cvar_ReplaceText(&var->defaultText, defaultValue);
    // A read-only variable takes the creator's value at once (applied below).
    if (flags & CVAR_ROM) Cvar_ReplaceText(&var->latchedText, defaultValue);
  }

  // The server bit lasts only while each registration carries it: one without it clears it, and it
  // cannot be added to a variable that lacks it.
  if (var->flags & CVAR_SERVER_CREATED) {
    if (!(flags & CVAR_SERVER_CREATED)) var->flags &= ~CVAR_SERVER_CREATED;
  } else {
    flags &= ~CVAR_SERVER_CREATED;
  }

  var->flags |= flags;

  if (!var->defaultText[0]) {
    Cvar_ReplaceText(&var->defaultText, defaultValue);
  } else if (defaultValue[0] && strcmp(var->defaultText, defaultValue)) {
    Com_DPrintf("Warning: cvar \"%s\" given initial values: \"%s\" and \"%s\"\n", var->name,
                var->defaultText, defaultValue);
  }

  // Registration is the moment a latched value takes effect. It is detached first, because
  // Cvar_Set2 would otherwise see the same text already pending on a CVAR_LATCH variable and
  // return without applying it.
  if (var->latchedText) {
    char *latched = var->latchedText;
    var->latchedText = nullptr;
    Cvar_Set2(var->name, latched, true);
    Z_Free(latched);
  }

  cvar_modifiedFlags |= flags;
  return var;
}

// ---------------------------------------------------------------------------------------------
// Setting.

cvar_t *Cvar_Set2(const char *name, const char *value, bool force) {
  // A null value means the default. force skips the read-only, write-protect, latch and cheat
  // rules, but not the range validation.
  name = Cvar_ValidName(name);
  cvar_t *var = Cvar_FindVar(name);
  if (!var) {
    // Resetting an unknown variable creates nothing. An unforced set does create one, marked as
    // the user's, which a later Cvar_Get can take over and Cvar_Restart deletes.
    if (!value) return nullptr;
    return Cvar_Get(name, value, force ? 0 : CVAR_USER_CREATED);
  }

  if (!value) value = var->defaultText;
  value = Cvar_Validate(var, value, true);

  // For an unforced set with text "8" and "16" pending: setting "8" cancels the pending change,
  // "16" does nothing, and "32" goes on to replace the pending text.
  if ((var->flags & CVAR_LATCH) && var->latchedText) {
    if (!strcmp(value, var->text)) {
      Cvar_ReplaceText(&var->latchedText, nullptr);
      return var;
    }
    if (!strcmp(value, var->latchedText)) return var;
  } else if (!strcmp(value, var->text)) {
    return var;
  }

  // Also for refused sets: an archived variable someone tried to change is written again.
  cvar_modifiedFlags |= var->flags;

  if (!force) {
    if (var->flags & CVAR_ROM) {
      Com_Printf("%s is read only.\n", var->name);
      return var;
    }
    if (var->flags & CVAR_INIT) {
      Com_Printf("%s is write protected.\n", var->name);
      return var;
    }
    if (var->flags & CVAR_LATCH) {
      Cvar_ReplaceText(&var->latchedText, value);
      Com_Printf("%s will be changed upon restarting.\n", var->name);
      var->modified = true;
      var->changeCount++;
      return var;
    }
    // cvar_cheats is null until Cvar_Init has created sv_cheats; until then cheats count as off.
    if ((var->flags & CVAR_CHEAT) && !(cvar_cheats && cvar_cheats->integer)) {
      Com_Printf("%s is cheat protected.\n", var->name);
      return var;
    }
  }

  // value may be the latched text itself: copy it before the latched text goes.
  char *latched = var->latchedText;
  var->latchedText = nullptr;
  if (strcmp(value, var->text)) {
    var->modified = true;
    var->changeCount++;
    Cvar_ReplaceText(&var->text, value);
    Cvar_SetNumbers(var);
  }
  if (latched) Z_Free(latched);
  return var;
}

void Cvar_Set(const char *name, const char *value) { Cvar_Set2(name, value, true); }

void Cvar_SetLatched(const char *name, const char *value) { Cvar_Set2(name, value, false); }

void Cvar_Reset(const char *name) { Cvar_Set2(name, nullptr, false); }

void Cvar_ForceReset(const char *name) { Cvar_Set2(name, nullptr, true); }

void Cvar_SetValue(const char *name, float value) {
  char val[32];
  Cvar_FormatNumber(val, sizeof(val), value);
  Cvar_Set(name, val);
}

void Cvar_SetSafe(const char *name, const char *value) {
  unsigned flags = Cvar_Flags(name);
  // The marker for an unknown name is excluded first, so that its bits are not read as flags.
  if (flags != CVAR_NONEXISTENT && (flags & CVAR_PROTECTED)) {
    if (value) {
      Com_Error(ERRLEVEL_DROP, "Restricted source tried to set \"%s\" to \"%s\"", name, value);
    }
    Com_Error(ERRLEVEL_DROP, "Restricted source tried to modify \"%s\"", name);
  }
  Cvar_Set(name, value);
}

void Cvar_SetValueSafe(const char *name, float value) {
  char val[32];
  Cvar_FormatNumber(val, sizeof(val), value);
  Cvar_SetSafe(name, val);
}

// The rule is stored before the current text is set again, so Cvar_Set2 corrects that text at
// once: 20 under a range of 0 to 10 becomes "10". Forcing it lets this work on read-only variables
// too.
void Cvar_CheckRange(cvar_t *var, float min, float max, bool integral) {
  var->validate = true;
  var->min = min;
  var->max = max;
  var->integral = integral;
  Cvar_Set2(var->name, var->text, true);
}

void Cvar_SetDescription(cvar_t *var, const char *description) {
  if (description && description[0]) Cvar_ReplaceText(&var->description, description);
}

void Cvar_SetCheatState(void) {
  for (cvar_t *var = cvar_vars; var; var = var->next) {
    if (!(var->flags & CVAR_CHEAT)) continue;
    // Dropped before the reset, since a pending text equal to the default would make Cvar_Set2
    // return early and leave the cheat value in place.
    Cvar_ReplaceText(&var->latchedText, nullptr);
    if (strcmp(var->defaultText, var->text)) Cvar_Set(var->name, var->defaultText);
  }
}

// Returns the following variable because the record's links are gone afterwards; a loop over the
// list must go on from the result, as Cvar_Restart does.
cvar_t *Cvar_Unset(cvar_t *var) {
  cvar_t *next = var->next;
  cvar_modifiedFlags |= var->flags;
  Z_Free(var->name);
  Z_Free(var->text);
  Z_Free(var->defaultText);
  if (var->latchedText) Z_Free(var->latchedText);
  if (var->description) Z_Free(var->description);

  if (var->prev) {
    var->prev->next = var->next;
  } else {
    cvar_vars = var->next;
  }
  if (var->next) var->next->prev = var->prev;
  if (var->hashPrev) {
    var->hashPrev->hashNext = var->hashNext;
  } else {
    hashTable[var->hashIndex] = var->hashNext;
  }
  if (var->hashNext) var->hashNext->hashPrev = var->hashPrev;

  // Has to come after the unlinking, which reads these fields. The null name frees the slot for
  // Cvar_Create, and the null text tells Cvar_Update that the record is deleted.
  memset(var, 0, sizeof(*var));
  cvar_tableChanges++;
  return next;
}

// User variables, and on request those of modules, are deleted; the others go back to their
// defaults unless their flags exempt them. The reset is not forced, so a latched variable only
// gets its default as pending text, and cheat variables are refused while cheats are off.
void Cvar_Restart(bool deleteModuleCreated) {
  cvar_t *var = cvar_vars;
  while (var) {
    if ((var->flags & CVAR_USER_CREATED) || (deleteModuleCreated && (var->flags & CVAR_VM_CREATED))) {
      var = Cvar_Unset(var);
      continue;
    }
    if (!(var->flags & (CVAR_ROM | CVAR_INIT | CVAR_NORESTART))) {
      Cvar_Set2(var->name, var->defaultText, false);
    }
    var = var->next;
  }
}

// ---------------------------------------------------------------------------------------------
// Configuration lines and info strings.

// True when text can stand inside the quotes of one configuration line.
static bool Cvar_QuotableText(const char *text) { return !strpbrk(text, "\"\r\n"); }

void Cvar_WriteVariables(fileHandle_t f) {
  char buffer[MAX_STRING_CHARS];
  for (cvar_t *var = cvar_vars; var; var = var->next) {
    if (!var->name || !(var->flags & CVAR_ARCHIVE) || (var->flags & CVAR_SECRET)) continue;
    // A pending value is what the user last asked for, so it is saved in place of the one still in
    // use.
    const char *value = var->latchedText ? var->latchedText : var->text;
    // The 10 covers "seta " (5), the space after the name, two quotes, the line feed and the
    // terminator.
    if (strlen(var->name) + strlen(value) + 10 > sizeof(buffer)) {
      Com_Printf("^3WARNING: value of variable \"%s\" too long to write to file\n", var->name);
      continue;
    }
    // A quote, a line break or a comment opener would let the line run a second command.
    if (!Cvar_QuotableText(value) || !Cvar_QuotableText(var->name) || strstr(var->name, "/*") ||
        strstr(var->name, "*/")) {
      Com_Printf("^3WARNING: variable \"%s\" holds a quote or line break and is not written to file\n",
                 var->name);
      continue;
    }
    Com_sprintf(buffer, sizeof(buffer), "seta %s \"%s\"\n", var->name, value);
    com_hooks.writeFile(buffer, static_cast<int>(strlen(buffer)), f);
  }
}

// The result lies in a static buffer, valid until the next call. Cvar_InfoString_Big has its own,
// so one result of each can be held together.
const char *Cvar_InfoString(int bit) {
  static char info[MAX_INFO_STRING];
  info[0] = 0;
  for (cvar_t *var = cvar_vars; var; var = var->next) {
    if (var->name && (var->flags & bit)) Info_SetValueForKey(info, var->name, var->text);
  }
  return info;
}

const char *Cvar_InfoString_Big(int bit) {
  static char info[BIG_INFO_STRING];
  info[0] = 0;
  for (cvar_t *var = cvar_vars; var; var = var->next) {
    if (var->name && (var->flags & bit)) Info_SetValueForKey_Big(info, var->name, var->text);
  }
  return info;
}

void Cvar_InfoStringBuffer(int bit, char *buff, int buffsize) {
  X_strncpyz(buff, Cvar_InfoString(bit), buffsize);
}

// ---------------------------------------------------------------------------------------------
// Game modules.

void Cvar_Register(vmCvar_t *vmCvar, const char *varName, const char *defaultValue, int flags) {
  if ((flags & CVAR_ARCHIVE) && (flags & CVAR_ROM)) {
    flags &= ~CVAR_ROM;
    Com_DPrintf("^3WARNING: Unsetting CVAR_ROM from cvar '%s', since it is also CVAR_ARCHIVE\n", varName);
  }
  static const struct {
    unsigned bit;
    const char *name;
  } forbidden[] = {
      {CVAR_USER_CREATED, "CVAR_USER_CREATED"}, {CVAR_SERVER_CREATED, "CVAR_SERVER_CREATED"},
      {CVAR_PROTECTED, "CVAR_PROTECTED"},       {CVAR_MODIFIED, "CVAR_MODIFIED"},
      {CVAR_SECRET, "CVAR_SECRET"},
      {CVAR_NONEXISTENT, "CVAR_NONEXISTENT"},
  };
  unsigned uflags = static_cast<unsigned>(flags);
  // Offending bits are removed one by one and the rest of the registration goes ahead.
  // CVAR_VM_CREATED is not listed because it is added below in any case.
  for (const auto &f : forbidden) {
    if (uflags & f.bit) {
      uflags &= ~f.bit;
      Com_DPrintf("^3WARNING: VM tried to set %s on cvar '%s'\n", f.name, varName);
    }
  }
  flags = static_cast<int>(uflags);

  cvar_t *cv = Cvar_FindVar(varName);
  // A protected variable keeps its default and flags, as Cvar_Get is not called, but the module
  // still receives a handle to it.
  if (cv && (cv->flags & CVAR_PROTECTED)) {
    Com_DPrintf("^3WARNING: VM tried to register protected cvar '%s' with value '%s'%s\n", varName,
                defaultValue, (flags & ~cv->flags) ? " and new flags" : "");
  } else {
    cv = Cvar_Get(varName, defaultValue, flags | CVAR_VM_CREATED);
  }

  if (!vmCvar) return;
  vmCvar->handle = static_cast<cvarHandle_t>(cv - cvar_indexes);
  // Matches no count of a live record, so the update that follows fills the copy at once.
  vmCvar->changeCount = -1;
  Cvar_Update(vmCvar);
}

void Cvar_VariableStringBufferSafe(const char *name, char *buffer, int bufsize) {
  // At least one byte is needed for the terminator that is written in each case below.
  if (bufsize <= 0) return;
  if (Cvar_Flags(name) & CVAR_SECRET) {
    buffer[0] = 0;
    return;
  }
  Cvar_VariableStringBuffer(name, buffer, bufsize);
}

int Cvar_VariableIntegerValueSafe(const char *name) {
  return (Cvar_Flags(name) & CVAR_SECRET) ? 0 : Cvar_VariableIntegerValue(name);
}

void Cvar_Update(vmCvar_t *vmCvar) {
  // The unsigned compare rejects negative handles as well: -1 becomes 4294967295.
  if (static_cast<unsigned>(vmCvar->handle) >= static_cast<unsigned>(cvar_numIndexes)) {
    Com_Error(ERRLEVEL_DROP, "Cvar_Update: handle out of range");
  }
  cvar_t *cv = &cvar_indexes[vmCvar->handle];
  if (cv->changeCount == vmCvar->changeCount) return;
  // The module's copy keeps the last values it received.
  if (!cv->text) return;  // deleted record
  vmCvar->changeCount = cv->changeCount;
  if (cv->flags & CVAR_SECRET) {  // a secret is the engine's alone
    vmCvar->text[0] = 0;
    vmCvar->value = 0;
    vmCvar->integer = 0;
    return;
  }
  size_t len = strlen(cv->text);
  // The limit includes the terminator. A longer text raises a drop error instead of reaching the
  // module cut short.
  if (len + 1 > MAX_CVAR_VALUE_STRING) {
    Com_Error(ERRLEVEL_DROP, "Cvar_Update: src %s length %u exceeds MAX_CVAR_VALUE_STRING", cv->text,
              static_cast<unsigned>(len));
  }
  X_strncpyz(vmCvar->text, cv->text, MAX_CVAR_VALUE_STRING);
  vmCvar->value = cv->value;
  vmCvar->integer = cv->integer;
}

void Cvar_CompleteCvarName(const char *args, int argNum) {
  // Argument 1 is the command itself, so 2 is the first word after it, where the variable name
  // stands.
  if (argNum != 2) return;
  // Skip "<command> "
  const char *p = Com_SkipTokens(args, 1, " ");
  if (p > args) {
    char rest[MAX_STRING_CHARS];
    X_strncpyz(rest, p, sizeof(rest));
    Field_CompleteCommand(rest, false, true);
  }
}

static bool cvar_initialized;

void Cvar_ClearTable(void) {
  memset(cvar_indexes, 0, sizeof(cvar_indexes));
  memset(hashTable, 0, sizeof(hashTable));
  cvar_vars = nullptr;
  cvar_numIndexes = 0;
  cvar_cheats = nullptr;
  cvar_initialized = false;
  // Counted up, not reset, so that references looked up before the clearing no longer match.
  cvar_tableChanges++;
}

void Cvar_Init(void) {
  Cvar_ClearTable();
  cvar_cheats = Cvar_Get("sv_cheats", "1", CVAR_ROM | CVAR_SYSTEMINFO);
  Cvar_InitCommands();
  // Set last, because Com_Error treats any error before this point as fatal.
  cvar_initialized = true;
}

bool Cvar_Initialized(void) { return cvar_initialized; }
