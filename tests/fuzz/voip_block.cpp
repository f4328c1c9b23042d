// The server's voice blocks as the client reads them: byte 0 sets whether the data are to be
// ignored, whether a demo plays and this client's number; the rest is a message of blocks.
// Every block must be read within the message and decoding must stay inside its buffers.
#include <cstring>

#include "client/client_local.h"
#include "tests/fuzz/fuzz_start.h"

namespace {

void Start() {
  static bool started;
  if (started) return;
  started = true;
  fuzzing::StartCommands();
  Cvar_Get("com_protocol", "71", CVAR_INIT);
  Cvar_Get("com_legacyprotocol", "68", CVAR_INIT);
  CL_RegisterCvars();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Start();
  if (size < 1 || size > MAX_MSGLEN) return 0;
  memset(&clc, 0, sizeof(clc));
  clc.state = CONN_ACTIVE;
  clc.voipEnabled = 1;
  clc.voipCodecInitialized = 1;  // decoding is tried, whatever codec the build has
  clc.demoplaying = data[0] & 2;
  clc.clientNum = data[0] >> 2;
  for (float &g : clc.voipGain) g = 1.0f;
  static byte buffer[MAX_MSGLEN];
  memcpy(buffer, data + 1, size - 1);
  msg_t msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  msg.cursize = static_cast<int>(size - 1);
  MSG_BeginReading(&msg);
  for (int i = 0; i < 64 && msg.readcount < msg.cursize; i++) CL_ParseVoip(&msg, data[0] & 1);
  if (msg.readcount > msg.cursize + 1) __builtin_trap();
  return 0;
}
