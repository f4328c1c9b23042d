// The tokenizer, the command table, the dispatch of a line and the buffer's own commands.
#include <cstdlib>

#include "core/common.h"
#include "core/field.h"

// ---------------------------------------------------------------------------------------------
// Tokens.

static int cmd_argc;
// Each entry points into cmd_tokenized, so a pointer got from Cmd_Argv holds only until the next
// tokenization, which any Cmd_ExecuteString call causes.
static char *cmd_argv[MAX_STRING_TOKENS];
// Room for a line of MAX_CMD_TOKENIZED-1 characters cut into MAX_STRING_TOKENS terminated tokens.
static char cmd_tokenized[MAX_CMD_TOKENIZED + MAX_STRING_TOKENS];
// The last tokenized line as it was given, with quotes and comments, cut to MAX_CMD_TOKENIZED-1
// characters.
static char cmd_cmd[MAX_CMD_TOKENIZED];

int Cmd_Argc(void) { return cmd_argc; }

// An index out of range gives an empty string, never null, so handlers may read a missing argument
// without checking the count.
const char *Cmd_Argv(int arg) {
  if (arg < 0 || arg >= cmd_argc) return "";
  return cmd_argv[arg];
}

void Cmd_ArgvBuffer(int arg, char *buffer, int bufferLength) {
  X_strncpyz(buffer, Cmd_Argv(arg), bufferLength);
}

// Tokens from..argc-1 joined by single spaces into out (size bytes), cut to fit.
static const char *Cmd_JoinArgs(int from, char *out, size_t size) {
  size_t len = 0;
  out[0] = 0;
  for (int i = from; i < cmd_argc; i++) {
    const char *tok = cmd_argv[i];
    if (i > from) {
      if (len + 1 >= size) break;
      out[len++] = ' ';
    }
    size_t n = strlen(tok);
    // Cuts the token to the room left before the terminator. With size 8 and tokens "abc" and
    // "defgh", len is 4 after the space, n drops from 5 to 3 and the result is "abc def".
    if (n > size - 1 - len) n = size - 1 - len;
    memcpy(out + len, tok, n);
    len += n;
    if (len >= size - 1) break;
  }
  out[len] = 0;
  return out;
}

const char *Cmd_Args(void) {
  // The next call overwrites the result. Cmd_ArgsFrom has its own buffer, so one result of each
  // can be held together.
  static char args[MAX_STRING_CHARS];
  return Cmd_JoinArgs(1, args, sizeof(args));
}

const char *Cmd_ArgsFrom(int arg) {
  static char args[BIG_INFO_STRING];
  return Cmd_JoinArgs(arg < 0 ? 0 : arg, args, sizeof(args));
}

void Cmd_ArgsBuffer(char *buffer, int bufferLength) { X_strncpyz(buffer, Cmd_Args(), bufferLength); }

const char *Cmd_Cmd(void) { return cmd_cmd; }

// Edits the tokens in place, so later Cmd_Argv and Cmd_Args calls see the change while cmd_cmd
// keeps the original line. The characters blanked are those at which Cbuf_FindLineEnd can end a
// line. Token 0 is left alone.
void Cmd_Args_Sanitize(void) {
  for (int i = 1; i < cmd_argc; i++) {
    char *c = cmd_argv[i];
    if (strlen(c) > MAX_CVAR_VALUE_STRING - 1) c[MAX_CVAR_VALUE_STRING - 1] = 0;
    for (; *c; c++) {
      if (*c == '\n' || *c == '\r' || *c == ';') *c = ' ';
    }
  }
}

