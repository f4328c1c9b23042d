// What the client's packet and message targets share: the filesystem and the hunk (a gamestate
// restarts the one and loads a level into the other), the variables the client reads, and a
// client that is not running, so that a level load starts no renderer, sound or menu.
#pragma once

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

}  // namespace fuzzing
