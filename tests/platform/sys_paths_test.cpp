#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/platform/sys.h"

TEST(SysDirname, TableOfPaths) {
  struct Case {
    const char *path, *dir, *base;
  } cases[] = {
      {"file", "", "file"},
      {"/usr/bin/vdl", "/usr/bin", "vdl"},
      {"./vdl", "", "vdl"},
      {"a/b/", "a", "b"},
      {"/vdl", "/", "vdl"},
  };
  for (const Case &c : cases) {
    char buf[64];
    X_strncpyz(buf, c.path, sizeof(buf));
    EXPECT_STREQ(Sys_Dirname(buf), c.dir) << c.path;
    X_strncpyz(buf, c.path, sizeof(buf));
    EXPECT_STREQ(Sys_Basename(buf), c.base) << c.path;
  }
}

TEST(SysPaths, StoredPathsAndTheirDefaults) {
  Sys_SetDefaultInstallPath("");  // unset, as at the start
  EXPECT_STREQ(Sys_DefaultHomePath(), "");
  EXPECT_STREQ(Sys_SteamPath(), "");
  EXPECT_STREQ(Sys_GogPath(), "");
  char cwd[1024];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  EXPECT_STREQ(Sys_Cwd(), cwd);
  EXPECT_STREQ(Sys_DefaultInstallPath(), cwd);  // while no install path is set

  Sys_SetBinaryPath("/opt/vdl");
  Sys_SetDefaultInstallPath("/opt/data");
  EXPECT_STREQ(Sys_BinaryPath(), "/opt/vdl");
  EXPECT_STREQ(Sys_DefaultAppPath(), "/opt/vdl");
  EXPECT_STREQ(Sys_DefaultInstallPath(), "/opt/data");

  std::string longPath(2000, 'x');
  Sys_SetBinaryPath(longPath.c_str());
  EXPECT_EQ(strlen(Sys_BinaryPath()), 1023u);
}

TEST(SysProcess, UserPidAndMemory) {
  EXPECT_STRNE(Sys_GetCurrentUser(), "");
  EXPECT_EQ(Sys_PID(), static_cast<int>(getpid()));
  EXPECT_TRUE(Sys_PIDIsRunning(Sys_PID()));
  EXPECT_FALSE(Sys_PIDIsRunning(0));
  EXPECT_FALSE(Sys_PIDIsRunning(-1));
  EXPECT_FALSE(Sys_LowPhysicalMemory());
}

TEST(SysSetEnv, SetsAndRefusesToUnset) {
  Sys_SetEnv("VDL_TEST_VARIABLE", "one");
  EXPECT_STREQ(getenv("VDL_TEST_VARIABLE"), "one");
  Sys_SetEnv("VDL_TEST_VARIABLE", "two");
  EXPECT_STREQ(getenv("VDL_TEST_VARIABLE"), "two");
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  Sys_SetEnv("VDL_TEST_VARIABLE", "");
  std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("Sys_SetEnv missing\n"), std::string::npos);
  EXPECT_STREQ(getenv("VDL_TEST_VARIABLE"), "two");
}