// Tokens are built from text itself (not from the copy in cmd_cmd); reading stops after
// MAX_CMD_TOKENIZED-1 characters so the tokens always fit cmd_tokenized.
static void Cmd_TokenizeString2(const char *text_in, bool ignoreQuotes) {
  cmd_argc = 0;
  cmd_cmd[0] = 0;
  if (!text_in) return;
  X_strncpyz(cmd_cmd, text_in, sizeof(cmd_cmd));

  // Unsigned, because bytes above 127 could otherwise compare as negative and be skipped as
  // whitespace by the tests against ' '.
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text_in);
  const unsigned char *end = p + strnlen(text_in, MAX_CMD_TOKENIZED - 1);
  char *out = cmd_tokenized;
  // False at or past the end, which lets the tests below look one character ahead.
  auto at = [&](const unsigned char *q, char c) { return q < end && *q == c; };

  while (cmd_argc < MAX_STRING_TOKENS) {
    // Whitespace and comments.
    for (;;) {
      while (p < end && *p <= ' ') p++;
      if (p >= end) return;
      if (at(p, '/') && at(p + 1, '/')) return;  // the rest of the line is a comment
      if (at(p, '/') && at(p + 1, '*')) {
        p++;  // the closing "*/" may share the opener's star
        while (p < end && !(at(p, '*') && at(p + 1, '/'))) p++;
        // A block comment left open swallows the rest of the text.
        if (p >= end) return;
        p += 2;
        continue;
      }
      break;
    }

    // Counted before it is filled, so an empty pair of quotes still makes a token, an empty one.
    cmd_argv[cmd_argc++] = out;
    // Inside quotes, spaces and comment marks are plain text. The quotes themselves are dropped,
    // and a closing quote ends the token even with no space after it: "a b"c gives a b and c.
    if (!ignoreQuotes && *p == '"') {
      p++;
      while (p < end && *p != '"') *out++ = static_cast<char>(*p++);
      *out++ = 0;
      if (p >= end) return;  // an open quote ends the line
      p++;
      continue;
    }

    while (p < end && *p > ' ') {
      if (!ignoreQuotes && *p == '"') break;
      // A comment mark ends a bare token even without a space before it: ab//cd gives only ab,
      // while a/b stays whole.
      if (at(p, '/') && (at(p + 1, '/') || at(p + 1, '*'))) break;
      *out++ = static_cast<char>(*p++);
    }
    *out++ = 0;
  }
}

void Cmd_TokenizeString(const char *text) { Cmd_TokenizeString2(text, false); }

// Quotes are kept as ordinary characters and do not group words: say "a b" gives three tokens, the
// last two being "a and b".
void Cmd_TokenizeStringIgnoreQuotes(const char *text) { Cmd_TokenizeString2(text, true); }

// ---------------------------------------------------------------------------------------------
// Command table.

static cmdFunction_t *cmd_functions;

cmdFunction_t *Cmd_FindCommand(const char *name) {
  for (cmdFunction_t *cmd = cmd_functions; cmd; cmd = cmd->next) {
    if (!X_stricmp(name, cmd->name)) return cmd;
  }
  return nullptr;
}

// The first registration wins: a later one under the same name changes neither the handler nor the
// completion. The table owns its copy of the name, which Cmd_RemoveCommand frees with the entry.
void Cmd_AddCommand(const char *name, xcommand_t function) {
  if (Cmd_FindCommand(name)) {
    // A second registration without handler (a module re-declaring it) is not worth a word.
    if (function) Com_Printf("Cmd_AddCommand: %s already defined\n", name);
    return;
  }
  cmdFunction_t *cmd = static_cast<cmdFunction_t *>(S_Malloc(sizeof(cmdFunction_t)));
  cmd->name = CopyString(name);
  cmd->function = function;
  cmd->complete = nullptr;
  cmd->next = cmd_functions;
  cmd_functions = cmd;
}

void Cmd_RemoveCommand(const char *name) {
  for (cmdFunction_t **back = &cmd_functions; *back; back = &(*back)->next) {
    cmdFunction_t *cmd = *back;
    if (!strcmp(name, cmd->name)) {
      *back = cmd->next;
      Z_Free(cmd->name);
      Z_Free(cmd);
      // Must leave here: the loop step would read through the entry just freed.
      return;
    }
  }
}

// Removes only commands registered without a handler; an unknown name is ignored.
void Cmd_RemoveCommandSafe(const char *name) {
  cmdFunction_t *cmd = Cmd_FindCommand(name);
  if (!cmd) return;
  if (cmd->function) {
    Com_Error(ERRLEVEL_DROP, "Restricted source tried to remove system command \"%s\"", name);
  }
  Cmd_RemoveCommand(name);
}

void Cmd_SetCommandCompletionFunc(const char *name, completionFunc_t complete) {
  cmdFunction_t *cmd = Cmd_FindCommand(name);
  if (cmd) cmd->complete = complete;
}

void Cmd_CommandCompletion(void (*callback)(const char *s)) {
  // The next link is read after the callback returns, so the callback must not remove the command
  // it is given.
  for (cmdFunction_t *cmd = cmd_functions; cmd; cmd = cmd->next) callback(cmd->name);
}

void Cmd_CompleteArgument(const char *name, const char *args, int argNum) {
  cmdFunction_t *cmd = Cmd_FindCommand(name);
  if (cmd && cmd->complete) cmd->complete(args, argNum);
}

void Cmd_CompleteCfgName(const char *args, int argNum) {
  (void)args;
  if (argNum == 2) Field_CompleteFilename("", "cfg", false, true);
}

