// Byte order and bounded text helpers.
#include "core/shared.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

#include "core/common.h"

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

void X_strncpyz(char *dest, const char *src, int destsize) {
  if (!dest) Com_Error(ERRLEVEL_FATAL, "X_strncpyz: NULL dest");
  if (!src) Com_Error(ERRLEVEL_FATAL, "X_strncpyz: NULL src");
  if (destsize < 1) Com_Error(ERRLEVEL_FATAL, "X_strncpyz: destsize < 1");
  strncpy(dest, src, static_cast<size_t>(destsize) - 1);
  dest[destsize - 1] = 0;
}

void X_strcat(char *dest, int size, const char *src) {
  int l1 = static_cast<int>(strnlen(dest, static_cast<size_t>(size > 0 ? size : 0)));
  if (l1 >= size) Com_Error(ERRLEVEL_FATAL, "X_strcat: already overflowed");
  X_strncpyz(dest + l1, src, size - l1);
}

int X_stricmpn(const char *s1, const char *s2, int n) {
  if (s1 == nullptr) return s2 == nullptr ? 0 : -1;
  if (s2 == nullptr) return 1;
  if (n == 0) return 0;
  const unsigned char *a = reinterpret_cast<const unsigned char *>(s1);
  const unsigned char *b = reinterpret_cast<const unsigned char *>(s2);
  for (long i = 0; n < 0 || i < n; i++) {
    int c1 = a[i], c2 = b[i];
    if (c1 >= 'a' && c1 <= 'z') c1 -= 'a' - 'A';
    if (c2 >= 'a' && c2 <= 'z') c2 -= 'a' - 'A';
    if (c1 != c2) return c1 < c2 ? -1 : 1;
    if (!c1) break;
  }
  return 0;
}

int X_stricmp(const char *s1, const char *s2) {
  if (!s1 || !s2) return -1;
  return X_stricmpn(s1, s2, 99999);
}

int X_strncmp(const char *s1, const char *s2, int n) {
  for (int i = 0; i < n; i++) {
    unsigned char c1 = static_cast<unsigned char>(s1[i]), c2 = static_cast<unsigned char>(s2[i]);
    if (c1 != c2) return c1 < c2 ? -1 : 1;
    if (!c1) break;
  }
  return 0;
}

int Com_sprintf(char *dest, int size, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int len = vsnprintf(dest, static_cast<size_t>(size), fmt, ap);
  va_end(ap);
  if (len >= size) Com_Printf("Com_sprintf: Output length %d too short, require %d bytes.\n", size, len + 1);
  return len;
}

char *va(const char *format, ...) {
  static char buffers[2][32000];
  static int index;
  char *buf = buffers[index & 1];
  index++;
  va_list ap;
  va_start(ap, format);
  vsnprintf(buf, sizeof(buffers[0]), format, ap);
  va_end(ap);
  return buf;
}
