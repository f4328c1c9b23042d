// Network channel throughput over the loopback queues and over UDP on 127.0.0.1, against a
// bare sendto/recvfrom loop on the same sockets.
#include <benchmark/benchmark.h>

#include <sys/socket.h>

#include <string>
#include <vector>

#include "core/common.h"
#include "net/net_local.h"
#include "tests/fixtures/console.h"
#include "tests/fixtures/net_peer.h"

namespace {

constexpr int kSmall = 200;       // a typical snapshot
constexpr int kLarge = 16 * 1000;  // a gamestate: thirteen fragments

netadr_t loopbackAdr() {
  netadr_t a = {};
  a.type = ADDR_LOOPBACK;
  return a;
}

// Google Benchmark may enter a benchmark function several times while it settles the iteration
// count, and each UdpPair calls this too, so the static flag makes the setup run once per process.
void startEngine() {
  static bool started;
  if (started) return;
  started = true;
  fixtures::StartNetworkTest();
  Netchan_Init(1234);
}

// Sends one message from client to server and takes it in on the server side.
template <typename Deliver>
bool roundTrip(netchan_t *client, netchan_t *server, const std::vector<byte> &data, Deliver deliver) {
  // A message too long for one packet leaves unsentFragments set after the first call. The loop
  // sends the rest before deliver runs, because the receiver takes in only what has already been
  // sent and could not complete the message otherwise.
  Netchan_Transmit(client, static_cast<int>(data.size()), data.data());
  while (client->unsentFragments) Netchan_TransmitNextFragment(client);
  return deliver(server);
}

// Both channel ends live in this process and are set up with the same 7 and 99. They outlast the
// loop, so channel state carries over from one message to the next and setup stays out of the
// timing.
void channelBench(benchmark::State &state, int size) {
  startEngine();
  netchan_t *client = new netchan_t, *server = new netchan_t;
  Netchan_Setup(NETSRC_CLIENT, client, loopbackAdr(), 7, 99, false);
  Netchan_Setup(NETSRC_SERVER, server, loopbackAdr(), 7, 99, false);
  std::vector<byte> data(size, 0x5A);
  std::vector<byte> area(MAX_MSGLEN + 1);
  int64_t messages = 0;
  for (auto _ : state) {
    bool ok = roundTrip(client, server, data, [&](netchan_t *s) {
      msg_t msg;
      netadr_t from;
      bool done = false;
      MSG_Init(&msg, area.data(), static_cast<int>(area.size()));
      while (NET_GetLoopPacket(NETSRC_SERVER, &from, &msg)) done |= Netchan_Process(s, &msg);
      return done;
    });
    // Adds 1 or 0, so an undelivered message takes time but does not raise the rate.
    messages += ok;
  }
  state.counters["messages/s"] = benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kIsRate);
  delete client;
  delete server;
}

void BM_LoopbackSmall(benchmark::State &state) { channelBench(state, kSmall); }
BENCHMARK(BM_LoopbackSmall);
void BM_LoopbackFragmented16K(benchmark::State &state) { channelBench(state, kLarge); }
BENCHMARK(BM_LoopbackFragmented16K);

// The engine's socket on 127.0.0.1 sends to a peer socket, which feeds the server channel.
struct UdpPair {
  fixtures::UdpPeer peer;
  netadr_t peerAdr;
  // The peer member is constructed before this body runs, so its port is known when peerAdr is
  // built. The cvars must be set before NET_Config(true), which opens the engine's sockets from
  // them.
  UdpPair() {
    startEngine();
    Cvar_Set("net_ip", "127.0.0.1");
    Cvar_Set("net_port", std::to_string(fixtures::FreeUdpPorts(10)).c_str());
    NET_Config(true);
    NET_StringToAdr(("127.0.0.1:" + std::to_string(peer.port())).c_str(), &peerAdr, ADDR_IP);
  }
  ~UdpPair() { NET_Config(false); }
};

void udpBench(benchmark::State &state, int size) {
  UdpPair pair;
  netchan_t *client = new netchan_t, *server = new netchan_t;
  // Both channels get the peer's address, but only the client transmits; the server channel just
  // processes what the peer socket receives.
  Netchan_Setup(NETSRC_CLIENT, client, pair.peerAdr, 7, 99, false);
  Netchan_Setup(NETSRC_SERVER, server, pair.peerAdr, 7, 99, false);
  std::vector<byte> data(size, 0x5A);
  std::vector<byte> area(MAX_MSGLEN + 1);
  int64_t messages = 0;
  for (auto _ : state) {
    bool ok = roundTrip(client, server, data, [&](netchan_t *s) {
      for (;;) {
        ssize_t n = recv(pair.peer.fd(), area.data(), area.size(), 0);
        // An error or an empty read gives the message up as undelivered; otherwise the loop goes
        // on through the fragments until one completes the message.
        if (n <= 0) return false;
        msg_t msg;
        MSG_Init(&msg, area.data(), static_cast<int>(area.size()));
        // recv wrote straight into area, so the message learns its length only here.
        msg.cursize = static_cast<int>(n);
        if (Netchan_Process(s, &msg)) return true;
      }
    });
    messages += ok;
  }
  state.counters["messages/s"] = benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kIsRate);
  delete client;
  delete server;
}

void BM_UdpSmall(benchmark::State &state) { udpBench(state, kSmall); }
BENCHMARK(BM_UdpSmall);
void BM_UdpFragmented16K(benchmark::State &state) { udpBench(state, kLarge); }
BENCHMARK(BM_UdpFragmented16K);

// The same datagrams with nothing but the system calls.
void BM_BareSendRecv(benchmark::State &state) {
  UdpPair pair;
  struct sockaddr_in to;
  NET_AdrToSockaddr(&pair.peerAdr, &to);
  // 200 payload bytes plus 10 for the channel header make 210 bytes per datagram.
  std::vector<byte> data(kSmall + 10, 0x5A), area(MAX_MSGLEN + 1);
  int64_t packets = 0;
  for (auto _ : state) {
    sendto(ip_socket, data.data(), data.size(), 0, reinterpret_cast<struct sockaddr *>(&to), sizeof(to));
    // The comparison yields 1 or 0, so packets are counted, not bytes.
    packets += recv(pair.peer.fd(), area.data(), area.size(), 0) > 0;
  }
  state.counters["packets/s"] = benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareSendRecv);

}  // namespace
