// Key names and bindings: the name table shared with the configuration file, the bound command
// texts, and the "bind" family of commands.
#include <cstdio>
#include <cstring>

#include "client/client_local.h"
#include "core/common.h"
#include "core/field.h"
#include "filesystem/filesystem.h"

// Maps key names to key numbers and back through one table, and keeps each key's command text in
// keys, the array whose down and repeat states the key routing updates. The bind and unbind
// commands find their key with Key_StringToKeynum and store text through Key_SetBinding, which
// keeps its own copy. Key_WriteBindings turns that text back into bind lines, so the two name
// conversions have to agree.
keyState_t keys[MAX_KEYS];
// Number of keys held: raised on a key's first press but not on its repeats, lowered on release
// but not below zero, reset by Key_ClearStates.
int anykeydown;

namespace {

struct keyname_t {
  const char *name;
  int keynum;
};

// Must equal the entries KeyNames adds: 14 + 15 + 6 + 5 + 2 + 32 + 16 + 20 + 96 + 37 = 243. The
// table has one more slot for the null name that ends each search, and counts as built only when
// the sum matches.
constexpr int NUM_KEYNAMES = 243;

// Names of the numbered runs (F1.., MOUSE1.., JOY1.., AUX1.., WORLD_0..), filled once.
char runNames[32 + 16 + 96 + 15 + 5][12];

// The table in its search order: the first name equal ignoring case wins.
const keyname_t *KeyNames(void) {
  static keyname_t table[NUM_KEYNAMES + 1];
  static bool built;
  if (built) return table;
  int n = 0, r = 0;
  // Only the pointer is stored, so a name must last as long as the table; literals and runNames
  // do.
  auto add = [&](const char *name, int keynum) { table[n++] = {name, keynum}; };
  // Needs key numbers that follow one another: F1 gets KEY_F1 and F15 gets KEY_F1 + 14.
  auto run = [&](const char *prefix, int first, int count, int base) {
    for (int i = 0; i < count; i++) {
      snprintf(runNames[r], sizeof(runNames[r]), "%s%d", prefix, first + i);
      add(runNames[r++], base + i);
    }
  };
  add("TAB", KEY_TAB);
  add("ENTER", KEY_ENTER);
  add("ESCAPE", KEY_ESCAPE);
  add("SPACE", KEY_SPACE);
  add("BACKSPACE", KEY_BACKSPACE);
  add("UPARROW", KEY_UPARROW);
  add("DOWNARROW", KEY_DOWNARROW);
  add("LEFTARROW", KEY_LEFTARROW);
  add("RIGHTARROW", KEY_RIGHTARROW);
  add("ALT", KEY_ALT);
  add("CTRL", KEY_CTRL);
  add("SHIFT", KEY_SHIFT);
  add("COMMAND", KEY_COMMAND);
  add("CAPSLOCK", KEY_CAPSLOCK);
  run("F", 1, 15, KEY_F1);
  add("INS", KEY_INS);
  add("DEL", KEY_DEL);
  add("PGDN", KEY_PGDN);
  add("PGUP", KEY_PGUP);
  add("HOME", KEY_HOME);
  add("END", KEY_END);
  run("MOUSE", 1, 5, KEY_MOUSE1);
  add("MWHEELUP", KEY_MWHEELUP);
  add("MWHEELDOWN", KEY_MWHEELDOWN);
  run("JOY", 1, 32, KEY_JOY1);
  run("AUX", 1, 16, KEY_AUX1);
  static const keyname_t keypad[] = {
      {"KP_HOME", KEY_KP_HOME},         {"KP_UPARROW", KEY_KP_UPARROW},     {"KP_PGUP", KEY_KP_PGUP},
      {"KP_LEFTARROW", KEY_KP_LEFTARROW}, {"KP_5", KEY_KP_5},               {"KP_RIGHTARROW", KEY_KP_RIGHTARROW},
      {"KP_END", KEY_KP_END},           {"KP_DOWNARROW", KEY_KP_DOWNARROW}, {"KP_PGDN", KEY_KP_PGDN},
      {"KP_ENTER", KEY_KP_ENTER},       {"KP_INS", KEY_KP_INS},             {"KP_DEL", KEY_KP_DEL},
      {"KP_SLASH", KEY_KP_SLASH},       {"KP_MINUS", KEY_KP_MINUS},         {"KP_PLUS", KEY_KP_PLUS},
      {"KP_NUMLOCK", KEY_KP_NUMLOCK},   {"KP_STAR", KEY_KP_STAR},           {"KP_EQUALS", KEY_KP_EQUALS},
      {"PAUSE", KEY_PAUSE},             {"SEMICOLON", KEY_SEMICOLON},
  };
  for (const keyname_t &k : keypad) add(k.name, k.keynum);
  run("WORLD_", 0, 96, KEY_WORLD_0);
  static const keyname_t rest[] = {
      {"WINDOWS", KEY_WINDOWS},
      {"COMPOSE", KEY_COMPOSE},
      {"MODE", KEY_MODE},
      {"HELP", KEY_HELP},
      {"PRINT", KEY_PRINT},
      {"SYSREQ", KEY_SYSREQ},
      {"SCROLLOCK", KEY_SCROLLOCK},
      {"BREAK", KEY_BREAK},
      {"MENU", KEY_MENU},
      {"POWER", KEY_POWER},
      {"EURO", KEY_EURO},
      {"UNDO", KEY_UNDO},
      {"PAD0_A", KEY_PAD0_A},
      {"PAD0_B", KEY_PAD0_B},
      {"PAD0_X", KEY_PAD0_X},
      {"PAD0_Y", KEY_PAD0_Y},
      {"PAD0_BACK", KEY_PAD0_BACK},
      {"PAD0_GUIDE", KEY_PAD0_GUIDE},
      {"PAD0_START", KEY_PAD0_START},
      {"PAD0_LEFTSTICK_CLICK", KEY_PAD0_LEFTSTICK_CLICK},
      {"PAD0_RIGHTSTICK_CLICK", KEY_PAD0_RIGHTSTICK_CLICK},
      {"PAD0_LEFTSHOULDER", KEY_PAD0_LEFTSHOULDER},
      {"PAD0_RIGHTSHOULDER", KEY_PAD0_RIGHTSHOULDER},
      {"PAD0_DPAD_UP", KEY_PAD0_DPAD_UP},
      {"PAD0_DPAD_DOWN", KEY_PAD0_DPAD_DOWN},
      {"PAD0_DPAD_LEFT", KEY_PAD0_DPAD_LEFT},
      {"PAD0_DPAD_RIGHT", KEY_PAD0_DPAD_RIGHT},
      {"PAD0_LEFTSTICK_LEFT", KEY_PAD0_LEFTSTICK_LEFT},
      {"PAD0_LEFTSTICK_RIGHT", KEY_PAD0_LEFTSTICK_RIGHT},
      {"PAD0_LEFTSTICK_UP", KEY_PAD0_LEFTSTICK_UP},
      {"PAD0_LEFTSTICK_DOWN", KEY_PAD0_LEFTSTICK_DOWN},
      {"PAD0_RIGHTSTICK_LEFT", KEY_PAD0_RIGHTSTICK_LEFT},
      {"PAD0_RIGHTSTICK_RIGHT", KEY_PAD0_RIGHTSTICK_RIGHT},
      {"PAD0_RIGHTSTICK_UP", KEY_PAD0_RIGHTSTICK_UP},
      {"PAD0_RIGHTSTICK_DOWN", KEY_PAD0_RIGHTSTICK_DOWN},
      {"PAD0_LEFTTRIGGER", KEY_PAD0_LEFTTRIGGER},
      {"PAD0_RIGHTTRIGGER", KEY_PAD0_RIGHTTRIGGER},
  };
  for (const keyname_t &k : rest) add(k.name, k.keynum);
  table[n] = {nullptr, 0};
  built = n == NUM_KEYNAMES;
  return table;
}

bool ValidKey(int keynum) { return keynum >= 0 && keynum < MAX_KEYS; }

void Key_Bind_f(void) {
  int c = Cmd_Argc();
  if (c < 2) {
    Com_Printf("bind <key> [command] : attach a command to a key\n");
    return;
  }
  int b = Key_StringToKeynum(Cmd_Argv(1));
  if (b == -1) {
    Com_Printf("\"%s\" isn't a valid key\n", Cmd_Argv(1));
    return;
  }
  if (c == 2) {
    if (keys[b].binding && keys[b].binding[0]) {
      Com_Printf("\"%s\" = \"%s\"\n", Cmd_Argv(1), keys[b].binding);
    } else {
      Com_Printf("\"%s\" is not bound\n", Cmd_Argv(1));
    }
    return;
  }
  char cmd[MAX_STRING_CHARS];
  cmd[0] = '\0';
  // Joins the words with single spaces, so an unquoted say hello is stored as one text.
  for (int i = 2; i < c; i++) {
    X_strcat(cmd, sizeof(cmd), Cmd_Argv(i));
    if (i != c - 1) X_strcat(cmd, sizeof(cmd), " ");
  }
  Key_SetBinding(b, cmd);
}

void Key_Unbind_f(void) {
  if (Cmd_Argc() != 2) {
    Com_Printf("unbind <key> : remove commands from a key\n");
    return;
  }
  int b = Key_StringToKeynum(Cmd_Argv(1));
  if (b == -1) {
    Com_Printf("\"%s\" isn't a valid key\n", Cmd_Argv(1));
    return;
  }
  // Stores an empty text, not a null pointer, so readers of a binding test for both.
  Key_SetBinding(b, "");
}

void Key_Unbindall_f(void) {
  for (int i = 0; i < MAX_KEYS; i++) {
    if (keys[i].binding) Key_SetBinding(i, "");
  }
}

void Key_Bindlist_f(void) {
  for (int i = 0; i < MAX_KEYS; i++) {
    if (keys[i].binding && keys[i].binding[0]) Com_Printf("%s \"%s\"\n", Key_KeynumToString(i), keys[i].binding);
  }
}

void Key_CompleteUnbind(const char *args, int argNum) {
  if (argNum == 2) {
    const char *p = Com_SkipTokens(args, 1, " ");
    if (p > args) Field_CompleteKeyname();
  }
}

// From the third word on, the rest of the line is completed as a command of its own: in bind w +fo
// that is +fo.
void Key_CompleteBind(const char *args, int argNum) {
  if (argNum == 2) {
    Key_CompleteUnbind(args, argNum);
  } else if (argNum >= 3) {
    const char *p = Com_SkipTokens(args, 2, " ");
    if (p > args) Field_CompleteCommand(const_cast<char *>(p), true, true);
  }
}

}  // namespace

