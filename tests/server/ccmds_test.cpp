// Operator commands on a spawned level: maps and restarts, kicks, the status table, chat.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/common.h"
#include "server/server_local.h"
#include "tests/fixtures/console.h"
#include "tests/server/server_test.h"

namespace {

// Types operator commands on a running level and judges them by the console text, the server's
// state and the reliable commands queued for clients. The clock is this variable, handed to the
// server through a hook. A spawn takes its server id from the clock, so tests step it between
// commands and tell from the id whether the level was started anew. The hook is set before the
// spawn, which gives the first level id 1000.
int frameTime = 1000;
int FrameTime(void) { return frameTime; }

class OperatorCommands : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    frameTime = 1000;
    sv_hooks.frameTime = FrameTime;
    Spawn();
  }
  void TearDown() override {
    ServerTest::TearDown();
    SV_ResetHooks();
  }
  // Executes the line at once instead of queueing it, so the captured text belongs to this command
  // alone.
  static std::string Run(const std::string &line) {
    fixtures::PrintCapture capture;
    Cmd_ExecuteString(line.c_str());
    return capture.text();
  }
  // The commands form a ring of 64 indexed by the low bits of the sequence: number 65 lies in
  // entry 1.
  static std::string LastCommand(const client_t *cl) { return cl->reliableCommands[cl->reliableSequence & 63]; }
};

TEST_F(OperatorCommands, MapNamesAreCheckedBeforeAnythingRuns) {
  const int id = sv.serverId;
  EXPECT_NE(Run("map missing").find("Can't find map maps/missing.bsp"), std::string::npos);
  EXPECT_EQ(sv.serverId, id);  // the level is untouched
  EXPECT_EQ(sv.state, SVSTATE_RUNNING);
  // Each name holds a character that would split or break a command line if the name were put back
  // into one: a semicolon, a space, a newline or a backslash.
  for (const char *bad : {"map \"test;quit\"", "map \"te st\"", "map \"test\nquit\"", "map \"a\\\"b\""}) {
    EXPECT_NE(Run(bad).find("Bad map name"), std::string::npos) << bad;
    EXPECT_EQ(sv.serverId, id);
  }
  // A fresh time makes the new level's id differ from the old one's.
  frameTime = 2000;
  Run("devmap test");
  EXPECT_EQ(sv.serverId, 2000);
  EXPECT_EQ(Cvar_VariableIntegerValue("sv_cheats"), 1);
  frameTime = 3000;
  Run("map test");
  // A plain map command takes back the cheats that devmap switched on.
  EXPECT_EQ(Cvar_VariableIntegerValue("sv_cheats"), 0);
  frameTime = 4000;
  Run("spmap test");
  EXPECT_EQ(Cvar_VariableIntegerValue("g_gametype"), 2);
  EXPECT_EQ(sv_maxclients->integer, 8);
}

TEST_F(OperatorCommands, DelayedAndImmediateRestarts) {
  // Leaves the command's own argument as the only source of delay.
  Cvar_Set("g_doWarmup", "0");
  frameTime = 1200;
  const int levelTime = sv.time;
  Run("map_restart 10");
  // The argument is in seconds and the level clock in milliseconds, so 10 adds 10000; the warmup
  // string gives clients the same moment.
  EXPECT_EQ(sv.restartTime, levelTime + 10000);
  EXPECT_STREQ(sv.configstrings[CONFIGSTR_WARMUP], std::to_string(levelTime + 10000).c_str());
  EXPECT_EQ(sv.serverId, 1000);  // not restarted yet
  Run("map_restart 0");          // ignored while one is pending
  EXPECT_EQ(sv.serverId, 1000);

  // Withdraws the pending restart, which would make the next command be ignored like the one
  // above.
  sv.restartTime = 0;
  // Equal to the id of the running level, so the restart counts as falling in the frame of its
  // spawn.
  frameTime = 1000;
  Run("map_restart 0");  // the frame of the spawn: nothing
  EXPECT_EQ(sv.serverId, 1000);
  frameTime = 1500;
  client_t *cl = Occupy(1, CS_PRIMED);
  const int bit = svs.snapFlagServerBit;
  Run("map_restart 0");
  EXPECT_EQ(sv.serverId, 1500);
  // The flipped bit marks the break between the snapshots before and after the restart.
  EXPECT_NE(svs.snapFlagServerBit, bit);
  EXPECT_EQ(sv.state, SVSTATE_RUNNING);
  EXPECT_EQ(sv.restarting, 0);
  // The level clock carries on instead of starting from zero; the restart itself advances it by
  // 400 ms.
  EXPECT_EQ(sv.time, levelTime + 400);
  bool told = false;
  // Searches the whole ring, since the restart may queue further commands after this one.
  for (const auto &command : cl->reliableCommands) told = told || std::string(command) == "map_restart\n";
  EXPECT_TRUE(told);
}

