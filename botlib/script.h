// The script lexer: text of a file or of memory cut into strings, literals, numbers, names,
// punctuation and (in primitive mode) runs of printable bytes. Every reader reports its errors
// with the script's file name and line and returns 0; nothing here stops the program.
#pragma once

#include <cstdint>

#define MAX_TOKEN 1024  // bytes of a token's text, terminator included
#define MAX_XPATH 64    // bytes of a script path (base folder and name), terminator included

// Token types (subtype meaning in brackets).
#define TOKEN_STRING 1       // "..." [length of text, quotes included]
#define TOKEN_LITERAL 2      // '...' [length of text]
#define TOKEN_NUMBER 3       // [NUMBER_* flags]
#define TOKEN_NAME 4         // [length of text]
#define TOKEN_PUNCTUATION 5  // [punctuation code]
// A primitive token (SCRIPT_PRIMITIVE) has type 0.

// Number flags of a number's subtype.
#define NUMBER_DECIMAL 0x0008
#define NUMBER_HEX 0x0100
#define NUMBER_OCTAL 0x0200
#define NUMBER_BINARY 0x0400
#define NUMBER_FLOAT 0x0800
#define NUMBER_INTEGER 0x1000
#define NUMBER_LONG 0x2000
#define NUMBER_UNSIGNED 0x4000

// Script flags.
#define SCRIPT_NOERRORS 0x0001        // ScriptError prints nothing
#define SCRIPT_NOWARNINGS 0x0002      // ScriptWarning prints nothing
#define SCRIPT_NOSTRINGCONCAT 0x0004  // adjacent strings stay apart
#define SCRIPT_NOESCAPES 0x0008       // a backslash in a string is an ordinary byte
#define SCRIPT_PRIMITIVE 0x0010       // names and punctuation read as primitive tokens

// Punctuation codes of default_punctuations (its order).
#define P_RSHIFT_ASSIGN 1
#define P_LSHIFT_ASSIGN 2
#define P_PARMS 3
#define P_PRECOMPMERGE 4
#define P_LOGIC_AND 5
#define P_LOGIC_OR 6
#define P_LOGIC_GEQ 7
#define P_LOGIC_LEQ 8
#define P_LOGIC_EQ 9
#define P_LOGIC_UNEQ 10
#define P_MUL_ASSIGN 11
#define P_DIV_ASSIGN 12
#define P_MOD_ASSIGN 13
#define P_ADD_ASSIGN 14
#define P_SUB_ASSIGN 15
#define P_INC 16
#define P_DEC 17
#define P_BIN_AND_ASSIGN 18
#define P_BIN_OR_ASSIGN 19
#define P_BIN_XOR_ASSIGN 20
#define P_RSHIFT 21
#define P_LSHIFT 22
#define P_POINTERREF 23
#define P_CPP1 24
#define P_CPP2 25
#define P_MUL 26
#define P_DIV 27
#define P_MOD 28
#define P_ADD 29
#define P_SUB 30
#define P_ASSIGN 31
#define P_BIN_AND 32
#define P_BIN_OR 33
#define P_BIN_XOR 34
#define P_BIN_NOT 35
#define P_LOGIC_NOT 36
#define P_LOGIC_GREATER 37
#define P_LOGIC_LESS 38
#define P_REF 39
#define P_COMMA 40
#define P_SEMICOLON 41
#define P_COLON 42
#define P_QUESTIONMARK 43
#define P_PARENTHESESOPEN 44
#define P_PARENTHESESCLOSE 45
#define P_BRACEOPEN 46
#define P_BRACECLOSE 47
#define P_SQBRACKETOPEN 48
#define P_SQBRACKETCLOSE 49
#define P_BACKSLASH 50
#define P_PRECOMP 51
#define P_DOLLAR 52

// One punctuation of a table; a table ends with an entry whose text is null.
struct scriptPunct_t {
  const char *text;
  int code;                  // > 0
  scriptPunct_t *chainNext;  // next entry with the same first byte, longer ones first
};

