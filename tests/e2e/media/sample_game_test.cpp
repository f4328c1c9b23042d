// The sample game a person walks through, run by the vdl executable in a window: a scripted walk
// from the first spawn point through the door, and a second client over UDP that the first one
// sees in its snapshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include "tests/fixtures/gametree.h"
#include "tests/fixtures/net_peer.h"
#include "tests/fixtures/sample/sample_dir.h"
#include "tests/fixtures/tempdir.h"
#include "tests/fixtures/udp_client.h"

namespace {

using fixtures::Root;

// Where "where" put client n: false when it printed no such line.
bool ClientPosition(const std::string &output, int client, int xyz[3]) {
  std::smatch found;
  const std::regex line("sample game: client " + std::to_string(client) + " at (-?[0-9]+) (-?[0-9]+) (-?[0-9]+)");
  if (!std::regex_search(output, found, line)) return false;
  for (int c = 0; c < 3; c++) xyz[c] = std::atoi(found[c + 1].str().c_str());
  return true;
}

std::string Args(const fixtures::GameTree &tree, int port) {
  return "+set fs_basepath '" + tree.root(Root::Base) + "' +set fs_homepath '" + tree.root(Root::Home) +
         "' +set net_ip 127.0.0.1 +set net_port " + std::to_string(port) +
         " +set r_fullscreen 0 +set r_mode 3 +set developer 1 +set cl_motd 0";
}

class VdlSampleLevel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(fixtures::writeSampleGame(tree.root(Root::Base)));
  }
  // Runs the sample level with the script as a configuration file executed after the map.
  fixtures::ProgramResult playLevel(const std::string &script, int port) {
    tree.file(Root::Home, "basex3", "script.cfg", script);
    return fixtures::runVdlWithin(120, Args(tree, port) + " +map " + fixtures::kSampleLevel + " +exec script.cfg",
                                  tree.root(Root::Home));
  }
  fixtures::GameTree tree;
};

