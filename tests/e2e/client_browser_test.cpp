// A vdl client pings a dedicated vdl server over UDP on 127.0.0.1 and asks for its status:
// the server's info and status replies are what the browser reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/e2e/dedicated_server.h"
#include "tests/fixtures/server_test_game.h"

namespace {

using fixtures::Root;

TEST(VdlClient, PingsAndAsksTheStatusOfADedicatedServer) {
#if VDL_TEST_MEDIA
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
#endif
  fixtures::GameTree clientTree;
  ASSERT_TRUE(fixtures::writeServerTestGame(clientTree.root(Root::Base)));
  const int ports = fixtures::FreeUdpPorts(2);
  ASSERT_GT(ports, 0);
  e2e::DedicatedServer dedicated(ports, "+set sv_hostname browsed");
  const std::string server = dedicated.address();
  ASSERT_TRUE(dedicated.up()) << "the server did not come up";

  // Two pings: the first may meet the server's rate limit left by the start-up check.
  const std::string clientArgs = "+set fs_basepath '" + clientTree.root(Root::Base) + "' +set fs_homepath '" +
                                 clientTree.root(Root::Home) + "' +set net_ip 127.0.0.1 +set net_port " +
                                 std::to_string(ports + 1) + " +set dedicated 1 +set cl_motd 0 +set developer 1" +
                                 " +ping " + server + " +wait 100 +ping " + server + " +wait 100 +serverstatus " +
                                 server + " +wait 200 +quit";
  fixtures::ProgramResult asked = fixtures::runVdlWithin(30, clientArgs, clientTree.root(Root::Home));
  EXPECT_EQ(asked.exitCode, 0) << asked.output;
  EXPECT_NE(asked.output.find("ms from " + server + "\n"), std::string::npos) << asked.output;
  EXPECT_NE(asked.output.find("Server settings:\n"), std::string::npos) << asked.output;
  EXPECT_NE(asked.output.find("sv_hostname             browsed\n"), std::string::npos) << asked.output;
  EXPECT_NE(asked.output.find(std::string("mapname                 ") + fixtures::kSampleMap + "\n"),
            std::string::npos)
      << asked.output;
  EXPECT_NE(asked.output.find("\nPlayers:\nnum: score: ping: name:\n"), std::string::npos) << asked.output;
  EXPECT_EQ(asked.output.find("ERROR:"), std::string::npos) << asked.output;
}

}  // namespace
