/*
 * Raises signals in child processes and reads the outcome from their exit code and standard error.
 * Asynchronous signals are only recorded by the handler and acted on when Sys_CheckSignal runs;
 * faults are dealt with inside the handler, because the failing code cannot continue. Both ways
 * shut down the client, then the server, then exit. A further signal during that sequence ends the
 * process at once.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <cstdio>

#include "core/platform/sys.h"
#include "tests/fixtures/child.h"
#include "tests/fixtures/neighbours.h"

namespace {

// Echoes every recorded neighbour call to standard error, so the parent sees the shutdown.
void EchoCalls() {
  // Brackets mark the echoed calls, so a test can look for a call or for the absence of them all.
  fixtures::onNeighbourCall([](const fixtures::NeighbourCall &c) {
    fprintf(stderr, "[%s %s]\n", c.name.c_str(), c.args.c_str());
  });
}

// Times that what appears in text.
size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

}  // namespace

TEST(SysSignal, TerminationIsHandledByTheMainLoop) {
  fixtures::ChildResult r = fixtures::runInChild([] {
    Sys_PlatformInit();
    Sys_InstallSignalHandler(SIGTERM);
    EchoCalls();
    raise(SIGTERM);
    // The handler only recorded it and woke the network sleep.
    fprintf(stderr, "pending %d\n", Sys_PendingSignal());
    struct pollfd p = {Sys_SignalWakeFd(), POLLIN, 0};
    // A timeout of 0 makes poll return at once; the result 1 means the descriptor is readable, so
    // a sleep waiting on it would end.
    fprintf(stderr, "wake %d\n", poll(&p, 1, 0));
    fflush(stderr);
    Sys_CheckSignal();
    fprintf(stderr, "still running\n");
  });
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("pending 15\nwake 1\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[CL_Shutdown Received signal 15,1,1]\n[SV_Shutdown Received signal 15]\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("still running"), std::string::npos);
}

// Interrupt and termination leave with 1, hangup and quit with 2.
TEST(SysSignal, ExitCodesByAsynchronousSignal) {
  struct Case {
    int signal, code;
  } cases[] = {{SIGINT, 1}, {SIGTERM, 1}, {SIGHUP, 2}, {SIGQUIT, 2}};
  for (const Case &c : cases) {
    fixtures::ChildResult r = fixtures::runInChild([&] {
      Sys_PlatformInit();
      Sys_InstallSignalHandler(c.signal);
      raise(c.signal);
      Sys_CheckSignal();
    });
    EXPECT_EQ(r.exitCode, c.code) << c.signal << r.err;
    // Zero means the child exited by itself and was not killed by the signal's default action.
    EXPECT_EQ(r.signal, 0);
  }
}

TEST(SysSignal, NothingPendingMeansNothingHappens) {
  fixtures::ChildResult r = fixtures::runInChild([] {
    Sys_PlatformInit();
    EchoCalls();
    Sys_CheckSignal();
    fprintf(stderr, "pending %d\n", Sys_PendingSignal());
  });
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.err.find("pending 0\n"), std::string::npos) << r.err;
  // No bracket in the output means no shutdown call was made.
  EXPECT_EQ(r.err.find("["), std::string::npos) << r.err;
}

// A fault while the signal's shutdown or exit runs leaves at once: one line, no second run of
// the exit path (which faults again here).
TEST(SysSignal, FaultDuringTheShutdownIsADoubleFault) {
  struct Case {
    const char *what;
    bool shutdownFaults;
    // 0 when the shutdown faults, since the exit path is never reached; 1 when the exit path
    // itself faults, since it must not be entered again.
    size_t exitPaths;  // runs of the exit path
  } cases[] = {{"the shutdown faults", true, 0}, {"the exit path faults", false, 1}};
  for (const Case &c : cases) {
    fixtures::ChildResult r = fixtures::runInChild([&] {
      Sys_PlatformInit();
      Sys_InstallSignalHandler(SIGTERM);
      Sys_InstallSignalHandler(SIGSEGV);
      if (c.shutdownFaults) {
        fixtures::onNeighbourCall([](const fixtures::NeighbourCall &call) {
          if (call.name == "CL_Shutdown") raise(SIGSEGV);
        });
      }
      // The hook is replaced in the child, so the test process keeps its own.
      sys_hooks.exiting = [](int) {
        fprintf(stderr, "exit path\n");
        fflush(stderr);  // _exit leaves buffers unwritten
        raise(SIGSEGV);
      };
      raise(SIGTERM);
      Sys_CheckSignal();
    });
    EXPECT_EQ(r.signal, 0) << c.what << r.err;
    // SIGTERM alone would leave with 1; the fault's code 2 takes its place.
    EXPECT_EQ(r.exitCode, 2) << c.what << r.err;
    EXPECT_EQ(Count(r.err, "DOUBLE SIGNAL FAULT: Received signal 11, exiting...\n"), 1u) << c.what << r.err;
    EXPECT_EQ(Count(r.err, "exit path\n"), c.exitPaths) << c.what << r.err;
  }
}

// Sys_CheckSignal is not called here, so the shutdown lines can come only from the handler, and
// "still running" must not appear after raise.
TEST(SysSignal, SynchronousFaultShutsDownInTheHandler) {
  struct Case {
    int signal;
  } cases[] = {{SIGSEGV}, {SIGILL}, {SIGFPE}, {SIGBUS}, {SIGABRT}, {SIGTRAP}};
  for (const Case &c : cases) {
    fixtures::ChildResult r = fixtures::runInChild([&] {
      Sys_PlatformInit();
      Sys_InstallSignalHandler(c.signal);
      EchoCalls();
      raise(c.signal);
      fprintf(stderr, "still running\n");
    });
    EXPECT_EQ(r.exitCode, 2) << c.signal << r.err;
    std::string reason = "Received signal " + std::to_string(c.signal);
    EXPECT_NE(r.err.find("[CL_Shutdown " + reason + ",1,1]\n[SV_Shutdown " + reason + "]\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("still running"), std::string::npos);
  }
}

// SIGTERM starts the shutdown through Sys_CheckSignal, and SIGINT arrives inside its first step.
// The handler exits with 1 right there, so SV_Shutdown is not reached.
TEST(SysSignal, InterruptDuringTheShutdownExitsAtOnce) {
  fixtures::ChildResult r = fixtures::runInChild([] {
    Sys_PlatformInit();
    Sys_InstallSignalHandler(SIGINT);
    Sys_InstallSignalHandler(SIGTERM);
    fixtures::onNeighbourCall([](const fixtures::NeighbourCall &c) {
      if (c.name == "CL_Shutdown") raise(SIGINT);
      if (c.name == "SV_Shutdown") fprintf(stderr, "second shutdown step\n");
    });
    raise(SIGTERM);
    Sys_CheckSignal();
  });
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("DOUBLE SIGNAL FAULT: Received signal 2, exiting...\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("second shutdown step"), std::string::npos);
}

// No handler is installed by hand: a clean exit code 2 after SIGABRT shows that Sys_PlatformInit
// did it.
TEST(SysPlatformInit, InstallsTheFirstHandlers) {
  fixtures::ChildResult r = fixtures::runInChild([] {
    Sys_PlatformInit();
    EchoCalls();
    raise(SIGABRT);
  });
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find("Sys_SetFloatEnv missing\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[SV_Shutdown Received signal 6]"), std::string::npos) << r.err;
}
