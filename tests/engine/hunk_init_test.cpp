// Hunk size from com_hunkMegs and dedicated at start-up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"
#include "core/common.h"
#include "core/memory_local.h"
#include "filesystem/filesystem.h"
#include "tests/fixtures/core_files.h"

namespace {

constexpr int kMeg = 1024 * 1024;

class HunkInit : public ::testing::Test {
 protected:
  // The hunk itself is not started here, since each case calls Com_InitHunkMemory under its own
  // settings.
  void SetUp() override {
    Com_InitSmallZoneMemory();
    Cvar_Init();
    Z_CreateMainZone(MIN_ZONE_MEGS);
    Cmd_Init();
  }
};

// The minimum depends on the role: with dedicated 0 a request of 16 is raised to 56, with
// dedicated 1 the same 16 is kept, and with dedicated 2 a request of 0 becomes 1.
TEST_F(HunkInit, SizeHasAMinimumPerRole) {
  struct Case {
    const char *dedicated, *megs;
    int size;
    const char *printed;  // "" when nothing is printed before the clear
  } cases[] = {
      {"0", "16", 56, "Minimum com_hunkMegs is 56, allocating 56 megs.\n"},
      {"0", "64", 64, ""},
      {"1", "16", 16, ""},
      {"2", "0", 1, "Minimum com_hunkMegs for a dedicated server is 1, allocating 1 megs.\n"},
  };
  for (const Case &c : cases) {
    Cvar_Set("dedicated", c.dedicated);
    Cvar_Set("com_hunkMegs", c.megs);
    ::testing::internal::CaptureStderr();
    // All four rows run in one process, so every call must size the hunk anew from the values set
    // just above.
    Com_InitHunkMemory();
    std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(s_hunkTotal, c.size * kMeg) << c.dedicated << " " << c.megs;
    // An empty printed text makes the clear message the very first output, so an unexpected notice
    // fails the row.
    EXPECT_THAT(out, ::testing::StartsWith(std::string(c.printed) + "Hunk_Clear: reset the hunk ok\n"))
        << c.dedicated << " " << c.megs;
  }
  // Passing no flags here adds none, so the flags and description checked below are those given
  // when the hunk started.
  cvar_t *cv = Cvar_Get("com_hunkMegs", "128", 0);
  EXPECT_STREQ(cv->description, "The size of the hunk memory segment");
  EXPECT_EQ(cv->flags & (CVAR_LATCH | CVAR_ARCHIVE), CVAR_LATCH | CVAR_ARCHIVE);
  EXPECT_NE(Cmd_FindCommand("meminfo"), nullptr);
}

}  // namespace

namespace {

class HunkInitWithFiles : public fixtures::CoreWithFiles {};

TEST_F(HunkInitWithFiles, RefusedWhileFileBuffersAreHeld) {
  void *buf = nullptr;
  ASSERT_GT(FS_ReadFile("default.cfg", &buf), 0);
  // The call runs in a child process, so this process goes on and still has the buffer to free.
  EXPECT_EXIT(Com_InitHunkMemory(), ::testing::ExitedWithCode(3),
              "Hunk initialization failed. File system load stack not zero");
  FS_FreeFile(buf);
}

}  // namespace