// Tries the command table, then the cvars, then the forward hook. Tokenizing replaces the
// arguments of a command already running, so a handler that runs another line must read its own
// first.
void Cmd_ExecuteString(const char *text) {
  Cmd_TokenizeString(text);
  if (!Cmd_Argc()) return;

  for (cmdFunction_t **prev = &cmd_functions; *prev; prev = &(*prev)->next) {
    cmdFunction_t *cmd = *prev;
    if (X_stricmp(cmd_argv[0], cmd->name)) continue;
    // Most recently used first: frequent commands are found sooner.
    *prev = cmd->next;
    // With a table of a, b, c, running c leaves c, a, b. The relinking is finished before the
    // handler runs, and no entry is touched afterwards, so a handler may change the table.
    cmd->next = cmd_functions;
    cmd_functions = cmd;
    if (cmd->function) {
      cmd->function();
      return;
    }
    break;  // no handler: a game module may take it
  }

  if (Cvar_Command()) return;
  // The hook gets the untokenized text, with its quotes and comments.
  com_hooks.forwardCommand(text);
}

// ---------------------------------------------------------------------------------------------
// The buffer's own commands.

static void Cmd_List_f(void) {
  const char *match = Cmd_Argc() > 1 ? Cmd_Argv(1) : nullptr;
  int i = 0;
  for (cmdFunction_t *cmd = cmd_functions; cmd; cmd = cmd->next) {
    if (match && !Com_Filter(match, cmd->name, false)) continue;
    Com_Printf("%s\n", cmd->name);
    i++;
  }
  Com_Printf("%i commands\n", i);
}

static void Cmd_Exec_f(void) {
  bool quiet = !X_stricmp(Cmd_Argv(0), "execq");
  if (Cmd_Argc() != 2) {
    Com_Printf("exec%s <filename> : execute a script file%s\n", quiet ? "q" : "",
               quiet ? " without notification" : "");
    return;
  }
  char filename[MAX_QPATH];
  // A copy, because adding the extension to the token in place could run into the tokens behind
  // it.
  X_strncpyz(filename, Cmd_Argv(1), sizeof(filename));
  COM_DefaultExtension(filename, sizeof(filename), ".cfg");
  // Asked before the file is read, so a script that cannot be found also counts toward the limit
  // of the run.
  if (!Cbuf_AllowScript(Cmd_Argv(0))) return;
  void *f = nullptr;
  com_hooks.readFile(filename, &f);
  if (!f) {
    Com_Printf("couldn't exec %s\n", filename);
    return;
  }
  if (!quiet) Com_Printf("execing %s\n", filename);
  // Nothing runs yet: the text goes to the front of the buffer, so the script's lines run before
  // whatever followed the exec. The insertion copies the text, so the file can be freed next.
  Cbuf_InsertText(static_cast<const char *>(f));
  com_hooks.freeFile(f);
}

static void Cmd_Vstr_f(void) {
  if (Cmd_Argc() != 2) {
    Com_Printf("vstr <variablename> : execute a variable command\n");
    return;
  }
  if (!Cbuf_AllowScript("vstr")) return;
  // Cbuf_InsertText adds a line break of its own; the empty line this makes has no tokens and does
  // nothing.
  Cbuf_InsertText(va("%s\n", Cvar_VariableString(Cmd_Argv(1))));
}

static void Cmd_Echo_f(void) { Com_Printf("%s\n", Cmd_Args()); }

// Cbuf_Execute tests cmd_wait before each line and, while it is positive, lowers it by one and
// ends the run. After "wait 3" the current run and the next two stop there, and the third run
// after this one goes on with the buffer. Text that is not a number gives 0, no wait.
static void Cmd_Wait_f(void) {
  if (Cmd_Argc() == 2) {
    cmd_wait = atoi(Cmd_Argv(1));
    if (cmd_wait < 0) cmd_wait = 1;
  } else {
    cmd_wait = 1;
  }
}

// A completion function can be set only once its command exists, since
// Cmd_SetCommandCompletionFunc ignores unknown names; keep each after its Cmd_AddCommand.
void Cmd_Init(void) {
  Cmd_AddCommand("cmdlist", Cmd_List_f);
  Cmd_AddCommand("exec", Cmd_Exec_f);
  Cmd_AddCommand("execq", Cmd_Exec_f);
  Cmd_SetCommandCompletionFunc("exec", Cmd_CompleteCfgName);
  Cmd_SetCommandCompletionFunc("execq", Cmd_CompleteCfgName);
  Cmd_AddCommand("vstr", Cmd_Vstr_f);
  Cmd_SetCommandCompletionFunc("vstr", Cvar_CompleteCvarName);
  Cmd_AddCommand("echo", Cmd_Echo_f);
  Cmd_AddCommand("wait", Cmd_Wait_f);
}
