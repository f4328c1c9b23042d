// Feeds arbitrary datagrams to the server's packet entry with one client connected. Byte 0:
// bit 0 makes the client a legacy one (no check word, so mutations reach the message reader
// more often), bit 1 makes it primed instead of active (sv_pure stays 0: no filesystem runs
// here for the archive check). Then each datagram is a sender byte (0 the client's address,
// 1 loopback, 2 another address, 3 an IPv6 address), a 16-bit length and that many bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/common.h"
#include "server/server_local.h"
#include "tests/fixtures/server_vars.h"
#include "tests/fuzz/fuzz_start.h"

namespace {

constexpr int kSlots = 4;
constexpr int kXport = 0x1234;
constexpr int kChallenge = 0x4321;

intptr_t GameEntry(int, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                   intptr_t, intptr_t, intptr_t) {
  return 0;
}

vm_t game;
std::vector<byte> entities(sizeof(gentity_t) * MAX_GENTITIES);
std::vector<playerState_t> players(MAX_CLIENTS);

netadr_t Address(int sender) {
  netadr_t a{};
  switch (sender & 3) {
    case 0:
      a.type = ADDR_IP;
      a.ip[0] = 203, a.ip[1] = 0, a.ip[2] = 113, a.ip[3] = 1;
      a.port = BigShort(static_cast<uint16_t>(5000));
      break;
    case 1:
      a.type = ADDR_LOOPBACK;
      break;
    case 2:
      a.type = ADDR_IP;
      a.ip[0] = 198, a.ip[1] = 51, a.ip[2] = 100, a.ip[3] = 9;
      a.port = BigShort(static_cast<uint16_t>(5001));
      break;
    default:
      a.type = ADDR_IP6;
      a.ip6[0] = 0x20, a.ip6[15] = 1;
      a.port = BigShort(static_cast<uint16_t>(5002));
      break;
  }
  return a;
}

void Start() {
  static bool started;
  if (started) return;
  started = true;
  fuzzing::StartCommands();
  fixtures::RegisterEngineVariables();
  SV_Init();
  Cvar_Set("sv_pure", "0");
  Cvar_Set("sv_maxclients", "4");
  X_strncpyz(game.name, "xagame", sizeof(game.name));
  game.entryPoint = GameEntry;
}

void ResetServer(byte options) {
  memset(&sv, 0, sizeof(sv));
  memset(&svs, 0, sizeof(svs));
  SVC_ClearRateLimits();
  static std::vector<client_t> clients(kSlots);
  memset(clients.data(), 0, sizeof(client_t) * kSlots);
  svs.clients = clients.data();
  svs.time = 10000;
  sv.state = SVSTATE_RUNNING;
  sv.serverId = sv.restartedServerId = 100;
  sv.gentities = reinterpret_cast<gentity_t *>(entities.data());
  sv.gentitySize = sizeof(gentity_t);
  sv.gameClients = players.data();
  sv.gameClientSize = sizeof(playerState_t);
  gvm = &game;
  for (int i = 0; i < kSlots; i++) {
    svs.clients[i].netchan_end_queue = &svs.clients[i].netchan_start_queue;
  }
  client_t *cl = &svs.clients[0];
  cl->state = (options & 2) ? CS_PRIMED : CS_ACTIVE;
  cl->compat = options & 1;
  cl->challenge = kChallenge;
  Netchan_Setup(NETSRC_SERVER, &cl->netchan, Address(0), kXport, kChallenge, cl->compat);
  cl->netchan.outgoingSequence = 20;
  cl->gamestateMessageNum = 1;
  cl->gentity = SV_GentityNum(0);
  cl->rate = 90000;
  X_strncpyz(cl->name, "fuzz", sizeof(cl->name));
}

void Cleanup() {
  for (int i = 0; i < kSlots; i++) SV_FreeClient(&svs.clients[i]);
  byte buffer[MAX_MSGLEN];
  msg_t msg;
  netadr_t from;
  MSG_Init(&msg, buffer, sizeof(buffer));
  while (NET_GetLoopPacket(NETSRC_CLIENT, &from, &msg)) MSG_Init(&msg, buffer, sizeof(buffer));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  Start();
  ResetServer(data[0]);
  size_t at = 1;
  while (at + 3 <= size) {
    const int sender = data[at];
    size_t len = data[at + 1] | (data[at + 2] << 8);
    at += 3;
    if (len > size - at) len = size - at;
    std::vector<byte> area(MAX_MSGLEN + 1);
    if (len > area.size()) len = area.size();
    memcpy(area.data(), data + at, len);
    at += len;
    msg_t msg;
    MSG_Init(&msg, area.data(), static_cast<int>(area.size()));
    msg.cursize = static_cast<int>(len);
    try {
      SV_PacketEvent(Address(sender), &msg);
    } catch (const ComErrorUnwind &) {
      // a drop error ends the packet as it ends the frame
    }
    if (msg.readcount > msg.cursize + 1 && msg.readcount > msg.maxsize + 1) __builtin_trap();
  }
  Cleanup();
  return 0;
}
