// Feeds arbitrary datagrams to the client's packet entry in each handshake state. Byte 0 picks
// the state (0 connecting, 1 challenging, 2 connected with a channel, 3 connected legacy); then
// each datagram is a sender byte (0 the server's address, 1 loopback, 2 another address), a
// 16-bit length and that many bytes.
#include <cstdint>
#include <cstring>

#include "client/client_local.h"
#include "core/common.h"
#include "tests/fuzz/fuzz_client.h"

namespace {

netadr_t Address(int sender) {
  netadr_t a{};
  switch (sender % 3) {
    case 0:
      a.type = ADDR_IP;
      a.ip[0] = 203, a.ip[1] = 0, a.ip[2] = 113, a.ip[3] = 1;
      a.port = BigShort(static_cast<uint16_t>(27960));
      break;
    case 1:
      a.type = ADDR_LOOPBACK;
      break;
    default:
      a.type = ADDR_IP;
      a.ip[0] = 198, a.ip[1] = 51, a.ip[2] = 100, a.ip[3] = 9;
      a.port = BigShort(static_cast<uint16_t>(27960));
      break;
  }
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzing::StartClient();
  if (size < 1) return 0;
  memset(&clc, 0, sizeof(clc));
  clc.serverAddress = Address(0);
  clc.challenge = 0x1234;
  switch (data[0] & 3) {
    case 0: clc.state = CONN_CONNECTING; break;
    case 1: clc.state = CONN_CHALLENGING; break;
    default:
      clc.state = CONN_CONNECTED;
      Netchan_Setup(NETSRC_CLIENT, &clc.netchan, clc.serverAddress, 4660, clc.challenge, (data[0] & 3) == 3);
      clc.compat = (data[0] & 3) == 3;
      break;
  }
  fuzzing::ForEachMessage(data, size, 1, [](int sender, msg_t *msg) { CL_PacketEvent(Address(sender), msg); });
  return 0;
}
