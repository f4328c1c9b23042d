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
  size_t at = 1;
  static byte buffer[MAX_MSGLEN];
  uint32_t sequence = (data[0] & 4) ? 0x7FFFFF00u : 1u;
  while (at + 3 <= size) {
    sequence += data[at];
    size_t length = data[at + 1] | (data[at + 2] << 8);
    at += 3;
    if (length > size - at) length = size - at;
    if (length > sizeof(buffer)) length = sizeof(buffer);
    memcpy(buffer, data + at, length);
    at += length;
    msg_t msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    msg.cursize = static_cast<int>(length);
    clc.serverMessageSequence = static_cast<int>(sequence);
    try {
      CL_ParseServerMessage(&msg);
    } catch (const ComErrorUnwind &) {
      // A drop error is the client's answer to a bad message.
    }
  }
  fuzzing::CheckNothingHeld();
  return 0;
}
