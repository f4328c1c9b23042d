// File-name helpers over game paths ('/' separated).
#include <cstring>

#include "core/common.h"

// Splits and compares game path names without allocating; the lookups return pointers into the
// caller's string or a constant. Extension lookup, stripping and defaulting share one rule: the
// last dot counts only when no slash follows it, so "maps.old/q3" has no extension.
const char *COM_SkipPath(const char *pathname) {
  const char *last = strrchr(pathname, '/');
  return last ? last + 1 : pathname;
}

// The extension's dot, or null when the last dot does not follow the last slash.
static const char *ExtensionDot(const char *name) {
  const char *dot = strrchr(name, '.');
  if (!dot) return nullptr;
  const char *slash = strrchr(name, '/');
  if (slash && slash > dot) return nullptr;
  return dot;
}

const char *COM_GetExtension(const char *name) {
  const char *dot = ExtensionDot(name);
  return dot ? dot + 1 : "";
}

void COM_StripExtension(const char *in, char *out, int destsize) {
  const char *dot = ExtensionDot(in);
  size_t keep = dot ? static_cast<size_t>(dot - in) : strlen(in);
  // In place, the name only needs an earlier terminator, which avoids copying a buffer onto
  // itself.
  if (in == out && destsize >= 1) {
    if (keep > static_cast<size_t>(destsize) - 1) keep = static_cast<size_t>(destsize) - 1;
    out[keep] = 0;
    return;
  }
  // Shrinking destsize makes the copy stop before the dot: "a/b.cfg" gives keep 3, so 4 bytes.
  if (destsize >= 1 && keep + 1 < static_cast<size_t>(destsize)) destsize = static_cast<int>(keep) + 1;
  X_strncpyz(out, in, destsize);  // also reports a bad size
}

void COM_DefaultExtension(char *path, int maxSize, const char *extension) {
  if (*COM_GetExtension(path)) return;
  X_strcat(path, maxSize, extension);
}

bool COM_CompareExtension(const char *in, const char *ext) {
  size_t inlen = strlen(in), extlen = strlen(ext);
  if (extlen > inlen) return false;
  return X_stricmp(in + inlen - extlen, ext) == 0;
}
