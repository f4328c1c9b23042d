// What the client's packet and message targets share: the filesystem and the hunk (a gamestate
// restarts the one and loads a level into the other), the variables the client reads, and a
// client that is not running, so that a level load starts no renderer, sound or menu.
#pragma once

#include <cstdint>
#include <cstring>

#include "client/client_local.h"
#include "tests/fuzz/fuzz_fs.h"

namespace fuzzing {

inline void StartClient() {
  static bool started;
  if (started) return;
  started = true;
  StartFilesystem();
  Cvar_Get("cl_running", "0", CVAR_ROM);
  Cvar_Get("cl_paused", "0", CVAR_ROM);
  Cvar_Get("sv_running", "0", CVAR_ROM);
  Cvar_Get("sv_paused", "0", CVAR_ROM);
  Cvar_Get("net_xport", "4660", 0);
  CL_RegisterCvars();
  CL_InitInput();
}

// Splits data from at on into records of a tag byte, a 16-bit length and that many bytes (cut at
// the end of the input and at MAX_MSGLEN) and hands each to fn(tag, msg) as a message ready to
// be read; a drop error fn raises is the client's answer to a bad message.
template <typename Fn>
void ForEachMessage(const uint8_t *data, size_t size, size_t at, Fn fn) {
  static byte buffer[MAX_MSGLEN];
  while (at + 3 <= size) {
    const int tag = data[at];
    size_t length = data[at + 1] | (data[at + 2] << 8);
    at += 3;
    if (length > size - at) length = size - at;
    if (length > sizeof(buffer)) length = sizeof(buffer);
    memcpy(buffer, data + at, length);
    at += length;
    msg_t msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    msg.cursize = static_cast<int>(length);
    try {
      fn(tag, &msg);
    } catch (const ComErrorUnwind &) {
    }
  }
}

}  // namespace fuzzing