// One token. The precompiler keeps copies of only the used part of text, so text is last.
struct token_t {
  int type;
  int subtype;
  uint32_t intValue;
  float floatValue;
  char *whiteSpaceStart;  // where the white space before the token began
  char *whiteSpaceEnd;    // where the token begins
  int line;               // line of the token's first byte (from 1)
  int linesCrossed;       // line breaks in the white space before it
  int expansionDepth;     // precompiler: nested macro expansions that made this token
  token_t *next;          // precompiler token lists
  char text[MAX_TOKEN];   // NUL-terminated; strings and literals keep their quotes
};

// One loaded script; its text follows the record in the same allocation.
struct script_t {
  char fileName[1024];
  char *buffer;  // NUL-terminated copy of the text
  char *position;
  char *end;     // buffer + length
  char *lastPosition;
  char *whiteSpaceStart;
  char *whiteSpaceEnd;
  int length;
  int line;
  int lastLine;
  int tokenAvailable;  // the next read returns savedToken
  int flags;
  scriptPunct_t *punctuations;
  scriptPunct_t **punctChains;  // 256 chain heads by first byte
  token_t savedToken;
  script_t *next;  // precompiler script stack
};

// Script names are relative to this folder (MAX_XPATH bytes); empty: the game root.
extern char basefolder[MAX_XPATH];

extern scriptPunct_t default_punctuations[];

// Loading. LoadScriptFile gives null (no message) when the file cannot be opened.
script_t *LoadScriptFile(const char *filename);
script_t *LoadScriptMemory(const char *ptr, int length, const char *name);
void FreeScript(script_t *script);
void PS_SetBaseFolder(const char *path);
void ResetScript(script_t *script);
int EndOfScript(script_t *script);
int NumLinesCrossed(script_t *script);
void SetScriptFlags(script_t *script, int flags);
int GetScriptFlags(script_t *script);
// Null means default_punctuations.
void SetScriptPunctuations(script_t *script, scriptPunct_t *p);
void PS_CreatePunctuationTable(script_t *script, scriptPunct_t *punctuations);
const char *PunctuationFromNum(script_t *script, int num);

// Reading: 1 with a token, 0 at the end of the text or after a reported error.
int PS_ReadToken(script_t *script, token_t *token);
int PS_ExpectTokenString(script_t *script, const char *string);
int PS_ExpectTokenType(script_t *script, int type, int subtype, token_t *token);
int PS_ExpectAnyToken(script_t *script, token_t *token);
int PS_CheckTokenString(script_t *script, const char *string);
int PS_CheckTokenType(script_t *script, int type, int subtype, token_t *token);
int PS_SkipUntilString(script_t *script, const char *string);
void PS_UnreadLastToken(script_t *script);
void PS_UnreadToken(script_t *script, const token_t *token);
char PS_NextWhiteSpaceChar(script_t *script);
int ScriptSkipTo(script_t *script, const char *value);
int PS_ReadLiteral(script_t *script, token_t *token);
int32_t ReadSignedInt(script_t *script);
float ReadSignedFloat(script_t *script);
void StripDoubleQuotes(char *string);
void StripSingleQuotes(char *string);

// "file %s, line %d: %s\n" at the error (3) or warning (2) level unless the script's flags
// silence it.
void ScriptError(script_t *script, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void ScriptWarning(script_t *script, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Token helpers shared with the precompiler.
// Copies the used part of src (fields and text up to its terminator) into dest.
void PS_CopyToken(token_t *dest, const token_t *src);
// The word the messages use for a token type: "string" ... "punctuation", "" otherwise.
const char *PS_TokenTypeName(int type);
// "decimal", "hex" ... and " long", " unsigned", " float", " integer" of a number subtype.
void PS_NumberFlagsText(int subtype, char *out, int size);
// A float truncated to an unsigned 32-bit value: negative and NaN give 0, too large ones the
// largest value (a plain conversion is undefined outside the range).
uint32_t PS_FloatToUnsigned(float f);
