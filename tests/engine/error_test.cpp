/*
 * Checks how an error ends: either it unwinds to the caller as a ComErrorUnwind, or the process
 * leaves with exit code 3. Cases that unwind run in the test process through Raise, while those
 * that exit run in a child whose exit code and stderr are examined afterwards. The hand-moved
 * clock decides whether errors count as quick or slow, so its position before each error matters.
 * The recorded neighbour calls show which shutdown steps ran and in what order. The last cases
 * call Sys_Error directly and look at the crash log it writes.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"
#include "core/common.h"
#include "engine/config.h"
#include "core/platform/sys.h"
#include "tests/fixtures/child.h"
#include "tests/fixtures/neighbours.h"
#include "tests/fixtures/tempdir.h"

using Names = std::vector<std::string>;

namespace {

// Time in milliseconds, moved by the tests. It is 64 bits wide because the wrap test pushes it
// beyond what 32 bits hold.
int64_t fakeMs;

// Splits fakeMs into whole seconds and the rest in microseconds: 11150 gives 11 seconds and 150000
// microseconds.
void FakeClock(int64_t *seconds, int32_t *microseconds) {
  *seconds = fakeMs / 1000;
  *microseconds = static_cast<int32_t>(fakeMs % 1000) * 1000;
}

// Sets up the least that an error needs to unwind: memory, the variable table and the message
// variable, then the clock. The clock must be installed before the first Sys_Milliseconds call, or
// the base would come from another clock.
void StartCore() {
  Com_InitSmallZoneMemory();
  Cvar_Init();
  Cvar_Get("com_errorMessage", "", CVAR_ROM);
  fakeMs = 10000;
  Sys_SetClock(FakeClock);
  Sys_Milliseconds();  // the time base: the clock now reads 0
  fakeMs += 1000;      // far from the "previous error" at 0
}

// Raises an error and returns the unwinding level, with what was printed.
int Raise(int level, const char *text, std::string *out = nullptr) {
  // Stderr is captured around the whole error. Only ComErrorUnwind is caught, and -1 stays as the
  // result when nothing was thrown; an error that ends the process would not get back here.
  testing::internal::CaptureStderr();
  int unwound = -1;
  try {
    Com_Error(level, "%s", text);
  } catch (const ComErrorUnwind &e) {
    unwound = e.level;
  }
  std::string err = testing::internal::GetCapturedStderr();
  if (out) *out = err;
  return unwound;
}

}  // namespace

TEST(ComError, DropPrintsShutsDownAndUnwinds) {
  StartCore();
  fixtures::clearNeighbourCalls();
  std::string out;
  EXPECT_EQ(Raise(ERRLEVEL_DROP, "map not found", &out), ERRLEVEL_DROP);
  EXPECT_NE(out.find("********************\nERROR: map not found\n********************\n"), std::string::npos);
  EXPECT_STREQ(com_errorMessage, "map not found");
  EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), "map not found");
  EXPECT_STREQ(Cvar_VariableString("com_errorCode"), "1");
  EXPECT_FALSE(com_errorEntered);
  Names shutdown;
  // Name and arguments go into one string, so a single comparison covers the calls, their order
  // and the reason handed to the server.
  for (const auto &c : fixtures::neighbourCalls()) shutdown.push_back(c.name + "(" + c.args + ")");
  EXPECT_EQ(shutdown, (Names{"SV_Shutdown(Server crashed: map not found)", "CL_Disconnect(1)", "CL_FlushMemory()"}));
}

TEST(ComError, DisconnectLevelsAndTheMessageVariable) {
  StartCore();
  EXPECT_EQ(Raise(ERRLEVEL_SERVERDISCONNECT, "server gone"), ERRLEVEL_SERVERDISCONNECT);
  EXPECT_STREQ(Cvar_VariableString("com_errorCode"), "2");
  EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), "server gone");

  // A full second passes so that the second error is not counted as a quick one after the first.
  fakeMs += 1000;
  fixtures::clearNeighbourCalls();
  std::string out;
  EXPECT_EQ(Raise(ERRLEVEL_DISCONNECT, "kicked", &out), ERRLEVEL_DISCONNECT);
  EXPECT_STREQ(Cvar_VariableString("com_errorCode"), "3");
  EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), "server gone");  // unchanged
  EXPECT_STREQ(com_errorMessage, "kicked");
  EXPECT_EQ(out.find("ERROR:"), std::string::npos);  // no banner
  EXPECT_EQ(fixtures::neighbourCallNames(), (Names{"SV_Shutdown", "CL_Disconnect", "CL_FlushMemory"}));
  EXPECT_EQ(fixtures::neighbourCalls()[0].args, "Server disconnected");
}

TEST(ComError, RestartsTheClientAfterAnInterruptedGameRestart) {
  StartCore();
  com_gameRestarting = true;
  com_gameClientRestarting = true;
  fixtures::clearNeighbourCalls();
  Raise(ERRLEVEL_DISCONNECT, "x");
  // CL_Init falls between the server's shutdown and CL_Disconnect: the client has to exist again
  // before it is disconnected and flushed. Both flags must be cleared, or the next error would see
  // the restart as still pending.
  EXPECT_EQ(fixtures::neighbourCallNames(), (Names{"SV_Shutdown", "CL_Init", "CL_Disconnect", "CL_FlushMemory"}));
  EXPECT_FALSE(com_gameRestarting);
  EXPECT_FALSE(com_gameClientRestarting);

  // A client that runs again needs no restart.
  Cvar_Get("cl_running", "1", CVAR_ROM);
  com_gameClientRestarting = true;
  fakeMs += 1000;
  fixtures::clearNeighbourCalls();
  Raise(ERRLEVEL_DISCONNECT, "x");
  EXPECT_EQ(fixtures::neighbourCallNames(), (Names{"SV_Shutdown", "CL_Disconnect", "CL_FlushMemory"}));
}

// The clock reads 1010 at the first drop, far from the previous error at 0, so that one opens the
// run. Four more follow at 10 ms steps, and the fifth in all ends the process instead of
// unwinding. This is why the loop runs in a child.
TEST(ComError, QuickDropsBecomeFatalAtTheFifth) {
  fixtures::ChildResult r = fixtures::runInChild([] {
    StartCore();
    for (int i = 1; i <= 5; i++) {
      fakeMs += 10;
      try {
        Com_Error(ERRLEVEL_DROP, "drop %d", i);
      } catch (const ComErrorUnwind &) {
        fprintf(stderr, "unwound %d\n", i);
      }
    }
  });
  EXPECT_EQ(r.exitCode, 3) << r.err;
  for (int i = 1; i <= 4; i++) EXPECT_NE(r.err.find("unwound " + std::to_string(i) + "\n"), std::string::npos);
  EXPECT_EQ(r.err.find("unwound 5"), std::string::npos);
  EXPECT_NE(r.err.find("drop 5\n"), std::string::npos);
}

// Steps of 150 ms are slow enough that no run builds up, even over six errors. In the second loop
// the last slow drop and three quick ones make four, one short of the fatal fifth.
TEST(ComError, SlowDropsStayDrops) {
  StartCore();
  for (int i = 1; i <= 6; i++) {
    fakeMs += 150;
    EXPECT_EQ(Raise(ERRLEVEL_DROP, "slow"), ERRLEVEL_DROP) << i;
  }
  // The last slow one starts a new run: three quick ones after it are still drops.
  for (int i = 1; i <= 3; i++) {
    fakeMs += 10;
    EXPECT_EQ(Raise(ERRLEVEL_DROP, "quick"), ERRLEVEL_DROP) << i;
  }
}

// The millisecond clock passes INT32_MAX after 24.8 days of uptime and goes on from INT32_MIN:
// slow errors on either side of that point stay drops, and the difference is never overflowed.
TEST(ComError, SlowDropsAcrossTheClockWrapStayDrops) {
  StartCore();
  // The shift is done in 64 bits because 1 << 31 does not fit in a 32-bit int.
  fakeMs += (int64_t{1} << 31) - 1000;  // close below the wrap
  for (int i = 1; i <= 12; i++) {
    fakeMs += 150;
    EXPECT_EQ(Raise(ERRLEVEL_DROP, "slow"), ERRLEVEL_DROP) << i;
  }
}

TEST(ComError, BuildScriptMakesADropFatal) {
  fixtures::ChildResult r = fixtures::runInChild([] {
    StartCore();
    Cvar_Get("com_buildScript", "1", 0);
    fixtures::onNeighbourCall([](const fixtures::NeighbourCall &c) {
      if (c.name == "CL_Shutdown") fprintf(stderr, "[code %s] [%s]\n", Cvar_VariableString("com_errorCode"), c.args.c_str());
      if (c.name == "SV_Shutdown") fprintf(stderr, "[%s]\n", c.args.c_str());
    });
    try {
      Com_Error(ERRLEVEL_DROP, "built badly");
    } catch (const ComErrorUnwind &) {
      fprintf(stderr, "unwound\n");
    }
  });
  EXPECT_EQ(r.exitCode, 3) << r.err;
  // The level is made fatal only after com_errorCode is stored, so the variable still holds 1, the
  // code of a drop. The client goes down before the server here, whereas a plain drop shuts the
  // server down first.
  EXPECT_NE(r.err.find("[code 1] [Client fatal crashed: built badly,1,1]\n[Server fatal crashed: built badly]\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("unwound"), std::string::npos);
}

// The hook raises a second error from inside the shutdown of the first, while that one is still
// being handled. The process must then exit and name the first message, since unwinding from there
// would leave the shutdown half done.
TEST(ComError, ErrorWhileHandlingOneIsARecursiveError) {
  fixtures::ChildResult r = fixtures::runInChild([] {
    StartCore();
    fixtures::onNeighbourCall([](const fixtures::NeighbourCall &c) {
      if (c.name == "SV_Shutdown") Com_Error(ERRLEVEL_DROP, "second");
    });
    try {
      Com_Error(ERRLEVEL_DROP, "first");
    } catch (const ComErrorUnwind &) {
      fprintf(stderr, "unwound\n");
    }
  });
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_NE(r.err.find("recursive error after: first\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("unwound"), std::string::npos);
}

TEST(ComError, FatalShutsDownAndExitsWithThree) {
  fixtures::ChildResult r = fixtures::runInChild([] {
    StartCore();
    fixtures::onNeighbourCall([](const fixtures::NeighbourCall &c) {
      fprintf(stderr, "[%s %s]\n", c.name.c_str(), c.args.c_str());
    });
    Com_Error(ERRLEVEL_FATAL, "out of %s", "cheese");
  });
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_NE(r.err.find("[CL_Shutdown Client fatal crashed: out of cheese,1,1]\n"
                       "[SV_Shutdown Server fatal crashed: out of cheese]\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("out of cheese\n"), std::string::npos);
}

// StartCore is left out, so even the levels that normally unwind must end the process. Each of the
// four has to give exit code 3 with its own number in the text, without reaching the catch.
TEST(ComError, BeforeTheVariableTableItLeavesThroughSysError) {
  for (int level : {ERRLEVEL_FATAL, ERRLEVEL_DROP, ERRLEVEL_SERVERDISCONNECT, ERRLEVEL_DISCONNECT}) {
    fixtures::ChildResult r = fixtures::runInChild([&] {
      try {
        Com_Error(level, "too early %d", level);
      } catch (const ComErrorUnwind &) {
        fprintf(stderr, "unwound\n");
      }
    });
    EXPECT_EQ(r.exitCode, 3) << level << r.err;
    EXPECT_NE(r.err.find("too early " + std::to_string(level) + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("unwound"), std::string::npos);
  }
}

TEST(SysError, CrashLogHoldsTheConsoleRing) {
  fixtures::TempDir home;
  fixtures::ChildResult r = fixtures::runInChild([&] {
    StartCore();
    Cvar_Get("fs_homepath", home.path().c_str(), 0);
    Cvar_Get("fs_game", "mygame", 0);
    // The numbered lines let the test see that earlier output is in the log and that the last
    // line, 49, stands directly before the crash message.
    for (int i = 0; i < 50; i++) Com_Printf("line %d of the console\n", i);
    Sys_Error("crashed at %d", 7);
  });
  EXPECT_EQ(r.exitCode, 3) << r.err;
  std::string log = home.read("mygame/crashlog.txt");
  // Everything the terminal saw went through the ring, which the crash log empties.
  EXPECT_EQ(log, r.err);
  EXPECT_NE(log.find("line 49 of the console\ncrashed at 7\n"), std::string::npos) << log;
}

TEST(SysError, CrashLogDirectoryProblemsArePrinted) {
  fixtures::TempDir home;
  home.write("file", "x");
  fixtures::ChildResult r = fixtures::runInChild([&] {
    StartCore();
    Cvar_Get("fs_homepath", home.file("file").c_str(), 0);  // a file where a directory must be
    Cvar_Get("fs_game", "g", 0);
    Sys_Error("boom");
  });
  // Failing to make the directory is only reported; the exit code stays 3 as for any other
  // Sys_Error.
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.err.find("ERROR: couldn't create path '" + home.file("file") + "/g/' for crash log.\n"),
            std::string::npos)
      << r.err;
}
