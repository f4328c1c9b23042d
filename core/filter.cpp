// Wild-card matching of names and paths: '*', '?' and '[...]' sets.
#include <cstring>

#include "core/common.h"

static inline int Fold(int c, bool casesensitive) {
  if (!casesensitive && c >= 'a' && c <= 'z') return c - ('a' - 'A');
  return c;
}

// First position in str where the len bytes of part occur.
static const char *FindRun(const char *str, const char *part, size_t len, bool casesensitive) {
  for (const char *p = str;; p++) {
    size_t i = 0;
    while (i < len && Fold(static_cast<unsigned char>(p[i]), casesensitive) ==
                          Fold(static_cast<unsigned char>(part[i]), casesensitive)) {
      i++;
    }
    if (i == len) return p;
    if (!*p) return nullptr;
  }
}

const char *Com_StringContains(const char *str1, const char *str2, bool casesensitive) {
  return FindRun(str1, str2, strlen(str2), casesensitive);
}

// Whether f is the ']' that closes a set: one that no second ']' follows.
static inline bool ClosesSet(const char *f) { return f[0] == ']' && f[1] != ']'; }

bool Com_Filter(const char *filter, const char *name, bool casesensitive) {
  const char *f = filter, *n = name;
  while (*f) {
    if (*f == '*') {
      // The run is compared in place, so a literal of any length is handled without a buffer.
      const char *run = ++f;
      while (*f && *f != '*' && *f != '?') f++;
      size_t len = static_cast<size_t>(f - run);
      if (len) {
        const char *found = FindRun(n, run, len, casesensitive);
        if (!found) return false;
        n = found + len;
      }
    } else if (*f == '?') {
      if (!*n) return false;  // nothing left to consume
      f++;
      n++;
    } else if (*f == '[') {
      while (*f == '[') f++;
      if (!*n) return false;  // the set has no character to test
      int c = Fold(static_cast<unsigned char>(*n), casesensitive);
      bool found = false;
      while (*f && !ClosesSet(f)) {
        int lo = Fold(static_cast<unsigned char>(*f), casesensitive);
        if (f[0] != ']' && f[1] == '-' && f[2] && !ClosesSet(f + 2)) {
          int hi = Fold(static_cast<unsigned char>(f[2]), casesensitive);
          if (c >= lo && c <= hi) found = true;
          f += 3;
        } else {
          if (c == lo) found = true;
          f++;
        }
      }
      if (!found) return false;
      if (!*f) return true;  // an unclosed set that matched ends the filter
      f++;
      n++;
    } else {
      if (Fold(static_cast<unsigned char>(*f), casesensitive) != Fold(static_cast<unsigned char>(*n), casesensitive)) {
        return false;
      }
      f++;
      n++;
    }
  }
  return true;
}

// Copies at most 63 characters, turning '\' and ':' into '/'.
static void NormalizePath(const char *in, char *out) {
  int i = 0;
  for (; in[i] && i < MAX_QPATH - 1; i++) out[i] = (in[i] == '\\' || in[i] == ':') ? '/' : in[i];
  out[i] = 0;
}

bool Com_FilterPath(const char *filter, const char *name, bool casesensitive) {
  char f[MAX_QPATH], n[MAX_QPATH];
  NormalizePath(filter, f);
  NormalizePath(name, n);
  return Com_Filter(f, n, casesensitive);
}
