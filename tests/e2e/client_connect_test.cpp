// A vdl client joins a dedicated vdl server over UDP on 127.0.0.1: "connect" on the command line
// takes it through the handshake to the network channel; it parses the gamestate and the
// snapshots that follow and sends moves, which bring it into the server's game. An archive the
// client lacks comes block by block inside the connection first, when both sides allow it. A
// demo recorded live plays back what the client game module saw.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/fake_client.h"
#include "tests/fixtures/gametree.h"
#include "tests/fixtures/net_peer.h"
#include "tests/fixtures/pk3.h"
#include "tests/fixtures/server_test_game.h"
#include "tests/fixtures/tempdir.h"

namespace {

using fixtures::Root;

std::string Contents(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A dedicated vdl server on 127.0.0.1 over a tree the case prepares (e2e::DedicatedServer writes
// its own), running the test map; told to quit however the case ends (killed at 90 s at the
// latest).
class DedicatedServer {
 public:
  DedicatedServer(const fixtures::GameTree &tree, int port, const std::string &extraArgs) : port_(port) {
    const std::string args = "+set fs_basepath '" + tree.root(Root::Base) + "' +set fs_homepath '" +
                             tree.root(Root::Home) + "' +set net_ip 127.0.0.1 +set net_port " + std::to_string(port) +
                             " +set dedicated 1 +set developer 1 +set vm_game 1 +set sv_pure 0 +set rconPassword road " +
                             extraArgs + " +map " + fixtures::kSampleMap;
    const std::string home = tree.root(Root::Home);
    thread_ = std::thread([this, args, home] { result_ = fixtures::runVdlWithin(90, args, home); });
  }
  ~DedicatedServer() { stop(); }

  // Whether it answers a query within 20 seconds (once its level runs).
  bool up() {
    for (int i = 0; i < 100; i++) {
      peer_.sendTo(port_, fixtures::OutOfBand("getinfo e2e"));
      if (!peer_.receive(200).empty()) return true;
    }
    return false;
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  const fixtures::ProgramResult &stop() {
    if (thread_.joinable()) {
      peer_.sendTo(port_, fixtures::OutOfBand("rcon road quit"));
      thread_.join();
    }
    return result_;
  }

 private:
  int port_;
  fixtures::UdpPeer peer_;
  fixtures::ProgramResult result_{-1, {}};
  std::thread thread_;
};

// A client run against server: no message of the day, no masters, only 127.0.0.1. settings
// come before the connection, after runs once it was asked for.
fixtures::ProgramResult RunClient(const fixtures::GameTree &tree, int port, const std::string &server,
                                  const std::string &settings, const std::string &after = "+wait 300 +clientinfo") {
  const std::string args = "+set fs_basepath '" + tree.root(Root::Base) + "' +set fs_homepath '" +
                           tree.root(Root::Home) + "' +set net_ip 127.0.0.1 +set net_port " + std::to_string(port) +
                           " +set dedicated 1 +set cl_motd 0 +set developer 1 " + settings + " +connect " + server +
                           " " + after + " +quit";
  return fixtures::runVdlWithin(60, args, tree.root(Root::Home));
}

bool Printed(const fixtures::ProgramResult &r, const std::string &text) {
  return r.output.find(text) != std::string::npos;
}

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
  DedicatedServer server(serverTree, ports, "");
  ASSERT_TRUE(server.up()) << "the server did not come up";
  const std::string address = server.address();

  fixtures::ProgramResult joined = RunClient(clientTree, ports + 1, address, "+set cl_shownet 3");
  EXPECT_EQ(joined.exitCode, 0) << joined.output;
  EXPECT_TRUE(Printed(joined, address + " resolved to " + address)) << joined.output;
  EXPECT_TRUE(Printed(joined, "CL packet " + address + ": challengeResponse")) << joined.output;
  EXPECT_TRUE(Printed(joined, "CL packet " + address + ": connectResponse")) << joined.output;
  EXPECT_FALSE(Printed(joined, "Ignored.")) << joined.output;
  // The gamestate loaded the level and the client game module; the snapshots made it active.
  EXPECT_TRUE(Printed(joined, "state: 8\n")) << joined.output;
  EXPECT_TRUE(Printed(joined, "svc_gamestate\n")) << joined.output;
  EXPECT_TRUE(Printed(joined, "   snapshot:")) << joined.output;
  EXPECT_FALSE(Printed(joined, "ERROR:")) << joined.output;
  EXPECT_TRUE(Printed(joined, "XKEY generated\n")) << joined.output;

  const fixtures::ProgramResult &served = server.stop();
  EXPECT_EQ(served.exitCode, 0) << served.output;
  EXPECT_TRUE(Printed(served, "Client 0 connecting with ")) << served.output;
  // The client's moves, keyed and under the current server id, reached the game.
  EXPECT_TRUE(Printed(served, "Going from CS_PRIMED to CS_ACTIVE for ")) << served.output;
}

TEST(VdlClient, DownloadsTheArchiveItLacksInsideTheConnection) {
#if !VDL_TEST_MEDIA
  GTEST_SKIP() << "a build without the media libraries opens no archives";
#else
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
#endif
  struct Case {
    const char *name;
    const char *serverArgs;
    bool stored;
    const char *wait;  // for the level to run after the download
  } cases[] = {
      {"allowed", "+set sv_allowDownload 1", true, "+wait 600 +clientinfo"},
      {"refused by the server", "+set sv_allowDownload 0", false, "+wait 200 +clientinfo"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The server's map lies in an archive, with a filler that takes several windows of blocks;
    // the client has everything else of the sample game.
    fixtures::GameTree serverTree;
    fixtures::GameTree clientTree;
    const std::string serverGame = serverTree.root(Root::Base) + "/basex3";
    ASSERT_TRUE(fixtures::writeServerTestGame(serverTree.root(Root::Base)));
    ASSERT_TRUE(fixtures::writeServerTestGame(clientTree.root(Root::Base)));
    const std::string bspName = std::string("maps/") + fixtures::kSampleMap + ".bsp";
    std::string filler;
    for (int i = 0; i < 60000; i++) filler += static_cast<char>((i * 7919) >> 5);
    fixtures::writePk3(serverGame + "/vdlmaps.pk3",
                       {{bspName, Contents(serverGame + "/" + bspName), false}, {"filler.dat", filler, false}});
    std::filesystem::remove(serverGame + "/" + bspName);
    std::filesystem::remove(clientTree.root(Root::Base) + "/basex3/" + bspName);

    const int ports = fixtures::FreeUdpPorts(2);
    ASSERT_GT(ports, 0);
    DedicatedServer server(serverTree, ports, c.serverArgs);
    ASSERT_TRUE(server.up()) << "the server did not come up";
    fixtures::ProgramResult joined =
        RunClient(clientTree, ports + 1, server.address(), "+set cl_allowDownload 1", c.wait);
    const fixtures::ProgramResult &served = server.stop();
    EXPECT_EQ(joined.exitCode, 0) << joined.output;
    EXPECT_TRUE(Printed(joined, "Need paks: @basex3/vdlmaps.pk3@basex3/vdlmaps.pk3\n")) << joined.output;
    EXPECT_TRUE(Printed(joined, "WARNING: server allows download redirection, but does not have sv_dlURL set\n"))
        << joined.output;
    const std::string stored = clientTree.root(Root::Home) + "/basex3/vdlmaps.pk3";
    EXPECT_FALSE(std::filesystem::exists(stored + ".tmp"));
    if (c.stored) {
      EXPECT_EQ(Contents(stored), Contents(serverGame + "/vdlmaps.pk3"));
      // The new gamestate found nothing missing and the level ran.
      EXPECT_TRUE(Printed(joined, "state: 8\n")) << joined.output;
      EXPECT_FALSE(Printed(joined, "ERROR:")) << joined.output;
      EXPECT_TRUE(Printed(served, "clientDownload: 0 : file \"basex3/vdlmaps.pk3\" completed")) << served.output;
      EXPECT_TRUE(Printed(served, "Going from CS_PRIMED to CS_ACTIVE for ")) << served.output;
    } else {
      EXPECT_FALSE(std::filesystem::exists(stored));
      EXPECT_TRUE(Printed(joined, "Could not download \"basex3/vdlmaps.pk3\" because autodownloading is disabled "
                                  "on the server."))
          << joined.output;
      EXPECT_FALSE(Printed(joined, "state: 8\n")) << joined.output;
    }
  }
}

#if VDL_TEST_MEDIA
// The client game module's log lines of snapshots ("cgame: snapshot <n> time <t> entities <e>")
// whose numbers lie in [first, last], in order.
std::vector<std::string> SnapshotLines(const std::string &output, int first = 0, int last = 1 << 30) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    int number = 0;
    if (sscanf(line.c_str(), "cgame: snapshot %d", &number) == 1 && number >= first && number <= last) {
      lines.push_back(line);
    }
  }
  return lines;
}

int SnapshotNumber(const std::string &line) {
  int number = -1;
  sscanf(line.c_str(), "cgame: snapshot %d", &number);
  return number;
}
#endif

TEST(VdlClient, ADemoOfALiveSessionPlaysBackWhatTheGameModuleSaw) {
#if !VDL_TEST_MEDIA
  GTEST_SKIP() << "the client game module draws only with a window";
#else
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  fixtures::GameTree serverTree;
  fixtures::GameTree clientTree;
  ASSERT_TRUE(fixtures::writeServerTestGame(serverTree.root(Root::Base)));
  ASSERT_TRUE(fixtures::writeServerTestGame(clientTree.root(Root::Base)));
  const int ports = fixtures::FreeUdpPorts(2);
  ASSERT_GT(ports, 0);
  // Ten snapshots a second: the client draws every one of them, live and played back.
  DedicatedServer server(serverTree, ports, "+set sv_fps 10");
  ASSERT_TRUE(server.up()) << "the server did not come up";
  // A windowed client with the menu module, which is what draws the client game module.
  fixtures::ProgramResult live = RunClient(clientTree, ports + 1, server.address(), "+set dedicated 0 +set r_fullscreen 0",
                                           "+wait 300 +record live +wait 300 +stoprecord");
  server.stop();
  ASSERT_EQ(live.exitCode, 0) << live.output;
  ASSERT_TRUE(Printed(live, "recording to demos/live.dm_71.\n")) << live.output;
  ASSERT_TRUE(Printed(live, "Stopped demo.\n")) << live.output;

  // Played back without a server, each frame 50 ms of the demo.
  const std::string args = "+set fs_basepath '" + clientTree.root(Root::Base) + "' +set fs_homepath '" +
                           clientTree.root(Root::Home) + "' +set net_ip 127.0.0.1 +set net_port " +
                           std::to_string(ports + 1) +
                           " +set dedicated 0 +set r_fullscreen 0 +set cl_motd 0 +set timedemo 1 +demo live +wait 600 "
                           "+quit";
  fixtures::ProgramResult played = fixtures::runVdlWithin(60, args, clientTree.root(Root::Home));
  ASSERT_EQ(played.exitCode, 0) << played.output;
  const std::vector<std::string> replayed = SnapshotLines(played.output);
  ASSERT_GE(replayed.size(), 10u) << played.output;
  // From the first full snapshot the recording waited for to the last one it held; that last one
  // may have come in the frame that stopped the recording, before the live client drew it.
  const std::string during = live.output.substr(live.output.find("recording to demos/live.dm_71.\n"));
  const std::vector<std::string> seen =
      SnapshotLines(during, SnapshotNumber(replayed.front()), SnapshotNumber(replayed.back()));
  std::vector<std::string> want = replayed;
  if (seen.size() + 1 == want.size()) want.pop_back();
  EXPECT_EQ(seen, want) << live.output << played.output;
  EXPECT_TRUE(Printed(played, " frames ")) << played.output;  // the timedemo figures at the end
#endif
}

}  // namespace
