// Info strings: "\key\value" pairs in bounded buffers, looked up ignoring letter case.
#include <cstring>

#include "core/common.h"

// Copies the text from s up to the next backslash or the end into out (outSize bytes, cut to
// fit) and returns the position where it stopped.
static const char *CopyField(const char *s, char *out, int outSize) {
  int len = 0;
  for (; *s && *s != '\\'; s++) {
    if (len < outSize - 1) out[len++] = *s;
  }
  if (outSize > 0) out[len] = 0;
  return s;
}

// Whether the field [field, field + len) equals key.
static bool KeyEquals(const char *field, size_t len, const char *key, bool ignoreCase) {
  if (strlen(key) != len) return false;
  if (ignoreCase) return X_stricmpn(field, key, static_cast<int>(len)) == 0;
  return strncmp(field, key, len) == 0;
}

// The first pair whose key matches, as the start of the pair (its backslash, if any), the
// start of its value and the end of its value (the next backslash or the end); false when none.
struct PairSpan {
  const char *start, *value, *end;
};
static bool FindPair(const char *s, const char *key, bool ignoreCase, PairSpan *span) {
  for (;;) {
    span->start = s;
    if (*s == '\\') s++;
    const char *field = s;
    while (*s != '\\') {
      if (!*s) return false;  // a key without a value ends the search
      s++;
    }
    size_t len = static_cast<size_t>(s - field);
    span->value = ++s;
    while (*s && *s != '\\') s++;
    span->end = s;
    if (KeyEquals(field, len, key, ignoreCase)) return true;
    if (!*s) return false;
  }
}

const char *Info_ValueForKey(const char *s, const char *key) {
  static char value[2][BIG_INFO_STRING];  // alternated, so two results can be used together
  static int valueindex;
  if (!s || !key) return "";
  if (strnlen(s, BIG_INFO_STRING) >= BIG_INFO_STRING) {
    Com_Error(ERRLEVEL_DROP, "Info_ValueForKey: oversize infostring");
  }
  PairSpan span;
  if (!FindPair(s, key, true, &span)) return "";
  char *out = value[valueindex];
  valueindex ^= 1;
  CopyField(span.value, out, BIG_INFO_STRING);
  return out;
}

void Info_NextPair(const char **head, char *key, int keySize, char *value, int valueSize) {
  const char *s = *head;
  if (*s == '\\') s++;
  if (keySize > 0) key[0] = 0;
  if (valueSize > 0) value[0] = 0;
  s = CopyField(s, key, keySize);
  if (*s) s = CopyField(s + 1, value, valueSize);
  *head = s;
}

// Removes the first pair whose key matches; returns whether one was removed.
static bool RemovePair(char *s, const char *key, bool ignoreCase) {
  PairSpan span;
  if (!FindPair(s, key, ignoreCase, &span)) return false;
  memmove(s + (span.start - s), span.end, strlen(span.end) + 1);
  return true;
}

static void RemoveKeyLimited(char *s, const char *key, size_t limit, const char *oversize) {
  if (strnlen(s, limit) >= limit) Com_Error(ERRLEVEL_DROP, "%s", oversize);
  if (strchr(key, '\\')) return;
  RemovePair(s, key, false);
}

void Info_RemoveKey(char *s, const char *key) {
  RemoveKeyLimited(s, key, MAX_INFO_STRING, "Info_RemoveKey: oversize infostring");
}

void Info_RemoveKey_Big(char *s, const char *key) {
  RemoveKeyLimited(s, key, BIG_INFO_STRING, "Info_RemoveKey_Big: oversize infostring");
}

// Refuses keys and values holding characters that would break the string or a command line.
static bool PairIsAllowed(const char *key, const char *value) {
  static const char forbidden[] = {'\\', ';', '"'};
  for (char c : forbidden) {
    if (strchr(key, c) || strchr(value, c)) {
      Com_Printf("^3Can't use keys or values with a '%c': %s = %s\n", c, key, value);
      return false;
    }
  }
  return true;
}

// Both setters work on a copy and only write s back once the new pair is known to fit, so a
// value that is refused never costs the old pair. Returns false when nothing is to be set;
// else rest holds s (of at most size - 1 characters) for the caller to edit.
static bool BeginSet(const char *s, size_t size, const char *key, const char *value, char *rest) {
  if (strnlen(s, size) >= size) Com_Error(ERRLEVEL_DROP, "Info_SetValueForKey: oversize infostring");
  if (!PairIsAllowed(key, value)) return false;
  memcpy(rest, s, strlen(s) + 1);
  return true;
}

// Whether "\key\value" and rest together fit in size - 1 characters; warns when not.
static bool PairFits(const char *rest, size_t size, const char *key, const char *value, const char *warning) {
  if (2 + strlen(key) + strlen(value) + strlen(rest) <= size - 1) return true;
  Com_Printf("%s", warning);
  return false;
}

void Info_SetValueForKey(char *s, const char *key, const char *value) {
  char rest[MAX_INFO_STRING];
  if (!BeginSet(s, sizeof(rest), key, value, rest)) return;
  RemovePair(rest, key, false);
  if (!*value) {
    strcpy(s, rest);  // an empty value only removes
    return;
  }
  if (!PairFits(rest, sizeof(rest), key, value, "Info string length exceeded\n")) return;
  Com_sprintf(s, MAX_INFO_STRING, "\\%s\\%s%s", key, value, rest);
}

void Info_SetValueForKey_Big(char *s, const char *key, const char *value) {
  char rest[BIG_INFO_STRING];
  if (!BeginSet(s, sizeof(rest), key, value, rest)) return;
  while (RemovePair(rest, key, true)) {
  }  // every spelling of the key, since lookup would find any of them
  if (!PairFits(rest, sizeof(rest), key, value, "BIG Info string length exceeded\n")) return;
  size_t restLen = strlen(rest);
  memcpy(s, rest, restLen);
  Com_sprintf(s + restLen, BIG_INFO_STRING - static_cast<int>(restLen), "\\%s\\%s", key, value);
}

bool Info_Validate(const char *s) { return !strchr(s, '"') && !strchr(s, ';'); }

void Info_Print(const char *s) {
  char key[BIG_INFO_STRING], value[BIG_INFO_STRING];
  if (*s == '\\') s++;
  while (*s) {
    s = CopyField(s, key, sizeof(key));
    Com_Printf("%-20s ", key);
    if (!*s) {
      Com_Printf("MISSING VALUE\n");
      return;
    }
    s = CopyField(s + 1, value, sizeof(value));
    if (*s) s++;
    Com_Printf("%s\n", value);
  }
}
