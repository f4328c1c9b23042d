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
  fixtures::onNeighbourCall([](const fixtures::NeighbourCall &c) {
    fprintf(stderr, "[%s %s]\n", c.name.c_str(), c.args.c_str());
  });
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
  EXPECT_EQ(r.err.find("["), std::string::npos) << r.err;
}

TEST(SysSignal, SegmentationFaultDuringTheShutdownIsADoubleFault) {
  fixtures::ChildResult r = fixtures::runInChild([] {
    Sys_PlatformInit();
    Sys_InstallSignalHandler(SIGTERM);
    Sys_InstallSignalHandler(SIGSEGV);
    fixtures::onNeighbourCall([](const fixtures::NeighbourCall &c) {
      if (c.name == "CL_Shutdown") raise(SIGSEGV);
    });
    raise(SIGTERM);
    Sys_CheckSignal();
  });
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find("DOUBLE SIGNAL FAULT: Received signal 11, exiting...\n"), std::string::npos) << r.err;
}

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
