#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/platform/sys.h"
#include "core/common.h"
#include "tests/fixtures/console.h"
#include "tests/fixtures/tempdir.h"

namespace {

// Names live in the small zone, the list in the main zone.
void StartMemory() {
  static bool started;
  if (started) return;
  started = true;
  fixtures::StartCommandSystem();
  Com_InitZoneMemory();
}

// Runs a listing and returns its names sorted (the platform keeps the directory's order).
std::vector<std::string> List(const std::string &dir, const char *ext, const char *filter, bool wantsubs) {
  StartMemory();
  int n = -1;
  char **list = Sys_ListFiles(dir.c_str(), ext, filter, &n, wantsubs);
  std::vector<std::string> names;
  for (int i = 0; list && list[i]; i++) names.push_back(list[i]);
  EXPECT_EQ(n, static_cast<int>(names.size()));
  if (!n) {
    EXPECT_EQ(list, nullptr);
  }
  Sys_FreeFileList(list);
  std::sort(names.begin(), names.end());
  return names;
}

using Names = std::vector<std::string>;

}  // namespace

TEST(SysListFiles, ExtensionMatchesTheTailIgnoringCase) {
  fixtures::TempDir dir;
  for (const char *f : {"a.PK3", "b.pk3", "pk3", "c.pk3.bak", "d.txt"}) dir.write(f, "x");
  ASSERT_TRUE(Sys_Mkdir(dir.file("sub.pk3").c_str()));
  EXPECT_EQ(List(dir.path(), ".pk3", nullptr, false), (Names{"a.PK3", "b.pk3"}));
  EXPECT_EQ(List(dir.path(), nullptr, nullptr, false), (Names{"a.PK3", "b.pk3", "c.pk3.bak", "d.txt", "pk3"}));
  EXPECT_EQ(List(dir.path(), "", nullptr, false).size(), 5u);
}

TEST(SysListFiles, SlashAndWantSubsListDirectoriesOnly) {
  fixtures::TempDir dir;
  dir.write("file.cfg", "x");
  ASSERT_TRUE(Sys_Mkdir(dir.file("one").c_str()));
  ASSERT_TRUE(Sys_Mkdir(dir.file("two").c_str()));
  EXPECT_EQ(List(dir.path(), "/", nullptr, false), (Names{".", "..", "one", "two"}));
  EXPECT_EQ(List(dir.path(), "", nullptr, true), (Names{".", "..", "one", "two"}));
}

TEST(SysListFiles, MissingDirectoryGivesNothing) {
  fixtures::TempDir dir;
  EXPECT_TRUE(List(dir.file("missing"), "", nullptr, false).empty());
  EXPECT_TRUE(List(dir.path(), ".pk3", nullptr, false).empty());
}

// Names are "subdirectory/name": top-level entries start with "/", deeper ones with their
// subdirectory path; "." and ".." are entries too (never descended into).
TEST(SysListFiles, FilterListsRecursivelyWithDirectories) {
  fixtures::TempDir dir;
  dir.write("a/b.cfg", "x");
  dir.write("a/c/d.cfg", "x");
  dir.write("top.txt", "x");
  EXPECT_EQ(List(dir.path(), nullptr, "*", false),
            (Names{"/.", "/..", "/a", "/top.txt", "a/.", "a/..", "a/b.cfg", "a/c", "a/c/.", "a/c/..", "a/c/d.cfg"}));
  EXPECT_EQ(List(dir.path(), nullptr, "*.CFG", false), (Names{"a/b.cfg", "a/c/d.cfg"}));
  EXPECT_EQ(List(dir.path(), nullptr, "/a", false), (Names{"/a"}));
  EXPECT_EQ(List(dir.path(), ".pk3", "*.txt", true), (Names{"/top.txt"}));  // the filter rules
}

// A linked directory is a directory: a symlinked mod, game directory or unpacked archive
// is listed and searched like a real one.
TEST(SysListFiles, SymbolicLinksToDirectoriesAreDirectories) {
  fixtures::TempDir dir, elsewhere;
  elsewhere.write("real.pk3dir/m.cfg", "x");
  elsewhere.write("file.pk3", "x");
  ASSERT_TRUE(Sys_Mkdir(dir.file("top").c_str()));
  ASSERT_EQ(symlink(elsewhere.file("real.pk3dir").c_str(), dir.file("top/linked.pk3dir").c_str()), 0);
  ASSERT_EQ(symlink(elsewhere.file("file.pk3").c_str(), dir.file("top/linked.pk3").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("missing").c_str(), dir.file("top/dangling").c_str()), 0);
  EXPECT_EQ(List(dir.file("top"), "/", nullptr, false), (Names{".", "..", "linked.pk3dir"}));
  EXPECT_EQ(List(dir.file("top"), ".pk3", nullptr, false), (Names{"linked.pk3"}));
  EXPECT_EQ(List(dir.file("top"), nullptr, "*.cfg", false), (Names{"linked.pk3dir/m.cfg"}));
}

