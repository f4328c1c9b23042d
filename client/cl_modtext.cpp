// What the client-side modules may ask of the command buffer and the filesystem beyond their
// own memory: console text that cannot change a protected variable, files that are never
// configuration files opened for writing (a module must not plant commands in autoexec.cfg),
// and key states within the key table.
#include <initializer_list>
#include <string>

#include "client/client_local.h"
#include "core/common.h"

namespace {

bool IsProtected(const char *name) {
  unsigned flags = Cvar_Flags(name);
  return flags != CVAR_NONEXISTENT && (flags & CVAR_PROTECTED);
}

bool IsOneOf(const char *word, std::initializer_list<const char *> names) {
  for (const char *n : names) {
    if (!X_stricmp(word, n)) return true;
  }
  return false;
}

// The command now tokenized, judged: false with the reason in *why.
bool CommandAllowed(const char **why) {
  if (Cmd_Argc() == 0) return true;
  const char *cmd = Cmd_Argv(0);
  if (Cmd_Argc() > 1 && IsProtected(cmd)) {
    *why = "sets a protected variable";
    return false;
  }
  if (IsOneOf(cmd, {"set", "sets", "setu", "seta", "reset", "unset", "toggle"}) && IsProtected(Cmd_Argv(1))) {
    *why = "sets a protected variable";
    return false;
  }
  // Puts every variable, protected ones too, back to its default.
  if (IsOneOf(cmd, {"cvar_restart"})) {
    *why = "resets protected variables";
    return false;
  }
  // A variable's text is chosen when it runs, after this check.
  if (IsOneOf(cmd, {"vstr"})) {
    *why = "runs a variable's text";
    return false;
  }
  // Modules write any file but configuration files: exec only runs those.
  if (IsOneOf(cmd, {"exec", "execq"})) {
    char filename[MAX_QPATH];
    X_strncpyz(filename, Cmd_Argv(1), sizeof(filename));
    COM_DefaultExtension(filename, sizeof(filename), ".cfg");
    const char *ext = COM_GetExtension(filename);
    if (X_stricmp(ext, "cfg")) {
      *why = "runs a file that is no configuration file";
      return false;
    }
  }
  return true;
}

// Judges one line as the tokenizer will see it, keeping the tokens of the line the caller is
// reading (a module asks inside its console-command call).
bool LineAllowed(const char *line, const char **why) {
  char saved[MAX_CMD_TOKENIZED];
  X_strncpyz(saved, Cmd_Cmd(), sizeof(saved));
  Cmd_TokenizeString(line);
  bool ok = CommandAllowed(why);
  Cmd_TokenizeString(saved);
  return ok;
}

void Refuse(const char *text, const char *why) {
  Com_Printf("^3Module command text refused (%s): %.64s\n", why, text);
}

}  // namespace

// Buffered text is split into lines as the buffer splits it: at ';' outside quotes, at line
// ends, and a line comment hides the rest of its line. Block comments and lines the buffer
// would cut are refused, since their pieces would run as lines this check never saw.
bool CL_ModuleTextAllowed(const char *text) {
  const char *why = nullptr;
  if (strstr(text, "/*") || strstr(text, "*/")) {
    Refuse(text, "block comment");
    return false;
  }
  const size_t length = strlen(text);
  size_t start = 0;
  while (start < length) {
    size_t i = start;
    bool quoted = false, comment = false;
    for (; i < length; i++) {
      const char c = text[i];
      if (c == '\n' || c == '\r') break;
      if (comment) continue;
      if (c == '"') quoted = !quoted;
      if (!quoted && c == '/' && text[i + 1] == '/') comment = true;
      if (!quoted && !comment && c == ';') break;
    }
    if (i - start >= MAX_CMD_LINE - 1) {
      Refuse(text, "line too long");
      return false;
    }
    std::string line(text + start, i - start);
    if (!LineAllowed(line.c_str(), &why)) {
      Refuse(text, why);
      return false;
    }
    start = i + 1;
  }
  return true;
}

// Text run at once is one command however it is punctuated.
static bool CL_ModuleCommandAllowed(const char *text) {
  const char *why = nullptr;
  if (LineAllowed(text, &why)) return true;
  Refuse(text, why);
  return false;
}

void CL_ModuleExecuteText(int mode, const char *text) {
  if (mode < EXEC_NOW || mode > EXEC_ADD) Com_Error(ERRLEVEL_DROP, "Module console text: bad execution mode %i", mode);
  if (mode == EXEC_NOW && !text[0]) {
    Cbuf_ExecuteText(EXEC_NOW, text);  // runs what is queued
    return;
  }
  if (mode == EXEC_NOW) {
    if (CL_ModuleCommandAllowed(text)) Cbuf_ExecuteText(EXEC_NOW, text);
    return;
  }
  if (!CL_ModuleTextAllowed(text)) return;
  // Starts on a line of its own: text queued before it cannot open a quote or a comment
  // around it.
  if (mode == EXEC_ADD) Cbuf_AddText("\n");
  Cbuf_ExecuteText(mode, text);
}

int CL_ModuleOpenFile(const char *path, fileHandle_t *f, int mode) {
  // The filesystem takes any other mode as a fault of the engine's own.
  if (mode < FSMODE_READ || mode > FSMODE_APPENDSYNC) Com_Error(ERRLEVEL_DROP, "Module file open: bad mode %i", mode);
  if (mode != FSMODE_READ) {
    // The name the filesystem will use: any case, trailing dots or blanks.
    std::string name(path);
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    const char *ext = COM_GetExtension(name.c_str());
    if (!X_stricmp(ext, "cfg")) {
      Com_Printf("^3A module may not write %s\n", path);
      if (f) *f = 0;
      return -1;
    }
  }
  return FS_FOpenFileByMode(path, f, mode);
}

int CL_ModuleKeyIsDown(int keynum) {
  if (keynum < 0 || keynum >= MAX_KEYS) return 0;
  return Key_IsDown(keynum) ? 1 : 0;
}
