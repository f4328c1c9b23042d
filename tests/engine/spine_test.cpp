// The spine: argument joining, frame-time rules, frame pacing, the start-up's intro rule and the
// orderly shutdown.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "collision/cm.h"
#include "core/common.h"
#include "engine/config.h"
#include "core/events.h"
#include "engine/mainloop.h"
#include "core/memory_local.h"
#include "core/platform/sys.h"
#include "tests/fixtures/child.h"
#include "tests/fixtures/console.h"
#include "tests/fixtures/gametree.h"
#include "tests/fixtures/neighbours.h"
#include "net/net_local.h"
#include "server/server.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Argument joining.

struct JoinCase {
  const char *name;
  std::vector<std::string> args;  // argv[1..]
  // Each argument is followed by a space, the last one included.
  const char *joined;
};

// Only an argument that contains a space gets quotes. The last row shows that --version next to
// other arguments is joined like any other text.
const JoinCase joinCases[] = {
    {"none", {}, ""},
    {"plain", {"+set", "dedicated", "1"}, "+set dedicated 1 "},
    {"space is quoted", {"+set", "name", "big boss", "+map", "m1"}, "+set name \"big boss\" +map m1 "},
    {"version with others", {"--version", "+quit"}, "--version +quit "},
};

TEST(SpineJoin, ArgumentsJoinWithQuotes) {
  for (const JoinCase &c : joinCases) {
    // The program name fills argv[0] and must not show up in the joined text.
    std::vector<char *> argv = {const_cast<char *>("vdl")};
    for (const std::string &a : c.args) argv.push_back(const_cast<char *>(a.c_str()));
    char buffer[MAX_COMMAND_LINE];
    Com_JoinArguments(static_cast<int>(argv.size()), argv.data(), buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, c.joined) << c.name;
  }
}

TEST(SpineJoin, StopsSilentlyWhenFull) {
  std::string big(2000, 'x');
  char *argv[] = {const_cast<char *>("vdl"), const_cast<char *>("+set"), big.data()};
  char buffer[64];
  Com_JoinArguments(3, argv, buffer, sizeof(buffer));
  // The 64 bytes hold "+set " (5), 58 letters and the terminating zero. The long argument is cut
  // in the middle and nothing is reported.
  EXPECT_EQ(std::string(buffer), "+set " + std::string(58, 'x'));
}

// ---------------------------------------------------------------------------------------------
// The core's variables, as Com_Init makes them.

class SpineCore : public ::testing::Test {
 protected:
  // Frame state, events and recorded calls are global to the process, so each case clears what an
  // earlier one left. The command system and the zone come up before the variables are made.
  void SetUp() override {
    Sys_SetClock(nullptr);  // frames wait on the real clock; an earlier case may have left its own
    com_fullyInitialized = false;  // no configuration is written by these frames
    fixtures::StartCommandSystem();
    Z_CreateMainZone(2);
    com_developer = Cvar_Get("developer", "0", CVAR_TEMP);
    com_dedicated = Cvar_Get("dedicated", "0", CVAR_LATCH);
    Com_InitCoreVariables();
    Com_ResetFrameState();
    Com_ClearEventQueue();
    Com_InitPushEvent();
    // This comes last, so that calls made during the set-up do not count in a case.
    fixtures::clearNeighbourCalls();
  }
};

struct MsecCase {
  const char *name;
  const char *fixedtime, *timescale, *cameraMode, *dedicated, *svRunning;
  int in, out;
  // Whether the row must print the hitch warning; all other rows must print nothing.
  bool hitch;
};

// Half speed turns 15 into 7.5, cut to 7, and 1 into 0.5, cut to 0 and raised to 1. A timescale of
// 0 is applied only in camera mode, where a result of 0 is allowed to stand; without it the 15
// passes unscaled. The upper limit is 5000, or 200 for a local server that is not dedicated. The
// hitch warning needs a dedicated server with a map running and more than 500 ms.
const MsecCase msecCases[] = {
    {"plain", "0", "1", "0", "0", "0", 16, 16, false},
    {"fixed time", "5", "1", "0", "0", "0", 40, 5, false},
    {"half speed", "0", "0.5", "0", "0", "0", 15, 7, false},
    {"half speed never below 1", "0", "0.5", "0", "0", "0", 1, 1, false},
    {"zero frame raised to 1", "0", "1", "0", "0", "0", 0, 1, false},
    {"camera mode", "0", "0", "1", "0", "0", 15, 0, false},
    {"time stopped without camera", "0", "0", "0", "0", "0", 15, 15, false},
    {"local server clamps to 200", "0", "1", "0", "0", "1", 1000, 200, false},
    {"remote client keeps 1000", "0", "1", "0", "0", "0", 1000, 1000, false},
    {"client clamps at 5000", "0", "1", "0", "0", "0", 6000, 5000, false},
    {"dedicated hitch at 501", "0", "1", "0", "1", "1", 501, 501, true},
    {"dedicated no hitch at 500", "0", "1", "0", "1", "1", 500, 500, false},
    {"dedicated clamps at 5000", "0", "1", "0", "2", "1", 6000, 5000, true},
    {"dedicated without map", "0", "1", "0", "1", "0", 900, 900, false},
};

