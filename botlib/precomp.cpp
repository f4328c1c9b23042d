// The precompiler: sources and their script stacks, directives, macros and global defines.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "botlib/precomp_local.h"
#include "botlib/script_import.h"
#include "core/shared.h"

// Turns script text into finished tokens: directives are acted on, skipped parts dropped, macro
// calls replaced and adjacent strings joined. PC_ReadToken calls ReadFinishedToken, which draws
// from PC_ReadSourceToken; that empties the pending queue before it reads the top script, so
// unread tokens and macro expansions pass through the same steps again. A source holds its own
// script stack, define hash, conditional stack and count of token bytes. This list is shared
// between sources: NewSource copies it, so a global define must be added before a source is opened
// to have an effect there.
define_t *globaldefines;

// ---------------------------------------------------------------------------------------------
// Messages

static void SourceMessage(source_t *source, int level, const char *fmt, va_list ap) {
  char text[1024];
  vsnprintf(text, sizeof(text), fmt, ap);
  script_t *script = source->scripts;
  botimport.Print(level, "file %s, line %d: %s\n", script ? script->fileName : source->fileName,
           script ? script->line : 0, text);
}

void SourceError(source_t *source, const char *fmt, ...) {
  // PC_ReadToken compares this count before and after its look-ahead to tell a real error from a
  // plain end of text, so a failure reported in another way would look like the end.
  source->errors++;
  va_list ap;
  va_start(ap, fmt);
  SourceMessage(source, BOTPRINT_ERROR, fmt, ap);
  va_end(ap);
}

void SourceWarning(source_t *source, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  SourceMessage(source, BOTPRINT_WARNING, fmt, ap);
  va_end(ap);
}

// ---------------------------------------------------------------------------------------------
// Kept tokens: only the used part of the text is allocated, and the text of a kept token never
// changes, so its size can be computed again when it is freed.

static size_t KeptSize(const token_t *token) {
  // Header, used text and terminator. PC_NewToken charges this size and PC_FreeToken computes it
  // again to give it back, so changing a kept token's text in between would put the budget out of
  // balance.
  return offsetof(token_t, text) + strnlen(token->text, MAX_TOKEN - 1) + 1;
}

// Copies a token to the heap and charges it to the source. With a null source nothing is charged
// and no limit applies. Null means the budget is spent and the error is already reported. The
// block ends right after the text, so a kept token must not be copied as a whole token_t or have
// its text lengthened.
token_t *PC_NewToken(source_t *source, const token_t *src) {
  size_t size = KeptSize(src);
  if (source) {
    if (source->tokenBytes + static_cast<long>(size) > MAX_SOURCE_TOKEN_BYTES) {
      SourceError(source, "out of token space");
      return nullptr;
    }
    source->tokenBytes += static_cast<long>(size);
  }
  auto *t = static_cast<token_t *>(GetMemory(size));
  // The last byte is left out and written by hand, so the copy is terminated even when the source
  // text fills its array. The link is cleared too, since the copied one belongs to the source
  // token's list.
  memcpy(t, src, size - 1);
  t->text[size - 1 - offsetof(token_t, text)] = '\0';
  t->next = nullptr;
  return t;
}

void PC_FreeToken(source_t *source, token_t *token) {
  // The size must be taken before the memory is released, since it is measured from the text. The
  // source must be the one that was charged, or null for tokens without a budget.
  if (source) source->tokenBytes -= static_cast<long>(KeptSize(token));
  FreeMemory(token);
}

void PC_FreeTokenList(source_t *source, token_t *list) {
  while (list) {
    token_t *next = list->next;
    PC_FreeToken(source, list);
    list = next;
  }
}

// A kept copy with the white-space information cleared (parameters and macro bodies).
static token_t *NewBareToken(source_t *source, const token_t *src) {
  token_t *t = PC_NewToken(source, src);
  if (t) {
    // The copy can outlive the script it was read from. With no line crossing left in it, a body
    // token from a continued line looks like the others.
    t->whiteSpaceStart = nullptr;
    t->whiteSpaceEnd = nullptr;
    t->linesCrossed = 0;
  }
  return t;
}

// ---------------------------------------------------------------------------------------------
// Defines

static int NameHash(const char *name) {
  uint32_t hash = 0;
  // The multiplier grows with the position, so the order of letters counts: "ab" sums to 97*119 +
  // 98*120 = 23303, "ba" to 23302. After the folding they are 23313 and 23312, which fall in
  // different chains. The mask below needs DEFINE_HASH_SIZE to be a power of two.
  for (int i = 0; name[i]; i++) hash += static_cast<uint32_t>(static_cast<unsigned char>(name[i])) * (119u + i);
  hash = hash ^ (hash >> 10) ^ (hash >> 20);
  return static_cast<int>(hash & (DEFINE_HASH_SIZE - 1));
}

define_t *PC_FindHashedDefine(define_t **definehash, const char *name) {
  for (define_t *d = definehash[NameHash(name)]; d; d = d->hashNext) {
    if (!strcmp(d->name, name)) return d;
  }
  return nullptr;
}

static void AddDefineToHash(define_t *define, define_t **definehash) {
  int hash = NameHash(define->name);
  // The new define goes to the head of its chain. PC_FindHashedDefine stops at the first match, so
  // it hides an older define of the same name until it is unlinked.
  define->hashNext = definehash[hash];
  definehash[hash] = define;
}

static long DefineBytes(const define_t *define) {
  long bytes = 0;
  for (const token_t *t = define->parms; t; t = t->next) bytes += static_cast<long>(KeptSize(t));
  for (const token_t *t = define->tokens; t; t = t->next) bytes += static_cast<long>(KeptSize(t));
  return bytes;
}

static define_t *NewDefine(const char *name) {
  // Define and name share one block, with the name right behind the struct, so a single FreeMemory
  // releases both. The cleared memory gives empty lists, no flags and no built-in kind.
  auto *d = static_cast<define_t *>(GetClearedMemory(sizeof(define_t) + strlen(name) + 1));
  d->name = reinterpret_cast<char *>(d) + sizeof(define_t);
  strcpy(d->name, name);
  return d;
}

static void FreeDefine(source_t *source, define_t *define) {
  // The define must already be off its hash chain or list, as nothing is unlinked here. The source
  // is the one charged for the tokens; it is null for global defines.
  PC_FreeTokenList(source, define->parms);
  PC_FreeTokenList(source, define->tokens);
  FreeMemory(define);
}

