// The pure check: a client's "cp" answer against the archives of a real filesystem over a
// generated installation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "filesystem/filesystem.h"
#include "tests/fixtures/core_files.h"
#include "tests/server/server_harness.h"

namespace svtest {
namespace {

// The files fixture's start-up and shutdown, run inside a server test.
struct FilesCore : fixtures::CoreWithFiles {
  // A gtest Test leaves TestBody abstract; this empty body lets the fixture exist as a plain
  // member object.
  void TestBody() override {}
  using CoreWithFiles::SetUp;
  using CoreWithFiles::TearDown;
  using CoreWithFiles::tree;
};

class PureTest : public ServerTest {
 protected:
  // ServerTest::SetUp calls this in place of the plain core start. The archives are written first,
  // so that they are on disk when files_.SetUp starts the filesystem.
  void StartCore() override {
    files_.tree.pk3(fixtures::Root::Base, "basex3", "modules.pk3",
                    {{"vm/cgame.xvm", "cgame code"}, {"vm/ui.xvm", "ui code"}});
    files_.tree.pk3(fixtures::Root::Base, "basex3", "maps.pk3", {{"maps/arena.bsp", "not a real map"}});
    files_.SetUp();
  }
  // Stopping the server still uses the core's memory and variables, so the core goes last.
  void TearDown() override {
    ServerTest::TearDown();
    files_.TearDown();
  }

  // The answer an honest client gives: module archives, "@", every pure archive, the binding.
  std::string GoodAnswer(std::vector<int> *sums) {
    int cgame = 0, ui = 0;
    EXPECT_EQ(FS_FileIsInPAK("vm/cgame.xvm", &cgame), 1);
    EXPECT_EQ(FS_FileIsInPAK("vm/ui.xvm", &ui), 1);
    sums->clear();
    const char *p = FS_LoadedPakPureChecksums();
    char *end;
    // strtoll leaves end at p when no number is left, which ends the loop. The wide type takes a
    // checksum printed signed or unsigned before the cast brings it back to int.
    for (long long v = strtoll(p, &end, 10); end != p; v = strtoll(p, &end, 10)) {
      sums->push_back(static_cast<int>(v));
      p = end;
    }
    // The returned text stops short of the binding: callers append one, right or wrong.
    std::string answer = "cp 4242 " + std::to_string(cgame) + " " + std::to_string(ui) + " @";
    for (int s : *sums) answer += " " + std::to_string(s);
    return answer;
  }
  // Folds the feed, the checksums and their count together with XOR, so the order of the sums does
  // not matter. With feed 0x1234567 and sums 3 and 5, the last digit goes 7, 4, 1 and, after the
  // count 2, ends at 3: 0x1234563.
  static int Binding(const std::vector<int> &sums) {
    int bound = sv.checksumFeed;
    for (int s : sums) bound ^= s;
    return bound ^ static_cast<int>(sums.size());
  }

  FilesCore files_;
};

const netadr_t kRemote = Ip(203, 0, 113, 70, 7000);

#define SKIP_WITHOUT_ARCHIVES() \
  if (!*FS_LoadedPakPureChecksums()) GTEST_SKIP() << "no archive support in this build"

TEST_F(PureTest, HonestAnswerMakesTheClientActive) {
  SKIP_WITHOUT_ARCHIVES();
  Cvar_Set("sv_pure", "1");
  fixtures::FakeClient client;
  client_t *cl = Prime(&client, kRemote);
  ASSERT_NE(cl, nullptr);
  std::vector<int> sums;
  const std::string answer = GoodAnswer(&sums);
  ASSERT_GE(sums.size(), 2u);
  client.queueCommand(answer + " " + std::to_string(Binding(sums)));
  Deliver(kRemote, client.commands());
  EXPECT_EQ(cl->gotCP, 1);
  EXPECT_EQ(cl->pureAuthentic, 1);
  usercmd_t cmd{};
  cmd.serverTime = 50;
  Deliver(kRemote, client.move({cmd}));
  EXPECT_EQ(cl->state, CS_ACTIVE);
}

TEST_F(PureTest, DishonestAnswersDropTheClient) {
  SKIP_WITHOUT_ARCHIVES();
  Cvar_Set("sv_pure", "1");
  std::vector<int> sums;
  const std::string good = GoodAnswer(&sums);
  ASSERT_GE(sums.size(), 2u);
  const int bound = Binding(sums);
  int cgame = 0;
  FS_FileIsInPAK("vm/cgame.xvm", &cgame);
  struct Case {
    const char *name;
    std::string answer;
  };
  // The unknown and the repeated archive carry a matching binding, so something else has to reject
  // them. XOR with the old count takes it out and XOR with the count plus one puts the new one in:
  // for two sums, bound ^ added sum ^ 2 ^ 3.
  const std::vector<Case> cases = {
      {"wrong binding", good + " " + std::to_string(bound ^ 1)},
      {"too few arguments", "cp 4242 1 2 @"},
      {"module sum behind @", "cp 4242 @" + std::to_string(cgame) + " 2 @ 3"},
      {"no @", "cp 4242 " + std::to_string(cgame) + " " + std::to_string(cgame) + " x 1 2"},
      {"unknown archive", good + " 12345 " + std::to_string(bound ^ 12345 ^ static_cast<int>(sums.size()) ^
                                                             static_cast<int>(sums.size() + 1))},
      {"archive twice", good + " " + std::to_string(sums[0]) + " " +
                            std::to_string(bound ^ sums[0] ^ static_cast<int>(sums.size()) ^
                                           static_cast<int>(sums.size() + 1))},
      {"not a number", good + " 1x"},
  };
  // Each case is a new client on its own port, 7100 to 7106; seven fit in the eight slots even if
  // dropped ones stay zombies.
  int port = 7100;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::FakeClient client(port);
    const netadr_t from = Ip(203, 0, 113, 71, port++);
    client_t *cl = Prime(&client, from);
    ASSERT_NE(cl, nullptr);
    client.queueCommand(c.answer);
    Deliver(from, client.commands());
    EXPECT_EQ(cl->state, CS_ZOMBIE);
    EXPECT_STREQ(cl->reliableCommands[cl->reliableSequence & 63],
                 "disconnect \"Unpure client detected. Invalid .PK3 files referenced!\"");
  }
}

}  // namespace
}  // namespace svtest
