// Building the search path, the pure reordering, restarts and their roll-back.
#include "tests/filesystem/fs_env.h"

#include <unistd.h>

#include "core/cmd.h"
#include "core/cvar.h"
#include "tests/fixtures/console.h"

namespace {

using fixtures::Root;
using Strings = std::vector<std::string>;

// Checks how the search path is built from the root and game cvars, how a server's archive list
// reorders it, and what a restart keeps, closes or rolls back. A case writes its files and sets
// its cvars first, since Start() reads both, then compares Order(), a short text for each element
// from first searched to last. Restarts replace the whole fs_searchpaths list, so pointers into it
// must be fetched again afterwards. Cvars, the checksum feed and the server list are global and
// outlive a restart.
class FsSearchPath : public fstest::FsTest {};

TEST_F(FsSearchPath, GameDirectoryBeforeItsArchivesAndPk3DirsInDescendingOrder) {
  bool archives = fstest::ArchivesSupported();
  tree.pk3(Root::Base, "basex3", "a.pk3", fstest::OneMember("a.txt", "a"));
  tree.pk3(Root::Base, "basex3", "B.pk3", fstest::OneMember("b.txt", "b"));
  tree.dir(Root::Base, "basex3", "c.pk3dir");
  tree.dir(Root::Base, "basex3", "d.notpk3");
  // Has the right extension but is no archive, so it must add no element.
  tree.file(Root::Base, "basex3", "junk.pk3", "not a zip");
  Start();
  if (archives) {
    // "B" before "a" shows that the descending order ignores case; by character code "a" would be
    // the greater. The .pk3dir directory comes ahead of the archives, and d.notpk3 is not taken at
    // all.
    ASSERT_EQ(Order(), (Strings{"dir:home/basex3", "dir:base/basex3", "dir:base/basex3/c.pk3dir",
                                "pak:base/basex3/B.pk3", "pak:base/basex3/a.pk3"}));
  } else {
    ASSERT_EQ(Order(), (Strings{"dir:home/basex3", "dir:base/basex3", "dir:base/basex3/c.pk3dir"}));
  }
  // Third element, after the home and base directories. Its path is split so that the game
  // directory is the base path and the .pk3dir name stands as the game directory.
  searchpath_t *pk3dir = fs_searchpaths->next->next;
  ASSERT_TRUE(pk3dir->directory);
  EXPECT_EQ(Short(pk3dir->directory->basePath), "base/basex3");
  EXPECT_STREQ(pk3dir->directory->gameDir, "c.pk3dir");
}

// Linked directories count as directories: a symlinked game directory, mod and .pk3dir are found.
TEST_F(FsSearchPath, SymbolicLinksToDirectoriesAreFollowed) {
  fixtures::TempDir elsewhere;
  elsewhere.write("mod/linked.txt", "from the linked mod");
  elsewhere.write("mod/m.pk3dir/m.txt", "m");
  elsewhere.write("unpacked/inner.txt", "from the linked pk3dir");
  // symlink() fails if the directory that is to hold the link does not exist, so basex3 is made
  // first.
  tree.dir(Root::Base, "basex3", "");
  ASSERT_EQ(symlink(elsewhere.file("mod").c_str(), tree.path(Root::Base, "linkedmod").c_str()), 0);
  ASSERT_EQ(symlink(elsewhere.file("unpacked").c_str(), tree.path(Root::Base, "basex3", "u.pk3dir").c_str()), 0);
  Cvar_Set("fs_game", "linkedmod");
  Start();
  EXPECT_EQ(Order(), (Strings{"dir:home/linkedmod", "dir:base/linkedmod", "dir:base/linkedmod/m.pk3dir",
                              "dir:home/basex3", "dir:base/basex3", "dir:base/basex3/u.pk3dir"}));
  EXPECT_EQ(Read("linked.txt"), "from the linked mod");
  EXPECT_EQ(Read("inner.txt"), "from the linked pk3dir");
  char buf[256];
  // The linked mod is the one entry counted; the base game is not listed as a mod.
  EXPECT_EQ(FS_GetModList(buf, sizeof(buf)), 1);
  EXPECT_STREQ(buf, "linkedmod");
  Cvar_Set("fs_game", "");
}

TEST_F(FsSearchPath, NumberedArchivesGreatestFirst) {
  REQUIRE_ARCHIVES();
  for (const char *name : {"pak0.pk3", "pak1.pk3", "pak10.pk3", "pak9.pk3"}) {
    tree.pk3(Root::Base, "basex3", name, fstest::OneMember(std::string(name) + ".txt", name));
  }
  Start();
  Strings order = Order();
  // Skips the home and base directories. Names compare character by character, not by number: '9'
  // is greater than '1', so pak9 precedes pak10, and '0' is greater than '.', so pak10.pk3
  // precedes pak1.pk3.
  EXPECT_EQ(Strings(order.begin() + 2, order.end()),
            (Strings{"pak:base/basex3/pak9.pk3", "pak:base/basex3/pak10.pk3", "pak:base/basex3/pak1.pk3",
                     "pak:base/basex3/pak0.pk3"}));
}

TEST_F(FsSearchPath, RootsAndGameLayers) {
  Cvar_Set("fs_basegame", "extra");
  Cvar_Set("fs_game", "mymod");
  Start(true);
  // Layers go from fs_game through fs_basegame to com_basegame, and within each the roots go home,
  // base, steam, gog. Three layers by four roots give the 12 elements.
  EXPECT_EQ(Order(), (Strings{"dir:home/mymod", "dir:base/mymod", "dir:steam/mymod", "dir:gog/mymod",
                              "dir:home/extra", "dir:base/extra", "dir:steam/extra", "dir:gog/extra",
                              "dir:home/basex3", "dir:base/basex3", "dir:steam/basex3", "dir:gog/basex3"}));
  EXPECT_STREQ(fs_gamedir, "mymod");
  EXPECT_STREQ(FS_GetCurrentGameDir(), "mymod");
}

TEST_F(FsSearchPath, HomeEqualToBaseIsAddedOnce) {
  Cvar_Set("fs_basepath", tree.root(Root::Base).c_str());
  // An unchanged copy of the base path, so both roots hold the same string.
  std::string upper = tree.root(Root::Base);
  Cvar_Set("fs_homepath", upper.c_str());
  // An empty root adds no elements.
  Cvar_Set("fs_steampath", "");
  Cvar_Set("fs_gogpath", "");
  FS_InitFilesystem();
  EXPECT_EQ(Order(), (Strings{"dir:base/basex3"}));
  EXPECT_STREQ(FS_GetCurrentGameDir(), "basex3");
}

TEST_F(FsSearchPath, ModEqualToBaseGameIsDropped) {
  // Differs from the base game's name in case alone. It counts as the same game, so the cvar is
  // emptied and no layer is added twice.
  Cvar_Set("fs_game", "BaseX3");
  Start();
  EXPECT_STREQ(Cvar_VariableString("fs_game"), "");
  EXPECT_EQ(Order(), (Strings{"dir:home/basex3", "dir:base/basex3"}));
}

TEST_F(FsSearchPath, InvalidGameNamesStopTheStart) {
  // Each name could lead out of a root: a parent directory, either kind of slash, or a drive
  // colon. The start is abandoned with nothing initialized, so the next name can be tried at once.
  for (const char *name : {"..", "a/b", "a\\b", "c:"}) {
    Cvar_Set("fs_game", name);
    EXPECT_THROW(Start(), ComErrorUnwind) << name;
    EXPECT_EQ(std::string(com_errorMessage), std::string("Invalid fs_game '") + name + "'");
    EXPECT_FALSE(FS_Initialized());
  }
  // Still "c:" from the loop; emptied so that fs_basegame is the one bad name.
  Cvar_Set("fs_game", "");
  Cvar_Set("fs_basegame", "..");
  EXPECT_THROW(Start(), ComErrorUnwind);
  EXPECT_STREQ(com_errorMessage, "Invalid fs_basegame '..'");
}

TEST_F(FsSearchPath, FirstStartWithoutDefaultConfigIsFatal) {
  // EXPECT_EXIT runs its block in a child process, so neither the exit nor the changed cvar
  // reaches the later cases.
  EXPECT_EXIT(
      {
        Cvar_Set("com_basegame", "nogame");
        Start();
      },
      ::testing::ExitedWithCode(3), "Couldn't load default.cfg");
}

TEST_F(FsSearchPath, EmptyDefaultConfigDoesNotCount) {
  EXPECT_EXIT(
      {
        tree.file(Root::Base, "basex3", "default.cfg", "");
        Start();
      },
      ::testing::ExitedWithCode(3), "Couldn't load default.cfg");
}

TEST_F(FsSearchPath, CommandsComeAndGoWithTheFilesystem) {
  Start();
  for (const char *name : {"path", "dir", "fdir", "touchFile", "which"}) {
    EXPECT_NE(Cmd_FindCommand(name), nullptr) << name;
  }
  FS_Shutdown();
  EXPECT_FALSE(FS_Initialized());
  EXPECT_EQ(Cmd_FindCommand("path"), nullptr);
  // Any use after shutdown ends the process rather than returning an error, hence the child
  // process.
  EXPECT_EXIT(FS_ReadFile("default.cfg", nullptr), ::testing::ExitedWithCode(3),
              "Filesystem call made without initialization");
}

TEST_F(FsSearchPath, RestartToBadGameRollsBack) {
  Cvar_Set("fs_game", "mymod");
  Start();
  Cvar_Set("com_basegame", "nogame");
  Cvar_Set("fs_game", "othermod");
  // No default.cfg is found under the new settings, so the last working com_basegame and fs_game
  // are put back, the filesystem is started on them, and only then is the error raised.
  EXPECT_THROW(FS_Restart(1234), ComErrorUnwind);
  EXPECT_STREQ(com_errorMessage, "Invalid game folder");
  EXPECT_STREQ(Cvar_VariableString("com_basegame"), "basex3");
  EXPECT_STREQ(Cvar_VariableString("fs_game"), "mymod");
  EXPECT_TRUE(FS_Initialized());
  // The roll-back covers the game settings, not the feed: the new value stays.
  EXPECT_EQ(fs_checksumFeed, 1234);
  EXPECT_EQ(Order(), (Strings{"dir:home/mymod", "dir:base/mymod", "dir:home/basex3", "dir:base/basex3"}));
  EXPECT_EQ(Read("default.cfg"), "set defaultcfg 1\n");
}

TEST_F(FsSearchPath, RestartWhoseOldSettingsFailTooIsFatal) {
  EXPECT_EXIT(
      {
        Start();
        tree.file(Root::Base, "basex3", "default.cfg", "");
        Cvar_Set("com_basegame", "nogame");
        FS_Restart(1);
      },
      ::testing::ExitedWithCode(3), "Couldn't load default.cfg");
}

TEST_F(FsSearchPath, RestartToAnotherGameQueuesItsConfig) {
  tree.file(Root::Base, "mymod", "default.cfg", "set modcfg 1\n");
  Start();
  Cvar_Set("fs_game", "mymod");
  FS_Restart(0);
  EXPECT_STREQ(FS_GetCurrentGameDir(), "mymod");
  EXPECT_EQ(Read("default.cfg"), "set modcfg 1\n");
  // The restart only queues the config. Running the command buffer with no extra text executes it,
  // and the "execing" line shows that it was there.
  EXPECT_NE(fixtures::RunCommands("").find("execing x3config.cfg"), std::string::npos);
}

TEST_F(FsSearchPath, ConditionalRestart) {
  Start();
  // Same feed, no game change: nothing happens. (The feed outlives the filesystem's restarts, so
  // an earlier case may have left one.)
  const int feed = fs_checksumFeed;
  searchpath_t *before = fs_searchpaths;
  EXPECT_FALSE(FS_ConditionalRestart(feed, false));
  EXPECT_EQ(fs_searchpaths, before);
  // Empty game to the base game's name is no change of directory.
  Cvar_Set("fs_game", "basex3");
  EXPECT_FALSE(FS_ConditionalRestart(feed, false));
  // The change is still taken note of: the modified flag is cleared, so the next call does not
  // look at it again.
  EXPECT_FALSE(fs_gamedirvar->modified);
  // A new feed restarts.
  EXPECT_FALSE(FS_ConditionalRestart(feed + 77, false));
  EXPECT_EQ(fs_checksumFeed, feed + 77);
}

TEST_F(FsSearchPath, PureListMovesServerArchivesFirstAndHidesPk3Dirs) {
  REQUIRE_ARCHIVES();
  tree.pk3(Root::Base, "basex3", "a.pk3", fstest::OneMember("a.txt", "a"));
  tree.pk3(Root::Base, "basex3", "b.pk3", fstest::OneMember("b.txt", "b"));
  tree.pk3(Root::Base, "basex3", "c.pk3", fstest::OneMember("c.txt", "c"));
  tree.dir(Root::Base, "basex3", "z.pk3dir");
  Start();
  // Taken before the restart, which replaces the records. The b archive is left out on purpose, so
  // that one archive is not on the server's list.
  int sumA = 0, sumC = 0;
  for (searchpath_t *s = fs_searchpaths; s; s = s->next) {
    if (s->archive && std::string(s->archive->baseName) == "a") sumA = s->archive->checksum;
    if (s->archive && std::string(s->archive->baseName) == "c") sumC = s->archive->checksum;
  }
  // Fills the list directly; the order changes at the restart below.
  fs_numServerPaks = 3;
  fs_serverPaks[0] = sumA;
  fs_serverPaks[1] = 0x1234567;  // not held locally: changes nothing
  fs_serverPaks[2] = sumC;
  // The feed changes too, yet the checksums collected above still match.
  FS_Restart(fs_checksumFeed + 1);
  EXPECT_TRUE(fs_reordered);
  // a precedes c because the server lists it first, against the normal descending order. Both move
  // ahead of the directories, b keeps its normal place, and z.pk3dir is gone.
  EXPECT_EQ(Order(), (Strings{"pak:base/basex3/a.pk3", "pak:base/basex3/c.pk3", "dir:home/basex3",
                              "dir:base/basex3", "pak:base/basex3/b.pk3"}));
  // Leaving the pure server restores the normal order.
  FS_PureServerSetLoadedPaks("", "");
  EXPECT_FALSE(fs_reordered);
  EXPECT_EQ(Order(), (Strings{"dir:home/basex3", "dir:base/basex3", "dir:base/basex3/z.pk3dir",
                              "pak:base/basex3/c.pk3", "pak:base/basex3/b.pk3", "pak:base/basex3/a.pk3"}));
}

TEST_F(FsSearchPath, ShutdownClosesOnlyHandlesWithARecordedSize) {
  tree.file(Root::Base, "basex3", "data.txt", "0123456789");
  tree.file(Root::Base, "basex3", "empty.txt", "");
  Start();
  fileHandle_t read = 0, empty = 0, written = 0;
  EXPECT_EQ(FS_FOpenFileByMode("data.txt", &read, FSMODE_READ), 10);
  EXPECT_EQ(FS_FOpenFileByMode("empty.txt", &empty, FSMODE_READ), 0);
  EXPECT_EQ(FS_FOpenFileByMode("out.txt", &written, FSMODE_WRITE), 0);
  fileHandle_t engine = FS_FOpenFileWrite("log.txt");
  FS_Restart(5);
  // The restart closes handles with a recorded size other than 0. data.txt has 10; the empty file
  // has 0, and the files opened for writing have none, so those three live on.
  EXPECT_FALSE(FS_ValidHandle(read));
  EXPECT_TRUE(FS_ValidHandle(empty));
  EXPECT_TRUE(FS_ValidHandle(written));
  EXPECT_TRUE(FS_ValidHandle(engine));
  EXPECT_EQ(FS_Write("x", 1, written), 1);
  // What survives a restart is left to its owner to close.
  FS_FCloseFile(empty);
  FS_FCloseFile(written);
  FS_FCloseFile(engine);
}

TEST_F(FsSearchPath, RestartClosesMemberHandlesThatShareTheArchive) {
  REQUIRE_ARCHIVES();
  tree.pk3(Root::Base, "basex3", "p.pk3", fstest::OneMember("m.txt", "member"));
  Start();
  fileHandle_t shared, own;
  // The last argument asks for a separate handle on the archive. With false the member is read
  // through the archive's own handle, which the restart closes; with true it has its own and can
  // be read to the end afterwards.
  ASSERT_EQ(FS_FOpenFileRead("m.txt", &shared, false), 6);
  ASSERT_EQ(FS_FOpenFileRead("m.txt", &own, true), 6);
  FS_Restart(3);
  EXPECT_FALSE(FS_ValidHandle(shared));  // its archive's handle is gone
  ASSERT_TRUE(FS_ValidHandle(own));
  char buf[6];
  EXPECT_EQ(FS_Read(buf, 6, own), 6);
  EXPECT_EQ(std::string(buf, 6), "member");
  FS_FCloseFile(own);
}

TEST_F(FsSearchPath, PathCommandListsElementsAndHandles) {
  Start();
  fileHandle_t f = FS_FOpenFileWrite("notes.txt");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  FS_Path_f();
  // Both streams are joined, so the test does not depend on which one the console prints to.
  std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("We are looking in the current search path:"), std::string::npos);
  // The newline makes the match end at the directory, so a longer path below it does not satisfy
  // the test.
  EXPECT_NE(out.find(tree.root(Root::Base) + "/basex3\n"), std::string::npos);
  EXPECT_NE(out.find("handle " + std::to_string(f) + ": notes.txt"), std::string::npos);
  FS_FCloseFile(f);
}

}  // namespace

namespace {

class FsMods : public fstest::FsTest {};

// The last argument of tree.mod leaves the mod unpacked. That one is readable in any build, while
// mod.txt of the packed one needs archive support.
TEST_F(FsMods, ModFromAnArchiveOrAnUnpackedDirectory) {
  bool archives = fstest::ArchivesSupported();
  tree.mod(Root::Home, "packed", "A packed mod");
  tree.mod(Root::Base, "unpacked", "", true);
  Cvar_Set("fs_game", "unpacked");
  Start();
  EXPECT_EQ(Read("mod.txt"), "modification unpacked\n");
  Cvar_Set("fs_game", "packed");
  FS_Restart(1);
  EXPECT_EQ(Read("mod.txt"), archives ? "modification packed\n" : "<missing>");
  // Lies beside the archive, not in it, so it is read in either build.
  EXPECT_EQ(Read("description.txt"), "A packed mod");
}

}  // namespace
