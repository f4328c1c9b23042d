// Seeds of fuzz_sv_packet: the fake client's requests and its sequenced packets for the
// target's connected client, for an active client and a legacy one.
#include <string>

#include "core/common.h"
#include "tests/fixtures/fake_client.h"
#include "tests/fuzz/seeds/common/seeds.h"

namespace {

using fuzzing::Datagram;

// A move with two commands and two client commands, as the target's client would send it.
std::string Session(bool legacy) {
  fixtures::FakeClient client(0x1234, legacy ? 68 : 71);
  client.setChallenge(0x4321);
  netadr_t server{};
  server.type = ADDR_LOOPBACK;
  client.connected(server);
  client.queueCommand("userinfo \"\\name\\seed\\rate\\25000\\snaps\\20\"");
  client.queueCommand("say hello");
  fixtures::FakeClient::Header h{100, 5, 0};
  usercmd_t a{}, b{};
  a.serverTime = 100;
  b.serverTime = 116;
  b.forwardmove = 100;
  std::string out(1, legacy ? '\x01' : '\x00');
  out += Datagram(0, client.packet(h, [&](msg_t *msg) {
    MSG_WriteByte(msg, 2);
    MSG_WriteByte(msg, 2);
    const int key = 0 ^ h.messageAcknowledge ^ MSG_HashKey("", 32);
    MSG_WriteDeltaUsercmdKey(msg, key, &a, &b);
    MSG_WriteByte(msg, 5);
  }));
  out += Datagram(0, client.commands());
  return out;
}

}  // namespace

void fuzzing::MakeSeeds() {
  AddSeed(Session(false));
  AddSeed(Session(true));
  std::string oob(1, '\0');
  oob += Datagram(2, fixtures::OutOfBand("getinfo abc"));
  oob += Datagram(2, fixtures::OutOfBand("getstatus"));
  oob += Datagram(2, fixtures::OutOfBand("getchallenge 3 vdltest"));
  oob += Datagram(1, fixtures::ConnectPacket("\\protocol\\71\\xport\\9\\name\\local"));
  oob += Datagram(3, fixtures::OutOfBand("rcon pw status"));
  AddSeed(oob);
}
