// Two fake clients on a dedicated vdl server process running the sample level and its bytecode
// module, over UDP on 127.0.0.1: each one's moves reach the module, and each sees the other move
// in its snapshots (rebuilt from delta-coded frames) while its own entity comes as its player
// state.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "core/common.h"
#include "tests/fixtures/gametree.h"
#include "tests/fixtures/server_test_game.h"
#include "tests/fixtures/tempdir.h"
#include "tests/fixtures/udp_client.h"

namespace {

using fixtures::Root;

TEST(VdlServerSnapshots, TwoClientsSeeEachOtherMove) {
  fixtures::GameTree tree;
  ASSERT_TRUE(fixtures::writeServerTestGame(tree.root(Root::Base)));
  const int port = fixtures::FreeUdpPorts(1);
  ASSERT_GT(port, 0);
  fixtures::ProgramResult result{-1, {}};
  const std::string args = "+set fs_basepath '" + tree.root(Root::Base) + "' +set fs_homepath '" +
                           tree.root(Root::Home) + "' +set net_ip 127.0.0.1 +set net_port " + std::to_string(port) +
                           " +set dedicated 1 +set developer 1 +set vm_game 1 +set sv_pure 0 +set rconPassword snaps +map " +
                           fixtures::kSampleMap;
  std::atomic<bool> ended{false};
  std::thread server([&] {
    result = fixtures::runVdlWithin(60, args, tree.root(Root::Home));
    ended = true;
  });
  // Each on its own address, so that the server's per-address rate limits keep apart the
  // operator's probes and the two clients' requests.
  fixtures::UdpClient a(port, 0x111, 2), b(port, 0x222, 3), op(port, 0x333, 4);
  // However the case ends, the server is told to quit until it does (a request may be dropped
  // by the rate limits), and is killed at 60 s at the latest.
  struct Stop {
    fixtures::UdpClient &op;
    std::atomic<bool> &ended;
    std::thread &server;
    void now() {
      for (int i = 0; i < 100 && !ended; i++) {
        op.peer().sendTo(op.serverPort(), fixtures::OutOfBand("rcon snaps quit"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      }
      if (server.joinable()) server.join();
    }
    ~Stop() { now(); }
  } stop{op, ended, server};

  std::string info;
  for (int i = 0; i < 100 && info.empty(); i++) info = op.ask("getinfo e2e", 200, "infoResponse\n");
  ASSERT_EQ(info.rfind("infoResponse\n", 0), 0u) << info;
  const std::string gameName = Info_ValueForKey(info.substr(info.find('\n') + 1).c_str(), "gamename");
  ASSERT_TRUE(a.join(gameName, "\\name\\Alpha\\rate\\25000\\snaps\\20", 20000)) << a.error();
  ASSERT_TRUE(b.join(gameName, "\\name\\Bravo\\rate\\25000\\snaps\\20", 20000)) << b.error();
  const int numA = a.client().clientNum(), numB = b.client().clientNum();
  ASSERT_NE(numA, numB);

  // A steps +3 in x per command, B +5 in y: positions are exact sums of the commands run.
  struct Seen {
    std::map<float, int> otherPositions;  // the other's coordinate in each snapshot
    float ownPosition = 0;
  };
  Seen seenByA, seenByB;
  // The first command enters the world and is not run; 20 moves follow, then the last one is
  // repeated: already run, it moves nothing.
  int sent = 0;
  usercmd_t ca{}, cb{};
  for (int frame = 0; frame < 600; frame++) {  // ends early once both have seen the other arrive
    if (sent <= 20) {
      ca.serverTime = cb.serverTime = 100 + 50 * sent;
      ca.forwardmove = sent ? 3 : 0;
      cb.rightmove = sent ? 5 : 0;
      sent++;
    }
    a.move({ca});
    b.move({cb});
    a.pump(25);
    b.pump(25);
    const fixtures::FakeSnapshot &sa = a.client().lastSnapshot(), &sb = b.client().lastSnapshot();
    if (sa.valid) {
      EXPECT_EQ(sa.entities.count(numA), 0u) << "a client's own entity comes as its player state";
      auto other = sa.entities.find(numB);
      if (other != sa.entities.end()) seenByA.otherPositions[other->second.pos.trBase[1]]++;
      seenByA.ownPosition = sa.ps.origin[0];
    }
    if (sb.valid) {
      EXPECT_EQ(sb.entities.count(numB), 0u);
      auto other = sb.entities.find(numA);
      if (other != sb.entities.end()) seenByB.otherPositions[other->second.pos.trBase[0]]++;
      seenByB.ownPosition = sb.ps.origin[1];
    }
    if (sent > 20 && seenByA.ownPosition == 60 && seenByB.ownPosition == 100 &&
        seenByA.otherPositions.count(100) && seenByB.otherPositions.count(60))
      break;
  }
  EXPECT_EQ(a.client().badSnapshots(), 0) << a.error();
  EXPECT_EQ(b.client().badSnapshots(), 0) << b.error();
  EXPECT_GT(a.client().snapshots(), 5);
  EXPECT_GT(b.client().snapshots(), 5);
  // Each ends where its 20 commands put it, and the other saw it get there through
  // intermediate positions, every one a whole number of steps.
  EXPECT_EQ(seenByA.ownPosition, 60.0f);
  EXPECT_EQ(seenByB.ownPosition, 100.0f);
  for (const auto &[seen, step, last] : {std::tuple{&seenByA, 5, 100}, std::tuple{&seenByB, 3, 60}}) {
    EXPECT_GE(seen->otherPositions.size(), 3u);
    if (seen->otherPositions.empty()) continue;
    EXPECT_EQ(seen->otherPositions.rbegin()->first, static_cast<float>(last));
    for (const auto &[position, count] : seen->otherPositions) {
      EXPECT_EQ(static_cast<int>(position) % step, 0) << position;
      EXPECT_GE(position, 0.0f);
    }
  }

  stop.now();
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("Going from CS_PRIMED to CS_ACTIVE for Alpha"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("Going from CS_PRIMED to CS_ACTIVE for Bravo"), std::string::npos) << result.output;
}

}  // namespace