TEST_F(SpineCore, ModifyMsecTable) {
  for (const MsecCase &c : msecCases) {
    Cvar_Set("fixedtime", c.fixedtime);
    Cvar_Set("timescale", c.timescale);
    Cvar_Set("com_cameraMode", c.cameraMode);
    Cvar_Set("dedicated", c.dedicated);
    Cvar_Set("sv_running", c.svRunning);
    // A new capture for each row keeps one row's warning out of the next.
    fixtures::PrintCapture capture;
    EXPECT_EQ(Com_ModifyMsec(c.in), c.out) << c.name;
    std::string printed = capture.text();
    if (c.hitch) {
      // The warning gives the time before the clamp: the row with 6000 returns 5000 but prints
      // 6000.
      EXPECT_EQ(printed, "Hitch warning: " + std::to_string(c.in) + " msec frame time\n") << c.name;
    } else {
      EXPECT_EQ(printed, "") << c.name;
    }
  }
}

TEST_F(SpineCore, PacingCarriesTheBias) {
  // com_maxfps 85: 11 ms frames. Each step: the frame's event time, then the next minimum.
  struct Step {
    int frameTime, minMsec;
  };
  // After each frame the bias grows by the elapsed time less 11, is held to at most 11, and the
  // next wait is 11 less the bias. At 5001 the bias goes from 11 to 11 + 1 - 11 = 1, so the wait
  // is 10. At 5051 it is 1 + 10 - 11 = 0 and the wait 11; at 5060 it is 0 + 9 - 11 = -2 and the
  // wait 13.
  const Step steps[] = {
      {5000, 0},   // the first frame measures against 0: the bias caps at the target
      {5001, 10},  // that frame took 1 ms, so the bias is 1
      {5012, 10},  // on time
      {5040, 0},   // a long frame: the bias caps again
      {5041, 10},
      {5051, 11},
      {5060, 13},  // early frames make the bias negative: longer waits
  };
  // The bias carries over from step to step, so the steps only make sense in this order.
  com_frameTime = 0;
  for (const Step &s : steps) {
    Com_AdvanceFrameTime(s.frameTime);
    EXPECT_EQ(Com_MinFrameMsec(), s.minMsec) << "frame at " << s.frameTime;
  }
}

TEST_F(SpineCore, PacingCaps) {
  struct CapCase {
    const char *name, *var, *value;
    int target;
  };
  // The targets are 1000 / 20 = 50 and 1000 / 10 = 100, and without a cap 1. The rows build on
  // each other, as no variable is put back: in the last one the window is both unfocused and
  // minimised, which is how the precedence is tested.
  const CapCase caps[] = {
      {"no cap", "com_maxfps", "0", 1},
      {"unfocused", "com_unfocused", "1", 50},
      {"minimised wins", "com_minimized", "1", 100},
  };
  Cvar_Set("com_maxfpsUnfocused", "20");
  Cvar_Set("com_maxfpsMinimized", "10");
  for (const CapCase &c : caps) {
    Cvar_Set(c.var, c.value);
    // Drops the bias of the previous row, which would otherwise shift this row's wait.
    Com_ResetFrameState();
    Com_AdvanceFrameTime(c.target);  // a frame exactly on time: a whole frame to wait
    EXPECT_EQ(Com_MinFrameMsec(), c.target) << c.name;
  }
}

