// Types, limits and helpers shared by every subsystem and by the game modules' records:
// byte order, bounded text, tokenizing, file names, info strings and name filters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

typedef unsigned char byte;

typedef float vec_t;
typedef vec_t vec2_t[2];
typedef vec_t vec3_t[3];
typedef vec_t vec4_t[4];
typedef vec_t vec5_t[5];

#define MAX_STRING_CHARS 1024   // longest command text or info string, terminator included
#define MAX_STRING_TOKENS 1024  // most tokens in one command
#define MAX_TOKEN_CHARS 1024    // longest single token, terminator included
#define MAX_INFO_STRING 1024
#define BIG_INFO_STRING 8192
#define MAX_OSPATH 256
#define MAX_QPATH 64            // longest game path, terminator included

// ---------------------------------------------------------------------------------------------
// Byte order. Stored data is converted with the swap family chosen by the host's order:
// Little* reads or writes little-endian data, Big* big-endian data.

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define HOST_BIG_ENDIAN 1
#else
#define HOST_BIG_ENDIAN 0
#endif

short ShortSwap(short l);
int LongSwap(int l);
int64_t Long64Swap(int64_t l);
float FloatSwap(const float *f);
void CopyShortSwap(void *dest, const void *src);
void CopyLongSwap(void *dest, const void *src);

inline short ShortNoSwap(short l) { return l; }
inline int LongNoSwap(int l) { return l; }
inline int64_t Long64NoSwap(int64_t l) { return l; }
inline float FloatNoSwap(const float *f) { return *f; }

#if HOST_BIG_ENDIAN
#define LittleShort(x) ShortSwap(x)
#define LittleLong(x) LongSwap(x)
#define LittleLong64(x) Long64Swap(x)
#define LittleFloat(x) FloatSwap(&(x))
#define BigShort(x) ShortNoSwap(x)
#define BigLong(x) LongNoSwap(x)
#define BigLong64(x) Long64NoSwap(x)
#define BigFloat(x) FloatNoSwap(&(x))
#else
#define LittleShort(x) ShortNoSwap(x)
#define LittleLong(x) LongNoSwap(x)
#define LittleLong64(x) Long64NoSwap(x)
#define LittleFloat(x) FloatNoSwap(&(x))
#define BigShort(x) ShortSwap(x)
#define BigLong(x) LongSwap(x)
#define BigLong64(x) Long64Swap(x)
#define BigFloat(x) FloatSwap(&(x))
#endif

// ---------------------------------------------------------------------------------------------
// Bounded text. Characters are bytes compared as unsigned 0..255; bytes 128..255 are never
// letters. Sizes are whole buffer sizes in bytes, terminator included.

// Copies at most destsize-1 characters of src and always terminates; the rest of dest up to
// destsize-1 is zero-filled. Fatal on a null dest or src or destsize < 1.
void X_strncpyz(char *dest, const char *src, int destsize);
// Appends src to the text in dest (a buffer of size bytes), cut to fit. Fatal when dest
// already holds size or more characters.
void X_strcat(char *dest, int size, const char *src);
// Compares at most n characters ignoring the case of a-z; -1, 0 or 1. Null sorts first
// (two nulls are equal); n == 0 gives 0, n < 0 means no limit.
int X_stricmpn(const char *s1, const char *s2, int n);
// -1 when either is null, else X_stricmpn without a practical limit.
int X_stricmp(const char *s1, const char *s2);
// Case-sensitive compare of at most n characters; -1, 0 or 1.
int X_strncmp(const char *s1, const char *s2, int n);
// Change the case of s in place (C locale); return s.
char *X_strlwr(char *s);
char *X_strupr(char *s);
// First occurrence of find in s ignoring letter case, or null; an empty find gives s.
const char *X_stristr(const char *s, const char *find);
inline char *X_stristr(char *s, const char *find) {
  return const_cast<char *>(X_stristr(const_cast<const char *>(s), find));
}
// Whether p starts a colour escape: '^' followed by a letter or digit.
bool X_IsColorString(const char *p);
// Removes colour escapes (^ and a letter or digit) and bytes outside 32..126 in place; returns s.
char *X_CleanStr(char *s);
// Length of s without its colour escapes; 0 for null.
int X_PrintStrlen(const char *s);
// Number of occurrences of c in s.
int X_CountChar(const char *s, char c);
bool X_isprint(int c);  // 32..126
bool X_islower(int c);  // a..z
bool X_isupper(int c);  // A..Z
bool X_isalpha(int c);  // a..z or A..Z
// True when s is not empty and strtod consumes all of it.
bool X_isanumber(const char *s);
// True when truncating f to an integer gives f back.
bool X_isintegral(float f);
// min below min, max above max (and for NaN), else value.
float Com_Clamp(float min, float max, float value);

