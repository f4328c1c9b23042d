// Seeds of fuzz_netchan: the datagrams of real messages, as the server side of a channel
// receives them (byte 0 = 1: server side, with the check word), each as a 16-bit length and
// its bytes: a small message, a fragmented one, and a repeated packet.
#include <string>
#include <vector>

#include "core/common.h"
#include "net/net_local.h"
#include "tests/fuzz/seeds/common/seeds.h"

namespace {

std::string datagrams(netchan_t *client, const std::vector<int> &lengths, bool repeatFirst) {
  std::string out(1, '\x01');
  std::vector<byte> data(16384);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<byte>(i * 13 + i / 7);
  for (int length : lengths) {
    Netchan_Transmit(client, length, data.data());
    while (client->unsentFragments) Netchan_TransmitNextFragment(client);
  }
  byte buf[MAX_MSGLEN];
  msg_t msg;
  netadr_t from;
  MSG_Init(&msg, buf, sizeof(buf));
  std::string first;
  while (NET_GetLoopPacket(NETSRC_SERVER, &from, &msg)) {
    std::string packet(1, static_cast<char>(msg.cursize & 0xff));
    packet += static_cast<char>(msg.cursize >> 8);
    packet.append(reinterpret_cast<char *>(buf), msg.cursize);
    if (first.empty()) first = packet;
    out += packet;
  }
  if (repeatFirst) out += first;
  return out;
}

}  // namespace

void fuzzing::MakeSeeds() {
  Com_InitSmallZoneMemory();
  Cvar_Init();
  Netchan_Init(5);
  netadr_t loopback = {};
  loopback.type = ADDR_LOOPBACK;
  const std::vector<std::vector<int>> messages = {{40}, {1300}, {2601, 10}, {5, 6, 7}};
  for (size_t i = 0; i < messages.size(); i++) {
    netchan_t client;
    Netchan_Setup(NETSRC_CLIENT, &client, loopback, 5, 0x1234, false);
    AddSeed(datagrams(&client, messages[i], i == 3));
  }
}
