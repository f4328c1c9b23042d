// Library variables: one list, newest first, names compared without regard to case. Records
// and texts come from the library's heap.
#include "botlib/bl_libvar.h"

#include <cstring>

#include "botlib/bl_memory.h"
#include "core/shared.h"

namespace {

libvar_t *libvarlist;

// The copy includes the terminator and belongs to the record; Free or LibVarSet releases it.
char *CopyText(const char *text) {
  size_t len = strlen(text);
  char *copy = static_cast<char *>(GetMemory(len + 1));
  memcpy(copy, text, len + 1);
  return copy;
}

// Does not look for an existing name: LibVar and LibVarSet search first, which keeps names unique
// in the list.
libvar_t *Alloc(const char *name, const char *value) {
  libvar_t *v = static_cast<libvar_t *>(GetClearedMemory(sizeof(libvar_t)));
  v->name = CopyText(name);
  v->string = CopyText(value);
  v->value = LibVarStringValue(v->string);
  v->modified = 1;
  v->next = libvarlist;
  libvarlist = v;
  return v;
}

// Does not unlink the record, so the caller must have read its next pointer and must move the list
// head itself.
void Free(libvar_t *v) {
  FreeMemory(v->string);
  FreeMemory(v->name);
  FreeMemory(v);
}

}  // namespace

// "12.5" runs 1, 12, then adds 5 / 10 to give 12.5. A sign, a space, an exponent or a second point
// discards what was read so far: "-1", "1e3" and "1.2.3" all give 0.
float LibVarStringValue(const char *string) {
  // Single precision throughout, as the stored value is.
  float value = 0.0f, divisor = 1.0f;
  bool point = false;
  for (const char *p = string; *p; p++) {
    if (*p == '.') {
      if (point) return 0.0f;
      point = true;
      divisor = 10.0f;
      continue;
    }
    if (*p < '0' || *p > '9') return 0.0f;
    float digit = static_cast<float>(*p - '0');
    if (!point) {
      value = value * 10.0f + digit;
    } else {
      value += digit / divisor;
      divisor *= 10.0f;
    }
  }
  return value;
}

libvar_t *LibVarGet(const char *name) {
  for (libvar_t *v = libvarlist; v; v = v->next) {
    if (!X_stricmp(v->name, name)) return v;
  }
  return nullptr;
}

const char *LibVarGetString(const char *name) {
  libvar_t *v = LibVarGet(name);
  return v ? v->string : "";
}

float LibVarGetValue(const char *name) {
  libvar_t *v = LibVarGet(name);
  return v ? v->value : 0.0f;
}

// The record stays valid until LibVarDeAllocAll, but its text pointer only until the next
// LibVarSet of that name.
libvar_t *LibVar(const char *name, const char *defaultValue) {
  libvar_t *v = LibVarGet(name);
  return v ? v : Alloc(name, defaultValue);
}

const char *LibVarString(const char *name, const char *defaultValue) { return LibVar(name, defaultValue)->string; }

float LibVarValue(const char *name, const char *defaultValue) { return LibVar(name, defaultValue)->value; }

void LibVarSet(const char *name, const char *value) {
  libvar_t *v = LibVarGet(name);
  if (!v) {
    Alloc(name, value);
    return;
  }
  char *copy = CopyText(value);  // before the old text goes: value may be that text
  FreeMemory(v->string);
  v->string = copy;
  v->value = LibVarStringValue(v->string);
  // Set even when the new text equals the old one; it stays 1 until LibVarSetNotModified.
  v->modified = 1;
}

int LibVarChanged(const char *name) {
  libvar_t *v = LibVarGet(name);
  return v ? v->modified : 0;
}

void LibVarSetNotModified(const char *name) {
  libvar_t *v = LibVarGet(name);
  if (v) v->modified = 0;
}

void LibVarDeAllocAll(void) {
  while (libvarlist) {
    libvar_t *next = libvarlist->next;
    Free(libvarlist);
    libvarlist = next;
  }
}
