// Heartbeats: who sends them, when, to which addresses and ports, with which tag.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common.h"
#include "server/server_local.h"
#include "tests/fixtures/console.h"
#include "tests/fixtures/net_recorder.h"

namespace {

// Calls the heartbeat functions without a running server: the fixture creates the variables they
// read, and a recorder collects the datagrams. Whether a heartbeat is due depends on svs.time and
// svs.nextHeartbeatTime, which the tests move by hand. Sent() returns the datagrams as address and
// bytes and forgets them, so each check sees only what was sent since the last one.
class Heartbeats : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::StartCommandSystem();
    Cvar_Get("dedicated", "2", 0);
    Cvar_Get("net_enabled", "1", 0);
    Cvar_Get("com_gamename", "Other", 0);
    for (int i = 0; i < MAX_MASTER_SERVERS; i++)
      sv_master[i] = Cvar_Get(("sv_master" + std::to_string(i + 1)).c_str(), "", 0);
    // One address without a port and one with, and an empty slot between them: a heartbeat makes
    // two datagrams.
    Cvar_Set("sv_master1", "127.0.0.7");
    Cvar_Set("sv_master3", "127.0.0.9:4000");
    // The next heartbeat time becomes 0, so at time 1000 the first one is due at once.
    svs = {};
    svs.time = 1000;
    recorder.install();
  }
  void TearDown() override {
    recorder.uninstall();
    // The pointers are global and would otherwise stay set for later tests.
    for (auto &m : sv_master) m = nullptr;
    svs = {};
  }
  std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (const auto &d : recorder.sent()) out.push_back(d.to + " " + d.bytes);
    recorder.clear();
    return out;
  }
  fixtures::NetRecorder recorder;
};

const std::string OOB = "\xff\xff\xff\xff";

TEST_F(Heartbeats, DueHeartbeatsGoToEveryMasterWithItsPort) {
  // The address without a port gets 27950; the other keeps its 4000.
  SV_MasterHeartbeat(HEARTBEAT_TAG);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"127.0.0.7:27950 " + OOB + "heartbeat DarkPlaces\n",
                                              "127.0.0.9:4000 " + OOB + "heartbeat DarkPlaces\n"}));
  EXPECT_EQ(svs.nextHeartbeatTime, 1000 + 300000);

  // Time 300999 is one millisecond short of 301000; the step of 1 below makes the heartbeat due
  // exactly on time.
  svs.time += 299999;
  SV_MasterHeartbeat(HEARTBEAT_TAG);
  EXPECT_TRUE(Sent().empty());

  // A master set while the server runs is resolved at the next due heartbeat.
  Cvar_Set("sv_master2", "127.0.0.8");
  svs.time += 1;
  SV_MasterHeartbeat(HEARTBEAT_TAG);
  EXPECT_EQ(Sent().size(), 3u);

  svs.nextHeartbeatTime = -9999999;  // the operator's "heartbeat"
  SV_MasterHeartbeat(HEARTBEAT_TAG);
  EXPECT_EQ(Sent().size(), 3u);
}

TEST_F(Heartbeats, TheGameNameChoosesTheTag) {
  Cvar_Set("com_gamename", "xarvon3ARENA");
  // The argument is the same as in the other tests, so the different tag comes from the game name
  // alone.
  SV_MasterHeartbeat(HEARTBEAT_TAG);
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], "127.0.0.7:27950 " + OOB + "heartbeat XarvonArena-1\n");
}

TEST_F(Heartbeats, OnlyAPublicDedicatedServerSends) {
  for (const char *dedicated : {"0", "1"}) {
    Cvar_Set("dedicated", dedicated);
    SV_MasterHeartbeat(HEARTBEAT_TAG);
    EXPECT_TRUE(Sent().empty()) << dedicated;
  }
  Cvar_Set("dedicated", "2");
  Cvar_Set("net_enabled", "0");
  SV_MasterHeartbeat(HEARTBEAT_TAG);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(Heartbeats, ShutdownSendsTwoToEveryMaster) {
  SV_MasterHeartbeat(HEARTBEAT_TAG);
  Sent();
  SV_MasterShutdown();
  // Two masters, two datagrams each, although the next regular heartbeat is not due yet.
  EXPECT_EQ(Sent().size(), 4u);
}

TEST_F(Heartbeats, AnUnresolvableMasterIsSkippedWithALine) {
  Cvar_Set("sv_master1", "127.0.0.7:99999");  // a port that does not fit: no address
  fixtures::PrintCapture capture;
  SV_MasterHeartbeat(HEARTBEAT_TAG);
  EXPECT_NE(capture.text().find("127.0.0.7:99999 has no IPv4 address."), std::string::npos);
  const auto sent = Sent();
  // The bad address does not stop the loop: the other master still gets its heartbeat.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].substr(0, 15), "127.0.0.9:4000 ");
}

}  // namespace
