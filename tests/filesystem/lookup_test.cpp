// Game path lookup: search order, pure-server rules, reference flags, local configuration
// files, whole files with the journal, and the search for game modules.
#include "tests/filesystem/fs_env.h"

#include "core/cvar.h"
#include "core/events.h"

namespace {

using fixtures::Root;

// Checks which copy of a file a game path reaches and what opening it leaves behind. Files and
// fs_game are set up before Start, which builds the search path from them; the tests then read
// through that path and inspect the engine's global list directly. Pak finds a loaded archive in
// that list, and Touch opens a file only for its effect on the archive's reference flags. Tests
// that change the server pak or journal globals put them back before they end.
class FsLookup : public fstest::FsTest {
 protected:
  // Takes the name without ".pk3" and returns null if no such archive is loaded. The pointer
  // belongs to the search path and must not be freed.
  pak_t *Pak(const char *baseName) {
    for (searchpath_t *s = fs_searchpaths; s; s = s->next)
      if (s->archive && !strcmp(s->archive->baseName, baseName)) return s->archive;
    return nullptr;
  }
  void Touch(const char *path) {
    fileHandle_t f;
    // A failed assertion leaves only this helper, so the close below never sees an unset handle,
    // but the calling test continues.
    ASSERT_GE(FS_FOpenFileRead(path, &f, false), 0) << path;
    FS_FCloseFile(f);
  }
};

TEST_F(FsLookup, FirstElementWinsAndHomeComesFirst) {
  tree.file(Root::Base, "basex3", "a.txt", "base");
  tree.file(Root::Home, "basex3", "a.txt", "home");
  tree.file(Root::Base, "basex3", "b.txt", "base only");
  // Set before Start so that the mod directory joins the search path, ahead of basex3.
  Cvar_Set("fs_game", "mod");
  tree.file(Root::Base, "mod", "b.txt", "mod");
  Start();
  EXPECT_EQ(Read("a.txt"), "home");
  // One leading slash or backslash is skipped.
  EXPECT_EQ(Read("/b.txt"), "mod");
  EXPECT_EQ(Read("\\b.txt"), "mod");
  EXPECT_EQ(Read("nothing.txt"), "<missing>");
  // The file exists, but a path with a parent step is refused before any lookup.
  EXPECT_EQ(Read("../basex3/a.txt"), "<missing>");
  // A null handle pointer turns the open into an existence query, where 0 means not found.
  EXPECT_EQ(FS_FOpenFileRead("x::/a.txt", nullptr, false), 0);
}

TEST_F(FsLookup, EmptyFiles) {
  tree.file(Root::Base, "basex3", "empty.txt", "");
  Start();
  fileHandle_t f;
  EXPECT_EQ(FS_FOpenFileRead("empty.txt", &f, false), 0);
  // The length 0 does not tell an empty file from a failure; the positive handle does.
  EXPECT_GT(f, 0);
  FS_FCloseFile(f);
  // An existence query reports at least 1, since 0 would read as missing.
  EXPECT_EQ(FS_FOpenFileRead("empty.txt", nullptr, false), 1);
  void *buffer;
  EXPECT_EQ(FS_ReadFile("empty.txt", &buffer), 0);
  // Even an empty file gets a buffer, holding just the terminating zero, and the caller has to
  // free it.
  ASSERT_TRUE(buffer);
  EXPECT_EQ(static_cast<char *>(buffer)[0], '\0');
  // The load stack counts buffers handed out by FS_ReadFile: 1 here, and 0 again after the free.
  EXPECT_EQ(FS_LoadStack(), 1);
  FS_FreeFile(buffer);
  EXPECT_EQ(FS_LoadStack(), 0);
  EXPECT_EQ(FS_ReadFile("empty.txt", nullptr), 0);
  EXPECT_EXIT(FS_ReadFile("", nullptr), ::testing::ExitedWithCode(3), "FS_ReadFile with empty name");
  // The expected text is a regular expression, so the parentheses are escaped.
  EXPECT_EXIT(FS_FreeFile(nullptr), ::testing::ExitedWithCode(3), "FS_FreeFile\\( NULL \\)");
  EXPECT_EXIT(FS_FOpenFileRead(nullptr, &f, false), ::testing::ExitedWithCode(3), "NULL 'filename' parameter");
  EXPECT_EXIT(FS_WriteFile(nullptr, "x", 1), ::testing::ExitedWithCode(3), "FS_WriteFile: NULL parameter");
}

TEST_F(FsLookup, LocalConfigNeverFromAnArchive) {
  REQUIRE_ARCHIVES();
  tree.pk3(Root::Home, "basex3", "evil.pk3",
           {{"autoexec.cfg", "quit\n"}, {"x3config.cfg", "quit\n"}, {"Autoexec.cfg", "archived\n"}});
  Start();
  // The text comes from the loose file, although an archive offers the same name.
  EXPECT_EQ(Read("autoexec.cfg"), "set autoexec 1\n");
  EXPECT_EQ(Read("x3config.cfg"), "set x3config 1\n");
  EXPECT_EQ(Read("Autoexec.cfg"), "archived\n");  // another spelling is an ordinary game path
}

TEST_F(FsLookup, PureServerRulesForDirectories) {
  REQUIRE_ARCHIVES();
  tree.pk3(Root::Base, "basex3", "pure.pk3", fstest::OneMember("in_pak.txt", "pak"));
  tree.pk3(Root::Base, "basex3", "other.pk3", fstest::OneMember("other.txt", "other"));
  tree.file(Root::Base, "basex3", "maps/loose.bsp", "BSP!");
  for (const char *name : {"a.cfg", "b.MENU", "c.game", "d.dat", "demo.dm_71", "demo.DM_68", "demo.dm_67",
                           "demo.dm_66", "demo.dm_70", "e.txt"}) {
    tree.file(Root::Base, "basex3", name, name);
  }
  Start();
  pak_t *pure = Pak("pure");
  ASSERT_TRUE(pure);
  // Written straight into the engine's globals, and only after Start, because the checksum exists
  // once the archive is loaded.
  fs_numServerPaks = 1;
  fs_serverPaks[0] = pure->checksum;
  EXPECT_EQ(Read("maps/loose.bsp"), "<missing>");
  // The result is the length of "BSP!", 4 bytes.
  EXPECT_EQ(FS_FOpenFileRead("maps/loose.bsp", nullptr, false), 4);  // existence ignores the rules
  // These extensions may be read from a directory even on a pure server, in any case. Each file
  // contains its own name, so the content shows which one was opened.
  for (const char *name : {"a.cfg", "b.MENU", "c.game", "d.dat", "demo.dm_71", "demo.DM_68", "demo.dm_67",
                           "demo.dm_66"}) {
    EXPECT_EQ(Read(name), name) << name;
  }
  // The demo exemption covers particular protocol numbers, not the "dm_" prefix: 66, 67, 68 and 71
  // pass, 70 does not.
  EXPECT_EQ(Read("demo.dm_70"), "<missing>");
  EXPECT_EQ(Read("e.txt"), "<missing>");
  EXPECT_EQ(Read("in_pak.txt"), "pak");
  EXPECT_EQ(Read("other.txt"), "<missing>");
  // The module loader may waive the rules for one element.
  searchpath_t *baseDir = fs_searchpaths->next;
  // The home directory comes first in the list, so the second element should be base/basex3. The
  // check guards that assumption.
  ASSERT_TRUE(baseDir->directory);
  void *buffer;
  // Passing true waives the rules for this one element, and the 5 bytes are the text "e.txt".
  EXPECT_EQ(FS_ReadFileDir("e.txt", baseDir, true, &buffer), 5);
  FS_FreeFile(buffer);
  fs_numServerPaks = 0;
}

TEST_F(FsLookup, ReferenceFlags) {
  REQUIRE_ARCHIVES();
  tree.pk3(Root::Base, "basex3", "s.pk3", {{"scripts/a.shader", "s"}, {"levelshots/x.tga", "l"}, {"vm/xagame.xvm", "g"}});
  tree.pk3(Root::Base, "basex3", "m.pk3", fstest::OneMember("models/m.md3", "m"));
  tree.pk3(Root::Base, "basex3", "c.pk3", {{"vm/cgame.xvm", "c"}, {"vm/ui.xvm", "u"}});
  Start();
  Touch("scripts/a.shader");
  Touch("levelshots/x.tga");
  Touch("vm/xagame.xvm");
  // Shaders, level shots and the xagame module can be opened without marking their archive.
  EXPECT_EQ(Pak("s")->referenced, 0);
  EXPECT_EQ(FS_FOpenFileRead("models/m.md3", nullptr, false), 1);  // existence queries mark nothing
  EXPECT_EQ(Pak("m")->referenced, 0);
  Touch("models/m.md3");
  EXPECT_EQ(Pak("m")->referenced, PAKREF_GENERAL);
  Touch("vm/cgame.xvm");
  // Flags accumulate: the cgame module adds its own bit to the general one, and opening the ui
  // module later adds a third.
  EXPECT_EQ(Pak("c")->referenced, PAKREF_GENERAL | PAKREF_CGAME);
  Touch("vm/ui.xvm");
  EXPECT_EQ(Pak("c")->referenced, PAKREF_GENERAL | PAKREF_CGAME | PAKREF_UI);
}

TEST_F(FsLookup, UniqueMemberHandlesReadIndependently) {
  REQUIRE_ARCHIVES();
  tree.pk3(Root::Base, "basex3", "u.pk3", {{"one.txt", "1111111111"}, {"two.txt", "2222222222"}});
  Start();
  fileHandle_t a, b;
  // The last argument asks for a private handle. Both members live in one archive, so a shared
  // read position would mix them up.
  ASSERT_EQ(FS_FOpenFileRead("one.txt", &a, true), 10);
  ASSERT_EQ(FS_FOpenFileRead("two.txt", &b, true), 10);
  char x[5], y[5];
  EXPECT_EQ(FS_Read(x, 5, a), 5);
  EXPECT_EQ(FS_Read(y, 5, b), 5);
  // Continues at byte 5 of one.txt although two.txt was read in between.
  EXPECT_EQ(FS_Read(x, 5, a), 5);
  EXPECT_EQ(std::string(x, 5), "11111");
  EXPECT_EQ(std::string(y, 5), "22222");
  EXPECT_EQ(FS_Read(x, 5, a), 0);  // end of the member
  FS_FCloseFile(a);
  FS_FCloseFile(b);
}

TEST_F(FsLookup, FindVMNativeBeforeLaterBytecodeAndSkipsSiblingArchives) {
  // Kept as a flag instead of skipping the test, because the native and loose-file steps work
  // without archive support.
  bool archives = fstest::ArchivesSupported();
  Cvar_Set("fs_game", "mod");
  tree.file(Root::Base, "mod", "cgamepowerpc.so", "native");
  tree.pk3(Root::Base, "basex3", "a.pk3", fstest::OneMember("vm/cgame.xvm", "a"));
  tree.pk3(Root::Base, "basex3", "b.pk3", fstest::OneMember("vm/cgame.xvm", "b"));
  tree.file(Root::Home, "basex3", "vm/cgame.xvm", "loose");
  Start();
  // Null starts at the top of the search path. Each call stores the element it used, and the next
  // call resumes after it.
  searchpath_t *start = nullptr;
  char found[256] = "";
  // The result is 0 for a native library, 2 for bytecode and -1 when nothing is left.
  EXPECT_EQ(FS_FindVM(&start, found, sizeof(found), "cgame", true), 0);
  EXPECT_EQ(std::string(found), tree.path(Root::Base, "mod", "cgamepowerpc.so"));
  ASSERT_TRUE(start && start->directory);
  EXPECT_EQ(Short(start->directory->fullPath), "base/mod");

  EXPECT_EQ(FS_FindVM(&start, found, sizeof(found), "cgame", true), 2);
  ASSERT_TRUE(start->directory);
  EXPECT_EQ(Short(start->directory->fullPath), "home/basex3");

  int result = FS_FindVM(&start, found, sizeof(found), "cgame", true);
  if (!archives) {
    EXPECT_EQ(result, -1);
    return;
  }
  EXPECT_EQ(result, 2);
  ASSERT_TRUE(start->archive);
  // Archives later in the alphabet are searched first, so b.pk3 comes before a.pk3.
  EXPECT_STREQ(start->archive->baseName, "b");
  // Having failed with b.pk3, the loader does not try a.pk3 of the same directory.
  EXPECT_EQ(FS_FindVM(&start, found, sizeof(found), "cgame", true), -1);

  searchpath_t *again = nullptr;
  // With native libraries switched off, base/mod has nothing to offer and the search goes on to
  // the home root.
  EXPECT_EQ(FS_FindVM(&again, found, sizeof(found), "cgame", false), 2);  // no native: loose bytecode
  EXPECT_EQ(Short(again->directory->fullPath), "home/basex3");
}

TEST_F(FsLookup, JournalRecordsAndReplaysConfigFiles) {
  tree.file(Root::Base, "basex3", "game.cfg", "bind x y\n");
  Start();
  fileHandle_t data = FS_FOpenFileWrite("journaldata.dat");
  ASSERT_GT(data, 0);
  // Recording needs both the cvar at 1 and an open data file, so the two globals are set together.
  com_journal = Cvar_Get("journal", "1", CVAR_INIT);
  Cvar_Set("journal", "1");
  com_journalDataFile = data;
  EXPECT_EQ(Read("game.cfg"), "bind x y\n");
  EXPECT_EQ(Read("missing.cfg"), "<missing>");
  EXPECT_EQ(FS_ReadFile("game.cfg", nullptr), 9);
  EXPECT_EQ(Read("not-config.txt"), "<missing>");  // not journalled
  // The journal has to be closed before it is opened again for reading.
  FS_FCloseFile(data);

  // The file changes on disk, so the old text can only come from the journal.
  tree.file(Root::Base, "basex3", "game.cfg", "changed since\n");
  ASSERT_GE(FS_FOpenFileRead("journaldata.dat", &data, false), 0);
  // Mode 2 replays. Entries are read in the order they were written, so the calls below repeat the
  // recorded ones in sequence, including the missing file and the length query.
  Cvar_Set("journal", "2");
  com_journalDataFile = data;
  EXPECT_EQ(Read("game.cfg"), "bind x y\n");
  EXPECT_EQ(Read("missing.cfg"), "<missing>");
  EXPECT_EQ(FS_ReadFile("game.cfg", nullptr), 9);
  // Three config reads were recorded, so a fourth finds no entry and fails.
  EXPECT_EQ(FS_ReadFile("more.cfg", nullptr), -1);  // journal exhausted
  FS_FCloseFile(data);
  // Cleared so that later code does not use a journal handle that has been closed.
  com_journal = nullptr;
  com_journalDataFile = 0;
}

}  // namespace