// Tries one character, then four characters as hex, then the table; null, empty or unknown names
// give -1.
int Key_StringToKeynum(const char *str) {
  if (!str || !str[0]) return -1;
  if (!str[1]) {
    int c = static_cast<unsigned char>(str[0]);
    // Letters are keyed by their lower case: W (87) becomes 87 - 65 + 97 = 119, the number of w.
    return X_isupper(c) ? c - 'A' + 'a' : c;
  }
  // A negative answer falls through to the table, which also holds four-letter names such as HOME.
  if (strlen(str) == 4) {
    int n = Com_HexStrToInt(str);
    if (n >= 0) return n;
  }
  for (const keyname_t *kn = KeyNames(); kn->name; kn++) {
    if (!X_stricmp(str, kn->name)) return kn->keynum;
  }
  return -1;
}

// The result may be the static buffer, which a later call overwrites, so use or copy it first.
const char *Key_KeynumToString(int keynum) {
  static char tinystr[8];
  if (keynum == -1) return "<KEY NOT FOUND>";
  if (!ValidKey(keynum)) return "<OUT OF RANGE>";
  // Printable characters as themselves; the quote and ';' would break a bind line.
  if (keynum > 32 && keynum < 127 && keynum != '"' && keynum != ';') {
    tinystr[0] = static_cast<char>(keynum);
    tinystr[1] = '\0';
    return tinystr;
  }
  for (const keyname_t *kn = KeyNames(); kn->name; kn++) {
    if (keynum == kn->keynum) return kn->name;
  }
  // Number 200, if it has no name, becomes 0xc8: four characters, the length Key_StringToKeynum
  // reads as hex.
  snprintf(tinystr, sizeof(tinystr), "0x%02x", keynum);
  return tinystr;
}