TEST_F(OperatorCommands, KickLookupsAndRefusals) {
  Occupy(2, CS_ACTIVE);
  strcpy(svs.clients[2].name, "Victim");
  client_t *host = Occupy(0, CS_ACTIVE);
  // A loopback address is what marks the host, whom neither the number nor the name form may kick.
  host->netchan.remote.type = ADDR_LOOPBACK;
  strcpy(host->name, "Host");
  // "3x" is refused whole, not read as 3; 70 is beyond the slots, while 5 is a valid slot that
  // nobody uses.
  struct {
    const char *line;
    const char *printed;
  } cases[] = {
      {"kicknum 3x", "Bad slot number: 3x\n"},
      {"kicknum 70", "Bad client slot: 70\n"},
      {"kicknum 5", "Client 5 is not active\n"},
      {"kicknum", "Usage: kicknum <client number>\n"},
      {"clientkick 0", "Cannot kick host player\n"},
      {"kick Host", "Cannot kick host player\n"},
      {"kick", "Usage: kick <player name>\nkick all = kick everyone\nkick allbots = kick all bots\n"},
  };
  for (const auto &c : cases) EXPECT_EQ(Run(c.line), c.printed) << c.line;

  const std::string out = Run("kick all");
  // "all" is looked up as a player's name first, so the failed lookup is reported before everyone
  // but the host is kicked.
  EXPECT_NE(out.find("Player all is not on the server"), std::string::npos);
  EXPECT_EQ(svs.clients[2].state, CS_ZOMBIE);
  EXPECT_EQ(LastCommand(&svs.clients[2]), "disconnect \"was kicked\"");
  EXPECT_EQ(host->state, CS_ACTIVE);

  Cvar_Set("sv_running", "0");
  EXPECT_EQ(Run("kickall"), "Server is not running.\n");
  // Put back because the server is in fact still running and has yet to be torn down.
  Cvar_Set("sv_running", "1");
}

TEST_F(OperatorCommands, StatusPadsNamesByTheirPrintedLength) {
  client_t *a = Occupy(0, CS_ACTIVE);
  strcpy(a->name, "^1ABCDEFGHIJKLMNOPQRST");  // 20 printed characters
  // Too wide for its column, so the table shows 9999.
  a->ping = 12345;
  a->rate = 25000;
  client_t *b = Occupy(3, CS_CONNECTED);
  strcpy(b->name, "abc");
  NET_StringToAdr("10.1.2.3", &b->netchan.remote, ADDR_IP);
  const std::string out = Run("status");
  EXPECT_NE(out.find("map: test\n"), std::string::npos);
  // The colour code does not count toward the length, and a name that fills its column still gets
  // one space after it.
  EXPECT_NE(out.find(" 0     0 9999 ^1ABCDEFGHIJKLMNOPQRST ^7"), std::string::npos) << out;
  // A client that is not yet active shows CON in place of its ping. The address is padded to 39
  // characters: 8 of its own and 31 spaces.
  EXPECT_NE(out.find(" 3     0 CON abc             ^710.1.2.3" + std::string(31, ' ') + "     0\n"), std::string::npos)
      << out;
  EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
}

// Chat commands exist only where the server was dedicated when it registered its commands.
class DedicatedCommands : public OperatorCommands {
 protected:
  // Registers the commands a second time with dedicated set, since the base set-up did so for a
  // listen server.
  void SetUp() override {
    OperatorCommands::SetUp();
    Cmd_RemoveCommand("heartbeat");
    Cvar_Set("dedicated", "1");
    fixtures::PrintCapture quiet;  // the others are already there
    SV_AddOperatorCommands();
  }
};

TEST_F(OperatorCommands, NoChatOnAListenServer) { EXPECT_EQ(Cmd_FindCommand("say"), nullptr); }

TEST_F(DedicatedCommands, ChatLinesAreBounded) {
  client_t *cl = Occupy(1, CS_ACTIVE);
  strcpy(cl->name, "^2Pal");
  EXPECT_EQ(Run("tell"), "Usage: tell <client number> <text>\n");
  EXPECT_EQ(Run("sayto x"), "Usage: sayto <player name> <text>\n");
  EXPECT_EQ(Run("sayto nobody hi"), "No such player name: nobody.\n");

  Run("tell 1 \"hello there\"");
  EXPECT_EQ(LastCommand(cl), "chat \"console_tell: hello there\"");
  // "pal" finds "^2Pal": the lookup ignores case and colour codes.
  Run("sayto pal hi");
  EXPECT_EQ(LastCommand(cl), "chat \"console_sayto: hi\"");
  Run("say " + std::string(5000, 'x'));
  // The command is cut to fit its buffer, terminator included, and the prefix check below shows
  // that its start survives.
  EXPECT_LE(strlen(cl->reliableCommands[cl->reliableSequence & 63]), static_cast<size_t>(MAX_STRING_CHARS - 1));
  EXPECT_EQ(LastCommand(cl).rfind("chat \"console: xxx", 0), 0u);
}

}  // namespace
