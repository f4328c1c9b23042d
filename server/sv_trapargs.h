// The server game module's system-call words as the operations take them: integers, float
// patterns, and module addresses checked against the module's image (records and buffers as a
// whole, texts to their terminator). Shared by the engine's and the bot library's traps.
#pragma once

#include <cstring>

#include "server/server_local.h"

namespace svtrap {

inline int Int(intptr_t word) { return static_cast<int>(word); }

inline float Float(intptr_t word) { return VM_ArgFloat(word); }
inline intptr_t FloatResult(double value) { return VM_FloatResult(value); }

// Records of T must be aligned for T: a module may pass any byte offset.
template <typename T>
T *Aligned(void *p) {
  if (reinterpret_cast<uintptr_t>(p) % alignof(T) != 0)
    Com_Error(ERRLEVEL_DROP, "Game system trap: misaligned address for a record of %zu bytes", sizeof(T));
  return static_cast<T *>(p);
}

// A record of T at a module address (null for address 0).
template <typename T>
T *Rec(intptr_t word) {
  return Aligned<T>(VM_ArgBuffer(word, sizeof(T)));
}

// A record the operation cannot do without: address 0 is a drop error too.
template <typename T>
T *Need(intptr_t word, int trap) {
  T *p = Rec<T>(word);
  if (!p) Com_Error(ERRLEVEL_DROP, "Game system trap %i: null address", trap);
  return p;
}

// count records of T (a negative count is a drop error); null for address 0.
template <typename T>
T *Array(intptr_t word, int count, int trap) {
  if (count < 0) Com_Error(ERRLEVEL_DROP, "Game system trap %i: negative count %i", trap, count);
  return Aligned<T>(VM_ArgBuffer(word, static_cast<size_t>(count) * sizeof(T)));
}

// An array the operation reads whole: address 0 is a drop error too (unless count is 0).
template <typename T>
T *NeedArray(intptr_t word, int count, int trap) {
  T *p = Array<T>(word, count, trap);
  if (!p && count > 0) Com_Error(ERRLEVEL_DROP, "Game system trap %i: null address", trap);
  return p;
}

inline float *Vec(intptr_t word, int trap) { return *Need<vec3_t>(word, trap); }
inline float *VecOrNull(intptr_t word) {
  vec3_t *v = Rec<vec3_t>(word);
  return v ? *v : nullptr;
}

// A text the module passes in; null stays null where the operation accepts it.
inline const char *TextOrNull(intptr_t word) { return VM_ArgString(word); }
inline const char *Text(intptr_t word, int trap) {
  const char *s = VM_ArgString(word);
  if (!s) Com_Error(ERRLEVEL_DROP, "Game system trap %i: null text", trap);
  return s;
}

// A buffer of size bytes that the engine fills: a size below 1 or address 0 is a drop error.
inline char *OutText(intptr_t word, int size, int trap) {
  if (size < 1) Com_Error(ERRLEVEL_DROP, "Game system trap %i: buffer size %i", trap, size);
  char *p = static_cast<char *>(VM_ArgBuffer(word, static_cast<size_t>(size)));
  if (!p) Com_Error(ERRLEVEL_DROP, "Game system trap %i: null buffer", trap);
  return p;
}

// A buffer of size bytes in either direction; a negative size is a drop error.
inline void *Bytes(intptr_t word, int size, int trap) {
  if (size < 0) Com_Error(ERRLEVEL_DROP, "Game system trap %i: negative size %i", trap, size);
  void *p = VM_ArgBuffer(word, static_cast<size_t>(size));
  if (!p && size > 0) Com_Error(ERRLEVEL_DROP, "Game system trap %i: null buffer", trap);
  return p;
}

}  // namespace svtrap