// The default cap would give 11 ms. A timedemo runs at 1 ms instead, and a dedicated server takes
// its frame time from sv_fps: 1000 / 20 = 50.
TEST_F(SpineCore, TimedemoAndDedicatedIgnoreTheCap) {
  Cvar_Set("timedemo", "1");
  EXPECT_EQ(Com_MinFrameMsec(), 1);
  Cvar_Set("timedemo", "0");
  Cvar_Set("dedicated", "1");
  EXPECT_EQ(Com_MinFrameMsec(), 1);  // no server frame rate registered: 1 ms
  Cvar_Get("sv_fps", "20", 0);
  EXPECT_EQ(Com_MinFrameMsec(), 50);
}

int clockMs;
void StepClock(int64_t *seconds, int32_t *microseconds) {
  *seconds = 50 + clockMs / 1000;
  *microseconds = (clockMs % 1000) * 1000;
}

TEST_F(SpineCore, TimeValCountsFromTheFrameTime) {
  Sys_SetClock(StepClock);
  clockMs = 0;
  // The first reading after a clock change becomes the zero point, so from here Sys_Milliseconds
  // equals clockMs.
  Sys_Milliseconds();
  com_frameTime = 100;
  clockMs = 104;
  // 4 of the 11 ms have passed, which leaves 7. At 111 the time is just used up, and at 130 the
  // result stays 0 and does not go negative.
  EXPECT_EQ(Com_TimeVal(11), 7);
  clockMs = 111;
  EXPECT_EQ(Com_TimeVal(11), 0);
  clockMs = 130;
  EXPECT_EQ(Com_TimeVal(11), 0);
  Sys_SetClock(nullptr);
}

// The frame's wait against a test clock in microseconds. The network wait's select takes the
// time it was given plus a wake-up latency, or less when a datagram comes first; a zero poll
// costs a pass of 50 us.
int64_t waitClock;
void WaitClock(int64_t *seconds, int32_t *microseconds) {
  *seconds = 50 + waitClock / 1000000;
  *microseconds = static_cast<int32_t>(waitClock % 1000000);
}
std::vector<int64_t> sleeps;
int64_t wakeLatency, datagramAt;
int WaitSelect(int, fd_set *readable, fd_set *, fd_set *, struct timeval *timeout) {
  // The time asked for is recorded, not the time really slept, so latency and early wake-ups do
  // not show in this entry.
  const int64_t usec = timeout->tv_sec * 1000000 + timeout->tv_usec;
  sleeps.push_back(usec);
  FD_ZERO(readable);
  // A datagram counts only if it lies ahead of the clock and within the sleep, so it wakes the
  // wait once and is then past. A datagramAt of 0 means none.
  if (datagramAt > waitClock && datagramAt <= waitClock + usec) {
    waitClock = datagramAt;
  } else {
    waitClock += usec ? usec + wakeLatency : 50;
  }
  // No socket is reported ready even when a datagram ended the sleep, so only the length of the
  // wait changes and nothing is read.
  return 0;
}
// The server's queued packets: each one goes when its millisecond has come.
std::vector<int> packetsDue, packetsSent;
// Sends what is due and returns the milliseconds until the next packet. INT_MAX on an empty queue
// leaves the frame's own due time as the only limit on the sleep.
int WaitQueuedPackets(void) {
  const int now = Sys_Milliseconds();
  while (!packetsDue.empty() && packetsDue.front() <= now) {
    packetsSent.push_back(now);
    packetsDue.erase(packetsDue.begin());
  }
  return packetsDue.empty() ? INT_MAX : packetsDue.front() - now;
}

