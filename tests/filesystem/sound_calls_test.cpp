// The sound output is silenced before appends, pipes, install-root reads and renames, not
// before a written file replaces another.
#include "tests/filesystem/fs_env.h"

#include "tests/fixtures/neighbours.h"

namespace {

class FsSoundCalls : public fstest::FsTest {};

TEST_F(FsSoundCalls, SilencedBeforeAppendPipeInstallReadAndRename) {
  tree.file(fixtures::Root::Base, "", "basex3/x.txt", "x");
  Start();
  struct Case {
    const char *what;
    int clears;
    void (*op)();
  } cases[] = {
      {"write", 0, [] { FS_FCloseFile(FS_FOpenFileWrite("w.txt")); }},
      {"append", 1, [] { FS_FCloseFile(FS_FOpenFileAppend("w.txt")); }},
      {"pipe", 1, [] { FS_FCloseFile(FS_FCreateOpenPipeFile("p.pipe")); }},
      {"install read", 1, [] {
         fileHandle_t f;
         FS_SV_FOpenFileRead("basex3/x.txt", &f);
         FS_FCloseFile(f);
       }},
      {"rename", 1, [] { FS_Rename("w.txt", "v.txt"); }},
      {"home rename", 1, [] { FS_SV_Rename("basex3/v.txt", "basex3/u.txt", true); }},
      // A file the engine has just written taking the place of another: the mixer reads neither.
      {"replace", 0, [] { FS_ReplaceFile("u.txt", "t.txt"); }},
      {"home replace", 0, [] { FS_SV_ReplaceFile("basex3/t.txt", "basex3/s.txt"); }},
      {"game path read", 0, [] {
         fileHandle_t f;
         FS_FOpenFileRead("x.txt", &f, false);
         FS_FCloseFile(f);
       }},
  };
  for (const Case &c : cases) {
    fixtures::clearNeighbourCalls();
    c.op();
    EXPECT_EQ(static_cast<int>(fixtures::neighbourCallsNamed("S_ClearSoundBuffer").size()), c.clears) << c.what;
  }
}

}  // namespace
