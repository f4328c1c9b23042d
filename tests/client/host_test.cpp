// The client's services in the renderer's host table, the renderer start's refusal, and the
// bounds of what the engine and the modules hand the client.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/client.h"
#include "core/common.h"
#include "core/platform/sys.h"
#include "tests/client/client_env.h"
#include "tests/fixtures/clock.h"
#include "tests/fixtures/console.h"

namespace {

refApi_t *RefusingGetRefAPI(int, const refHost_t *) { return nullptr; }

int64_t hostClockMs;
void HostClock(int64_t *seconds, int32_t *microseconds) {
  *seconds = hostClockMs / 1000;
  *microseconds = static_cast<int32_t>(hostClockMs % 1000) * 1000;
}

}  // namespace

TEST(ClientHost, HostServicesOfTheClient) {
  fixtures::StartCommandSystem();
  Cvar_Get("cl_running", "0", CVAR_ROM);
  cl_hooks.getRefAPI = cltest::RecordingGetRefAPI;
  CL_InitRef();
  EXPECT_EQ(cltest::LastRefHost().Printf, CL_RefPrintf);
  EXPECT_EQ(cltest::LastRefHost().Milliseconds, CL_ScaledMilliseconds);
  EXPECT_EQ(cltest::LastRefHost().Malloc, CL_RefMalloc);
  EXPECT_EQ(cltest::LastRefHost().Cvar_Get, Cvar_Get);
  EXPECT_EQ(cltest::LastRefHost().Sys_LowPhysicalMemory(), false);
  EXPECT_EQ(cltest::LastRefHost().ftol(2.5f), 2);
  EXPECT_EQ(cltest::LastRefHost().ftol(3.5f), 4);
  void *const *slots = reinterpret_cast<void *const *>(&cltest::LastRefHost());
  for (int i = 0; i < 40; i++) EXPECT_NE(slots[i], nullptr) << "slot " << i;
  fixtures::PrintCapture capture;
  CL_RefPrintf(REFPRINT_ALL, "all %d\n", 1);
  CL_RefPrintf(REFPRINT_WARNING, "warn\n");
  CL_RefPrintf(REFPRINT_DEVELOPER, "dev\n");  // developer is 0
  CL_RefPrintf(7, "none\n");
  std::string out = capture.text();
  EXPECT_NE(out.find("all 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("warn\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("dev"), std::string::npos) << out;
  EXPECT_EQ(out.find("none"), std::string::npos) << out;
  memset(&re, 0, sizeof(re));
  CL_ResetHooks();
}

// The renderer's clock stays exact past 2^24 ms (4.6 hours), where a float product turns coarse,
// and wraps like the clock it scales.
TEST(ClientHost, ScaledClockIsExactForLongRuns) {
  fixtures::StartCommandSystem();
  Cvar_Get("timescale", "1", 0);
  Sys_SetClock(HostClock);
  hostClockMs = 0;
  Sys_Milliseconds();  // the base
  struct Case {
    int64_t ms;
    const char *timescale;
    int scaled;
  };
  const Case cases[] = {
      {16777217, "1", 16777217},             // 2^24 + 1
      {16777219, "0.5", 8388609},            // truncated toward zero
      {33554435, "0.5", 16777217},           // 2^25 + 3, halved
      {100000007, "1", 100000007},           // a day and more
      {1500000001, "2", -1294967294},        // past the 32-bit range: wraps
      {2147483904, "1", -2147483392},        // the clock itself wrapped
      {1000, "nan", 0},
  };
  for (const Case &c : cases) {
    hostClockMs = c.ms;
    Cvar_Set("timescale", c.timescale);
    EXPECT_EQ(CL_ScaledMilliseconds(), c.scaled) << c.ms << " x " << c.timescale;
  }
  Cvar_Set("timescale", "1");
  Sys_SetClock(nullptr);
}

TEST(ClientHost, RefusedRendererIsFatal) {
  EXPECT_EXIT(
      {
        fixtures::StartCommandSystem();
        cl_hooks.getRefAPI = RefusingGetRefAPI;
        CL_InitRef();
      },
      testing::ExitedWithCode(3), "Couldn't initialize refresh");
}

TEST(ClientHost, JoystickAxisAboveFifteenIsADropError) {
  fixtures::StartCommandSystem();
  fixtures::useSteppingClock();  // repeated drop errors must never count as a quick run
  EXPECT_THROW(CL_JoystickEvent(16, 0, 0), ComErrorUnwind);
  EXPECT_STREQ(com_errorMessage, "CL_JoystickEvent: bad axis 16");
}