TEST_F(SpineCore, FrameWaitSleepsToTheTickItIsDue) {
  struct WaitCase {
    const char *name;
    int64_t start, latency, datagram;
    bool busyWait;
    std::vector<int> due;  // the server's queued packets (a server runs when any)
    std::vector<int64_t> sleeps;
    std::vector<int> sent;
  };
  // com_frameTime 1000 ms, a 50 ms frame: due when the clock reaches 1050.000 ms.
  const WaitCase cases[] = {
      {"one sleep to the tick", 1010300, 0, 0, false, {}, {39700}, {}},
      {"a late wake-up is not slept again", 1010300, 80, 0, false, {}, {39700}, {}},
      {"already due: one poll", 1050500, 0, 0, false, {}, {0}, {}},
      {"a datagram wakes it early", 1010300, 0, 1030250, false, {}, {39700, 19750}, {}},
      {"busy waiting polls", 1049000, 0, 0, true, {}, std::vector<int64_t>(20, 0), {}},
      {"queued packets on their tick", 1010300, 0, 0, false, {1020, 1035}, {9700, 15000, 15000}, {1020, 1035}},
      {"a packet already due goes at once", 1010300, 0, 0, false, {1010}, {39700}, {1010}},
  };
  // The export table and the select pointer are shared with other cases, so both are put back at
  // the end. The checks in the loop are all EXPECTs, so a failing row cannot skip that.
  const serverExport_t savedExport = sv_export;
  sv_export.SendQueuedPackets = WaitQueuedPackets;
  auto realSelect = net_sys.select;
  net_sys.select = WaitSelect;
  Sys_SetClock(WaitClock);
  for (const WaitCase &c : cases) {
    waitClock = 0;
    // Read while the clock is at 0, so that 1000 ms in com_frameTime matches 1000000 in waitClock.
    Sys_Milliseconds();  // the base
    waitClock = c.start;
    wakeLatency = c.latency;
    datagramAt = c.datagram;
    packetsDue = c.due;
    packetsSent.clear();
    sleeps.clear();
    Cvar_Set("com_busyWait", c.busyWait ? "1" : "0");
    Cvar_Set("sv_running", c.due.empty() ? "0" : "1");
    com_frameTime = 1000;
    Com_WaitForFrame(50);
    EXPECT_EQ(sleeps, c.sleeps) << c.name;
    EXPECT_EQ(packetsSent, c.sent) << c.name;
    EXPECT_EQ(Com_TimeVal(50), 0) << c.name;
    // The wait may overshoot by less than 1 ms, counted from the due time or, for a frame already
    // late, from its start.
    EXPECT_LT(waitClock, std::max<int64_t>(c.start, 1050000) + 1000) << c.name << ": the frame came late";
  }
  Sys_SetClock(nullptr);
  net_sys.select = realSelect;
  sv_export = savedExport;
}

TEST_F(SpineCore, FrameRunsInOrderAndRecoversFromDrop) {
  Cvar_Set("com_maxfps", "0");  // 1 ms frames
  // Starting from the present keeps the first frame from seeing the whole time since the process
  // began.
  com_frameTime = Sys_Milliseconds();
  Com_Frame();
  EXPECT_EQ(com_frameNumber, 1);
  std::vector<std::string> want = {"IN_Frame", "CL_Frame"};
  std::vector<std::string> got;
  // Other neighbours are called too; only the order of input before client is checked.
  for (const std::string &n : fixtures::neighbourCallNames()) {
    if (n == "IN_Frame" || n == "CL_Frame") got.push_back(n);
  }
  EXPECT_EQ(got, want);

  // A drop error inside the frame ends only that frame.
  Cmd_AddCommand("error", Com_Error_f);
  Cbuf_AddText("error drop\n");
  fixtures::clearNeighbourCalls();
  Com_Frame();
  // The counter goes up only for a frame that runs to its end, so it stays at 1 here and reaches 2
  // with the next frame.
  EXPECT_EQ(com_frameNumber, 1);
  EXPECT_STREQ(com_errorMessage, "Testing drop error");
  // The queued command runs before the client's part of the frame, so the drop skips CL_Frame.
  EXPECT_TRUE(fixtures::neighbourCallsNamed("CL_Frame").empty());
  Com_Frame();
  EXPECT_EQ(com_frameNumber, 2);
}

TEST_F(SpineCore, ShowtraceReportsAndClearsTheCounts) {
  Cvar_Set("com_maxfps", "0");
  Cvar_Set("com_showtrace", "1");
  com_frameTime = Sys_Milliseconds();
  c_traces = 12;
  c_brush_traces = 7;
  c_patch_traces = 3;
  c_pointcontents = 40;
  fixtures::PrintCapture capture;
  Com_Frame();
  EXPECT_NE(capture.text().find("  12 traces  (7b 3p)   40 points\n"), std::string::npos);
  // The counts go back to zero after the report, so that each line covers one frame only.
  EXPECT_EQ(c_traces + c_brush_traces + c_patch_traces + c_pointcontents, 0);
}

