/*
 * Checks start-up and platform services: what Sys_Init registers, the hooks that do nothing,
 * processor features, the SDL version check and the stack limit. Feature and version queries go
 * through replaceable function pointers, so the tests feed in chosen answers. Steps that end the
 * process or change its limits run in a child, which keeps the test process intact.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>

#include "core/common.h"
#include "core/platform/sys.h"
#include "tests/fixtures/child.h"
#include "tests/fixtures/console.h"
#include "tests/fixtures/neighbours.h"

TEST(SysInit, RegistersInRestartAndSetsArchAndUser) {
  fixtures::StartCommandSystem();
  Sys_Init();
  EXPECT_STREQ(Cvar_VariableString("arch"), "amigaos4 powerpc");
  EXPECT_STREQ(Cvar_VariableString("username"), Sys_GetCurrentUser());
  // Cleared after Sys_Init, so the list compared below holds just what the command itself caused.
  fixtures::clearNeighbourCalls();
  Cmd_ExecuteString("in_restart");
  EXPECT_EQ(fixtures::neighbourCallNames(), std::vector<std::string>{"IN_Restart"});
}

TEST(SysPlatformHooks, EmptyHooksAndMissingServices) {
  fixtures::StartCommandSystem();
  Sys_LaunchAutoupdater(0, nullptr);
  Sys_PlatformExit();
  Sys_GLimpSafeInit();
  Sys_GLimpInit();
  CON_Init();
  CON_Shutdown();
  EXPECT_EQ(CON_Input(), nullptr);
  EXPECT_EQ(Sys_ConsoleInput(), nullptr);
  testing::internal::CaptureStderr();
  Sys_SetFloatEnv();
  // The whole stream is compared, so a second line on standard error would fail too.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Sys_SetFloatEnv missing\n");
}

namespace {

// Kept at namespace scope because the source is a plain function pointer: a lambda with captures
// would not convert to one. The value is read at call time, so it may be set after the source is
// installed.
int features;
bool FakeVersion123(int *major, int *minor, int *patch) {
  *major = 1;
  *minor = 2;
  *patch = 15;
  return true;
}
bool FakeVersion2(int *major, int *minor, int *patch) {
  *major = 2;
  *minor = 0;
  *patch = 0;
  return true;
}
bool NoSDL(int *major, int *minor, int *patch) {
  *major = *minor = *patch = 0;
  return false;
}

}  // namespace

TEST(SysProcessorFeatures, ReplaceableSource) {
  Sys_SetProcessorFeatureSource([] { return features; });
  features = CPUFEAT_ALTIVEC | CPUFEAT_RDTSC;
  EXPECT_EQ(Sys_GetProcessorFeatures(), 0x81);
  // A null source brings back the built-in detection.
  Sys_SetProcessorFeatureSource(nullptr);
  int real = Sys_GetProcessorFeatures();
  // The real answer depends on the machine, so the test only demands that no bit outside the known
  // flags is set.
  EXPECT_EQ(real & ~(CPUFEAT_RDTSC | CPUFEAT_MMX | CPUFEAT_3DNOW | CPUFEAT_SSE | CPUFEAT_SSE2 | CPUFEAT_ALTIVEC), 0);
}

// EXPECT_EXIT runs its block in a separate process. Neither the command system nor the version
// source set there reaches this one, which is why both are set up again below.
TEST(SysCheckSDLVersion, TooOldExitsWithOne) {
  EXPECT_EXIT(
      {
        fixtures::StartCommandSystem();
        Sys_SetSDLVersionSource(FakeVersion123);
        Sys_CheckSDLVersion();
      },
      ::testing::ExitedWithCode(1), "");
  fixtures::StartCommandSystem();
  Sys_SetSDLVersionSource(FakeVersion2);
  Sys_CheckSDLVersion();  // 2.0.0 is enough
  Sys_SetSDLVersionSource(NoSDL);
  Sys_CheckSDLVersion();  // a build without SDL has nothing to check
  int major, minor, patch;
  EXPECT_FALSE(Sys_SDLVersion(&major, &minor, &patch));
}

TEST(SysPlatformInit, LiftsALowStackLimit) {
  fixtures::ChildResult r = fixtures::runInChild([] {
    struct rlimit rl;
    getrlimit(RLIMIT_STACK, &rl);
    // 512 * 1024 is 524288, below the 1000000 bytes that Sys_PlatformInit has to ensure.
    rl.rlim_cur = 512 * 1024;
    setrlimit(RLIMIT_STACK, &rl);
    getrlimit(RLIMIT_STACK, &rl);
    bool lowered = rl.rlim_cur == 512 * 1024;  // an emulator may keep its own limit
    Sys_PlatformInit();
    getrlimit(RLIMIT_STACK, &rl);
    bool enough = rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur >= 1000000;
    bool exact = rl.rlim_cur == 1000000;
    // If the lowering did not take effect, the limit need not end at exactly 1000000, so "exact"
    // is reported as 1 and "enough" alone decides.
    fprintf(stderr, "enough %d exact %d\n", enough, lowered ? exact : 1);
  });
  EXPECT_NE(r.err.find("enough 1 exact 1\n"), std::string::npos) << r.err;
}
