#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "engine/engine.h"
#include "core/common.h"
#include "core/platform/sys.h"
#include "filesystem/filesystem.h"
#include "tests/fixtures/gametree.h"

namespace {

void StartCore() {
  Com_InitSmallZoneMemory();
  Cvar_Init();
  Cbuf_Init();
  Com_InitZoneMemory();
  Cmd_Init();
  Cvar_Get("com_basegame", "basex3", CVAR_INIT);
}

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
  if (f) fclose(f);
}
