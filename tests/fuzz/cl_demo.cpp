// Plays arbitrary demo files: each ends playback or is a drop error, and no file handle stays
// open afterwards.
#include <sys/stat.h>

#include <cstdint>

#include "client/client_local.h"
#include "core/cmd.h"
#include "tests/fuzz/fuzz_fs.h"

namespace {

std::string DemoPath() { return fuzzing::GameDir() + "/demos/f.dm_71"; }

void Start() {
  static bool started;
  if (started) return;
  started = true;
  fuzzing::StartFilesystem();
  mkdir((fuzzing::GameDir() + "/demos").c_str(), 0700);
  Cvar_Get("cl_running", "1", CVAR_ROM);
  Cvar_Get("cl_paused", "0", CVAR_ROM);
  Cvar_Get("sv_killserver", "0", 0);
  Cvar_Get("nextdemo", "", 0);
  CL_RegisterCvars();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Start();
  fuzzing::WriteFile(DemoPath(), data, size);
  memset(&clc, 0, sizeof(clc));
  clc.state = CONN_DISCONNECTED;
  Cmd_TokenizeString("demo f.dm_71");
  try {
    CL_PlayDemo_f();
  } catch (const ComErrorUnwind &) {
    // A drop error is the answer to a bad record.
  }
  CL_Disconnect(true);
  fuzzing::CheckNothingHeld();
  return 0;
}
