// Console completion: match collection, the common beginning, listing candidates and writing
// the result back into the completion field; player-name escapes and small shared helpers.
#include "core/field.h"

#include <cstdlib>
#include <cstring>

#include "core/common.h"

#define MAX_MATCH_CHARS 1024

// State of the one completion in progress.
static editField_t *completionField;
static const char *completionString = "";  // the last token of the line, or "" after a space
static int matchCount;
static char shortestMatch[MAX_MATCH_CHARS];  // common beginning, in the first candidate's case

static bool BeginsWith(const char *s, const char *prefix) {
  return !X_stricmpn(s, prefix, static_cast<int>(strlen(prefix)));
}

static void ResetMatches(void) {
  matchCount = 0;
  shortestMatch[0] = 0;
}

static void FindMatches(const char *s) {
  if (!BeginsWith(s, completionString)) return;
  matchCount++;
  if (matchCount == 1) {
    X_strncpyz(shortestMatch, s, sizeof(shortestMatch));
    return;
  }
  // Cut at the first difference; a shorter candidate cuts at its end.
  int i = 0;
  while (shortestMatch[i] && s[i] && !X_stricmpn(shortestMatch + i, s + i, 1)) i++;
  shortestMatch[i] = 0;
}

static void PrintMatches(const char *s) {
  if (BeginsWith(s, shortestMatch)) Com_Printf("    %s\n", s);
}

static void PrintCvarMatches(const char *s) {
  if (!BeginsWith(s, shortestMatch)) return;
  char value[TRUNCATE_LENGTH];
  Com_TruncateLongString(value, Cvar_VariableString(s));
  Com_Printf("    %s = \"%s\"\n", s, value);
}

// Replaces the completion text at the end of the field's text with `match`, cursor at the end.
static void ReplaceCompletionText(const char *match) {
  char *text = completionField->text;
  int offset = static_cast<int>(strlen(text)) - static_cast<int>(strlen(completionString));
  if (offset < 0) offset = 0;
  X_strncpyz(text + offset, match, MAX_EDIT_LINE - offset);
  completionField->cursor = static_cast<int>(strlen(text));
}

static void AppendSpace(void) {
  X_strcat(completionField->text, MAX_EDIT_LINE, " ");
  completionField->cursor = static_cast<int>(strlen(completionField->text));
}

// The finishing steps shared by the key-name, file-name and command completions. True when
// nothing is left to list (no match, or exactly one).
static bool Field_Complete(void) {
  if (matchCount == 0 || !completionField) return true;
  ReplaceCompletionText(shortestMatch);
  if (matchCount == 1) {
    AppendSpace();
    return true;
  }
  Com_Printf("]%s\n", completionField->text);
  return false;
}

void Field_Clear(editField_t *edit) {
  memset(edit->text, 0, sizeof(edit->text));
  edit->cursor = 0;
  edit->scroll = 0;
}

void Field_AutoComplete(editField_t *field) {
  completionField = field;
  Field_CompleteCommand(field->text, true, true);
}

void Field_CompleteKeyname(void) {
  ResetMatches();
  com_hooks.keynameCompletion(FindMatches);
  if (!Field_Complete()) com_hooks.keynameCompletion(PrintMatches);
}

void Field_CompleteFilename(const char *dir, const char *ext, bool stripExt, bool allowNonPureFilesOnDisk) {
  ResetMatches();
  com_hooks.filenameCompletion(dir, ext, stripExt, FindMatches, allowNonPureFilesOnDisk);
  if (!Field_Complete()) com_hooks.filenameCompletion(dir, ext, stripExt, PrintMatches, allowNonPureFilesOnDisk);
}

// A console line always reads as a command when the console would send plain text as chat:
// make sure it begins with a backslash. False when the field is too full for one.
static bool MarkAsCommand(void) {
  if (!completionField || !Cvar_VariableIntegerValue("con_autochat")) return true;
  char *text = completionField->text;
  if (!text[0] || text[0] == '\\') return true;
  if (text[0] == '/') {
    text[0] = '\\';
    return true;
  }
  size_t len = strlen(text);
  if (len + 1 >= MAX_EDIT_LINE) return false;
  memmove(text + 1, text, len + 1);
  text[0] = '\\';
  completionField->cursor++;
  return true;
}

