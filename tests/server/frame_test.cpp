// The server frame: fixed game frames out of uneven engine frames, the frame rate and time
// scale rules, pause, pings, time-outs, the wrap guards and the delayed restart.
#include <gtest/gtest.h>

#include "tests/fixtures/console.h"
#include "tests/server/server_harness.h"

namespace svtest {
namespace {

// Drives SV_Frame with chosen millisecond counts and judges it by the recorded game calls, the
// clocks and the console variables. Pings and time-outs are tested by calling SV_CalcPings and
// SV_CheckTimeouts directly on client slots filled by hand. The state under test is global (sv,
// svs, the variables, cmd_text), so a test sets what it needs first and clears the call record or
// the command text between its own phases.
class FrameTest : public ServerTest {};

// Counts from the last GameCalls().clear(), so a test with two phases must clear in between.
int RunFrames() {
  int n = 0;
  for (const GameCall &c : GameCalls()) n += c.num == GAME_RUN_FRAME;
  return n;
}

TEST_F(FrameTest, ResidualTimeRunsWholeFramesAndFrameMsecTellsTheRest) {
  Cvar_Set("sv_fps", "20");
  // At 20 frames a second a frame is 50 ms: 120 ms holds two, and 20 ms stay in the residual.
  SV_Frame(120);
  EXPECT_EQ(RunFrames(), 2);
  EXPECT_EQ(sv.timeResidual, 20);
  EXPECT_EQ(sv.time, 100);
  EXPECT_EQ(svs.time, 10100);
  // 50 ms less the 20 already waiting.
  EXPECT_EQ(SV_FrameMsec(), 30);
  ASSERT_FALSE(GameCalls().empty());
  EXPECT_EQ(GameCalls().back().a0, 100);  // the run-frame call carries the level time
}

TEST_F(FrameTest, FrameRateOutsideItsRangeIsRepairedBeforeAnyUse) {
  struct Case {
    const char *fps;
    int frameMsec;
    const char *after;
  };
  // Zero and negative rates become 10, so 1000 / 10 = 100 ms; 5000 is cut to 1000, which gives 1
  // ms.
  const Case cases[] = {{"0", 100, "10"}, {"-5", 100, "10"}, {"5000", 1, "1000"}, {"20", 50, "20"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fps);
    Cvar_Set("sv_fps", c.fps);
    // SV_FrameMsec subtracts the residual, so it must be 0 for the whole frame length to show.
    sv.timeResidual = 0;
    EXPECT_EQ(SV_FrameMsec(), c.frameMsec);
    EXPECT_STREQ(Cvar_VariableString("sv_fps"), c.after);
  }
  // The user info path divides by the rate too, before any frame repaired it.
  Cvar_Set("sv_fps", "0");
  EXPECT_EQ(SV_Fps(), 10);
}

TEST_F(FrameTest, FrameMsecIsOneBeforeTheVariableExists) {
  Cvar_Unset(Cvar_FindVar("sv_fps"));
  sv_fps = nullptr;
  EXPECT_EQ(SV_FrameMsec(), 1);
}

TEST_F(FrameTest, TinyTimeScaleGivesOneMillisecondFramesAndLeavesTheScaleAlone) {
  Cvar_Set("sv_fps", "20");
  Cvar_Set("timescale", "0.01");
  // 50 ms * 0.01 is half a millisecond; the frame length is raised to 1 ms, so 3 ms give three
  // frames.
  SV_Frame(3);
  EXPECT_EQ(RunFrames(), 3);
  EXPECT_STREQ(Cvar_VariableString("timescale"), "0.01");
  Cvar_Set("timescale", "0");
  GameCalls().clear();
  SV_Frame(2);
  EXPECT_EQ(RunFrames(), 2);
}

TEST_F(FrameTest, KillServerStopsAndClearsTheRequest) {
  Cvar_Set("sv_killserver", "1");
  SV_Frame(0);
  EXPECT_STREQ(Cvar_VariableString("sv_killserver"), "0");
  EXPECT_EQ(RunFrames(), 0);
}

TEST_F(FrameTest, NothingRunsWithoutALevel) {
  Cvar_Set("sv_running", "0");
  SV_Frame(500);
  EXPECT_EQ(RunFrames(), 0);
  // The 500 ms are not stored either, or a level started later would begin with a burst of overdue
  // frames.
  EXPECT_EQ(sv.timeResidual, 0);
}

TEST_F(FrameTest, PauseHoldsTimeUntilASecondHumanConnects) {
  Cvar_Get("cl_paused", "1", 0);
  Cvar_Get("sv_paused", "0", 0);
  svs.clients[0].state = CS_ACTIVE;
  svs.clients[0].netchan.remote = Loopback();
  svs.clients[1].state = CS_ACTIVE;
  // The address type marks the bot, which leaves slot 0 as the only human.
  svs.clients[1].netchan.remote.type = ADDR_BOT;
  SV_Frame(100);
  EXPECT_EQ(RunFrames(), 0);
  EXPECT_EQ(Cvar_VariableIntegerValue("sv_paused"), 1);
  // A human counts once connected, before being active; cl_paused is still 1, yet time runs in the
  // very next call.
  svs.clients[2].state = CS_CONNECTED;
  svs.clients[2].netchan.remote = Ip(10, 0, 0, 2, 27960);
  SV_Frame(100);
  EXPECT_EQ(RunFrames(), 2);
  EXPECT_EQ(Cvar_VariableIntegerValue("sv_paused"), 0);
}

TEST_F(FrameTest, PingsFromTheSnapshotRing) {
  client_t *bot = &svs.clients[0];
  bot->state = CS_ACTIVE;
  bot->gentity = SV_GentityNum(0);
  bot->gentity->r.serverFlags = SVF_BOT;
  client_t *connecting = &svs.clients[1];
  connecting->state = CS_CONNECTED;
  client_t *player = &svs.clients[2];
  player->state = CS_ACTIVE;
  player->gentity = SV_GentityNum(2);
  // -1 means not acknowledged, so only the two frames filled in below enter the average.
  for (clientSnapshot_t &f : player->frames) f.messageAcked = -1;
  player->frames[0] = {};
  player->frames[0].messageSent = 1000;
  player->frames[0].messageAcked = 1040;
  player->frames[1].messageSent = 2000;
  // Trips of 40 and 61 ms average 50.5, which whole-number division makes 50.
  player->frames[1].messageAcked = 2061;
  client_t *slow = &svs.clients[3];
  slow->state = CS_ACTIVE;
  slow->gentity = SV_GentityNum(3);
  slow->frames[0].messageSent = 0;
  slow->frames[0].messageAcked = 5000;
  client_t *silent = &svs.clients[4];
  silent->state = CS_ACTIVE;
  silent->gentity = SV_GentityNum(4);
  for (clientSnapshot_t &f : silent->frames) f.messageAcked = -1;

  SV_CalcPings();
  EXPECT_EQ(bot->ping, 0);
  EXPECT_EQ(connecting->ping, 999);
  EXPECT_EQ(player->ping, 50);
  EXPECT_EQ(SV_GameClientNum(2)->ping, 50);
  EXPECT_EQ(slow->ping, 999);
  EXPECT_EQ(silent->ping, 999);
}

TEST_F(FrameTest, TimeoutsNeedMoreThanFiveLateFramesAndZombiesExpire) {
  Cvar_Set("sv_timeout", "10");
  Cvar_Set("sv_zombietime", "2");
  client_t *late = &svs.clients[0];
  late->state = CS_CONNECTED;
  late->netchan.remote = Ip(10, 0, 0, 1, 1);
  // One millisecond past the limit of 10 seconds; the zombie below is one past its 2 seconds.
  late->lastPacketTime = svs.time - 10001;
  client_t *zombie = &svs.clients[1];
  zombie->state = CS_ZOMBIE;
  zombie->lastPacketTime = svs.time - 2001;
  client_t *future = &svs.clients[2];
  future->state = CS_CONNECTED;
  // A packet time ahead of the clock is pulled back to the clock instead of counting as late.
  future->lastPacketTime = svs.time + 500;

  // Each check adds one to the count, and the drop needs more than 5, so it comes with the sixth.
  for (int i = 0; i < 5; i++) SV_CheckTimeouts();
  EXPECT_EQ(late->state, CS_CONNECTED);
  EXPECT_EQ(late->timeoutCount, 5);
  EXPECT_EQ(zombie->state, CS_FREE);
  EXPECT_EQ(future->lastPacketTime, svs.time);
  SV_CheckTimeouts();
  EXPECT_EQ(late->state, CS_FREE);  // straight to free, no zombie period
  ASSERT_FALSE(GameCalls().empty());
  EXPECT_EQ(GameCalls().back().num, GAME_CLIENT_DISCONNECT);

  // One packet in time resets the count.
  late->state = CS_CONNECTED;
  late->timeoutCount = 4;
  late->lastPacketTime = svs.time;
  SV_CheckTimeouts();
  EXPECT_EQ(late->timeoutCount, 0);
}

TEST_F(FrameTest, WrapGuardsRestartTheMapAndDelayedRestartRunsNoFrame) {
  Cvar_Set("mapname", "arena");
  // Just past 0x70000000, while a signed millisecond clock still has room before it turns
  // negative.
  svs.time = 0x70000001;
  SV_Frame(100);
  EXPECT_EQ(RunFrames(), 0);
  EXPECT_NE(std::string(reinterpret_cast<char *>(cmd_text.data), cmd_text.cursize).find("map arena\n"),
            std::string::npos);
  // Emptied so that the next search cannot find this phase's command.
  cmd_text.cursize = 0;
  EXPECT_FALSE(SV_IsRunning());  // a full shutdown came first

  RestartServer();
  svs.time = 1000;
  svs.numSnapshotEntities = 8192;
  // With the 8192 entities added the counter reaches 0x7FFFFFFE; the low svs.time keeps the
  // clock's own guard out of this phase.
  svs.nextSnapshotEntities = 0x7FFFFFFE - 8192;
  SV_Frame(100);
  EXPECT_EQ(RunFrames(), 0);
  EXPECT_NE(std::string(reinterpret_cast<char *>(cmd_text.data), cmd_text.cursize).find("map arena\n"),
            std::string::npos);
  cmd_text.cursize = 0;

  RestartServer();
  sv.time = 5000;
  // A restart time equal to the level time is already due. It is reset to 0, so the restart is
  // asked for once.
  sv.restartTime = 5000;
  SV_Frame(100);
  EXPECT_EQ(RunFrames(), 0);
  EXPECT_EQ(sv.restartTime, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(cmd_text.data), cmd_text.cursize), "map_restart 0\n");
}

TEST_F(FrameTest, ChangedServerInfoBecomesConfigstringZero) {
  cvar_modifiedFlags |= CVAR_SERVERINFO | CVAR_SYSTEMINFO;
  Cvar_Set("sv_hostname", "Frame Host");
  // No game frame is needed: changed variables reach the configstrings even when 0 ms have passed.
  SV_Frame(0);
  ASSERT_NE(sv.configstrings[CONFIGSTR_SERVERINFO], nullptr);
  EXPECT_STREQ(Info_ValueForKey(sv.configstrings[CONFIGSTR_SERVERINFO], "sv_hostname"), "Frame Host");
  EXPECT_EQ(cvar_modifiedFlags & (CVAR_SERVERINFO | CVAR_SYSTEMINFO), 0);
  EXPECT_STREQ(Info_ValueForKey(sv.configstrings[CONFIGSTR_SYSTEMINFO], "sv_serverid"), "0");
}

}  // namespace
}  // namespace svtest
