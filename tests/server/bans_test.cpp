// The ban list: the file's lines, the supersede rules of the commands, numbering, limits, and
// the file surviving every change.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/common.h"
#include "server/server_local.h"
#include "tests/fixtures/console.h"
#include "tests/fixtures/core_files.h"

namespace {

using fixtures::Root;

// A failed parse is a non-fatal expectation that names the text, so the caller carries on with
// whatever is in the zero-initialised result.
netadr_t Adr(const char *text) {
  netadr_t a{};
  EXPECT_TRUE(NET_StringToAdr(text, &a, ADDR_IP)) << text;
  return a;
}

// Drives the ban commands as console text and checks three things against each other: the printed
// output, the global serverBans list and the file on disk. The list, its count and svs are
// globals, so SetUp and TearDown both reset the count to keep one test's bans out of the next.
class Bans : public fixtures::CoreWithFiles {
 protected:
  void SetUp() override {
    CoreWithFiles::SetUp();
    sv_banFile = Cvar_Get("sv_banFile", "serverbans.dat", CVAR_ARCHIVE);
    sv_maxclients = Cvar_Get("sv_maxclients", "8", 0);
    Cvar_Get("sv_running", "1", 0);
    Cmd_AddCommand("banaddr", SV_BanAddr_f);
    Cmd_AddCommand("exceptaddr", SV_ExceptAddr_f);
    Cmd_AddCommand("bandel", SV_BanDel_f);
    Cmd_AddCommand("exceptdel", SV_ExceptDel_f);
    Cmd_AddCommand("listbans", SV_ListBans_f);
    Cmd_AddCommand("flushbans", SV_FlushBans_f);
    Cmd_AddCommand("rehashbans", SV_RehashBans_f);
    serverBansCount = 0;
  }
  // The client array has to be freed before svs is overwritten, since svs holds the only pointer
  // to it. Tests that allocate no clients leave it null, which delete[] accepts.
  void TearDown() override {
    serverBansCount = 0;
    delete[] svs.clients;
    svs = {};
    sv_banFile = nullptr;
    sv_maxclients = nullptr;
    CoreWithFiles::TearDown();
  }