// From the first spawn point (-512, 0) facing the door: the level loads and draws, the door rises
// in front of the player and lets it through into the rooms beyond.
TEST_F(VdlSampleLevel, AScriptedWalkGoesThroughTheDoor) {
  const int port = fixtures::FreeUdpPorts(1);
  ASSERT_GT(port, 0);
  fixtures::ProgramResult r = playLevel("wait 60\n+forward\nwait 400\n-forward\nwait 5\nwhere\nquit\n", port);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("sample game: level spawned, 3 spawn points"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("cgame: sample level for client 0"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("cgame: 1 players in sight"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("cgame: the door moves"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
  int at[3];
  ASSERT_TRUE(ClientPosition(r.output, 0, at)) << r.output;
  EXPECT_GT(at[0], -236) << "stopped before the door";
  EXPECT_LT(at[0], 768 - 15) << "left the level";
  EXPECT_EQ(at[1], 0);
  EXPECT_EQ(at[2], 25);
}

// A demo recorded during a walk plays back to where the walk ended.
TEST_F(VdlSampleLevel, ADemoOfAWalkEndsWhereTheWalkEnded) {
  const int port = fixtures::FreeUdpPorts(1);
  ASSERT_GT(port, 0);
  fixtures::ProgramResult walk = playLevel("wait 60\nrecord walk\n+forward\nwait 150\n-forward\nwait 60\nstoprecord\nquit\n", port);
  ASSERT_EQ(walk.exitCode, 0) << walk.output;
  const std::regex last("cgame: last seen at (-?[0-9]+ -?[0-9]+ -?[0-9]+)");
  std::smatch walked;
  ASSERT_TRUE(std::regex_search(walk.output, walked, last)) << walk.output;
  EXPECT_NE(walked[1].str(), "-512 0 25") << "the walk did not move";

  fixtures::ProgramResult played = fixtures::runVdlWithin(
      120, Args(tree, port) + " +set timedemo 1 +set nextdemo quit +demo walk", tree.root(Root::Home));
  ASSERT_EQ(played.exitCode, 0) << played.output;
  std::smatch replayed;
  ASSERT_TRUE(std::regex_search(played.output, replayed, last)) << played.output;
  EXPECT_EQ(replayed[1].str(), walked[1].str()) << played.output;
}

// The walk's demo played back with capture on: the AVI it writes opens in ffprobe, an
// independent reader, with the window's size and a frame per 1/10 s of the demo.
TEST_F(VdlSampleLevel, ADemoPlayedBackIsCapturedAsAnAviAnotherReaderOpens) {
  const int port = fixtures::FreeUdpPorts(1);
  ASSERT_GT(port, 0);
  fixtures::ProgramResult walk = playLevel("wait 60\nrecord walk\n+forward\nwait 100\n-forward\nstoprecord\nquit\n", port);
  ASSERT_EQ(walk.exitCode, 0) << walk.output;
  fixtures::ProgramResult played = fixtures::runVdlWithin(
      120, Args(tree, port) + " +set cl_aviFrameRate 10 +set nextdemo quit +demo walk +video walk",
      tree.root(Root::Home));
  ASSERT_EQ(played.exitCode, 0) << played.output;
  const std::string path = tree.path(Root::Home, "basex3", "videos/walk.avi");
  std::string out;
  if (FILE *p = popen(("ffprobe -v error -count_frames -show_entries stream=codec_type,codec_name,width,height,"
                       "nb_read_frames -of compact=p=0:nk=0 '" + path + "' 2>&1").c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    pclose(p);
  }
  EXPECT_NE(out.find("codec_name=mjpeg|codec_type=video|width=640|height=480"), std::string::npos) << out << played.output;
  std::smatch frames;
  ASSERT_TRUE(std::regex_search(out, frames, std::regex("nb_read_frames=([0-9]+)"))) << out;
  EXPECT_GE(std::atoi(frames[1].str().c_str()), 5) << out;
  EXPECT_EQ(out.find("rror"), std::string::npos) << out;
}

// A second engine joins the first one's level over UDP: the first one's client game sees it.
TEST_F(VdlSampleLevel, ASecondClientAppearsInTheFirstOnesSnapshots) {
  const int ports = fixtures::FreeUdpPorts(3);
  ASSERT_GT(ports, 0);
  fixtures::GameTree joiner;
  ASSERT_TRUE(fixtures::writeSampleGame(joiner.root(Root::Base)));
  joiner.file(Root::Home, "basex3", "join.cfg", "wait 200\n+back\nwait 100\n-back\nwait 200\nquit\n");

  fixtures::ProgramResult host{-1, {}};
  std::thread hostThread([&] {
    host = fixtures::runVdlWithin(120, Args(tree, ports) + " +set rconPassword sample +map " + fixtures::kSampleLevel,
                                  tree.root(Root::Home));
  });
  fixtures::UdpPeer op(ports + 2);
  struct Stop {
    const fixtures::UdpPeer &op;
    int port;
    std::thread &thread;
    ~Stop() {
      for (int i = 0; i < 50 && thread.joinable(); i++) {
        op.sendTo(port, fixtures::OutOfBand("rcon sample where"));
        op.sendTo(port, fixtures::OutOfBand("rcon sample quit"));
        if (!op.receive(200).empty()) break;
      }
      if (thread.joinable()) thread.join();
    }
  } stop{op, ports, hostThread};
  // The host answers once its level runs.
  bool up = false;
  for (int i = 0; i < 300 && !up; i++) {
    op.sendTo(ports, fixtures::OutOfBand("getinfo sample"));
    up = !op.receive(200).empty();
  }
  ASSERT_TRUE(up) << "the host did not come up";

  fixtures::ProgramResult joined = fixtures::runVdlWithin(
      120, Args(joiner, ports + 1) + " +connect 127.0.0.1:" + std::to_string(ports) + " +exec join.cfg",
      joiner.root(Root::Home));
  EXPECT_EQ(joined.exitCode, 0) << joined.output;
  EXPECT_NE(joined.output.find("cgame: sample level for client 1"), std::string::npos) << joined.output;
  EXPECT_NE(joined.output.find("cgame: 2 players in sight"), std::string::npos) << joined.output;

  op.sendTo(ports, fixtures::OutOfBand("rcon sample where"));
  op.sendTo(ports, fixtures::OutOfBand("rcon sample quit"));
  hostThread.join();
  EXPECT_EQ(host.exitCode, 0) << host.output;
  EXPECT_NE(host.output.find("sample game: client 1 begins"), std::string::npos) << host.output;
  EXPECT_NE(host.output.find("cgame: 2 players in sight"), std::string::npos) << host.output;
}

}  // namespace
