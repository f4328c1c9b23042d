// RoQ files as a server's archive may carry them: byte 0 picks the flags (loop, hold, shader)
// and whether the renderer reports a largest texture of 256; the rest is the file, played,
// run, drawn and uploaded until it ends. Every handle and file must be given back.
#include <cstring>

#include "client/cl_roq.h"
#include "client/client_local.h"
#include "tests/fuzz/fuzz_fs.h"

namespace {

void Start() {
  static bool started;
  if (started) return;
  started = true;
  fuzzing::StartFilesystem();
  Cvar_Get("timescale", "1", 0);
  Cvar_Get("r_inGameVideo", "1", 0);
  Cvar_Get("nextmap", "", 0);
  mkdir((fuzzing::GameDir() + "/video").c_str(), 0700);
  re.DrawStretchRaw = [](int, int, int, int, int, int, const byte *, int, int) {};
  re.UploadCinematic = [](int, int, int, int, const byte *, int, int) {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Start();
  if (size < 1 || size > 1 << 20) return 0;
  fuzzing::WriteFile(fuzzing::GameDir() + "/video/fuzz.roq", data + 1, size - 1);
  const int flags = (data[0] & 1 ? CINFLAG_LOOP : 0) | (data[0] & 2 ? CINFLAG_HOLD : 0) |
                    (data[0] & 4 ? CINFLAG_SHADER : 0) | (data[0] & 8 ? CINFLAG_SYSTEM : 0);
  cls.glconfig.vidWidth = 640;
  cls.glconfig.vidHeight = 480;
  cls.glconfig.maxTextureSize = data[0] & 16 ? 256 : 2048;
  clc.state = CONN_DISCONNECTED;
  try {
    const int h = CIN_PlayCinematic("fuzz.roq", 0, 0, 640, 480, flags);
    if (h >= 0) {
      for (int i = 0; i < 40; i++) {
        const int status = CIN_RunCinematic(h);
        CIN_DrawCinematic(h);
        CIN_UploadCinematic(h);
        if (status == FMV_EOF || status == FMV_IDLE) break;
      }
    }
  } catch (const ComErrorUnwind &) {
  }
  CIN_CloseAllVideos();
  for (const cinHandle_t &h : cinTable) {
    if (h.fileName[0]) __builtin_trap();
  }
  fuzzing::CheckNothingHeld();
  return 0;
}
