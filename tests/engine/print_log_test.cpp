/*
 * Follows the console log from its opening to what ends up on disk. With logfile set, the first
 * Com_Printf after the filesystem has started opens xconsole.log in the home game directory and
 * heads it with the date; earlier prints reach only the terminal. Each case starts the core before
 * the filesystem, and shuts down with Com_Shutdown and then FS_Shutdown before it looks at the
 * file.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "core/common.h"
#include "core/platform/sys.h"
#include "filesystem/filesystem.h"
#include "tests/fixtures/gametree.h"
#include "tests/fixtures/console.h"

namespace {

void StartCore() {
  fixtures::StartCore();
}

// The paths must be set before FS_InitFilesystem, which searches them. Its start-up output is
// captured and dropped to keep the test output short.
void StartFilesystem(const fixtures::GameTree &tree) {
  Cvar_Set("fs_basepath", tree.root(fixtures::Root::Base).c_str());
  Cvar_Set("fs_homepath", tree.root(fixtures::Root::Home).c_str());
  testing::internal::CaptureStderr();
  FS_InitFilesystem();
  testing::internal::GetCapturedStderr();
}

}  // namespace

TEST(ConsoleLog, OpensWithTheFirstMessageAfterTheFilesystemStarts) {
  fixtures::GameTree tree;
  tree.configs();
  StartCore();
  // The variable is on before the first print, so only the filesystem not running can keep that
  // print out of the log.
  Cvar_Get("logfile", "1", 0);
  testing::internal::CaptureStderr();
  Com_Printf("before the filesystem\n");
  testing::internal::GetCapturedStderr();
  StartFilesystem(tree);
  testing::internal::CaptureStderr();
  Com_Printf("after the filesystem\n");
  std::string terminal = testing::internal::GetCapturedStderr();
  Com_Shutdown();
  FS_Shutdown();

  std::string log;
  {
    FILE *f = fopen(tree.path(fixtures::Root::Home, "basex3", "xconsole.log").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[65536];
    size_t n = fread(buf, 1, sizeof(buf), f);
    fclose(f);
    log.assign(buf, n);
  }
  std::smatch m;
  // The day of the month may be padded with a space, as in "Jan  2", which is why its first
  // character can be a blank. An empty line ends the heading.
  ASSERT_TRUE(std::regex_search(log, m, std::regex(R"(^logfile opened on [A-Z][a-z]{2} [A-Z][a-z]{2} [ 123][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n\n)")))
      << log;
  EXPECT_EQ(log.find("before the filesystem"), std::string::npos);
  EXPECT_NE(log.find("after the filesystem\n"), std::string::npos) << log;
  EXPECT_NE(terminal.find("after the filesystem\n"), std::string::npos);
}

TEST(ConsoleLog, OffMeansNoFile) {
  fixtures::GameTree tree;
  tree.configs();
  StartCore();
  StartFilesystem(tree);
  testing::internal::CaptureStderr();
  Com_Printf("not logged\n");
  testing::internal::GetCapturedStderr();
  Com_Shutdown();
  FS_Shutdown();
  FILE *f = fopen(tree.path(fixtures::Root::Home, "basex3", "xconsole.log").c_str(), "rb");
  EXPECT_EQ(f, nullptr);
  // A failed EXPECT does not stop the case, so a file that was opened still has to be closed.
  if (f) fclose(f);
}

// A drop error while opening the log (no free handle) must not keep the log from opening later.
TEST(ConsoleLog, OpensAgainAfterAnOpeningRaisedADropError) {
  fixtures::GameTree tree;
  tree.configs();
  StartCore();
  StartFilesystem(tree);
  std::vector<fileHandle_t> taken;
  // Handle 0 means failure, so counting from 1 takes every usable handle.
  for (int i = 1; i < MAX_FILE_HANDLES; i++) taken.push_back(FS_FOpenFileWrite(("h" + std::to_string(i)).c_str()));
  // The last request succeeding proves that the table is now full.
  ASSERT_NE(taken.back(), 0);
  Cvar_Get("logfile", "1", 0);
  testing::internal::CaptureStderr();
  EXPECT_THROW(Com_Printf("no handle for the log\n"), ComErrorUnwind);
  // With the handles free again, the next print has to try the opening once more. A marker left
  // set by the failed try would keep the log shut for good.
  for (fileHandle_t f : taken) FS_FCloseFile(f);
  Com_Printf("now it opens\n");
  testing::internal::GetCapturedStderr();
  EXPECT_NE(logfile, 0);
  Com_Shutdown();
  FS_Shutdown();
  FILE *f = fopen(tree.path(fixtures::Root::Home, "basex3", "xconsole.log").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[4096];
  std::string log(buf, fread(buf, 1, sizeof(buf), f));
  fclose(f);
  EXPECT_NE(log.find("now it opens\n"), std::string::npos) << log;
}
