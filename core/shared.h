// Types, limits and helpers shared by every subsystem and by the game modules' records:
// byte order, bounded text, tokenizing, file names and info strings.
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
// Bounded text.

void X_strncpyz(char *dest, const char *src, int destsize);
void X_strcat(char *dest, int size, const char *src);
int X_stricmpn(const char *s1, const char *s2, int n);
int X_stricmp(const char *s1, const char *s2);
int X_strncmp(const char *s1, const char *s2, int n);

int Com_sprintf(char *dest, int size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// Formats into the next of two alternating 32000-byte buffers.
char *va(const char *format, ...) __attribute__((format(printf, 1, 2)));
