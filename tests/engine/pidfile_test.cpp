/*
 * Checks the vdl.pid file by which a start can tell that the previous run did not end properly.
 * Sys_InitPIDFile writes the process number under fs_homepath and the game directory. If a file is
 * already there and names no live process, it asks the user and a yes sets com_abnormalExit to 1.
 * Sys_RemovePIDFile and an orderly Sys_Exit delete the file. StartCore must run first, because the
 * path comes from fs_homepath.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "engine/engine.h"
#include "core/common.h"
#include "engine/config.h"
#include "filesystem/filesystem.h"
#include "core/platform/sys.h"
#include "tests/fixtures/child.h"
#include "tests/fixtures/tempdir.h"

namespace {

void StartCore(const std::string &home) {
  Com_InitSmallZoneMemory();
  Cvar_Init();
  Cvar_Get("fs_homepath", home.c_str(), 0);
}

// The number of a process that has ended and been reaped.
int DeadPid() {
  // The child must be reaped: until waitpid collects it, an ended process keeps its number and
  // would still look alive. _exit leaves without flushing output buffers copied from the parent.
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return static_cast<int>(pid);
}

std::string InitPIDFile(const char *gamedir) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  Sys_InitPIDFile(gamedir);
  std::string out = testing::internal::GetCapturedStdout();
  // Both streams are joined, so a search finds the text whichever stream it went to.
  return testing::internal::GetCapturedStderr() + out;
}

}  // namespace

TEST(SysPIDFile, FreshStartWritesTheNumberAndAsksNothing) {
  fixtures::TempDir home;
  StartCore(home.path());
  std::string out = InitPIDFile("base");
  EXPECT_EQ(home.read("base/vdl.pid"), std::to_string(getpid()));
  EXPECT_EQ(out.find("Sys_Exec missing"), std::string::npos) << out;
  // StartCore does not register the variable, so the empty text shows that a fresh start set
  // nothing.
  EXPECT_STREQ(Cvar_VariableString("com_abnormalExit"), "");
  Sys_RemovePIDFile("base");
  EXPECT_EQ(access(home.file("base/vdl.pid").c_str(), F_OK), -1);
}

TEST(SysPIDFile, StaleFilesAskAndTheAnswerIsYes) {
  // Besides a dead process, texts that give no positive number count as stale. POSIX kill takes 0
  // and negative numbers as process groups, so these must not pass for a live process.
  std::string staleContents[] = {std::to_string(DeadPid()), "", "0", "-5", "junk"};
  for (const std::string &contents : staleContents) {
    fixtures::TempDir home;
    home.write("base/vdl.pid", contents);
    fixtures::ChildResult r = fixtures::runInChild([&] {
      StartCore(home.path());
      // Starting from 0 makes the 1 printed below the work of Sys_InitPIDFile.
      Cvar_Get("com_abnormalExit", "0", 0);
      Sys_InitPIDFile("base");
      fprintf(stderr, "abnormal %s\n", Cvar_VariableString("com_abnormalExit"));
    });
    EXPECT_NE(r.err.find("Sys_Exec missing\n"), std::string::npos) << "'" << contents << "' " << r.err;
    EXPECT_NE(r.err.find("abnormal 1\n"), std::string::npos) << "'" << contents << "' " << r.err;
  }
}

TEST(SysPIDFile, LiveProcessIsNotStale) {
  fixtures::TempDir home;
  home.write("base/vdl.pid", std::to_string(getpid()));  // the parent, alive while the child runs
  fixtures::ChildResult r = fixtures::runInChild([&] {
    StartCore(home.path());
    Cvar_Get("com_abnormalExit", "0", 0);
    Sys_InitPIDFile("base");
    fprintf(stderr, "abnormal %s\n", Cvar_VariableString("com_abnormalExit"));
  });
  EXPECT_NE(r.err.find("abnormal 0\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Sys_Exec missing"), std::string::npos) << r.err;
}

TEST(SysPIDFile, NoHomePathMeansNoFile) {
  fixtures::TempDir home;
  // An empty home path must be accepted by both calls, and no game directory may appear.
  StartCore("");
  InitPIDFile("base");
  Sys_RemovePIDFile("base");
  EXPECT_EQ(access(home.file("base").c_str(), F_OK), -1);
}

TEST(SysExit, OnlyAnOrderlyEndRemovesThePIDFile) {
  struct Case {
    int code;
    // Codes 0 and 1 remove the file once start-up is complete, codes 2 and 3 leave it for the next
    // start to find, and code 0 before start-up has completed leaves it too.
    bool fullyInitialized, removed;
  } cases[] = {{0, true, true}, {1, true, true}, {2, true, false}, {3, true, false}, {0, false, false}};
  for (const Case &c : cases) {
    fixtures::TempDir home;
    fixtures::ChildResult r = fixtures::runInChild([&] {
      StartCore(home.path());
      Sys_InitPIDFile(FS_GetCurrentGameDir());
      com_fullyInitialized = c.fullyInitialized;
      Sys_Exit(c.code);
    });
    EXPECT_EQ(r.exitCode, c.code);
    // Without a running filesystem the current game directory is the empty text.
    bool exists = access((home.path() + "/" + FS_GetCurrentGameDir() + "/vdl.pid").c_str(), F_OK) == 0;
    EXPECT_EQ(exists, !c.removed) << c.code;
  }
}