// Unlinks a define from its hash chain.
static void UnlinkDefine(define_t **definehash, define_t *define) {
  // The walk holds the address of the link, not the node, so the head of the chain and a later
  // entry are removed in the same way. The name is still needed to find the chain, so this comes
  // before FreeDefine.
  for (define_t **link = &definehash[NameHash(define->name)]; *link; link = &(*link)->hashNext) {
    if (*link == define) {
      *link = define->hashNext;
      return;
    }
  }
}

static int FindDefineParm(const define_t *define, const char *name) {
  // The index found here is also the index into the argument array that ReadDefineParms fills, so
  // the parameter list has to stay in declared order.
  int i = 0;
  for (const token_t *p = define->parms; p; p = p->next, i++) {
    if (!strcmp(p->text, name)) return i;
  }
  return -1;
}

// A deep copy; null when the budget is spent (the partial copy is freed).
static define_t *CopyDefine(source_t *source, const define_t *define) {
  define_t *d = NewDefine(define->name);
  d->flags = define->flags;
  d->builtin = define->builtin;
  d->numParms = define->numParms;
  token_t **tail = &d->parms;
  for (const token_t *t = define->parms; t; t = t->next, tail = &(*tail)->next) {
    // A failed PC_NewToken stores null in the link, so the partial list is properly ended and
    // FreeDefine can walk it.
    if (!(*tail = PC_NewToken(source, t))) {
      FreeDefine(source, d);
      return nullptr;
    }
  }
  tail = &d->tokens;
  for (const token_t *t = define->tokens; t; t = t->next, tail = &(*tail)->next) {
    if (!(*tail = PC_NewToken(source, t))) {
      FreeDefine(source, d);
      return nullptr;
    }
  }
  return d;
}

// ---------------------------------------------------------------------------------------------
// Source tokens

static void PopConditional(source_t *source) {
  // Takes back exactly what PushConditional added. source->skip is the sum over the open levels:
  // with an outer level skipping (1) and an inner one that holds (0) the sum is 1, so the inner
  // text stays skipped until the outer level is popped.
  condLevel_t *c = source->condStack;
  source->condStack = c->next;
  source->skip -= c->skip;
  source->condDepth--;
  FreeMemory(c);
}

// The conditionals a script opened end with it, each with a warning.
static void CloseScriptConditionals(source_t *source, script_t *script) {
  // The script's levels lie on top of the stack, because a script included later has closed its
  // own by then. The warning comes before the pop, while the script is still there to name the
  // file and line.
  while (source->condStack && source->condStack->script == script) {
    SourceWarning(source, "missing #endif");
    PopConditional(source);
  }
}

int PC_ReadSourceToken(source_t *source, token_t *token) {
  for (;;) {
    // Pending tokens come before script text. They keep their expansionDepth, while a token fresh
    // from a script starts at 0 below; that is how ExpandDefine notices a macro that keeps
    // producing itself.
    if (token_t *t = source->pendingTokens) {
      source->pendingTokens = t->next;
      PS_CopyToken(token, t);
      token->next = nullptr;
      PC_FreeToken(source, t);
      return 1;
    }
    script_t *script = source->scripts;
    if (!script) return 0;
    if (PS_ReadToken(script, token)) {
      token->next = nullptr;
      token->expansionDepth = 0;
      return 1;
    }
    // An included file that ends early (a lexer error) drops its conditionals too, so none
    // is left pointing at a freed script.
    if (EndOfScript(script) || script->next) CloseScriptConditionals(source, script);
    // The bottom script is never popped here. It stays on the stack at the end of the text, so
    // messages still have a file and line, and further reads give 0 again.
    if (!script->next) return 0;
    source->scripts = script->next;
    FreeScript(script);
  }
}

int PC_UnreadSourceToken(source_t *source, const token_t *token) {
  // The queue gets its own copy, so the caller's token can be a local. Tokens come back last in,
  // first out: after unreading b and then a, the next reads give a, b. A 0 means the token is lost
  // because the budget is spent.
  token_t *t = PC_NewToken(source, token);
  if (!t) return 0;
  t->next = source->pendingTokens;
  source->pendingTokens = t;
  return 1;
}

