// Feeds arbitrary server messages to the client's parser on a connection with a primed level.
// Byte 0: bit 0 legacy connection (voice off), bit 1 a demo plays (the system information then
// changes no variables), bit 2 the sequence starts just below its wrap. Then each message is a
// step byte (added to the message sequence, so delta bases are found, lost and too old), a
// 16-bit length and that many bytes, parsed from their start as a message after the channel
// header.
#include <cstdint>
#include <cstring>

#include "client/client_local.h"
#include "core/common.h"
#include "tests/fuzz/fuzz_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzing::StartClient();
  if (size < 1) return 0;
  CL_ClearState();
  memset(&clc, 0, sizeof(clc));
  clc.state = CONN_PRIMED;
  clc.compat = data[0] & 1;
  clc.demoplaying = (data[0] >> 1) & 1;
  clc.challenge = 0x1234;
  // A channel to no address: the packets the level load sends go nowhere.
  Netchan_Setup(NETSRC_CLIENT, &clc.netchan, netadr_t{}, 4660, clc.challenge, clc.compat != 0);
  uint32_t sequence = (data[0] & 4) ? 0x7FFFFF00u : 1u;
  fuzzing::ForEachMessage(data, size, 1, [&](int step, msg_t *msg) {
    sequence += static_cast<uint32_t>(step);
    clc.serverMessageSequence = static_cast<int>(sequence);
    CL_ParseServerMessage(msg);
  });
  fuzzing::CheckNothingHeld();
  return 0;
}
