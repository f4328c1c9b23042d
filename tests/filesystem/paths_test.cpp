// OS paths, path comparison, game-directory names and directory creation.
#include "tests/filesystem/fs_env.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Checks the functions that build, compare and vet path strings, and the one that creates
// directories on disk. These tests use no fixture, so those that need the core start it themselves
// and no search path is built. Directory creation works in a temporary directory, where IsDir
// tells a directory from a file or from nothing at all.
bool IsDir(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(FsPaths, BuildOSPathNormalisesOnlyBehindTheBase) {
  fstest::InitCore();
  // The third and fourth cases pass an empty and a null game, and both fall back to this global.
  X_strncpyz(fs_gamedir, "basex3", sizeof(fs_gamedir));
  // The base is copied as given, so its double slash survives, while separators after it are
  // converted and runs of them collapse to one slash.
  struct Case {
    const char *base, *game, *path, *expect;
  } cases[] = {
      {"/r//oot", "mod", "maps\\a.bsp", "/r//oot/mod/maps/a.bsp"},
      {"/root", "mod", "a//b\\\\c", "/root/mod/a/b/c"},
      {"/root", "", "x.cfg", "/root/basex3/x.cfg"},
      {"/root", nullptr, "x.cfg", "/root/basex3/x.cfg"},
      {"/root", "mod", "", "/root/mod/"},
  };
  for (const Case &c : cases) {
    EXPECT_STREQ(FS_BuildOSPath(c.base, c.game, c.path), c.expect) << c.path;
  }
}

TEST(FsPaths, BuildOSPathKeepsTwoResults) {
  fstest::InitCore();
  char *a = FS_BuildOSPath("/r", "g", "one");
  char *b = FS_BuildOSPath("/r", "g", "two");
  EXPECT_STREQ(a, "/r/g/one");
  EXPECT_STREQ(b, "/r/g/two");
  // A third call may overwrite the oldest result, so only b is checked again. A caller that needs
  // a path for longer must copy it.
  FS_BuildOSPath("/r", "g", "three");
  EXPECT_STREQ(b, "/r/g/two");
}

TEST(FsPaths, Comparisons) {
  EXPECT_EQ(FS_FilenameCompare("Maps\\A.bsp", "maps/a.BSP"), 0);
  EXPECT_EQ(FS_FilenameCompare("maps:a.bsp", "maps/a.bsp"), 0);
  // This comparison reports only equal or different; the 1 says nothing about order.
  EXPECT_EQ(FS_FilenameCompare("maps/a.bsp", "maps/a.bs"), 1);
  EXPECT_EQ(FS_PathCmp("pak1", "pak10"), -1);
  // Digits compare one by one, not as numbers: '9' comes after '1'. That is why pak10 lands
  // between pak1 and Pak2 in the sort below.
  EXPECT_EQ(FS_PathCmp("pak9", "pak10"), 1);
  EXPECT_EQ(FS_PathCmp("a_", "az"), 1);   // '_' sorts after every letter
  EXPECT_EQ(FS_PathCmp("a1", "aa"), -1);  // digits before letters
  EXPECT_EQ(FS_PathCmp("ABC", "abc"), 0);

  const char *names[] = {"pak10.pk3", "pak9.pk3", "pak0.pk3", "pak1.pk3", "Pak2.pk3"};
  // qsort hands paksort pointers to the array's elements, which are themselves char pointers.
  qsort(names, 5, sizeof(char *), paksort);
  const char *sorted[] = {"pak0.pk3", "pak1.pk3", "pak10.pk3", "Pak2.pk3", "pak9.pk3"};
  for (int i = 0; i < 5; i++) EXPECT_STREQ(names[i], sorted[i]);
}

TEST(FsPaths, GameDirectoryNames) {
  struct Case {
    const char *name;
    bool invalid;
  } cases[] = {
      {"", false},     {"basex3", false}, {"my mod", false}, {".", true},     {"..", true},
      {"a/b", true},   {"a\\b", true},    {"vol:", true},    {"...", false},  {"../x", true},
  };
  // Names holding a separator or colon are refused, as are "." and ".." alone. "..." is an
  // ordinary name, and an empty one is accepted.
  for (const Case &c : cases) EXPECT_EQ(FS_InvalidGameDir(c.name), c.invalid) << c.name;
  EXPECT_TRUE(FS_CheckDirTraversal("mod/../x"));
  EXPECT_TRUE(FS_CheckDirTraversal("..\\x"));
  // Two dots count as a parent step only when they form a whole component.
  EXPECT_FALSE(FS_CheckDirTraversal("mod/..x"));
}

TEST(FsPaths, Extensions) {
  EXPECT_TRUE(FS_IsExt("a.CFG", ".cfg", 5));
  // The third argument is the length of the name. A name shorter than the extension cannot match;
  // one of equal length can.
  EXPECT_FALSE(FS_IsExt("cfg", ".cfg", 3));
  EXPECT_TRUE(FS_IsExt(".cfg", ".cfg", 4));
}

TEST(FsPaths, CreatePathMakesParentsButNotTheLastComponent) {
  fstest::InitCore();
  fixtures::TempDir dir;
  std::string target = dir.file("a/b/c/file.txt");
  // False means success, here and below.
  EXPECT_FALSE(FS_CreatePath(target.c_str()));
  EXPECT_TRUE(IsDir(dir.file("a/b/c")));
  EXPECT_FALSE(IsDir(target));
  std::string ofDir = dir.file("x/y");
  // Without a trailing slash, "y" is taken for a file name and only "x" is created.
  EXPECT_FALSE(FS_CreatePath(ofDir.c_str()));
  EXPECT_TRUE(IsDir(dir.file("x")));
  EXPECT_FALSE(IsDir(ofDir));
}

TEST(FsPaths, CreatePathRefusesParentStepsAndVolumes) {
  fstest::InitCore();
  fixtures::TempDir dir;
  for (std::string bad : {dir.file("a/../b/f"), dir.file("a::b/f")}) {
    EXPECT_TRUE(FS_CreatePath(bad.c_str()));
  }
  // The refusal comes before any directory is made, so not even the harmless first component "a"
  // exists.
  EXPECT_FALSE(IsDir(dir.file("a")));
}

}  // namespace
