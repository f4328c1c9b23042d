/*
 * Checks path splitting, the stored install and binary paths, the search for the program's own
 * directory, and small process services. The stored paths, PATH, the environment and the current
 * directory belong to the whole process, so order matters within a test: defaults are read before
 * paths are set, and ScopedPath and the final chdir put back what was changed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <string>

#include "core/platform/sys.h"
#include "tests/fixtures/tempdir.h"

// A trailing slash is dropped before splitting, so "a/b/" gives "a" and "b". A leading "./" leaves
// an empty directory, not ".", while a file directly under the root keeps "/".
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
    // Copied afresh, so a split that edits its buffer in place cannot spoil the second result.
    X_strncpyz(buf, c.path, sizeof(buf));
    EXPECT_STREQ(Sys_Basename(buf), c.base) << c.path;
  }
}

TEST(SysPaths, StoredPathsAndTheirDefaults) {
  EXPECT_STREQ(Sys_DefaultHomePath(), "");
  EXPECT_STREQ(Sys_SteamPath(), "");
  EXPECT_STREQ(Sys_GogPath(), "");
  char cwd[1024];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  EXPECT_STREQ(Sys_Cwd(), cwd);
  // An empty string counts as no install path, which makes the current directory the answer.
  Sys_SetDefaultInstallPath("");
  EXPECT_STREQ(Sys_DefaultInstallPath(), cwd);  // while no install path is set

  Sys_SetBinaryPath("/opt/vdl");
  Sys_SetDefaultInstallPath("/opt/data");
  EXPECT_STREQ(Sys_BinaryPath(), "/opt/vdl");
  EXPECT_STREQ(Sys_DefaultAppPath(), "/opt/vdl");
  EXPECT_STREQ(Sys_DefaultInstallPath(), "/opt/data");

  std::string longPath(2000, 'x');
  Sys_SetBinaryPath(longPath.c_str());
  // Of the 2000 characters 1023 remain: an overlong path is cut, not rejected.
  EXPECT_EQ(strlen(Sys_BinaryPath()), 1023u);
}

namespace {

// Expected directories are resolved too, since the temporary directory may itself lie behind a
// link. A path that cannot be resolved gives an empty string.
std::string RealPath(const std::string &path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? resolved : "";
}

// Sets PATH for one scope.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string &value) {
    const char *old = getenv("PATH");
    had_ = old != nullptr;
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    if (old) old_ = old;
    setenv("PATH", value.c_str(), 1);
  }
  ~ScopedPath() {
    if (had_) {
      setenv("PATH", old_.c_str(), 1);
    } else {
      unsetenv("PATH");
    }
  }

 private:
  // Tells an unset PATH from an empty one, so the destructor can restore either state.
  bool had_;
  std::string old_;
};

}  // namespace

// Started through PATH the program's name has no directory: the directory is found along PATH
// (links resolved), never taken to be the current one.
TEST(SysProgramDirectory, FoundAlongPathOrFromTheNameWithLinksResolved) {
  // bin holds the real program and a link to its directory, other a file that cannot be executed,
  // and cwd a runnable decoy that is never put on PATH.
  fixtures::TempDir bin, other, cwd;
  bin.write("real/vdltest", "#!/bin/sh\n");
  ASSERT_EQ(chmod(bin.file("real/vdltest").c_str(), 0755), 0);
  ASSERT_EQ(symlink(bin.file("real").c_str(), bin.file("linked").c_str()), 0);
  other.write("vdltest", "not executable");  // skipped: not executable
  cwd.write("vdltest", "#!/bin/sh\n");
  ASSERT_EQ(chmod(cwd.file("vdltest").c_str(), 0755), 0);
  std::string real = RealPath(bin.file("real"));

  char saved[PATH_MAX];
  ASSERT_NE(getcwd(saved, sizeof(saved)), nullptr);
  ASSERT_EQ(chdir(cwd.path().c_str()), 0);
  {
    // other comes first, so the search has to pass over its file and go on to the linked
    // directory.
    ScopedPath path(other.path() + ":" + bin.file("linked"));
    EXPECT_EQ(Sys_ProgramDirectory("vdltest"), real);
  }
  EXPECT_EQ(Sys_ProgramDirectory(bin.file("linked/vdltest").c_str()), real);
  {
    ScopedPath path(other.path());
    // Not found along PATH: the running image's directory, not the current directory.
    std::string found = Sys_ProgramDirectory("vdltest");
    EXPECT_NE(found, RealPath(cwd.path()));
    EXPECT_FALSE(found.empty());
    EXPECT_EQ(found[0], '/');
  }
  // Back to the old directory before the temporary ones are removed and later tests run.
  ASSERT_EQ(chdir(saved), 0);
}

TEST(SysProcess, UserPidAndMemory) {
  EXPECT_STRNE(Sys_GetCurrentUser(), "");
  EXPECT_EQ(Sys_PID(), static_cast<int>(getpid()));
  EXPECT_TRUE(Sys_PIDIsRunning(Sys_PID()));
  // To kill(), 0 and -1 mean groups of processes, so probing them could succeed; they must be
  // refused as process numbers.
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
  // The refused empty value leaves the earlier one in place.
  EXPECT_STREQ(getenv("VDL_TEST_VARIABLE"), "two");
}
