/*
 * Loads shared libraries through Sys_LoadGameDll and Sys_LoadDll and checks the handle, the entry
 * point and the printed search steps. Captured runs a loader call and hands back its output, in
 * which the tests look for the attempts and refusals; fakeSyscall is the callback passed to the
 * module. The binary directory and fs_basepath are process-wide, so the Sys_LoadDll tests set both
 * before loading. Tests that need the built sample modules compile only when VDL_GAMEDLL_DIR is
 * defined.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <functional>
#include <string>

#include "core/common.h"
#include "core/platform/sys.h"
#include "tests/fixtures/console.h"
#include "tests/fixtures/tempdir.h"

// Accepted names end in ".so", in either case, optionally followed by dot-separated numbers.
// "m.so.1.2" passes with the groups 1 and 2, while "m.so.1." fails on its empty last group and
// "m.so.1a" on the letter. In "dir.so.1/m" the match sits in a directory name, so it does not
// count.
TEST(SysDllExtension, TableOfNames) {
  struct Case {
    const char *name;
    bool allowed;
  } cases[] = {
      {"m.so", true},        {"m.SO", true},      {"m.so.1.2", true},  {"m.so.1", true},
      {"m.so.1.", false},    {"m.so.x", false},   {"m.dll", false},    {"m", false},
      {"so", false},         {".so", true},       {"m.so.1a", false},  {"dir.so.1/m", false},
      {"m.so.", false},      {"m.sox", false},    {"m.xvm", false},    {"m.pk3", false},
  };
  for (const Case &c : cases) EXPECT_EQ(Sys_DllExtension(c.name), c.allowed) << c.name;
}

namespace {

// Packs the call number and first argument into one result: number 7 with argument 3 gives 7 *
// 1000 + 3 = 7003. It reads one variadic argument as intptr_t, so a caller has to pass at least
// one of that width.
intptr_t fakeSyscall(intptr_t callNum, ...) {
  va_list ap;
  va_start(ap, callNum);
  intptr_t a0 = va_arg(ap, intptr_t);
  va_end(ap);
  return callNum * 1000 + a0;
}

// Standard output comes first in the result, whatever order the two streams were written in.
// googletest allows one capture per stream at a time, so fn must not capture again.
std::string Captured(std::function<void()> fn) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  fn();
  return testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
}

}  // namespace

#ifdef VDL_GAMEDLL_DIR

TEST(SysLoadGameDll, GoodModuleGetsTheSystemCallsAndAnswers) {
  std::string path = std::string(VDL_GAMEDLL_DIR) + "/good_module.so";
  sysGameEntry_t entry = nullptr;
  void *handle = nullptr;
  std::string out = Captured([&] { handle = Sys_LoadGameDll(path.c_str(), &entry, fakeSyscall); });
  ASSERT_NE(handle, nullptr) << out;
  ASSERT_NE(entry, nullptr);
  EXPECT_NE(out.find("Loading DLL file: " + path + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Sys_LoadGameDll(" + path + ") found vmMain function at "), std::string::npos) << out;
  EXPECT_EQ(entry(5, 37, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 42);
  EXPECT_EQ(entry(99, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 7003);  // through dllEntry's pointer
  // The entry pointer leads into the module, so the handle is released after the last call through
  // it.
  Sys_UnloadDll(handle);
}

// A library that opens but lacks the entry point must yield neither a handle nor an entry, so a
// caller can test either one.
TEST(SysLoadGameDll, ModuleWithoutVmMainIsRefused) {
  std::string path = std::string(VDL_GAMEDLL_DIR) + "/no_vmmain_module.so";
  sysGameEntry_t entry = nullptr;
  void *handle = nullptr;
  std::string out = Captured([&] { handle = Sys_LoadGameDll(path.c_str(), &entry, fakeSyscall); });
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(entry, nullptr);
  // The text stops at the opening quote because the system's own error wording follows it and may
  // differ.
  EXPECT_NE(out.find("Sys_LoadGameDll(" + path + ") failed to find vmMain function:\n\""), std::string::npos) << out;
}

TEST(SysLoadGameDll, MissingFileFails) {
  fixtures::TempDir dir;
  std::string path = dir.file("missing.so");
  sysGameEntry_t entry = nullptr;
  void *handle = nullptr;
  std::string out = Captured([&] { handle = Sys_LoadGameDll(path.c_str(), &entry, fakeSyscall); });
  EXPECT_EQ(handle, nullptr);
  EXPECT_NE(out.find("Sys_LoadGameDll(" + path + ") failed:\n\""), std::string::npos) << out;
}

TEST(SysLoadDll, SecondAttemptJoinsTheBinaryDirectory) {
  fixtures::StartCommandSystem();
  fixtures::TempDir dir;
  // The only directory set here that holds the module is the binary one; fs_basepath points at an
  // empty directory, so a successful load proves which was used.
  Sys_SetBinaryPath(VDL_GAMEDLL_DIR);
  Cvar_Get("fs_basepath", dir.path().c_str(), 0);
  // Creating and then setting the variable with the same value makes the result independent of
  // what an earlier test left in it.
  Cvar_Set("fs_basepath", dir.path().c_str());
  void *handle = nullptr;
  // Run from an empty directory: the bare name must not be taken from there.
  std::string out = Captured([&] { handle = Sys_LoadDll("good_module.so", false); });
  ASSERT_NE(handle, nullptr) << out;
  EXPECT_NE(out.find(std::string("Trying to load \"good_module.so\" from \"") + VDL_GAMEDLL_DIR + "\"...\n"),
            std::string::npos)
      << out;
  Sys_UnloadDll(handle);
}

#endif

TEST(SysLoadGameDll, RefusedExtension) {
  sysGameEntry_t entry = nullptr;
  std::string out = Captured([&] { EXPECT_EQ(Sys_LoadGameDll("xagame.dll", &entry, fakeSyscall), nullptr); });
  EXPECT_NE(out.find("Refusing to attempt to load library \"xagame.dll\": Extension not allowed.\n"),
            std::string::npos)
      << out;
  // Sys_LoadDll applies the same extension rule as Sys_LoadGameDll, even when its second argument
  // is true.
  out = Captured([&] { EXPECT_EQ(Sys_LoadDll("libx.so.1.", true), nullptr); });
  EXPECT_NE(out.find("Refusing to attempt to load library \"libx.so.1.\": Extension not allowed.\n"),
            std::string::npos);
}

TEST(SysLoadDll, EveryAttemptFailing) {
  fixtures::StartCommandSystem();
  fixtures::TempDir bin, base;
  Sys_SetBinaryPath(bin.path().c_str());
  Cvar_Get("fs_basepath", base.path().c_str(), 0);
  Cvar_Set("fs_basepath", base.path().c_str());
  // A library in the current directory only: refused, since neither attempt looks there.
  std::string out = Captured([&] { EXPECT_EQ(Sys_LoadDll("nothere.so", true), nullptr); });
  // With true as second argument the bare name is tried first, then the binary directory, then the
  // base directory.
  EXPECT_NE(out.find("Trying to load \"nothere.so\"...\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Trying to load \"nothere.so\" from \"" + bin.path() + "\"...\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Trying to load \"nothere.so\" from \"" + base.path() + "\"...\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Loading \"nothere.so\" failed\n"), std::string::npos) << out;

  // 1100 letters plus ".so" make 1103 characters. Such a name must be reported and skipped, since
  // a shortened path could name a different file.
  std::string longName(1100, 'n');
  longName += ".so";
  out = Captured([&] { EXPECT_EQ(Sys_LoadDll(longName.c_str(), false), nullptr); });
  EXPECT_NE(out.find("Skipping trying to load \"" + longName + "\" from \"" + bin.path() +
                     "\", file name is too long.\n"),
            std::string::npos);
}

// An unknown binary directory is skipped, never replaced by the current directory.
TEST(SysLoadDll, UnknownBinaryDirectoryIsSkipped) {
  fixtures::StartCommandSystem();
  fixtures::TempDir base;
  Sys_SetBinaryPath("");
  Cvar_Get("fs_basepath", base.path().c_str(), 0);
  Cvar_Set("fs_basepath", base.path().c_str());
  std::string out = Captured([&] { EXPECT_EQ(Sys_LoadDll("nothere.so", false), nullptr); });
  EXPECT_EQ(out.find("from \".\""), std::string::npos) << out;
  EXPECT_EQ(out.find("from \"\""), std::string::npos) << out;
  // Skipping the binary directory must not end the search: the base directory still gets its
  // attempt before the final failure line.
  EXPECT_NE(out.find("Trying to load \"nothere.so\" from \"" + base.path() + "\"...\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Loading \"nothere.so\" failed\n"), std::string::npos) << out;
}

TEST(SysUnloadDll, NullIsReported) {
  std::string out = Captured([] { Sys_UnloadDll(nullptr); });
  EXPECT_NE(out.find("Sys_UnloadDll(NULL)\n"), std::string::npos);
}
