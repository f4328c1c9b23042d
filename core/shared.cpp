// Byte order, bounded text, character classes and formatting helpers.
#include "core/shared.h"

#include <cctype>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/common.h"

// Swaps byte order and provides bounded copying, comparing, measuring, formatting and parsing of C
// strings. Letter case is folded on unsigned byte values, so comparisons depend on neither the
// locale nor the signedness of char. Misuse of the copying functions goes to Com_Error, which does
// not return, so the code after such a check may rely on it. Color escapes, a ^ followed by a
// letter or digit, are recognised through IsColorCode.
short ShortSwap(short l) {
  uint16_t u = static_cast<uint16_t>(l);
  return static_cast<short>(static_cast<uint16_t>((u >> 8) | (u << 8)));
}

int LongSwap(int l) {
  return static_cast<int>(__builtin_bswap32(static_cast<uint32_t>(l)));
}

int64_t Long64Swap(int64_t l) {
  return static_cast<int64_t>(__builtin_bswap64(static_cast<uint64_t>(l)));
}

float FloatSwap(const float *f) {
  uint32_t u;
  memcpy(&u, f, 4);
  u = __builtin_bswap32(u);
  float out;
  memcpy(&out, &u, 4);
  return out;
}

// Works byte by byte, so neither pointer needs alignment. The two must not overlap: swapping in
// place would overwrite a byte before it is read.
void CopyShortSwap(void *dest, const void *src) {
  const byte *s = static_cast<const byte *>(src);
  byte *d = static_cast<byte *>(dest);
  d[0] = s[1];
  d[1] = s[0];
}

void CopyLongSwap(void *dest, const void *src) {
  const byte *s = static_cast<const byte *>(src);
  byte *d = static_cast<byte *>(dest);
  d[0] = s[3];
  d[1] = s[2];
  d[2] = s[1];
  d[3] = s[0];
}