TEST_F(SpineCore, SettingDedicatedToZeroShutsTheServerDown) {
  Cvar_Set("com_maxfps", "0");
  Cvar_Set("dedicated", "1");
  // Clears the mark left by the Cvar_Set above, so that the frame reacts only to the queued
  // command.
  com_dedicated->modified = false;
  com_frameTime = Sys_Milliseconds();
  Cbuf_AddText("set dedicated 0\n");
  Com_Frame();
  auto shutdowns = fixtures::neighbourCallsNamed("SV_Shutdown");
  ASSERT_EQ(shutdowns.size(), 1u);
  EXPECT_EQ(shutdowns[0].args, "dedicated set to 0");
  EXPECT_EQ(fixtures::neighbourCallsNamed("CL_FlushMemory").size(), 1u);
  // The variable is latched, so this checks that the frame has made the new value the current one.
  EXPECT_EQ(com_dedicated->integer, 0);
}

// With a name alone the command prints the value; with more words it joins them with spaces and
// stores the result.
TEST_F(SpineCore, SetenvReadsAndWrites) {
  unsetenv("VDL_SPINE_TEST");  // an earlier run of this case in the process set it
  Cmd_AddCommand("setenv", Com_Setenv_f);
  EXPECT_EQ(fixtures::RunCommands("setenv VDL_SPINE_TEST\n"), "VDL_SPINE_TEST undefined\n");
  fixtures::RunCommands("setenv VDL_SPINE_TEST two words\n");
  EXPECT_EQ(fixtures::RunCommands("setenv VDL_SPINE_TEST\n"), "VDL_SPINE_TEST=two words\n");
}

// Without an argument the error is fatal and ends the process with code 3, so it runs in a child.
// The command is registered before the child starts and is known there.
TEST_F(SpineCore, FatalTestError) {
  Cmd_AddCommand("error", Com_Error_f);
  fixtures::ChildResult r = fixtures::runInChild([] {
    Cbuf_AddText("error\n");
    Cbuf_Execute();
  });
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE((r.out + r.err).find("Testing fatal error"), std::string::npos) << r.out << r.err;
}

// ---------------------------------------------------------------------------------------------
// quit: server, then client, then the core's files, exit code 0.

std::string QuitInChild(const char *line, bool errorEntered, int *exitCode) {
  fixtures::ChildResult r = fixtures::runInChild([&] {
    fixtures::onNeighbourCall([](const fixtures::NeighbourCall &c) {
      printf("%s(%s)\n", c.name.c_str(), c.args.c_str());
      // Flushed after each call, so the lines survive however the process ends.
      fflush(stdout);
    });
    com_errorEntered = errorEntered;
    Cmd_AddCommand("quit", Com_Quit_f);
    Cbuf_AddText(line);
    Cbuf_Execute();
    // Shows up only if quit returns to its caller.
    printf("not reached\n");
  });
  *exitCode = r.exitCode;
  return r.out;
}

