// The bot library's host for the bot benchmarks: files served from memory, an open floor at
// z 0 for the traces, no entities, memory from the C heap. Prints go to stderr when the
// environment variable named at Import is set.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "botlib/botlib.h"

namespace benchhost {

// FRead looks the contents up by path on each read, so an entry must stay, and stay at least as
// long as what has been read, while a handle to it is open.
inline std::map<std::string, std::string> files;
struct Open {
  std::string path;
  size_t pos;
};
inline std::map<int, Open> open;
// Starts at 1 because 0 is what FOpen stores on failure; numbers only go up, so a closed handle's
// number does not come back.
inline int nextHandle = 1;
// Import hands out a pointer into this string, which holds only until the string is next changed.
inline std::string entities;

inline void NoPrint(int, const char *, ...) {}
inline void Print(int, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
}

// A null f asks for the size alone and opens nothing. A missing path or a mode other than reading
// gives -1, while an empty file gives 0 and a valid handle.
inline int FOpen(const char *path, fileHandle_t *f, int mode) {
  auto it = files.find(path);
  if (mode != FSMODE_READ || it == files.end()) {
    if (f) *f = 0;
    return -1;
  }
  if (!f) return static_cast<int>(it->second.size());
  *f = nextHandle++;
  open[*f] = {path, 0};
  return static_cast<int>(it->second.size());
}

inline int FRead(void *buffer, int len, fileHandle_t f) {
  Open &o = open[f];
  const std::string &bytes = files[o.path];
  // Cuts the request to what is left: at position 8 of a 10-byte file, a request for 4 bytes
  // copies 2, and the next one returns 0.
  const size_t n = std::min(static_cast<size_t>(len < 0 ? 0 : len), bytes.size() - o.pos);
  memcpy(buffer, bytes.data() + o.pos, n);
  o.pos += n;
  return static_cast<int>(n);
}

// Open space above a floor at z 0 (items drop onto it).
inline void FloorTrace(bsp_trace_t *trace, const vec3_t start, const vec3_t mins, const vec3_t, const vec3_t end, int, int) {
  memset(trace, 0, sizeof(*trace));
  trace->fraction = 1;
  VectorCopy(end, trace->endPos);
  trace->entityNum = 1023;
  // Compares the box's bottom, not its origin, with the floor. With mins z -24, a move from z 40
  // to 0 has s 16 and e -24, so the fraction is 16 / 40 = 0.4 and the end z is 24, the bottom
  // exactly at 0.
  const float s = start[2] + mins[2], e = end[2] + mins[2];
  if (s < 0) {
    trace->startSolid = trace->allSolid = 1;
    trace->fraction = 0;
    VectorCopy(start, trace->endPos);
    trace->entityNum = 1022;
  } else if (e < 0) {
    // Here s is at least 0 and e below it, so the divisor is positive; a box resting on the floor
    // gets fraction 0 without starting in solid.
    trace->fraction = s / (s - e);
    for (int i = 0; i < 3; i++) trace->endPos[i] = start[i] + trace->fraction * (end[i] - start[i]);
    trace->plane.normal[2] = 1;
    trace->entityNum = 1022;
  }
}

inline void NoEntityTrace(bsp_trace_t *trace, const vec3_t, const vec3_t, const vec3_t, const vec3_t end, int, int) {
  memset(trace, 0, sizeof(*trace));
  trace->fraction = 1;
  VectorCopy(end, trace->endPos);
  trace->entityNum = 1023;
}

// Services not assigned here stay null, so a benchmark that reaches another one needs it added.
inline botlib_import_t Import(const char *printvar) {
  botlib_import_t im{};
  im.Print = getenv(printvar) ? Print : NoPrint;
  im.Trace = FloorTrace;
  im.EntityTrace = NoEntityTrace;
  im.PointContents = [](const vec3_t) { return 0; };
  im.inPVS = [](const vec3_t, const vec3_t) { return 1; };
  im.BSPEntityData = [] { return entities.c_str(); };
  im.BSPModelMinsMaxsOrigin = [](int, const vec3_t, vec3_t mins, vec3_t maxs, vec3_t origin) {
    if (mins) VectorClear(mins);
    if (maxs) VectorClear(maxs);
    if (origin) VectorClear(origin);
  };
  im.BotClientCommand = [](int, const char *) {};
  im.GetMemory = [](int size) { return malloc(static_cast<size_t>(size)); };
  im.FreeMemory = [](void *p) { free(p); };
  im.AvailableMemory = [] { return 1 << 30; };
  im.HunkAlloc = [](int size) { return calloc(static_cast<size_t>(size), 1); };
  im.FS_FOpenFile = FOpen;
  im.FS_Read = FRead;
  im.FS_Write = [](const void *, int, fileHandle_t) { return 0; };
  im.FS_FCloseFile = [](fileHandle_t f) { open.erase(f); };
  // Reports failure for each seek: files can only be read front to back.
  im.FS_Seek = [](fileHandle_t, long, int) { return -1; };
  return im;
}

}  // namespace benchhost