// Letters are only a-z and A-Z: bytes 128..255 are never letters, whatever the locale.
static inline int FoldUpper(int c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }
static inline int FoldLower(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
static inline int Byte(const char *p) { return static_cast<unsigned char>(*p); }

void X_strncpyz(char *dest, const char *src, int destsize) {
  if (!dest) Com_Error(ERRLEVEL_FATAL, "X_strncpyz: NULL dest");
  if (!src) Com_Error(ERRLEVEL_FATAL, "X_strncpyz: NULL src");
  if (destsize < 1) Com_Error(ERRLEVEL_FATAL, "X_strncpyz: destsize < 1");
  strncpy(dest, src, static_cast<size_t>(destsize) - 1);  // zero-fills the rest, as callers rely on
  dest[destsize - 1] = 0;
}

void X_strcat(char *dest, int size, const char *src) {
  if (!dest) X_strncpyz(dest, src, size);  // reports the null destination
  // The scan is bounded by size, so a destination without a terminator is reported instead of read
  // past its end.
  size_t l1 = strnlen(dest, static_cast<size_t>(size > 0 ? size : 0));
  if (static_cast<long>(l1) >= size) Com_Error(ERRLEVEL_FATAL, "X_strcat: already overflowed");
  // With size 8, abc leaves 5 bytes: appending defghij stores defg and the null.
  X_strncpyz(dest + l1, src, size - static_cast<int>(l1));
}

// A negative n means no limit. Null sorts before any text and equals null. Folding to upper case
// places _ after the letters, which fixes the sort order.
int X_stricmpn(const char *s1, const char *s2, int n) {
  if (s1 == nullptr) return s2 == nullptr ? 0 : -1;
  if (s2 == nullptr) return 1;
  for (long i = 0; n < 0 || i < n; i++) {
    int c1 = FoldUpper(Byte(s1 + i)), c2 = FoldUpper(Byte(s2 + i));
    if (c1 != c2) return c1 < c2 ? -1 : 1;
    if (!c1) break;
  }
  return 0;
}

// Unlike in X_stricmpn, two null pointers do not compare equal here.
int X_stricmp(const char *s1, const char *s2) {
  if (!s1 || !s2) return -1;
  return X_stricmpn(s1, s2, 99999);
}

// A zero or negative n compares nothing and gives 0.
int X_strncmp(const char *s1, const char *s2, int n) {
  for (long i = 0; i < n; i++) {
    int c1 = Byte(s1 + i), c2 = Byte(s2 + i);
    if (c1 != c2) return c1 < c2 ? -1 : 1;
    if (!c1) break;
  }
  return 0;
}

char *X_strlwr(char *s) {
  for (char *p = s; *p; p++) *p = static_cast<char>(FoldLower(Byte(p)));
  return s;
}

char *X_strupr(char *s) {
  for (char *p = s; *p; p++) *p = static_cast<char>(FoldUpper(Byte(p)));
  return s;
}

const char *X_stristr(const char *s, const char *find) {
  size_t len = strlen(find);
  for (const char *p = s;; p++) {
    size_t i = 0;
    while (i < len && FoldUpper(Byte(p + i)) == FoldUpper(Byte(find + i))) i++;
    // Tested before the end of s, so an empty find matches at once, even in an empty string.
    if (i == len) return p;
    if (!*p) return nullptr;
  }
}

static inline bool IsColorCode(int c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool X_IsColorString(const char *p) { return p && p[0] == '^' && IsColorCode(Byte(p + 1)); }

// Rewrites in place, which works because out never passes p. ^1Red becomes Red, and a ^ with no
// code after it stays.
char *X_CleanStr(char *s) {
  char *out = s;
  for (const char *p = s; *p; p++) {
    if (*p == '^' && IsColorCode(Byte(p + 1))) {
      p++;  // the escape and its code letter
    } else if (Byte(p) >= 32 && Byte(p) <= 126) {
      *out++ = *p;
    }
  }
  *out = 0;
  return s;
}

int X_PrintStrlen(const char *s) {
  if (!s) return 0;
  int len = 0;
  for (const char *p = s; *p; p++) {
    if (*p == '^' && IsColorCode(Byte(p + 1))) {
      p++;
    } else {
      len++;
    }
  }
  return len;
}

int X_CountChar(const char *s, char c) {
  int count = 0;
  for (; *s; s++) {
    if (*s == c) count++;
  }
  return count;
}

bool X_isprint(int c) { return c >= 32 && c <= 126; }
bool X_islower(int c) { return c >= 'a' && c <= 'z'; }
bool X_isupper(int c) { return c >= 'A' && c <= 'Z'; }
bool X_isalpha(int c) { return X_islower(c) || X_isupper(c); }

bool X_isanumber(const char *s) {
  char *end;
  strtod(s, &end);
  // The whole text must be consumed: 12 passes, while 12a and the empty string fail.
  return *s && !*end;
}

// Out-of-range floats are never converted to int: that conversion is undefined.
bool X_isintegral(float f) { return std::isfinite(f) && std::trunc(f) == f; }

float Com_Clamp(float min, float max, float value) {
  if (value < min) return min;
  if (value <= max) return value;
  return max;  // also NaN
}

int Com_sprintf(char *dest, int size, const char *fmt, ...) {
  if (size < 0) size = 0;
  va_list ap;
  va_start(ap, fmt);
  int len = vsnprintf(dest, static_cast<size_t>(size), fmt, ap);
  va_end(ap);
  // The length excludes the terminator, so abcd in 4 bytes has length 4, stores abc and asks for
  // 5. The return value is the wanted length, not the stored one.
  if (len >= size) Com_Printf("Com_sprintf: Output length %d too short, require %d bytes.\n", size, len + 1);
  return len;
}

// Two buffers alternate, so a result lasts until the second call after it; copy anything needed
// longer.
char *va(const char *format, ...) {
  static char buffers[2][32000];
  static int index;
  char *buf = buffers[index];
  index ^= 1;
  va_list ap;
  va_start(ap, format);
  vsnprintf(buf, sizeof(buffers[0]), format, ap);
  va_end(ap);
  return buf;
}

void Com_TruncateLongString(char *dest, const char *s) {
  size_t len = strlen(s);
  if (len <= TRUNCATE_LENGTH) {
    X_strncpyz(dest, s, TRUNCATE_LENGTH);
    return;
  }
  const int head = (TRUNCATE_LENGTH - 6) / 2 - 1;  // 28
  const int tail = (TRUNCATE_LENGTH - 6) / 2;      // 29
  memcpy(dest, s, head);
  // 28 + 5 + 29 makes 62 characters, and the null follows at index 62.
  memcpy(dest + head, " ... ", 5);
  memcpy(dest + head + 5, s + len - tail, tail);
  dest[head + 5 + tail] = 0;
}

// For 0x1f the value goes 1, then 16 + 15 = 31. The failure value -1 is also what 0xffffffff
// gives.
int Com_HexStrToInt(const char *str) {
  if (!str || str[0] != '0' || str[1] != 'x' || !str[2]) return -1;
  uint32_t n = 0;  // unsigned: long texts wrap instead of overflowing
  for (const char *p = str + 2; *p; p++) {
    int c = FoldLower(Byte(p)), digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return -1;
    }
    n = (n << 4) | static_cast<uint32_t>(digit);
  }
  return static_cast<int>(n);
}

// The end of s is tested first, because strchr would also find the terminator in sep.
const char *Com_SkipCharset(const char *s, const char *sep) {
  if (!s) return nullptr;
  while (*s && strchr(sep, *s)) s++;
  return s;
}

const char *Com_SkipTokens(const char *s, int numTokens, const char *sep) {
  if (numTokens < 1) return s;
  int runs = 0;
  const char *p = s;
  while (*p) {
    if (strchr(sep, *p)) {
      while (*p && strchr(sep, *p)) p++;
      // A run of separators counts once: in a,,b,c with a comma as separator, two runs lead to c.
      // With too few runs the start is returned.
      if (++runs == numTokens) return p;
    } else {
      p++;
    }
  }
  return s;
}
