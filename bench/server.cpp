// The server's packet road: move packets through SV_PacketEvent against the bare loopback
// queue that carries them, and the address rate limit under a flood of spoofed addresses
// against a std::unordered_map of the same buckets.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <unordered_map>
#include <vector>

#include "core/platform/sys.h"
#include "server/server_local.h"
#include "tests/fixtures/console.h"
#include "tests/fixtures/fake_client.h"
#include "tests/fixtures/server_vars.h"

namespace {

// The port and the challenge are shared by the server's channel and the fake client; if the two
// sides differed, the packets would not belong to this connection.
constexpr int kXport = 0x2222;
constexpr int kChallenge = 0x13572468;
int thinks;

// Takes the place of the game module: counts client thinks and answers 0 to every call. The count
// later proves that the moves got through.
intptr_t GameEntry(int call, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                   intptr_t, intptr_t, intptr_t) {
  if (call == GAME_CLIENT_THINK) thinks++;
  return 0;
}

vm_t game;
// The server keeps raw pointers into this vector and the next, so neither may be resized after
// StartServer.
std::vector<byte> entities(sizeof(gentity_t) * MAX_GENTITIES);
std::vector<playerState_t> players(MAX_CLIENTS);

netadr_t ClientAddress() {
  netadr_t a{};
  a.type = ADDR_IP;
  a.ip[0] = 127, a.ip[3] = 1;
  a.port = BigShort(static_cast<uint16_t>(27961));
  return a;
}

// Runs once; later calls return at once, so client and channel state carries over from one
// benchmark to the next.
void StartServer() {
  static bool started;
  if (started) return;
  started = true;
  fixtures::StartCore();
  fixtures::RegisterEngineVariables();
  SV_Init();
  Cvar_Set("sv_pure", "0");
  // Must match the four client slots allocated below.
  Cvar_Set("sv_maxclients", "4");
  X_strncpyz(game.name, "xagame", sizeof(game.name));
  game.entryPoint = GameEntry;
  gvm = &game;
  svs.clients = static_cast<client_t *>(Z_Malloc(sizeof(client_t) * 4));
  svs.time = 10000;
  sv.state = SVSTATE_RUNNING;
  // The header built in MovePacket carries the same 77, marking its moves as meant for the running
  // map.
  sv.serverId = sv.restartedServerId = 77;
  sv.gentities = reinterpret_cast<gentity_t *>(entities.data());
  sv.gentitySize = sizeof(gentity_t);
  sv.gameClients = players.data();
  sv.gameClientSize = sizeof(playerState_t);
  client_t *cl = &svs.clients[0];
  cl->state = CS_ACTIVE;
  cl->challenge = kChallenge;
  // Comes after the entity array and its stride are set, because the lookup works from them.
  cl->gentity = SV_GentityNum(0);
  // An empty queue's end pointer refers to the start pointer itself, so the first append fills the
  // start without a special case.
  cl->netchan_end_queue = &cl->netchan_start_queue;
  Netchan_Setup(NETSRC_SERVER, &cl->netchan, ClientAddress(), kXport, kChallenge, false);
  // Puts the server ahead of message 50, which the packet acknowledges.
  cl->netchan.outgoingSequence = 100;
}

// A move of three commands, as a client sends one every frame.
std::string MovePacket() {
  fixtures::FakeClient client(kXport);
  client.setChallenge(kChallenge);
  client.connected(ClientAddress());
  fixtures::FakeClient::Header h{77, 50, 0};
  std::vector<usercmd_t> cmds(3);
  for (int i = 0; i < 3; i++) {
    cmds[i].serverTime = 1000 + 16 * i;
    cmds[i].forwardmove = 127;
    cmds[i].angles[1] = 1000 * i;
  }
  // Mixes in the header's acknowledge number, so the key has to be computed from the same header
  // that is sent.
  const int key = h.messageAcknowledge ^ MSG_HashKey("", 32);
  return client.packet(h, [&](msg_t *msg) {
    MSG_WriteByte(msg, clm_move);
    // The command count, which must equal the size of cmds, since the reader relies on it.
    MSG_WriteByte(msg, 3);
    usercmd_t previous{};
    for (const usercmd_t &c : cmds) {
      MSG_WriteDeltaUsercmdKey(msg, key, &previous, &c);
      // Each command is a delta from the one before, the first from a zeroed one, so the order of
      // writing matters.
      previous = c;
    }
    MSG_WriteByte(msg, clm_EOF);
  });
}

// Each datagram gets the next sequence and its check word, as a live client's would.
void Stamp(std::vector<byte> *packet, int sequence) {
  // The sequence fills bytes 0 to 3 and the check word bytes 6 to 9, both little-endian; bytes 4
  // and 5 stay as the client wrote them. The check depends on the sequence, so both are renewed
  // together.
  const int32_t seq = LittleLong(sequence);
  const int32_t check = LittleLong(Netchan_Check(kChallenge, sequence));
  memcpy(packet->data(), &seq, 4);
  memcpy(packet->data() + 6, &check, 4);
}

void BM_MovePacketThroughServer(benchmark::State &state) {
  StartServer();
  const std::string bytes = MovePacket();
  std::vector<byte> packet(bytes.begin(), bytes.end());
  std::vector<byte> area(MAX_MSGLEN + 1);
  client_t *cl = &svs.clients[0];
  // The library may call this function several times with the same server, so numbering goes on
  // from the last sequence accepted; starting again at 1 would make the packets look old.
  int sequence = cl->netchan.incomingSequence;
  thinks = 0;
  for (auto _ : state) {
    Stamp(&packet, ++sequence);
    // Works on a fresh copy, so that nothing done to the buffer while parsing reaches the next
    // iteration's packet.
    memcpy(area.data(), packet.data(), packet.size());
    msg_t msg;
    MSG_Init(&msg, area.data(), static_cast<int>(area.size()));
    // Set after MSG_Init, which leaves the message empty.
    msg.cursize = static_cast<int>(packet.size());
    cl->lastUsercmd.serverTime = 0;  // every packet's commands run
    SV_PacketEvent(ClientAddress(), &msg);
  }
  // Each packet holds three moves, so 1000 iterations must give 3000 thinks. A mismatch means
  // packets were rejected and the timing is worthless.
  if (thinks != 3 * static_cast<int>(state.iterations())) state.SkipWithError("moves did not reach the module");
  state.SetItemsProcessed(state.iterations());
}

// The floor: the same datagram through the loopback queue alone.
void BM_MovePacketLoopbackFloor(benchmark::State &state) {
  StartServer();
  const std::string bytes = MovePacket();
  std::vector<byte> packet(bytes.begin(), bytes.end());
  std::vector<byte> area(MAX_MSGLEN + 1);
  netadr_t to{}, from{};
  to.type = ADDR_LOOPBACK;
  int sequence = 0;
  for (auto _ : state) {
    Stamp(&packet, ++sequence);
    NET_SendLoopPacket(NETSRC_CLIENT, static_cast<int>(packet.size()), packet.data(), to);
    msg_t msg;
    MSG_Init(&msg, area.data(), static_cast<int>(area.size()));
    // Takes out the packet just sent, so the queue holds one at most and cannot overflow.
    benchmark::DoNotOptimize(NET_GetLoopPacket(NETSRC_SERVER, &from, &msg));
  }
  state.SetItemsProcessed(state.iterations());
}

// Spoofed sources: random IPv4 addresses, far more than the table holds.
const std::vector<netadr_t> &SpoofedAddresses() {
  static std::vector<netadr_t> addresses;
  if (addresses.empty()) {
    std::mt19937 rng(7);
    // The size is a power of two because callers wrap their index with size - 1: index 65536
    // becomes 0. The fixed seed gives both floods the same addresses.
    addresses.resize(1 << 16);
    for (netadr_t &a : addresses) {
      a = {};
      a.type = ADDR_IP;
      const uint32_t v = rng();
      memcpy(a.ip, &v, 4);
    }
  }
  return addresses;
}

void BM_RateLimitSpoofedFlood(benchmark::State &state) {
  StartServer();
  // Drops the buckets left by earlier runs, so each one starts with an empty table.
  SVC_ClearRateLimits();
  const auto &addresses = SpoofedAddresses();
  size_t i = 0;
  int64_t dropped = 0;
  for (auto _ : state) {
    dropped += SVC_RateLimitAddress(addresses[i++ & (addresses.size() - 1)], 10, 1000);
  }
  // The share of calls refused, between 0 and 1, so runs of different length compare.
  state.counters["dropped"] = static_cast<double>(dropped) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
}

// The same leaky bucket kept in a hash map by address, without a size limit.
struct MapBucket {
  int lastTime;
  int burst;
};

void BM_RateLimitSpoofedFloodUnorderedMap(benchmark::State &state) {
  StartServer();
  const auto &addresses = SpoofedAddresses();
  std::unordered_map<uint32_t, MapBucket> buckets;
  size_t i = 0;
  int64_t dropped = 0;
  for (auto _ : state) {
    uint32_t key;
    memcpy(&key, addresses[i++ & (addresses.size() - 1)].ip, 4);
    const int now = Sys_Milliseconds();
    // Inserts only if the address is new; a known one keeps its bucket.
    auto [it, fresh] = buckets.try_emplace(key, MapBucket{now, 0});
    MapBucket &b = it->second;
    const int interval = now - b.lastTime;
    const int expired = interval / 1000;
    // One hit leaks away per 1000 ms. With burst 3 and 2500 ms gone, 2 expire, burst becomes 1 and
    // the odd 500 ms still count towards the next. After 4000 ms, 4 exceeds 3 and the bucket
    // restarts, as it does if the clock went backwards.
    if (expired > b.burst || interval < 0) {
      b.burst = 0;
      b.lastTime = now;
    } else {
      b.burst -= expired;
      b.lastTime = now - interval % 1000;
    }
    // Ten hits fit; with none leaked, the eleventh is dropped and leaves the burst at 10.
    if (b.burst < 10) {
      b.burst++;
    } else {
      dropped++;
    }
    (void)fresh;
  }
  state.counters["dropped"] = static_cast<double>(dropped) / static_cast<double>(state.iterations());
  state.counters["entries"] = static_cast<double>(buckets.size());
  state.SetItemsProcessed(state.iterations());
}

// Known senders: a thousand addresses that keep their buckets (the hash chains alone).
void BM_RateLimitKnownAddresses(benchmark::State &state) {
  StartServer();
  SVC_ClearRateLimits();
  const auto &addresses = SpoofedAddresses();
  size_t i = 0;
  // Cycles through the first 1000 addresses only, so after the first round each lookup is for an
  // address seen before.
  for (auto _ : state) benchmark::DoNotOptimize(SVC_RateLimitAddress(addresses[i++ % 1000], 10, 1000));
  state.SetItemsProcessed(state.iterations());
}

// Each benchmark starts the server itself, so a filter can pick out any one of them.
BENCHMARK(BM_MovePacketThroughServer);
BENCHMARK(BM_MovePacketLoopbackFloor);
BENCHMARK(BM_RateLimitSpoofedFlood);
BENCHMARK(BM_RateLimitSpoofedFloodUnorderedMap);
BENCHMARK(BM_RateLimitKnownAddresses);

}  // namespace
