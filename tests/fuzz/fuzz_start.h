// What a fuzz target needs before it raises errors: the variable table (an error before it
// exists ends the process) and a clock that moves a second at every reading, so that the
// target's many drop errors never count as a quick run that turns fatal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/common.h"
#include "core/platform/sys.h"

namespace fuzzing {

inline void SteppingClock(int64_t *seconds, int32_t *microseconds) {
  static int64_t now = 1000;
  *seconds = ++now;
  *microseconds = 0;
}

// Once per process: small zone, variable table, the stepping clock.
inline void StartErrors() {
  static bool started;
  if (started) return;
  started = true;
  Com_InitSmallZoneMemory();
  Cvar_Init();
  Sys_SetClock(SteppingClock);
  com_hooks.milliseconds = Sys_Milliseconds;  // the error timing reads the stepping clock
}

// Once per process: StartErrors, then the command buffer, the main zone and the command table.
inline void StartCommands() {
  static bool started;
  if (started) return;
  started = true;
  StartErrors();
  Cbuf_Init();
  Com_InitZoneMemory();
  Cmd_Init();
}

// The next zero-terminated part of an input from *at (the rest when no zero follows); *at
// moves past it and its terminator.
inline std::string NextPart(const uint8_t *data, size_t size, size_t *at) {
  size_t start = *at;
  while (*at < size && data[*at] != 0) (*at)++;
  std::string out(reinterpret_cast<const char *>(data) + start, *at - start);
  if (*at < size) (*at)++;
  return out;
}

}  // namespace fuzzing