  std::string BanFilePath() const { return tree.path(Root::Home, "basex3", "serverbans.dat"); }
  void WriteBanFile(const std::string &text) const { tree.file(Root::Home, "basex3", "serverbans.dat", text); }
  // Binary mode keeps carriage returns visible to the comparisons. A file that can't be opened
  // reads as an empty string, the same as an empty file.
  std::string ReadBanFile() const {
    std::ifstream in(BanFilePath(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The capture lives for one command, so the returned text holds that command's output and
  // nothing from earlier ones.
  static std::string Run(const std::string &text) {
    fixtures::PrintCapture capture;
    Cmd_ExecuteString(text.c_str());
    return capture.text();
  }
};

TEST_F(Bans, FileLinesBanRangesWithExceptions) {
  WriteBanFile("0 10.0.0.0 8\n1 10.1.2.3 32\n0 192.168.1.1 0\n0 172.16.0.0 99\n");
  Run("rehashbans");
  ASSERT_EQ(serverBansCount, 4);
  EXPECT_EQ(serverBans[2].subnet, 32);  // 0 and 99 are out of range for IPv4
  EXPECT_EQ(serverBans[3].subnet, 32);

  struct {
    const char *adr;
    bool banned;
  } cases[] = {
      {"10.1.2.3", false},  // the exception inside the ban
      {"10.9.9.9", true},
      {"10.255.0.1", true},
      {"11.0.0.1", false},
      {"192.168.1.1", true},
      {"192.168.1.2", false},
  };
  for (const auto &c : cases) {
    netadr_t a = Adr(c.adr);
    EXPECT_EQ(SV_IsBanned(&a), c.banned) << c.adr;
  }
}

TEST_F(Bans, UnreadableLinesAreSkippedAndNotWrittenBack) {
  // Six lines: three load, two are counted as skipped, and the blank one is in neither count.
  WriteBanFile("0 10.0.0.0 8\ngarbage\n0 not..an..address 8\n\n1 10.1.2.3 32\r\n0 1.2.3.4 16");
  const std::string out = Run("rehashbans");
  ASSERT_EQ(serverBansCount, 3);  // the last line counts without its line feed
  EXPECT_EQ(serverBans[1].isexception, 1);
  EXPECT_EQ(serverBans[2].subnet, 16);
  EXPECT_NE(out.find("skipped 2"), std::string::npos) << out;

  // Adding a ban rewrites the whole file from the list, so the skipped lines, the carriage return
  // and the missing final line feed don't survive.
  Run("banaddr 20.0.0.0/8");
  EXPECT_EQ(ReadBanFile(), "0 10.0.0.0 8\n1 10.1.2.3 32\n0 1.2.3.4 16\n0 20.0.0.0 8\n");
}

TEST_F(Bans, SavedBansLoadWithoutARunningServerSoAChangeKeepsThem) {
  WriteBanFile("0 10.0.0.0 8\n");
  Cvar_Set("sv_running", "0");
  Run("rehashbans");  // the start-up reload, before any map
  EXPECT_EQ(serverBansCount, 1);
  Cvar_Set("sv_running", "1");
  Run("banaddr 20.0.0.1");
  EXPECT_EQ(ReadBanFile(), "0 10.0.0.0 8\n0 20.0.0.1 32\n");
}

TEST_F(Bans, SupersedeRules) {
  struct Step {
    const char *command;
    const char *printed;  // a part of the output
  };
  const Step steps[] = {
      {"banaddr 10.1.0.0/16", "Added ban: 10.1.0.0/16"},
      {"banaddr 10.0.0.0/8", "Added ban: 10.0.0.0/8"},  // deletes the narrower ban
      {"banaddr 10.1.0.0/16", "Error: Ban 10.0.0.0/8 supersedes ban 10.1.0.0/16"},
      {"exceptaddr 10.1.2.3", "Added ban exception: 10.1.2.3/32"},
      {"exceptaddr 10.0.0.0/4", "Error: Exception 10.0.0.0/4 supersedes already existing ban 10.0.0.0/8"},
      {"exceptaddr 10.1.2.3/32", "Error: Exception 10.1.2.3/32 supersedes exception 10.1.2.3/32"},
      {"banaddr 10.1.2.3/8", "Error: Ban 10.0.0.0/8 supersedes ban 10.1.2.3/8"},
  };
  for (const Step &s : steps) {
    const std::string out = Run(s.command);
    EXPECT_NE(out.find(s.printed), std::string::npos) << s.command << " printed " << out;
  }
  ASSERT_EQ(serverBansCount, 2);
  EXPECT_EQ(ReadBanFile(), "0 10.0.0.0 8\n1 10.1.2.3 32\n");
}

TEST_F(Bans, DeletingByNumberCountsOneKind) {
  WriteBanFile("1 10.1.2.3 32\n1 10.1.2.4 32\n0 10.0.0.0 8\n0 20.0.0.0 8\n");
  Run("rehashbans");
  // Ban 1 is the third line of the file, because the two exceptions before it aren't counted.
  EXPECT_NE(Run("bandel 1").find("Deleting ban 10.0.0.0/8"), std::string::npos);
  EXPECT_EQ(ReadBanFile(), "1 10.1.2.3 32\n1 10.1.2.4 32\n0 20.0.0.0 8\n");
  EXPECT_NE(Run("exceptdel 2").find("Deleting exception 10.1.2.4/32"), std::string::npos);
  // Two entries are left here, one of each kind. 9 is beyond them all and gives an error, while 2
  // fits the total but matches no second ban.
  EXPECT_NE(Run("bandel 9").find("Error: Invalid ban number given"), std::string::npos);
  EXPECT_EQ(Run("bandel 2"), "");  // no second ban: nothing deleted, nothing printed
  EXPECT_EQ(serverBansCount, 2);

  // Bans are listed before exceptions, each kind numbered from 1, although the exception comes
  // first in the file.
  const std::string list = Run("listbans");
  EXPECT_EQ(list, "Ban #1: 20.0.0.0/8\nExcept #1: 10.1.2.3/32\n");
}

TEST_F(Bans, DeletingByRangeTakesEveryNarrowerEntryOfTheKind) {
  WriteBanFile("0 10.1.0.0 16\n0 10.2.3.4 32\n1 10.3.3.3 32\n0 11.0.0.0 8\n");
  Run("rehashbans");
  const std::string out = Run("bandel 10.0.0.0/8");
  EXPECT_NE(out.find("Deleting ban 10.1.0.0/16"), std::string::npos);
  EXPECT_NE(out.find("Deleting ban 10.2.3.4/32"), std::string::npos);
  EXPECT_EQ(ReadBanFile(), "1 10.3.3.3 32\n0 11.0.0.0 8\n");
}

TEST_F(Bans, RefusalsAndLimits) {
  EXPECT_NE(Run("banaddr").find("Usage: banaddr (ip[/subnet] | clientnum [subnet])"), std::string::npos);
  EXPECT_NE(Run("bandel").find("Usage: bandel (ip[/subnet] | num)"), std::string::npos);
  EXPECT_NE(Run("banaddr 1.2.3.4:99999").find("Error: Invalid address 1.2.3.4:99999"), std::string::npos);
  EXPECT_NE(Run("banaddr 3").find("Error: Playernum 3 does not exist."), std::string::npos);

  // Eight slots match sv_maxclients. TearDown frees the array.
  svs.clients = new client_t[8]();
  svs.clients[0].state = CS_ACTIVE;
  svs.clients[0].netchan.remote.type = ADDR_LOOPBACK;
  svs.clients[1].state = CS_ACTIVE;
  svs.clients[1].netchan.remote = Adr("30.1.2.3");
  EXPECT_NE(Run("banaddr 0").find("Error: Can ban players connected via the internet only."), std::string::npos);
  EXPECT_NE(Run("banaddr 1 16").find("Added ban: 30.1.2.3/16"), std::string::npos);

  Cvar_Set("sv_running", "0");
  // rehashbans is left out because it has to work without a running server.
  for (const char *c : {"banaddr 1.2.3.4", "bandel 1", "listbans", "flushbans", "exceptaddr 1.2.3.4"})
    EXPECT_NE(Run(c).find("Server is not running."), std::string::npos) << c;
  Cvar_Set("sv_running", "1");

  // Raising the count alone is enough to make the list look full. The argument x is no valid
  // address, so getting the limit message shows that the limit is checked before the argument is
  // parsed.
  serverBansCount = SERVER_MAXBANS;
  EXPECT_NE(Run("banaddr x").find("Error: Maximum number of bans/exceptions exceeded."), std::string::npos);
  EXPECT_NE(Run("flushbans").find("All bans and exceptions have been deleted."), std::string::npos);
  EXPECT_EQ(serverBansCount, 0);
  EXPECT_EQ(ReadBanFile(), "");
}

TEST_F(Bans, AFullFileStopsAt1024AndAnEmptyFileNameDisablesTheFile) {
  std::string text;
  // Splitting i into i / 256 and i % 256 keeps each octet in range and each address distinct: i =
  // 1099 gives 10.4.75.1.
  for (int i = 0; i < 1100; i++) text += "0 10." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".1 32\n";
  WriteBanFile(text);
  Run("rehashbans");
  EXPECT_EQ(serverBansCount, SERVER_MAXBANS);

  Cvar_Set("sv_banFile", "");
  Run("rehashbans");
  EXPECT_EQ(serverBansCount, 0);
  Run("banaddr 1.2.3.4");
  EXPECT_EQ(serverBansCount, 1);
  EXPECT_EQ(ReadBanFile(), text);  // untouched
}

}  // namespace

namespace {
// Runs outside the Bans fixture, so the count has to be reset by hand at the end. The text is held
// in a local string because the parser is given a writable buffer.
TEST(BanText, ParsesWithoutAFilesystem) {
  std::string t = "0 10.0.0.0 8\n1 10.1.2.3 32\n";
  EXPECT_EQ(SV_ParseBans(t.data()), 0);
  ASSERT_EQ(serverBansCount, 2);
  EXPECT_STREQ(NET_AdrToString(serverBans[1].ip), "10.1.2.3");
  serverBansCount = 0;
}
}  // namespace
