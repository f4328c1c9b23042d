// A running server for the packet road's tests, without a level: the core, the server's
// variables, a client array, a recording game module (calls kept in order), a clock the test
// sets, and the replies the server sent (loopback queue and a recording socket layer).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/server_local.h"
#include "tests/fixtures/fake_client.h"
#include "tests/fixtures/net_recorder.h"

namespace svtest {

struct GameCall {
  int num;
  intptr_t a0, a1, a2;
};

// Game module calls since the last clear.
std::vector<GameCall> &GameCalls();
std::vector<int> GameCallNums();
// Module answer to the client-connect call: a refusal text, or "" to accept.
void SetConnectRefusal(const std::string &text);

// Milliseconds of the test clock (Sys_Milliseconds reads it).
void SetTime(int ms);
int Now();
void Advance(int ms);

netadr_t Ip(int a, int b, int c, int d, int port);
netadr_t Loopback();
netadr_t Ip6(int lastByte, int port);

struct Reply {
  std::string to;     // "loopback" or "a.b.c.d:port"
  std::string bytes;
};

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The core the server runs on (fixtures::StartCore unless a test needs files).
  virtual void StartCore();
  // Sets up the server with this many slots (SetUp calls it with 8).
  void StartServer(int maxclients);
  void StopServer();
  // After a real shutdown: the fake game module, the client array and sv_running again.
  void RestartServer();

  // Hands bytes to SV_PacketEvent as from.
  void Deliver(netadr_t from, const std::string &bytes);
  // What the server sent since the last call, in order.
  std::vector<Reply> Replies();
  // Texts of the connectionless replies to one address.
  std::vector<std::string> TextsTo(const std::string &to);
  std::vector<std::string> TextsTo(netadr_t to);

  // getchallenge and connect for client from address from; the slot, or null when refused.
  client_t *Connect(fixtures::FakeClient *client, netadr_t from, const std::string &extra = "\\name\\Tester");
  // Connect, then the first packet, whose gamestate the client takes (primed). The slot.
  client_t *Prime(fixtures::FakeClient *client, netadr_t from, const std::string &extra = "\\name\\Tester");
  // Prime, then a move (active). The slot.
  client_t *Join(fixtures::FakeClient *client, netadr_t from, const std::string &extra = "\\name\\Tester");
  // Hands every sequenced reply for from to client; the number it accepted.
  int Pump(fixtures::FakeClient *client, netadr_t from);

  fixtures::NetRecorder recorder_;
  size_t recorderSeen_ = 0;
};

}  // namespace svtest