void Key_SetBinding(int keynum, const char *binding) {
  if (!ValidKey(keynum) || !binding) return;
  // The text is saved between quotes on one bind line, which a quote or line break would end
  // early. A ';' is accepted, since it separates the commands of one binding.
  if (strpbrk(binding, "\"\r\n")) {
    Com_Printf("^3WARNING: a binding can not hold a double quote or a line break\n");
    return;
  }
  // The old text goes before the copy is made, so binding must not point into it.
  if (keys[keynum].binding) Z_Free(keys[keynum].binding);
  keys[keynum].binding = CopyString(binding);
  cvar_modifiedFlags |= CVAR_ARCHIVE;  // the configuration file is written again
}

// A valid key that never had a binding gives null, a number out of range an empty text.
const char *Key_GetBinding(int keynum) {
  if (!ValidKey(keynum)) return "";
  return keys[keynum].binding;
}

// Compares the whole text ignoring case; of several keys with the same text the lowest number
// wins.
int Key_GetKey(const char *binding) {
  if (!binding) return -1;
  for (int i = 0; i < MAX_KEYS; i++) {
    if (keys[i].binding && !X_stricmp(binding, keys[i].binding)) return i;
  }
  return -1;
}

bool Key_IsDown(int keynum) { return ValidKey(keynum) && keys[keynum].down; }

// Leaves CVAR_ARCHIVE unmarked, unlike Key_SetBinding, so dropping the texts at quit does not ask
// for the configuration to be saved without them.
void Key_FreeBindings(void) {
  for (keyState_t &k : keys) {
    if (k.binding) Z_Free(k.binding);
    k.binding = nullptr;
  }
}

void Key_WriteBindings(fileHandle_t f) {
  // Clears first when the file is run, so a key left out below because its text is empty ends up
  // unbound.
  FS_Printf(f, "unbindall\n");
  for (int i = 0; i < MAX_KEYS; i++) {
    if (keys[i].binding && keys[i].binding[0]) {
      FS_Printf(f, "bind %s \"%s\"\n", Key_KeynumToString(i), keys[i].binding);
    }
  }
}

void Key_KeynameCompletion(void (*callback)(const char *s)) {
  for (const keyname_t *kn = KeyNames(); kn->name; kn++) callback(kn->name);
}

void CL_InitKeyCommands(void) {
  Cmd_AddCommand("bind", Key_Bind_f);
  Cmd_SetCommandCompletionFunc("bind", Key_CompleteBind);
  Cmd_AddCommand("unbind", Key_Unbind_f);
  Cmd_SetCommandCompletionFunc("unbind", Key_CompleteUnbind);
  Cmd_AddCommand("unbindall", Key_Unbindall_f);
  Cmd_AddCommand("bindlist", Key_Bindlist_f);
}
