// Shared inside the command and variable files only.
#pragma once

#include <cstdlib>

#include "core/shared.h"

// Zone copies of texts and small records. Until the zone allocator is in, the C heap serves.
inline char *CmdCvar_CopyString(const char *s) {
  size_t n = strlen(s) + 1;
  char *p = static_cast<char *>(malloc(n));
  memcpy(p, s, n);
  return p;
}
inline void *CmdCvar_Alloc(size_t size) { return calloc(1, size); }
inline void CmdCvar_Free(void *p) { free(p); }
