// A dedicated vdl server on the generated sample game directory, and the fake client talking to it over
// UDP on 127.0.0.1: browser queries, the remote console, the handshake, the gamestate and moves.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/common.h"
#include "tests/fixtures/fake_client.h"
#include "tests/fixtures/gametree.h"
#include "tests/fixtures/net_peer.h"
#include "tests/fixtures/server_test_game.h"
#include "tests/fixtures/tempdir.h"

namespace {

using fixtures::Root;

class VdlServerRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fixtures::writeServerTestGame(tree.root(Root::Base)));
    port = fixtures::FreeUdpPorts(1);
  }

  // The next connectionless reply's text, or "" after timeoutMs.
  std::string Text(int timeoutMs = 2000) {
    for (;;) {
      const std::string bytes = peer.receive(timeoutMs);
      if (bytes.empty()) return "";
      std::string text;
      if (fixtures::ParseOutOfBand(bytes, &text)) return text;
      sequenced.push_back(bytes);
    }
  }
  std::string Ask(const std::string &request) {
    peer.sendTo(port, fixtures::OutOfBand(request));
    return Text();
  }

  fixtures::GameTree tree;
  fixtures::UdpPeer peer;
  int port = 0;
  std::vector<std::string> sequenced;
};

TEST_F(VdlServerRoad, FakeClientJoinsOverUdp) {
  ASSERT_TRUE(peer.ok());
  ASSERT_GT(port, 0);
  fixtures::ProgramResult result{-1, {}};
  const std::string args = "+set fs_basepath '" + tree.root(Root::Base) + "' +set fs_homepath '" +
                           tree.root(Root::Home) + "' +set net_ip 127.0.0.1 +set net_port " + std::to_string(port) +
                           " +set dedicated 1 +set developer 1 +set vm_game 1 +set sv_pure 0 +set rconPassword road" +
                           " +map " + fixtures::kSampleMap;
  std::thread server([&] { result = fixtures::runVdlWithin(60, args, tree.root(Root::Home)); });
  // However the case ends, the server is told to quit (and is killed at 60 s at the latest).
  struct Stop {
    const fixtures::UdpPeer &peer;
    int port;
    std::thread &server;
    ~Stop() {
      peer.sendTo(port, fixtures::OutOfBand("rcon road quit"));
      if (server.joinable()) server.join();
    }
  } stop{peer, port, server};

  // The server answers once its level runs.
  std::string info;
  for (int i = 0; i < 100 && info.empty(); i++) info = Ask("getinfo e2e");
  // A slow start leaves earlier queries queued; their late answers must not pass for the next replies.
  while (!Text(500).empty()) {
  }
  EXPECT_EQ(info.rfind("infoResponse\n", 0), 0u) << info;
  EXPECT_STREQ(Info_ValueForKey(info.substr(info.find('\n') + 1).c_str(), "mapname"), fixtures::kSampleMap);
  EXPECT_STREQ(Info_ValueForKey(info.substr(info.find('\n') + 1).c_str(), "challenge"), "e2e");
  const std::string gameName = Info_ValueForKey(info.substr(info.find('\n') + 1).c_str(), "gamename");
  const std::string status = Ask("getstatus");
  EXPECT_EQ(status.rfind("statusResponse\n", 0), 0u) << status;
  EXPECT_EQ(Ask("rcon wrong echo x"), "print\nBad rconpassword.\n");
  EXPECT_EQ(Ask("rcon road echo through the console"), "print\nthrough the console\n");

  fixtures::FakeClient client(0x4d2);
  EXPECT_TRUE(client.takeChallengeResponse(Ask("getchallenge 9 " + gameName))) << "no challenge";
  peer.sendTo(port, client.connect("\\name\\Roadie\\rate\\25000\\snaps\\20"));
  const std::string accepted = Text();
  EXPECT_EQ(accepted, "connectResponse " + std::to_string(client.challenge()));
  client.connected(fixtures::LoopbackAdr(port));

  // The first packet brings the gamestate, in fragments when it is large.
  peer.sendTo(port, client.commands());
  for (int i = 0; i < 50 && !client.gotGamestate(); i++) {
    for (const std::string &bytes : sequenced) client.receive(bytes);
    sequenced.clear();
    const std::string bytes = peer.receive(200);
    if (!bytes.empty()) client.receive(bytes);
  }
  ASSERT_TRUE(client.gotGamestate()) << client.error();
  EXPECT_EQ(client.clientNum(), 0);
  EXPECT_NE(client.configstrings().count(0), 0u);

  for (int i = 0; i < 5; i++) {
    usercmd_t cmd{};
    cmd.serverTime = 100 + 50 * i;
    cmd.forwardmove = 64;
    peer.sendTo(port, client.move({cmd}));
  }
  client.queueCommand("say hello from the road");
  peer.sendTo(port, client.commands());
  peer.sendTo(port, fixtures::OutOfBand("rcon road quit"));
  server.join();  // the guard then finds it ended
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("Going from CS_CONNECTED to CS_PRIMED for Roadie"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("Going from CS_PRIMED to CS_ACTIVE for Roadie"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("clientCommand: Roadie : 1 : say hello from the road"), std::string::npos)
      << result.output;
}

}  // namespace