void Field_CompleteCommand(char *cmd, bool doCommands, bool doCvars) {
  cmd = Com_SkipCharset(cmd, " \"");
  Cmd_TokenizeStringIgnoreQuotes(cmd);
  int completionArgument = Cmd_Argc();

  size_t len = strlen(cmd);
  if (len == 0 || cmd[len - 1] == ' ') {
    completionString = "";
    completionArgument++;
  } else {
    completionString = Cmd_Argv(completionArgument - 1);
  }

  if (!MarkAsCommand()) return;
  // Searched after the text may have moved one place right: the same semicolon is found.
  const char *semicolon = strchr(cmd, ';');

  if (completionArgument > 1) {
    const char *baseCmd = Cmd_Argv(0);
    if (baseCmd[0] == '\\' || baseCmd[0] == '/') baseCmd++;
    if (semicolon) {
      // Only the last command of a compound line is completed.
      char rest[MAX_EDIT_LINE];
      X_strncpyz(rest, semicolon + 1, sizeof(rest));
      Field_CompleteCommand(rest, true, true);
    } else {
      char name[MAX_EDIT_LINE];  // the callback may tokenize again
      X_strncpyz(name, baseCmd, sizeof(name));
      Cmd_CompleteArgument(name, cmd, completionArgument);
    }
    return;
  }

  if (completionString[0] == '\\' || completionString[0] == '/') completionString++;
  ResetMatches();
  if (!completionString[0]) return;
  if (doCommands) Cmd_CommandCompletion(FindMatches);
  if (doCvars) Cvar_CommandCompletion(FindMatches);
  if (!Field_Complete()) {
    if (doCommands) Cmd_CommandCompletion(PrintMatches);
    if (doCvars) Cvar_CommandCompletion(PrintCvarMatches);
  }
}

void Field_CompletePlayerName(const char **names, int count) {
  ResetMatches();
  if (count <= 0 || !names) return;
  for (int i = 0; i < count; i++) FindMatches(names[i]);

  if (!completionString[0]) Com_PlayerNameToFieldString(shortestMatch, sizeof(shortestMatch), names[0]);

  // A name typed in full steps to the next one, so that repeated completion cycles the players.
  if (completionString[0] && !X_stricmp(shortestMatch, completionString) && count > 1) {
    for (int i = 0; i < count; i++) {
      if (!X_stricmp(names[i], completionString)) {
        const char *next = i < count - 1 ? names[i + 1] : names[0];
        Com_PlayerNameToFieldString(shortestMatch, sizeof(shortestMatch), next);
        break;
      }
    }
  }

  if (matchCount > 1) {
    Com_Printf("]%s\n", completionField->text);
    for (int i = 0; i < count; i++) PrintMatches(names[i]);
  }
  if (matchCount == 0 || !completionField) return;
  ReplaceCompletionText(shortestMatch);
  if (matchCount == 1 && count == 1) AppendSpace();
}

bool Com_PlayerNameToFieldString(char *dest, int size, const char *name) {
  if (!dest || !name) return false;
  if (size <= 0) return true;
  static const char hex[] = "0123456789abcdef";
  int n = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; p++) {
    if (*p <= ' ') {
      if (size - n < 6) break;  // the escape and the terminator
      dest[n++] = '\\';
      dest[n++] = '0';
      dest[n++] = 'x';
      dest[n++] = hex[*p >> 4];
      dest[n++] = hex[*p & 15];
    } else {
      if (size - n < 2) break;
      dest[n++] = static_cast<char>(*p);
    }
  }
  dest[n] = 0;
  return true;
}

bool Com_FieldStringToPlayerName(char *dest, int size, const char *text) {
  if (!dest || !text) return false;
  if (size <= 0) return true;
  int n = 0;
  while (*text && n < size - 1) {
    if (*text == '\\') {
      char escape[5];
      int k = 0;
      while (k < 4 && text[1 + k]) {  // never past the end of the text
        escape[k] = text[1 + k];
        k++;
      }
      escape[k] = 0;
      int value = Com_HexStrToInt(escape);
      if (value >= 0) {
        dest[n++] = static_cast<char>(value & 0xff);
        text += 1 + k;
        continue;
      }
    }
    dest[n++] = *text++;
  }
  dest[n] = 0;
  return true;
}

int Com_strCompare(const void *a, const void *b) {
  return strcmp(*static_cast<const char *const *>(a), *static_cast<const char *const *>(b));
}

void Com_RandomBytes(byte *buffer, int length) {
  if (com_hooks.randomBytes(buffer, length)) return;
  Com_Printf("Com_RandomBytes: using weak randomization\n");
  for (int i = 0; i < length; i++) buffer[i] = static_cast<byte>(rand() & 0xff);
}

bool Com_IsVoipTarget(const uint8_t *bits, int size, int client) {
  if (client < 0) {
    for (int i = 0; i < size; i++) {
      if (bits[i]) return true;
    }
    return false;
  }
  int index = client >> 3;
  if (index >= size) return false;
  return (bits[index] & (1 << (client & 7))) != 0;
}