TEST_F(SpineCore, QuitShutsDownInOrder) {
  int code = -1;
  std::string out = QuitInChild("quit\n", false, &code);
  EXPECT_EQ(code, 0);
  // Searching for both lines as one text checks the order as well as the arguments: the server
  // goes down directly before the client. Without words each side has its own default message;
  // with words both get the same one.
  EXPECT_NE(out.find("SV_Shutdown(Server quit)\nCL_Shutdown(Client quit,1,1)\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("not reached"), std::string::npos);

  out = QuitInChild("quit see you later\n", false, &code);
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find("SV_Shutdown(see you later)\nCL_Shutdown(see you later,1,1)\n"), std::string::npos) << out;
}

// With com_errorEntered set, an error is already being handled, so quit skips the server's
// shutdown but still ends with code 0.
TEST_F(SpineCore, QuitDuringAnErrorLeavesAtOnce) {
  int code = -1;
  std::string out = QuitInChild("quit\n", true, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out.find("SV_Shutdown"), std::string::npos) << out;
}

// ---------------------------------------------------------------------------------------------
// Com_Init on a generated game tree, in a child process; what the child prints is checked.

// The server's start queues "rehashbans" (the ban list loads when the buffer runs) before the
// command line's lines.
std::string InitInChild(const fixtures::GameTree &tree, const std::string &extra) {
  // The paths are quoted so that a space in a temporary directory's name does not split them.
  std::string line = "+set fs_basepath \"" + tree.root(fixtures::Root::Base) + "\" +set fs_homepath \"" +
                     tree.root(fixtures::Root::Home) + "\" " + extra;
  fixtures::ChildResult r = fixtures::runInChild([&] {
    std::vector<char> text(line.begin(), line.end());
    // Com_Init gets a writable buffer of full size. The padding is zeros, and the last byte is set
    // to zero in case the line fills the buffer.
    text.resize(MAX_COMMAND_LINE);
    text.back() = '\0';
    fixtures::clearNeighbourCalls();
    Com_Init(text.data());
    // The command buffer is printed by its length, because it is counted text and need not end in
    // a zero.
    printf("\n[buffer]%.*s[/buffer]\n", cmd_text.cursize, reinterpret_cast<const char *>(cmd_text.data));
    printf("[nextmap]%s[/nextmap]\n", Cvar_VariableString("nextmap"));
    printf("[introplayed]%s[/introplayed]\n", Cvar_VariableString("com_introplayed"));
    printf("[dedicated]%s[/dedicated]\n", Cvar_VariableString("dedicated"));
    std::string names;
    for (const std::string &n : fixtures::neighbourCallNames()) {
      // Only these three names are kept, so other calls made during start-up do not disturb the
      // comparison.
      if (n == "CL_InitKeyCommands" || n == "CL_Init" || n == "CL_StartHunkUsers") names += n + ",";
    }
    printf("[calls]%s[/calls]\n", names.c_str());
    fflush(stdout);
  });
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  return r.out + r.err;
}

std::string Between(const std::string &text, const std::string &tag) {
  size_t a = text.find("[" + tag + "]");
  size_t b = text.find("[/" + tag + "]");
  // An absent tag gives a text of its own, so a child that died early is not mistaken for an empty
  // value.
  if (a == std::string::npos || b == std::string::npos) return "<missing>";
  // Skips the tag and its two brackets: 8 characters for "[buffer]".
  a += tag.size() + 2;
  return text.substr(a, b - a);
}

class SpineInit : public ::testing::Test {
 protected:
  fixtures::GameTree tree;
  // The configuration files must exist before Com_Init looks for them in the child.
  void SetUp() override { tree.configs(); }
};

TEST_F(SpineInit, PlainStartQueuesTheIntroOnce) {
  std::string out = InitInChild(tree, "");
  // Com_Init only queues these lines and does not run them, so they can still be read from the
  // buffer.
  EXPECT_EQ(Between(out, "buffer"), "rehashbans\ncinematic yvlogo.RoQ\n");
  EXPECT_EQ(Between(out, "nextmap"), "cinematic intro.RoQ");
  EXPECT_EQ(Between(out, "introplayed"), "1");
  EXPECT_EQ(Between(out, "calls"), "CL_InitKeyCommands,CL_Init,CL_StartHunkUsers,");
  EXPECT_NE(out.find("--- Common Initialization Complete ---"), std::string::npos);

  // Once played, the intro comes without the second cinematic.
  out = InitInChild(tree, "+set com_introplayed 1");
  EXPECT_EQ(Between(out, "buffer"), "rehashbans\ncinematic yvlogo.RoQ\n");
  EXPECT_EQ(Between(out, "nextmap"), "");
}

// Lines that only set variables do not count as commands of the user, and they leave no trace in
// the buffer.
TEST_F(SpineInit, SetLinesOnlyStillQueueTheIntro) {
  std::string out = InitInChild(tree, "+set sv_hostname x");
  EXPECT_EQ(Between(out, "buffer"), "rehashbans\ncinematic yvlogo.RoQ\n");
}

// The first start has both a command and a dedicated server; the second shows that dedicated alone
// is enough to leave the intro out.
TEST_F(SpineInit, CommandsOrDedicatedSkipTheIntro) {
  std::string out = InitInChild(tree, "+set dedicated 1 +map m1");
  EXPECT_EQ(Between(out, "buffer"), "rehashbans\nmap m1\n");
  EXPECT_EQ(Between(out, "nextmap"), "");
  EXPECT_EQ(Between(out, "dedicated"), "1");

  out = InitInChild(tree, "+set dedicated 1");
  EXPECT_EQ(Between(out, "buffer"), "rehashbans\n");
}

TEST_F(SpineInit, DedicatedIsSetAgainAfterTheConfiguration) {
  // This file runs during start-up and sets 0 over the value from the command line. The 2 must
  // come back afterwards, and the empty intro queue shows that it is in force when the intro is
  // decided.
  tree.file(fixtures::Root::Base, "basex3", "autoexec.cfg", "set dedicated 0\n");
  std::string out = InitInChild(tree, "+set dedicated 2");
  EXPECT_EQ(Between(out, "dedicated"), "2");
  EXPECT_EQ(Between(out, "buffer"), "rehashbans\n");
}

}  // namespace
