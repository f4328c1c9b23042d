// A vdl client joins a dedicated vdl server over UDP on 127.0.0.1: "connect" on the command line
// takes it through the handshake to the network channel; it parses the gamestate and the
// snapshots that follow and sends moves, which bring it into the server's game.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "tests/fixtures/fake_client.h"
#include "tests/fixtures/gametree.h"
#include "tests/fixtures/net_peer.h"
#include "tests/fixtures/server_test_game.h"
#include "tests/fixtures/tempdir.h"

namespace {

using fixtures::Root;

TEST(VdlClient, ConnectsToADedicatedServerOverUdp) {
#if VDL_TEST_MEDIA
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
#endif
  fixtures::GameTree serverTree;
  fixtures::GameTree clientTree;
  ASSERT_TRUE(fixtures::writeServerTestGame(serverTree.root(Root::Base)));
  ASSERT_TRUE(fixtures::writeServerTestGame(clientTree.root(Root::Base)));  // the client game module too
  const int ports = fixtures::FreeUdpPorts(2);
  ASSERT_GT(ports, 0);
  const std::string server = "127.0.0.1:" + std::to_string(ports);
  fixtures::UdpPeer peer;
  ASSERT_TRUE(peer.ok());

  fixtures::ProgramResult served{-1, {}};
  const std::string serverArgs = "+set fs_basepath '" + serverTree.root(Root::Base) + "' +set fs_homepath '" +
                                 serverTree.root(Root::Home) + "' +set net_ip 127.0.0.1 +set net_port " +
                                 std::to_string(ports) +
                                 " +set dedicated 1 +set developer 1 +set vm_game 1 +set sv_pure 0 +set rconPassword road +map " +
                                 fixtures::kSampleMap;
  std::thread serverThread([&] { served = fixtures::runVdlWithin(60, serverArgs, serverTree.root(Root::Home)); });
  struct Stop {
    const fixtures::UdpPeer &peer;
    int port;
    std::thread &thread;
    ~Stop() {
      peer.sendTo(port, fixtures::OutOfBand("rcon road quit"));
      if (thread.joinable()) thread.join();
    }
  } stop{peer, ports, serverThread};
  // The server answers once its level runs.
  bool up = false;
  for (int i = 0; i < 100 && !up; i++) {
    peer.sendTo(ports, fixtures::OutOfBand("getinfo e2e"));
    up = !peer.receive(200).empty();
  }
  ASSERT_TRUE(up) << "the server did not come up";

  // No message of the day, no masters: the client talks to 127.0.0.1 only.
  const std::string clientArgs = "+set fs_basepath '" + clientTree.root(Root::Base) + "' +set fs_homepath '" +
                                 clientTree.root(Root::Home) + "' +set net_ip 127.0.0.1 +set net_port " +
                                 std::to_string(ports + 1) +
                                 " +set dedicated 1 +set cl_motd 0 +set developer 1 +set cl_shownet 3 +connect " +
                                 server + " +wait 300 +clientinfo +quit";
  fixtures::ProgramResult joined = fixtures::runVdlWithin(30, clientArgs, clientTree.root(Root::Home));
  EXPECT_EQ(joined.exitCode, 0) << joined.output;
  EXPECT_NE(joined.output.find(server + " resolved to " + server), std::string::npos) << joined.output;
  EXPECT_NE(joined.output.find("CL packet " + server + ": challengeResponse"), std::string::npos) << joined.output;
  EXPECT_NE(joined.output.find("CL packet " + server + ": connectResponse"), std::string::npos) << joined.output;
  EXPECT_EQ(joined.output.find("Ignored."), std::string::npos) << joined.output;
  // The gamestate loaded the level and the client game module; the snapshots made it active.
  EXPECT_NE(joined.output.find("state: 8\n"), std::string::npos) << joined.output;
  EXPECT_NE(joined.output.find("svc_gamestate\n"), std::string::npos) << joined.output;
  EXPECT_NE(joined.output.find("   snapshot:"), std::string::npos) << joined.output;
  EXPECT_EQ(joined.output.find("ERROR:"), std::string::npos) << joined.output;
  EXPECT_NE(joined.output.find("XKEY generated\n"), std::string::npos) << joined.output;

  peer.sendTo(ports, fixtures::OutOfBand("rcon road quit"));
  serverThread.join();
  EXPECT_EQ(served.exitCode, 0) << served.output;
  EXPECT_NE(served.output.find("Client 0 connecting with "), std::string::npos) << served.output;
  // The client's moves, keyed and under the current server id, reached the game.
  EXPECT_NE(served.output.find("Going from CS_PRIMED to CS_ACTIVE for "), std::string::npos) << served.output;
}

}  // namespace