// vsnprintf into dest (size bytes); warns when the output was cut. Returns the full length.
int Com_sprintf(char *dest, int size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// Formats into the next of two alternating 32000-byte buffers; valid until the second next call.
char *va(const char *format, ...) __attribute__((format(printf, 1, 2)));

#define TRUNCATE_LENGTH 64  // size of Com_TruncateLongString's output buffer
// dest (TRUNCATE_LENGTH bytes) receives s, or for a longer s its first 28 characters,
// " ... " and its last 29.
void Com_TruncateLongString(char *dest, const char *s);
// Value of "0x" and one or more hex digits; -1 for null or any malformed text.
int Com_HexStrToInt(const char *str);
// First character of s not in sep; null for null.
const char *Com_SkipCharset(const char *s, const char *sep);
inline char *Com_SkipCharset(char *s, const char *sep) {
  return const_cast<char *>(Com_SkipCharset(const_cast<const char *>(s), sep));
}
// Just past the numTokens-th run of separator characters; s itself when numTokens < 1 or
// when s ends first.
const char *Com_SkipTokens(const char *s, int numTokens, const char *sep);
inline char *Com_SkipTokens(char *s, int numTokens, const char *sep) {
  return const_cast<char *>(Com_SkipTokens(const_cast<const char *>(s), numTokens, sep));
}

// ---------------------------------------------------------------------------------------------
// File names. Paths use '/'.

// The part after the last '/'.
const char *COM_SkipPath(const char *pathname);
inline char *COM_SkipPath(char *pathname) {
  return const_cast<char *>(COM_SkipPath(const_cast<const char *>(pathname)));
}
// Text after the last '.' when it follows the last '/', else "".
const char *COM_GetExtension(const char *name);
// Copies in without its extension (and dot) into out (destsize bytes); in may equal out.
void COM_StripExtension(const char *in, char *out, int destsize);
// Appends extension (with its dot) to path (maxSize bytes) unless path has an extension.
void COM_DefaultExtension(char *path, int maxSize, const char *extension);
// True when in ends with ext, ignoring letter case.
bool COM_CompareExtension(const char *in, const char *ext);

// ---------------------------------------------------------------------------------------------
// Tokenizer. One parse session at a time (global state); whitespace is any byte 1..32.
// "//" and "/* */" comments are skipped; a double-quoted token keeps its spaces.

// Token of the last COM_ParseExt call (MAX_TOKEN_CHARS bytes; tokens keep at most 1023).
extern char com_token[MAX_TOKEN_CHARS];

// Starts a session: line 1, name (cut to 1024 bytes) shown by parse errors and warnings.
void COM_BeginParseSession(const char *name);
// Line of the last token found, or the current line when the last call found none.
int COM_GetCurrentParseLine(void);
// Next token from *data_p, which advances and becomes null at the end of the text. Without
// allowLineBreaks, a line break ends the call with the empty token and *data_p on the next
// line. Returns com_token.
char *COM_ParseExt(const char **data_p, bool allowLineBreaks);
// COM_ParseExt with line breaks allowed.
char *COM_Parse(const char **data_p);
// Print "ERROR: name, line N: msg" and "WARNING: ..." for the current session.
void COM_ParseError(const char *format, ...) __attribute__((format(printf, 1, 2)));
void COM_ParseWarning(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Reads the next token; drop error "MatchToken: %s != %s" unless it equals match exactly.
void COM_MatchToken(const char **buf_p, const char *match);
// Skips tokens until the brace depth (starting at depth) reaches 0: true, or the text ends: false.
bool SkipBracedSection(const char **program, int depth);
// Moves past the next line feed, or to the end of the text.
void SkipRestOfLine(const char **data);
// "( x numbers )"; m receives x floats.
void Parse1DMatrix(const char **buf_p, int x, float *m);
// "( y rows )"; m receives y*x floats row after row.
void Parse2DMatrix(const char **buf_p, int y, int x, float *m);
// "( z blocks )"; m receives z*y*x floats.
void Parse3DMatrix(const char **buf_p, int z, int y, int x, float *m);
// Strips comments and surplus whitespace in place; returns the new length (0 for null).
int COM_Compress(char *data_p);

// ---------------------------------------------------------------------------------------------
// Info strings: "\key\value\key\value...", MAX_INFO_STRING bytes (BIG_INFO_STRING for the
// _Big variants). Lookup ignores letter case, removal does not. Keys and values never hold
// '\'; the setters also refuse ';' and '"'.

// Value of key (first match, ignoring case) in one of two alternating BIG_INFO_STRING
// buffers, valid until the second next call; "" when absent or either is null. Drop error
// when s has BIG_INFO_STRING or more characters.
const char *Info_ValueForKey(const char *s, const char *key);
// Reads the pair at *s into key (keySize bytes) and value (valueSize bytes), each cut to fit,
// and moves *s to the backslash before the next pair or to the end. Both come back empty at
// the end of the text.
void Info_NextPair(const char **s, char *key, int keySize, char *value, int valueSize);
// Removes the first pair whose key equals key exactly. Drop error on an oversize string.
void Info_RemoveKey(char *s, const char *key);
void Info_RemoveKey_Big(char *s, const char *key);
// Sets key to value in s (a MAX_INFO_STRING buffer): the new pair goes in front, an empty
// value removes the key. A pair that does not fit is refused with a warning and the old
// pair stays.
void Info_SetValueForKey(char *s, const char *key, const char *value);
// The same for a BIG_INFO_STRING buffer: the pair is appended, an empty value is stored,
// and an existing key is replaced whatever its letter case.
void Info_SetValueForKey_Big(char *s, const char *key, const char *value);
// False when s holds '"' or ';'.
bool Info_Validate(const char *s);
// Prints one pair per line, the key padded to 20 characters.
void Info_Print(const char *s);

// ---------------------------------------------------------------------------------------------
// Name filters.

// First position of str2 in str1 (ignoring case unless casesensitive), or null; "" is found
// at the start.
const char *Com_StringContains(const char *str1, const char *str2, bool casesensitive);
// True when name matches the wild-card filter (*, ?, [sets]); a filter matches every name it
// matches a beginning of.
bool Com_Filter(const char *filter, const char *name, bool casesensitive);
// Com_Filter on copies (63 characters at most) with '\' and ':' turned into '/'.
bool Com_FilterPath(const char *filter, const char *name, bool casesensitive);