int PC_ReadLine(source_t *source, token_t *token) {
  int crossline = 0;
  do {
    if (!PC_ReadSourceToken(source, token)) return 0;
    // A token from the next line is put back, so a directive ends at its line end without eating
    // what follows. A lone backslash raises the allowance to 1: in "A \" followed by "B" on the
    // next line, B has crossed one line and is still accepted. The backslash itself is not
    // returned.
    if (token->linesCrossed > crossline) {
      PC_UnreadSourceToken(source, token);
      return 0;
    }
    crossline = 1;
  } while (!strcmp(token->text, "\\"));
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Conditionals

static int PushConditional(source_t *source, int kind, int skip) {
  // The stack is bounded by count, so a script cannot grow it without end. The caller hands the 0
  // on, which ends the read.
  if (source->condDepth >= MAX_CONDITIONAL_DEPTH) {
    SourceError(source, "#if nested deeper than %d", MAX_CONDITIONAL_DEPTH);
    return 0;
  }
  auto *c = static_cast<condLevel_t *>(GetMemory(sizeof(condLevel_t)));
  c->kind = kind;
  c->skip = skip;
  // The owning script is noted so that TopConditional can refuse an #else or #endif in an included
  // file that would close a level of the including one.
  c->script = source->scripts;
  c->next = source->condStack;
  source->condStack = c;
  source->skip += skip;
  source->condDepth++;
  return 1;
}

// The top conditional when it belongs to the file being read, else null.
static condLevel_t *TopConditional(source_t *source) {
  condLevel_t *c = source->condStack;
  return c && c->script == source->scripts ? c : nullptr;
}

static int Directive_if(source_t *source) {
  int32_t value;
  // The condition is evaluated even while an outer level is skipping. The level has to be pushed
  // in that case too, so that its #endif finds a partner.
  if (!PC_Evaluate(source, &value, nullptr, 1)) return 0;
  return PushConditional(source, INDENT_IF, value == 0);
}

static int Directive_ifdefOrNot(source_t *source, int kind) {
  const char *name = kind == INDENT_IFDEF ? "#ifdef" : "#ifndef";
  token_t token;
  if (!PC_ReadLine(source, &token)) {
    SourceError(source, "%s without name", name);
    return 0;
  }
  if (token.type != TOKEN_NAME) {
    PC_UnreadSourceToken(source, &token);
    SourceError(source, "expected name after %s, found %s", name, token.text);
    return 0;
  }
  // Just the presence of the name counts, not its body, so a macro defined as 0 or with no body is
  // defined. For an undefined name #ifdef pushes skip 1 and #ifndef pushes 0.
  bool defined = PC_FindHashedDefine(source->defineHash, token.text) != nullptr;
  return PushConditional(source, kind, kind == INDENT_IFDEF ? !defined : defined);
}

static int Directive_ifdef(source_t *source) { return Directive_ifdefOrNot(source, INDENT_IFDEF); }
static int Directive_ifndef(source_t *source) { return Directive_ifdefOrNot(source, INDENT_IFNDEF); }

static int Directive_elif(source_t *source) {
  condLevel_t *c = TopConditional(source);
  // Accepted after #if, #ifdef, #ifndef or another #elif of the same script. The old level is
  // replaced, not nested, so one #endif closes the whole chain.
  if (!c || c->kind == INDENT_ELSE) {
    SourceError(source, "misplaced #elif");
    return 0;
  }
  PopConditional(source);
  int32_t value;
  if (!PC_Evaluate(source, &value, nullptr, 1)) return 0;
  return PushConditional(source, INDENT_ELIF, value == 0);
}

static int Directive_else(source_t *source) {
  condLevel_t *c = TopConditional(source);
  if (!c) {
    SourceError(source, "misplaced #else");
    return 0;
  }
  if (c->kind == INDENT_ELSE) {
    SourceError(source, "#else after #else");
    return 0;
  }
  // Saved first, because PopConditional frees the level. After "#if 0" the level holds 1, so #else
  // pushes 0 and its text is read. The push cannot hit the depth limit, as the pop has just made
  // room.
  int skip = c->skip;
  PopConditional(source);
  return PushConditional(source, INDENT_ELSE, !skip);
}

static int Directive_endif(source_t *source) {
  if (!TopConditional(source)) {
    SourceError(source, "misplaced #endif");
    return 0;
  }
  PopConditional(source);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// #include

// Runs of '/' and '\' become one '/'.
static void CleanPath(char *path) {
  char *out = path;
  for (const char *in = path; *in; in++) {
    bool sep = *in == '/' || *in == '\\';
    // The output never gets ahead of the input, so the path can be rewritten in place. A separator
    // is dropped when a '/' was just written: a/\b gives a/b.
    if (sep && out > path && out[-1] == '/') continue;
    *out++ = sep ? '/' : *in;
  }
  *out = '\0';
}

static void AppendBounded(char *dest, int size, const char *src) {
  size_t len = strlen(dest);
  // dest must already be terminated within size, or this subtraction wraps round. Text that does
  // not fit is cut: with size 8 and "abcde" in dest, room is 2 and "fgh" adds "fg".
  size_t room = static_cast<size_t>(size) - 1 - len;
  size_t n = strnlen(src, room);
  memcpy(dest + len, src, n);
  dest[len + n] = '\0';
}

static int Directive_include(source_t *source) {
  if (source->skip > 0) return 1;
  token_t token;
  char path[MAX_XPATH];
  if (!PC_ReadLine(source, &token)) {
    SourceError(source, "#include without file name");
    return 0;
  }
  // PC_ReadLine lets a token through from the next line after a backslash. For a file name this is
  // refused, so it must stand on the directive's own line.
  if (token.linesCrossed > 0) {
    SourceError(source, "#include without file name");
    return 0;
  }
  int depth = 0;
  // The scripts open now are counted, the including one among them. The limit bounds nesting, not
  // the number of files included one after another.
  for (script_t *s = source->scripts; s; s = s->next) depth++;
  if (depth >= MAX_INCLUDE_DEPTH) {
    SourceError(source, "#include nested deeper than %d", MAX_INCLUDE_DEPTH);
    return 0;
  }
  script_t *script;
  if (token.type == TOKEN_STRING) {
    StripDoubleQuotes(token.text);
    // The name is tried as written first and then behind the include path. If both fail, the
    // message shows the second path.
    CleanPath(token.text);
    script = LoadScriptFile(token.text);
    if (!script) {
      X_strncpyz(path, source->includePath, sizeof(path));
      AppendBounded(path, sizeof(path), token.text);
      script = LoadScriptFile(path);
      if (!script) {
        SourceError(source, "file %s not found", path);
        return 0;
      }
    }
  } else if (token.type == TOKEN_PUNCTUATION && !strcmp(token.text, "<")) {
    X_strncpyz(path, source->includePath, sizeof(path));
    bool closed = false;
    // The name between < and > arrives as several tokens, such as "a", "." and "h", which are
    // joined without spaces. They are read raw, so a macro name in the path is not replaced. A
    // token on a new line ends the name and is put back for the normal read.
    while (PC_ReadSourceToken(source, &token)) {
      if (token.linesCrossed > 0) {
        PC_UnreadSourceToken(source, &token);
        break;
      }
      if (token.type == TOKEN_PUNCTUATION && !strcmp(token.text, ">")) {
        closed = true;
        break;
      }
      AppendBounded(path, sizeof(path), token.text);
    }
    if (!closed) SourceWarning(source, "#include missing trailing >");
    if (!path[0]) {
      SourceError(source, "#include without file name between < >");
      return 0;
    }
    CleanPath(path);
    script = LoadScriptFile(path);
    if (!script) {
      SourceError(source, "file %s not found", path);
      return 0;
    }
  } else {
    SourceError(source, "#include without file name");
    return 0;
  }
  // The comparison ignores case and covers the scripts that are open now, so a file may be
  // included again once it has been read to its end. A repeat inside itself is dropped with a
  // warning, and reading goes on.
  for (script_t *s = source->scripts; s; s = s->next) {
    if (!X_stricmp(s->fileName, script->fileName)) {
      SourceWarning(source, "%s recursively included", script->fileName);
      FreeScript(script);
      return 1;
    }
  }
  // The new script becomes the top of the stack, so the next raw read starts in it.
  // PC_ReadSourceToken returns to the including script, just behind the directive, when this one
  // ends.
  script->next = source->scripts;
  source->scripts = script;
  return 1;
}

// ---------------------------------------------------------------------------------------------
// #define and #undef

static bool BeingDefined(const source_t *source, const define_t *define) {
  // Defines whose opening parenthesis has just been read are kept on this small stack. Freeing one
  // of them from a directive nested in its parameter list would leave Directive_define with a
  // dangling pointer.
  for (int i = 0; i < source->numDefining; i++) {
    if (source->defining[i] == define) return true;
  }
  return false;
}

static int Directive_undef(source_t *source) {
  if (source->skip > 0) return 1;
  token_t token;
  if (!PC_ReadLine(source, &token)) {
    SourceError(source, "undef without name");
    return 0;
  }
  if (token.type != TOKEN_NAME) {
    PC_UnreadSourceToken(source, &token);
    SourceError(source, "expected name, found %s", token.text);
    return 0;
  }
  define_t *d = PC_FindHashedDefine(source->defineHash, token.text);
  if (d) {
    // A fixed define stays and the read goes on, as this is just a warning. A name that is not
    // defined at all is accepted silently.
    if (d->flags & DEFINE_FIXED) {
      SourceWarning(source, "can't undef %s", token.text);
    } else if (BeingDefined(source, d)) {
      SourceError(source, "can't undef %s while it is being defined", token.text);
      return 0;
    } else {
      UnlinkDefine(source->defineHash, d);
      FreeDefine(source, d);
    }
  }
  return 1;
}

// Reads "a, b)" after the opening parenthesis, taking a name and then a comma or the closing
// parenthesis in turn. Parameters read before an error stay attached to the define and are freed
// with it. There is no upper limit on their number here; ReadDefineParms refuses a call with more
// than MAX_MACRO_PARMS.
static int DefineParameters(source_t *source, define_t *define) {
  token_t token;
  token_t **tail = &define->parms;
  for (;;) {
    if (!PC_ReadLine(source, &token)) {
      SourceError(source, "expected define parameter");
      return 0;
    }
    if (token.type != TOKEN_NAME) {
      SourceError(source, "invalid define parameter");
      return 0;
    }
    if (FindDefineParm(define, token.text) >= 0) {
      SourceError(source, "two the same define parameters");
      return 0;
    }
    if (!(*tail = NewBareToken(source, &token))) return 0;
    tail = &(*tail)->next;
    define->numParms++;
    if (!PC_ReadLine(source, &token)) {
      SourceError(source, "define parameters not terminated");
      return 0;
    }
    if (!strcmp(token.text, ")")) return 1;
    if (strcmp(token.text, ",")) {
      SourceError(source, "define not terminated");
      return 0;
    }
  }
}

static int Directive_define(source_t *source) {
  if (source->skip > 0) return 1;
  token_t token;
  if (!PC_ReadLine(source, &token)) {
    SourceError(source, "#define without name");
    return 0;
  }
  if (token.type != TOKEN_NAME) {
    PC_UnreadSourceToken(source, &token);
    SourceError(source, "expected name after #define, found %s", token.text);
    return 0;
  }
  if (define_t *old = PC_FindHashedDefine(source->defineHash, token.text)) {
    if (old->flags & DEFINE_FIXED) {
      SourceError(source, "can't redefine %s", token.text);
      return 0;
    }
    // A #define read inside this one's parameter list must not free the macro being built.
    if (BeingDefined(source, old)) {
      SourceError(source, "can't redefine %s while it is being defined", token.text);
      return 0;
    }
    SourceWarning(source, "redefinition of %s", token.text);
    UnlinkDefine(source->defineHash, old);
    FreeDefine(source, old);
  }
  define_t *define = NewDefine(token.text);
  // The name is in the table before its parameters and body are read. A bare "#define X" therefore
  // ends at the next line with an empty body and still counts as defined.
  AddDefineToHash(define, source->defineHash);
  if (!PC_ReadLine(source, &token)) return 1;
  // The parenthesis opens a parameter list just when it touches the name: "F(x) x" takes one
  // parameter, while "F (x)" is a plain macro whose body starts with the parenthesis.
  if (!strcmp(token.text, "(") && token.whiteSpaceStart == token.whiteSpaceEnd) {
    if (source->numDefining >= MAX_READ_DEPTH) {
      SourceError(source, "directives nested deeper than %d", MAX_READ_DEPTH);
      return 0;
    }
    source->defining[source->numDefining++] = define;
    // This read runs directives and expands macros, so another #define may run before it returns.
    // That is why the define is entered in source->defining around it, and the count is lowered
    // again before the result is checked.
    int read = PC_ReadToken(source, &token);
    source->numDefining--;
    if (!read) {
      SourceError(source, "expected define parameter");
      return 0;
    }
    if (strcmp(token.text, ")")) {
      if (!PC_UnreadSourceToken(source, &token)) return 0;
      if (!DefineParameters(source, define)) return 0;
    }
    if (!PC_ReadLine(source, &token)) return 1;
  }
  token_t **tail = &define->tokens;
  token_t *last = nullptr;
  do {
    // The macro's own name is left out of its body, since it would expand into itself. The
    // continue jumps to the loop condition, which reads the next token.
    if (token.type == TOKEN_NAME && !strcmp(token.text, define->name)) {
      SourceError(source, "recursive define (removed recursion)");
      continue;
    }
    if (!(*tail = NewBareToken(source, &token))) return 0;
    last = *tail;
    tail = &(*tail)->next;
  } while (PC_ReadLine(source, &token));
  // Pasting needs a token on both sides, so "##" may neither open nor close a body. last is set
  // whenever the body holds a token, which makes the second test valid after the first.
  if (define->tokens && (!strcmp(define->tokens->text, "##") || !strcmp(last->text, "##"))) {
    SourceError(source, "define with misplaced ##");
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------------------------
// The other directives

static int Directive_line(source_t *source) {
  SourceError(source, "#line directive not supported");
  return 0;
}

static int Directive_error(source_t *source) {
  token_t token;
  if (!PC_ReadSourceToken(source, &token)) token.text[0] = '\0';
  SourceError(source, "#error directive: %s", token.text);
  return 0;
}

static int Directive_pragma(source_t *source) {
  token_t token;
  SourceWarning(source, "#pragma directive not supported");
  // Takes the rest of the line so its tokens do not come out as script text. PC_ReadLine puts back
  // the first token of the next line.
  while (PC_ReadLine(source, &token)) {
  }
  return 1;
}

struct directive_t {
  const char *name;
  int (*func)(source_t *source);
};

static const directive_t directives[] = {
    {"if", Directive_if},         {"ifdef", Directive_ifdef},   {"ifndef", Directive_ifndef},
    {"elif", Directive_elif},     {"else", Directive_else},     {"endif", Directive_endif},
    {"include", Directive_include}, {"define", Directive_define}, {"undef", Directive_undef},
    {"line", Directive_line},     {"error", Directive_error},   {"pragma", Directive_pragma},
    {"eval", PC_Directive_eval},  {"evalfloat", PC_Directive_evalfloat},
};

static const directive_t dollardirectives[] = {
    {"evalint", PC_DollarDirective_evalint},
    {"evalfloat", PC_DollarDirective_evalfloat},
};

template <size_t N>
static int RunDirective(source_t *source, const directive_t (&table)[N], char mark) {
  // The array is passed by reference, so the loop over the table knows its length from the type.
  // The name must follow the mark on the same line; otherwise the token from the next line is put
  // back. The handler's result goes straight to the reader, where 0 ends the read.
  token_t token;
  if (!PC_ReadSourceToken(source, &token)) {
    SourceError(source, "found %c without name", mark);
    return 0;
  }
  if (token.linesCrossed > 0) {
    PC_UnreadSourceToken(source, &token);
    SourceError(source, "found %c at end of line", mark);
    return 0;
  }
  if (token.type == TOKEN_NAME) {
    for (const directive_t &d : table) {
      if (!strcmp(d.name, token.text)) return d.func(source);
    }
  }
  if (mark == '$') PC_UnreadSourceToken(source, &token);
  SourceError(source, "unknown precompiler directive %s", token.text);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Macro expansion

static void AppendToken(token_t **first, token_t **last, token_t *t) {
  if (*last) {
    (*last)->next = t;
  } else {
    *first = t;
  }
  *last = t;
}

static int ExpandBuiltin(source_t *source, const token_t *deftoken, const define_t *define, token_t **first,
                         token_t **last) {
  token_t token;
  // Starting from the calling token keeps its line and the fields a case does not set. Text, type
  // and subtype are replaced below.
  PS_CopyToken(&token, deftoken);
  token.next = nullptr;
  char *tm = nullptr;
  time_t t;
  switch (define->builtin) {
    case BUILTIN_LINE:
      snprintf(token.text, sizeof(token.text), "%d", deftoken->line);
      token.type = TOKEN_NUMBER;
      token.subtype = NUMBER_DECIMAL | NUMBER_INTEGER;
      token.intValue = static_cast<uint32_t>(deftoken->line);
      token.floatValue = static_cast<float>(deftoken->line);
      break;
    case BUILTIN_FILE:
      X_strncpyz(token.text, source->scripts->fileName, sizeof(token.text));
      token.type = TOKEN_NAME;
      token.subtype = static_cast<int>(strlen(token.text));
      break;
    case BUILTIN_DATE:
    case BUILTIN_TIME:
      time(&t);
      tm = ctime(&t);
      if (define->builtin == BUILTIN_DATE) {
        // ctime has a fixed layout: seven characters from offset 4 are the month, the day and a
        // blank, and the year starts at offset 20. The clock time in the other branch is the eight
        // characters from offset 11.
        snprintf(token.text, sizeof(token.text), "\"%.7s%.4s\"", tm + 4, tm + 20);
      } else {
        snprintf(token.text, sizeof(token.text), "\"%.8s\"", tm + 11);
      }
      token.type = TOKEN_NAME;
      token.subtype = static_cast<int>(strlen(token.text));
      break;
    default:
      *first = *last = nullptr;
      return 1;
  }
  token_t *n = PC_NewToken(source, &token);
  if (!n) return 0;
  *first = *last = n;
  return 1;
}

// Reads the arguments of a macro call into parms[0 .. numParms-1].
static int ReadDefineParms(source_t *source, const define_t *define, token_t **parms) {
  token_t token;
  if (!PC_ReadSourceToken(source, &token)) {
    SourceError(source, "define %s missing parms", define->name);
    return 0;
  }
  if (strcmp(token.text, "(")) {
    PC_UnreadSourceToken(source, &token);
    SourceError(source, "define %s missing parms", define->name);
    return 0;
  }
  // The argument arrays have MAX_MACRO_PARMS entries while a define can declare more parameters.
  // Refusing such a call here keeps the parameter indexes in ExpandDefine inside the array.
  if (define->numParms > MAX_MACRO_PARMS) {
    SourceError(source, "define with more than %d parameters", MAX_MACRO_PARMS);
    return 0;
  }
  token_t *last[MAX_MACRO_PARMS] = {};
  int arg = 0, indent = 0;
  bool empty = true;
  for (;;) {
    if (!PC_ReadSourceToken(source, &token)) {
      SourceError(source, "define %s incomplete", define->name);
      return 0;
    }
    // A comma separates arguments outside inner parentheses. For F(a,(b,c)) the first comma moves
    // to argument 1; the second is met with indent 1 and is kept, so argument 1 is the five tokens
    // "(b,c)". Arguments may span lines, as line crossings are not looked at. A parameter left
    // without an argument keeps a null list and expands to nothing.
    if (indent == 0 && !strcmp(token.text, ",")) {
      if (empty) SourceWarning(source, "too many comma's");
      if (arg + 1 >= MAX_MACRO_PARMS) {
        SourceError(source, "define %s with too many parms", define->name);
        return 0;
      }
      if (arg + 1 >= define->numParms) {
        SourceWarning(source, "define %s has too many parms", define->name);
        return 0;
      }
      arg++;
      empty = true;
      continue;
    }
    if (indent == 0 && !strcmp(token.text, ")")) {
      if (empty) SourceWarning(source, "too few define parms");
      return 1;
    }
    // Inner parentheses stay in the argument.
    if (!strcmp(token.text, "(")) indent++;
    if (!strcmp(token.text, ")")) indent--;
    token_t *t = PC_NewToken(source, &token);
    // What was gathered so far stays in parms. ExpandDefine frees the lists whether or not the
    // reading succeeded.
    if (!t) return 0;
    AppendToken(&parms[arg], &last[arg], t);
    empty = false;
  }
}

// A string token of the argument's texts joined, between double quotes.
static token_t *Stringize(source_t *source, const token_t *arg, const token_t *like) {
  token_t token;
  PS_CopyToken(&token, like);
  size_t len = 0;
  token.text[len++] = '"';
  for (const token_t *t = arg; t; t = t->next) {
    size_t n = strlen(t->text);
    // Room is kept for the closing quote and the terminator. The texts are joined without blanks,
    // so the argument a + b becomes "a+b"; an argument with no tokens gives an empty pair of
    // quotes.
    if (len + n + 1 > MAX_TOKEN - 1) {
      SourceError(source, "stringized text longer than MAX_TOKEN = %d", MAX_TOKEN);
      return nullptr;
    }
    memcpy(token.text + len, t->text, n);
    len += n;
  }
  token.text[len++] = '"';
  token.text[len] = '\0';
  token.type = TOKEN_STRING;
  token.subtype = static_cast<int>(len);
  return PC_NewToken(source, &token);
}

// t ## u as one token, or null after an error.
static token_t *MergeTokens(source_t *source, const token_t *t, const token_t *u) {
  token_t token;
  PS_CopyToken(&token, t);
  size_t l1 = strlen(t->text), l2 = strlen(u->text);
  const char *tail;
  // A name takes a name or a number behind it: ab ## 12 copies three bytes, terminator included,
  // to offset 2 and gives ab12. Two strings lose the quotes where they meet: "a" and "b" have
  // length 3 each, both count 2 after the adjustment, and the result has length 4. Other pairs are
  // errors.
  if (t->type == TOKEN_NAME && (u->type == TOKEN_NAME || u->type == TOKEN_NUMBER)) {
    tail = u->text;
  } else if (t->type == TOKEN_STRING && u->type == TOKEN_STRING && l1 >= 1 && l2 >= 1) {
    l1--;  // without the first one's closing quote
    tail = u->text + 1;
    l2--;
  } else {
    SourceError(source, "can't merge %s with %s", t->text, u->text);
    return nullptr;
  }
  if (l1 + l2 > MAX_TOKEN - 1) {
    SourceError(source, "merged text longer than MAX_TOKEN = %d", MAX_TOKEN);
    return nullptr;
  }
  memcpy(token.text + l1, tail, l2 + 1);
  token.subtype = token.type == TOKEN_NUMBER ? token.subtype : static_cast<int>(l1 + l2);
  return PC_NewToken(source, &token);
}

static int ExpandDefine(source_t *source, const token_t *deftoken, define_t *define, token_t **firstOut,
                        token_t **lastOut) {
  *firstOut = *lastOut = nullptr;
  // Tokens made by an expansion carry the caller's depth plus one. With A defined as B and B as A,
  // the depth rises by one at each replacement until this limit stops it. The depth travels with
  // the token, so separate uses in the script do not add up.
  if (deftoken->expansionDepth >= MAX_EXPANSION_DEPTH) {
    SourceError(source, "macro %s expands inside itself or nests deeper than %d", define->name,
                MAX_EXPANSION_DEPTH);
    return 0;
  }
  token_t *first = nullptr, *last = nullptr;
  if (define->builtin) {
    if (!ExpandBuiltin(source, deftoken, define, &first, &last)) return 0;
  } else {
    token_t *parms[MAX_MACRO_PARMS] = {};
    bool ok = true;
    if (define->numParms > 0 && !ReadDefineParms(source, define, parms)) ok = false;
    for (token_t *b = ok ? define->tokens : nullptr; b; b = b->next) {
      // A body token is handled in one of three ways: a parameter name gives way to copies of its
      // argument, "#" before a parameter makes a string of it, and anything else is copied. Copies
      // are needed because the body is used again by later calls and a parameter may occur more
      // than once.
      int p = b->type == TOKEN_NAME ? FindDefineParm(define, b->text) : -1;
      if (p >= 0) {
        for (token_t *a = parms[p]; a; a = a->next) {
          token_t *t = PC_NewToken(source, a);
          if (!t) {
            ok = false;
            break;
          }
          AppendToken(&first, &last, t);
        }
      } else if (b->type == TOKEN_PUNCTUATION && !strcmp(b->text, "#")) {
        int q = b->next && b->next->type == TOKEN_NAME ? FindDefineParm(define, b->next->text) : -1;
        if (q < 0) {
          SourceWarning(source, "stringizing operator without define parameter");
          continue;
        }
        token_t *t = Stringize(source, parms[q], b);
        if (!t) {
          ok = false;
          break;
        }
        AppendToken(&first, &last, t);
        // Steps over the parameter name that the operator used up; the loop then moves on to the
        // token behind it.
        b = b->next;
      } else {
        token_t *t = PC_NewToken(source, b);
        if (!t) {
          ok = false;
          break;
        }
        AppendToken(&first, &last, t);
      }
      if (!ok) break;
    }
    // Freed on success and on failure alike. The expansion holds its own copies by now, so nothing
    // below refers to the arguments.
    for (int i = 0; i < MAX_MACRO_PARMS; i++) PC_FreeTokenList(source, parms[i]);
    // Merging, left to right; the walk stays on a merged token.
    for (token_t *t = ok ? first : nullptr, *prev = nullptr; t;) {
      token_t *op = t->next;
      if (op && op->type == TOKEN_PUNCTUATION && !strcmp(op->text, "##") && op->next) {
        // For a ## b ## c the first round makes ab and stays on it, and the next round joins ab
        // with c. The merged token is linked to what follows before the three old ones are freed,
        // and last is moved if it was the right operand, since the caller appends the pending
        // queue to it.
        token_t *u = op->next;
        token_t *m = MergeTokens(source, t, u);
        if (!m) {
          ok = false;
          break;
        }
        m->next = u->next;
        if (prev) {
          prev->next = m;
        } else {
          first = m;
        }
        if (last == u) last = m;
        PC_FreeToken(source, t);
        PC_FreeToken(source, op);
        PC_FreeToken(source, u);
        t = m;
        continue;
      }
      prev = t;
      t = op;
    }
    if (!ok) {
      PC_FreeTokenList(source, first);
      return 0;
    }
  }
  long count = 0;
  for (token_t *t = first; t; t = t->next) {
    // The result is made to look as if it stood at the call: messages show the call's line, and
    // with no lines crossed PC_ReadLine takes the tokens as part of the current line. The depth
    // set here also replaces the one that argument tokens brought along.
    t->expansionDepth = deftoken->expansionDepth + 1;
    t->line = deftoken->line;
    t->linesCrossed = 0;
    t->whiteSpaceStart = t->whiteSpaceEnd = nullptr;
    count++;
  }
  // Added up over the expansions of the source. The depth limit alone would not hold back a macro
  // that doubles at each level: ten levels of two tokens already end in 1024.
  source->expandedTokens += count;
  if (source->expandedTokens > MAX_EXPANDED_TOKENS) {
    SourceError(source, "macro expansion made more than %d tokens", MAX_EXPANDED_TOKENS);
    PC_FreeTokenList(source, first);
    return 0;
  }
  *firstOut = first;
  *lastOut = last;
  return 1;
}

int PC_ExpandDefineIntoSource(source_t *source, const token_t *deftoken, define_t *define) {
  token_t *first, *last;
  if (!ExpandDefine(source, deftoken, define, &first, &last)) return 0;
  if (!first) return 0;
  // The expansion goes in front of tokens that were already waiting and is read next. It is not
  // searched for macros here; ReadFinishedToken does that when it takes the tokens from the queue.
  last->next = source->pendingTokens;
  source->pendingTokens = first;
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Reading finished tokens

// Steps of a read apart from joining strings: directives, skipping, macro expansion.
static int ReadFinishedToken(source_t *source, token_t *token) {
  for (;;) {
    if (!PC_ReadSourceToken(source, token)) return 0;
    if (token->type == TOKEN_PUNCTUATION && token->text[0] == '#') {
      // Directives are handled before the skip test, since the #else or #endif that ends a skipped
      // part would otherwise be dropped with it. Macro calls come after the test, so skipped text
      // is not expanded.
      if (!RunDirective(source, directives, '#')) return 0;
      continue;
    }
    if (token->type == TOKEN_PUNCTUATION && token->text[0] == '$') {
      if (!RunDirective(source, dollardirectives, '$')) return 0;
      continue;
    }
    if (source->skip > 0) continue;
    if (token->type == TOKEN_NAME) {
      if (define_t *define = PC_FindHashedDefine(source->defineHash, token->text)) {
        if (!PC_ExpandDefineIntoSource(source, token, define)) return 0;
        continue;
      }
    }
    return 1;
  }
}

int PC_ReadToken(source_t *source, token_t *token) {
  // The #define handler reads its parameter list through here: bounded, so a line of nested
  // directives cannot exhaust the stack.
  if (source->readDepth >= MAX_READ_DEPTH) {
    SourceError(source, "directives nested deeper than %d", MAX_READ_DEPTH);
    return 0;
  }
  // Pays back an error met while looking behind a string. The flag is cleared, so one read fails
  // and the next goes on as usual. This return and the one above come before readDepth is raised;
  // later paths must reach the decrement at the end.
  if (source->lookAheadFailed) {
    source->lookAheadFailed = 0;
    return 0;
  }
  source->readDepth++;
  int ok = ReadFinishedToken(source, token);
  // Adjacent strings join in a loop; skipped text has already been dropped, so it never joins.
  while (ok && token->type == TOKEN_STRING) {
    token_t next;
    // SourceWarning leaves this count alone, so a warning during the look-ahead does not count as
    // an error.
    const int errors = source->errors;
    if (!ReadFinishedToken(source, &next)) {
      // The string stands alone. An error in the look-ahead (already reported) fails the next
      // read instead, as it would have without a string before it.
      if (source->errors != errors) source->lookAheadFailed = 1;
      break;
    }
    size_t l1 = strlen(token->text), l2 = strlen(next.text);
    // A token that is no string ends the joining and goes back to the queue for the next read.
    if (next.type != TOKEN_STRING || l1 < 1 || l2 < 1) {
      if (!PC_UnreadSourceToken(source, &next)) ok = 0;
      break;
    }
    if (l1 - 1 + l2 - 1 > MAX_TOKEN - 2) {
      SourceError(source, "string longer than MAX_TOKEN %d", MAX_TOKEN);
      ok = 0;
      break;
    }
    // The second text is laid over the first one's closing quote, without its own opening quote.
    // For "ab" and "cd", both of length 4, four bytes go to offset 3: c, d, the quote and the
    // terminator. The result has length 4 + 4 - 2 = 6.
    memcpy(token->text + l1 - 1, next.text + 1, l2);
    token->subtype = static_cast<int>(l1 + l2 - 2);
  }
  // Kept after a successful read, so PC_UnreadLastToken gives back the last token that was really
  // delivered. A joined string goes back as one token.
  if (ok) PS_CopyToken(&source->lastToken, token);
  source->readDepth--;
  return ok;
}

int PC_ExpectTokenString(source_t *source, const char *string) {
  token_t token;
  if (!PC_ReadToken(source, &token)) {
    SourceError(source, "couldn't find expected %s", string);
    return 0;
  }
  // The texts are compared as they stand, and a string token still has its quotes. On a mismatch
  // the token has been consumed; PC_CheckTokenString is the one that puts it back.
  if (strcmp(token.text, string)) {
    SourceError(source, "expected %s, found %s", string, token.text);
    return 0;
  }
  return 1;
}

int PC_ExpectTokenType(source_t *source, int type, int subtype, token_t *token) {
  if (!PC_ReadToken(source, token)) {
    SourceError(source, "couldn't read expected token");
    return 0;
  }
  if (token->type != type) {
    SourceError(source, "expected a %s, found %s", PS_TokenTypeName(type), token->text);
    return 0;
  }
  // For a number the requested flags must all be set and others may be too: asking for
  // NUMBER_INTEGER accepts a token marked decimal and integer. Punctuation below must match
  // exactly, and for other types the subtype is ignored. The caller's token is filled even when 0
  // is returned.
  if (token->type == TOKEN_NUMBER && (token->subtype & subtype) != subtype) {
    char want[128];
    PS_NumberFlagsText(subtype, want, sizeof(want));
    SourceError(source, "expected %s, found %s", want, token->text);
    return 0;
  }
  if (token->type == TOKEN_PUNCTUATION && token->subtype != subtype) {
    SourceError(source, "found %s", token->text);
    return 0;
  }
  return 1;
}

int PC_ExpectAnyToken(source_t *source, token_t *token) {
  if (!PC_ReadToken(source, token)) {
    SourceError(source, "couldn't read expected token");
    return 0;
  }
  return 1;
}

int PC_CheckTokenString(source_t *source, const char *string) {
  token_t tok;
  // The end of the text and a failed read both give 0, the same answer as a different token. In
  // the last case the token is put back, so the caller can test for several strings in turn.
  if (!PC_ReadToken(source, &tok)) return 0;
  if (!strcmp(tok.text, string)) return 1;
  PC_UnreadSourceToken(source, &tok);
  return 0;
}

int PC_CheckTokenType(source_t *source, int type, int subtype, token_t *token) {
  token_t tok;
  // Read into a local first, so the caller's token changes just when the type and subtype fit.
  if (!PC_ReadToken(source, &tok)) return 0;
  if (tok.type == type && (tok.subtype & subtype) == subtype) {
    PS_CopyToken(token, &tok);
    return 1;
  }
  PC_UnreadSourceToken(source, &tok);
  return 0;
}

int PC_SkipUntilString(source_t *source, const char *string) {
  token_t token;
  // The matching token is consumed as well. A read that fails on an error ends the search in the
  // same way as the end of the text.
  while (PC_ReadToken(source, &token)) {
    if (!strcmp(token.text, string)) return 1;
  }
  return 0;
}

void PC_UnreadLastToken(source_t *source) { PC_UnreadSourceToken(source, &source->lastToken); }
void PC_UnreadToken(source_t *source, token_t *token) { PC_UnreadSourceToken(source, token); }

// ---------------------------------------------------------------------------------------------
// Global defines

// The one macro a define line (without "#define") makes, or null after its messages.
static define_t *DefineFromString(const char *string) {
  // A throwaway source lets Directive_define do the parsing, so the string starts at the name, as
  // in "SIZE 5". Its hash is empty: names of existing global defines are taken as written and not
  // expanded or reported as redefined.
  auto *src = static_cast<source_t *>(GetClearedMemory(sizeof(source_t)));
  X_strncpyz(src->fileName, "*extern", sizeof(src->fileName));
  src->scripts = LoadScriptMemory(string, static_cast<int>(strnlen(string, 0x7FFFFFFF)), "*extern");
  src->defineHash = static_cast<define_t **>(GetClearedMemory(DEFINE_HASH_SIZE * sizeof(define_t *)));
  int ok = Directive_define(src);
  define_t *result = nullptr;
  for (int i = 0; i < DEFINE_HASH_SIZE; i++) {
    while (define_t *d = src->defineHash[i]) {
      src->defineHash[i] = d->hashNext;
      // The first define found is taken out as the result and the others are freed. After an error
      // they are all freed, a half-built one included.
      if (ok && !result) {
        d->hashNext = nullptr;
        result = d;
      } else {
        FreeDefine(src, d);
      }
    }
  }
  if (result) src->tokenBytes -= DefineBytes(result);  // the caller's from now on
  PC_FreeTokenList(src, src->pendingTokens);
  while (src->condStack) PopConditional(src);
  // The scripts go last among the contents, because freeing them earlier would leave the messages
  // above without a file name. The result holds no link to them, as its tokens are bare copies.
  while (script_t *s = src->scripts) {
    src->scripts = s->next;
    FreeScript(s);
  }
  FreeMemory(src->defineHash);
  FreeMemory(src);
  return result;
}

int PC_AddGlobalDefine(const char *string) {
  define_t *define = DefineFromString(string);
  if (!define) return 0;
  // The global list is linked through next, while the hash chains use hashNext. Sources that are
  // already open have their own copies and do not see the new define.
  define->next = globaldefines;
  globaldefines = define;
  return 1;
}

int PC_AddDefine(source_t *source, const char *string) {
  define_t *define = DefineFromString(string);
  if (!define) return 0;
  // The tokens were made under the throwaway source, so this source is charged now. FreeDefine
  // will subtract the same bytes later, and without this the count would sink below what is really
  // held.
  source->tokenBytes += DefineBytes(define);
  AddDefineToHash(define, source->defineHash);
  return 1;
}

int PC_RemoveGlobalDefine(const char *name) {
  for (define_t **link = &globaldefines; *link; link = &(*link)->next) {
    // Removes the newest define of that name; an older one behind it stays and takes effect for
    // later sources. The null source is right because global defines are charged to no budget.
    if (!strcmp((*link)->name, name)) {
      define_t *d = *link;
      *link = d->next;
      FreeDefine(nullptr, d);
      return 1;
    }
  }
  return 0;
}

void PC_RemoveAllGlobalDefines(void) {
  while (define_t *d = globaldefines) {
    globaldefines = d->next;
    FreeDefine(nullptr, d);
  }
}

void PC_AddBuiltinDefines(source_t *source) {
  static const struct {
    const char *name;
    int builtin;
  } builtins[] = {{"__LINE__", BUILTIN_LINE}, {"__FILE__", BUILTIN_FILE}, {"__DATE__", BUILTIN_DATE},
                  {"__TIME__", BUILTIN_TIME}};
  for (const auto &b : builtins) {
    define_t *d = NewDefine(b.name);
    // The flag keeps #define and #undef from replacing or removing these. They have no body;
    // ExpandDefine sees the builtin kind and makes the token at the call.
    d->flags = DEFINE_FIXED;
    d->builtin = b.builtin;
    AddDefineToHash(d, source->defineHash);
  }
}

void PC_PrintDefineHashTable(define_t **definehash) {
  for (int i = 0; i < DEFINE_HASH_SIZE; i++) {
    Log_Write("%4d:", i);
    for (define_t *d = definehash[i]; d; d = d->hashNext) Log_Write(" %s", d->name);
    Log_Write("\n");
  }
}

// ---------------------------------------------------------------------------------------------
// Sources

static source_t *NewSource(script_t *script, const char *name) {
  auto *source = static_cast<source_t *>(GetClearedMemory(sizeof(source_t)));
  X_strncpyz(source->fileName, name, sizeof(source->fileName));
  script->next = nullptr;
  // The script has to be in place before the defines are copied, since a copy that runs out of
  // budget reports the error with the script's file and line. Such a define is left out and the
  // source is still returned.
  source->scripts = script;
  source->defineHash = static_cast<define_t **>(GetClearedMemory(DEFINE_HASH_SIZE * sizeof(define_t *)));
  // Newest first in the list, each put at the head of its chain: the oldest of a name wins.
  for (define_t *g = globaldefines; g; g = g->next) {
    if (define_t *d = CopyDefine(source, g)) AddDefineToHash(d, source->defineHash);
  }
  return source;
}

source_t *LoadSourceFile(const char *filename) {
  script_t *script = LoadScriptFile(filename);
  if (!script) return nullptr;
  return NewSource(script, filename);
}

source_t *LoadSourceMemory(const char *ptr, int length, const char *name) {
  return NewSource(LoadScriptMemory(ptr, length, name), name);
}

void FreeSource(source_t *source) {
  if (!source) return;
  // The scripts are released directly, without the warnings for open conditionals that reading to
  // the end would give. Popping those levels further down is still fine, as PopConditional does
  // not follow their script pointer.
  while (script_t *s = source->scripts) {
    source->scripts = s->next;
    FreeScript(s);
  }
  PC_FreeTokenList(source, source->pendingTokens);
  source->pendingTokens = nullptr;
  for (int i = 0; i < DEFINE_HASH_SIZE; i++) {
    while (define_t *d = source->defineHash[i]) {
      source->defineHash[i] = d->hashNext;
      // The chain is moved on before the define is freed. FreeDefine still lowers the source's
      // byte count, so the source itself has to be the last thing released.
      FreeDefine(source, d);
    }
  }
  while (source->condStack) PopConditional(source);
  FreeMemory(source->defineHash);
  FreeMemory(source);
}

void PC_SetIncludePath(source_t *source, const char *path) {
  // A longer path is cut at 1022 characters, so with the added separator and the terminator no
  // more than 1024 bytes are written. Directive_include puts the file name straight behind this
  // text, hence the separator: "scripts" becomes "scripts/". An empty path stays empty and adds
  // nothing.
  size_t len = strnlen(path, 1022);
  memcpy(source->includePath, path, len);
  source->includePath[len] = '\0';
  if (len && path[len - 1] != '/' && path[len - 1] != '\\') {
    source->includePath[len] = '/';
    source->includePath[len + 1] = '\0';
  }
}

void PC_SetPunctuations(source_t *source, scriptPunct_t *p) { source->punctuations = p; }
void PC_SetBaseFolder(const char *path) { PS_SetBaseFolder(path); }