// Loops and shared directories are cut by device and inode: each directory is entered once.
TEST(SysListFiles, LinkLoopsAndSharedDirectoriesAreEnteredOnce) {
  fixtures::TempDir dir;
  dir.write("a/b.cfg", "x");
  dir.write("s/c.cfg", "x");
  ASSERT_EQ(symlink("..", dir.file("a/loop").c_str()), 0);
  ASSERT_EQ(symlink("../s", dir.file("a/shared").c_str()), 0);
  EXPECT_EQ(List(dir.path(), nullptr, "*.cfg", false), (Names{"a/b.cfg", "s/c.cfg"}));
  EXPECT_EQ(List(dir.path(), nullptr, "*loop", false), (Names{"a/loop"}));
  EXPECT_EQ(List(dir.file("a"), "/", nullptr, false), (Names{".", "..", "loop", "shared"}));
  // From inside a, s is reached through the loop or through the link, whichever comes first.
  Names inner = List(dir.file("a"), nullptr, "*.cfg", false);
  ASSERT_EQ(inner.size(), 2u);
  EXPECT_EQ(inner[0], "/b.cfg");
  EXPECT_TRUE(inner[1] == "loop/s/c.cfg" || inner[1] == "shared/c.cfg") << inner[1];
}

// A chain of distinct directories deeper than the bound is cut there, not followed on.
TEST(SysListFiles, RecursionStopsAtTheDepthBound) {
  fixtures::TempDir dir;
  std::string deep;
  for (int i = 0; i < 40; i++) deep += "d/";
  dir.write(deep + "x.cfg", "x");
  dir.write("d/y.cfg", "x");
  Names found = List(dir.path(), nullptr, "*.cfg", false);
  EXPECT_EQ(found, (Names{"d/y.cfg"}));
  // The deepest name listed is the directory 33 levels down: entered are the top and 32 below.
  size_t deepest = 0;
  for (const std::string &name : List(dir.path(), nullptr, "*", false)) {
    deepest = std::max(deepest, static_cast<size_t>(std::count(name.begin(), name.end(), 'd')));
  }
  EXPECT_EQ(deepest, 33u);
}

TEST(SysListFiles, StopsBeforeTheLimit) {
  fixtures::TempDir dir;
  for (int i = 0; i < MAX_FOUND_FILES + 10; i++) {
    FILE *f = fopen(dir.file("f" + std::to_string(i)).c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
  }
  EXPECT_EQ(List(dir.path(), "", nullptr, false).size(), static_cast<size_t>(MAX_FOUND_FILES - 1));
  EXPECT_EQ(List(dir.path(), nullptr, "*", false).size(), static_cast<size_t>(MAX_FOUND_FILES - 1));
}

TEST(SysFreeFileList, NullIsAllowed) {
  Sys_FreeFileList(nullptr);
}

TEST(SysMkdir, CreatesWith0750AndAcceptsAnExistingDirectory) {
  fixtures::TempDir dir;
  mode_t old = umask(0);
  EXPECT_TRUE(Sys_Mkdir(dir.file("new").c_str()));
  umask(old);
  struct stat st;
  ASSERT_EQ(stat(dir.file("new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  EXPECT_TRUE(Sys_Mkdir(dir.file("new").c_str()));
  EXPECT_FALSE(Sys_Mkdir(dir.file("no/such/parent").c_str()));
}

TEST(SysFOpen, RefusesDirectories) {
  fixtures::TempDir dir;
  dir.write("f.txt", "abc");
  EXPECT_EQ(Sys_FOpen(dir.path().c_str(), "rb"), nullptr);
  FILE *f = Sys_FOpen(dir.file("f.txt").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_EQ(Sys_FOpen(dir.file("missing").c_str(), "rb"), nullptr);
}

TEST(SysFileTime, ModificationTimeOrMinusOne) {
  fixtures::TempDir dir;
  dir.write("f.txt", "abc");
  EXPECT_GT(Sys_FileTime(dir.file("f.txt").c_str()), 1600000000);
  EXPECT_EQ(Sys_FileTime(dir.file("missing").c_str()), -1);
}

TEST(SysMkfifo, IsMissingOnThisPlatform) {
  fixtures::TempDir dir;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(Sys_Mkfifo(dir.file("pipe").c_str()), nullptr);
  std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("Sys_Mkfifo missing\n"), std::string::npos);
}
