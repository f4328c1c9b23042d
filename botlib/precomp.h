// The precompiler: a C-like preprocessing layer over the script lexer for every bot script file
// (includes, conditionals, macros with parameters, stringising, merging, global defines and
// evaluated expressions). Readers get finished tokens from PC_ReadToken; every message names
// the file and line of the script being read.
#pragma once

#include "botlib/script.h"

#define DEFINE_FIXED 0x0001
#define BUILTIN_LINE 1
#define BUILTIN_FILE 2
#define BUILTIN_DATE 3
#define BUILTIN_TIME 4

#define DEFINE_HASH_SIZE 1024
#define MAX_MACRO_PARMS 128
// Limits that keep hostile scripts from exhausting memory, time or the stack.
#define MAX_EXPANSION_DEPTH 64           // macro expansions nested inside each other
#define MAX_SOURCE_TOKEN_BYTES (4 << 20) // bytes of tokens one source keeps at once
#define MAX_EXPANDED_TOKENS (1 << 20)    // tokens macro expansion makes over a source's life
#define MAX_INCLUDE_DEPTH 32             // scripts on a source's stack
#define MAX_CONDITIONAL_DEPTH 256        // open #if levels of a source
#define MAX_READ_DEPTH 16                // PC_ReadToken entered again from a directive

struct define_t {
  char *name;
  int flags;    // DEFINE_FIXED: cannot be redefined or undefined
  int builtin;  // BUILTIN_*, 0 for none
  int numParms;
  token_t *parms;  // parameter names in order
  token_t *tokens; // body
  define_t *next;      // global define list
  define_t *hashNext;  // hash chain
};

// Kinds of open conditionals.
#define INDENT_IF 0x0001
#define INDENT_ELSE 0x0002
#define INDENT_ELIF 0x0004
#define INDENT_IFDEF 0x0008
#define INDENT_IFNDEF 0x0010

struct condLevel_t {
  int kind;
  int skip;  // 0 or 1
  script_t *script;  // where it was opened
  condLevel_t *next;
};

struct source_t {
  char fileName[1024];
  char includePath[1024];
  scriptPunct_t *punctuations;
  script_t *scripts;      // top: the file being read
  token_t *pendingTokens; // read before the top script
  define_t **defineHash;  // DEFINE_HASH_SIZE heads
  condLevel_t *condStack;
  int skip;
  token_t lastToken;
  // Bookkeeping of the limits above.
  long tokenBytes;      // bytes of tokens the source keeps
  long expandedTokens;  // tokens made by expansion so far
  int condDepth;
  int readDepth;
  int errors;  // SourceError messages so far
  int lookAheadFailed;  // a string's joining look-ahead met an error: the next read gives 0
  // The macros whose #define lines are being read (one inside another's parameter list).
  define_t *defining[MAX_READ_DEPTH];
  int numDefining;
};

extern define_t *globaldefines;

source_t *LoadSourceFile(const char *filename);
source_t *LoadSourceMemory(const char *ptr, int length, const char *name);
void FreeSource(source_t *source);
void PC_SetIncludePath(source_t *source, const char *path);
void PC_SetPunctuations(source_t *source, scriptPunct_t *p);
void PC_SetBaseFolder(const char *path);

// Reading: 1 with a token, 0 at the end of the input or after a reported error.
int PC_ReadToken(source_t *source, token_t *token);
int PC_ExpectTokenString(source_t *source, const char *string);
int PC_ExpectTokenType(source_t *source, int type, int subtype, token_t *token);
int PC_ExpectAnyToken(source_t *source, token_t *token);
int PC_CheckTokenString(source_t *source, const char *string);
int PC_CheckTokenType(source_t *source, int type, int subtype, token_t *token);
int PC_SkipUntilString(source_t *source, const char *string);
void PC_UnreadLastToken(source_t *source);
void PC_UnreadToken(source_t *source, token_t *token);

int PC_AddGlobalDefine(const char *string);
int PC_AddDefine(source_t *source, const char *string);
int PC_RemoveGlobalDefine(const char *name);
void PC_RemoveAllGlobalDefines(void);
void PC_AddBuiltinDefines(source_t *source);
void PC_PrintDefineHashTable(define_t **definehash);

// "file %s, line %d: %s\n" with the top script's name and line, at the error or warning level.
void SourceError(source_t *source, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void SourceWarning(source_t *source, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
