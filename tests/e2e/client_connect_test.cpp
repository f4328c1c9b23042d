// A vdl client joins a dedicated vdl server over UDP on 127.0.0.1: "connect" on the command line
// takes it through the handshake to the network channel; it parses the gamestate and the
// snapshots that follow and sends moves, which bring it into the server's game.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/e2e/dedicated_server.h"
#include "tests/fixtures/server_test_game.h"

namespace {

using fixtures::Root;

TEST(VdlClient, ConnectsToADedicatedServerOverUdp) {
#if VDL_TEST_MEDIA
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
#endif
  fixtures::GameTree clientTree;
  ASSERT_TRUE(fixtures::writeServerTestGame(clientTree.root(Root::Base)));  // the client game module too
  const int ports = fixtures::FreeUdpPorts(2);
  ASSERT_GT(ports, 0);
  e2e::DedicatedServer dedicated(ports);
  const std::string server = dedicated.address();
  ASSERT_TRUE(dedicated.up()) << "the server did not come up";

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

  const fixtures::ProgramResult served = dedicated.stop();
  EXPECT_EQ(served.exitCode, 0) << served.output;
  EXPECT_NE(served.output.find("Client 0 connecting with "), std::string::npos) << served.output;
  // The client's moves, keyed and under the current server id, reached the game.
  EXPECT_NE(served.output.find("Going from CS_PRIMED to CS_ACTIVE for "), std::string::npos) << served.output;
}

}  // namespace
