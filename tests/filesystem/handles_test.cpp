// The handle table, reading, writing, seeking, and the files under the home path.
#include "tests/filesystem/fs_env.h"

#include <sys/stat.h>

namespace {

using fixtures::Root;

// Adds checks that ask the disk directly, so a test can tell where a file really landed and not
// just that the search path finds it.
class FsHandles : public fstest::FsTest {
 protected:
  std::string HomeFile(const std::string &relative) { return tree.path(Root::Home, "basex3", relative); }
  bool Exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
  }
};

TEST_F(FsHandles, WriteAppendAndReadBack) {
  Start();
  // Neither sub nor sub/dir exists yet; opening for writing has to create them.
  fileHandle_t f = FS_FOpenFileWrite("sub/dir/out.txt");
  ASSERT_GT(f, 0);
  EXPECT_EQ(FS_Write("hello ", 6, f), 6);
  FS_Printf(f, "%s %d\n", "world", 42);
  // Six bytes of "hello " plus nine of "world 42" with its newline.
  EXPECT_EQ(FS_FTell(f), 15);
  FS_FCloseFile(f);
  f = FS_FOpenFileAppend("sub/dir/out.txt");
  ASSERT_GT(f, 0);
  EXPECT_EQ(FS_Write("more", 4, f), 4);
  FS_FCloseFile(f);
  EXPECT_EQ(Read("sub/dir/out.txt"), "hello world 42\nmore");
  EXPECT_TRUE(FS_FileExists("sub/dir/out.txt"));
  EXPECT_TRUE(Exists(HomeFile("sub/dir/out.txt")));

  // The data starts with a zero byte, so it survives only if the given length is used all the way
  // through.
  FS_WriteFile("whole.bin", "\0\1\2", 3);
  EXPECT_EQ(Read("whole.bin"), std::string("\0\1\2", 3));
}

TEST_F(FsHandles, HandleZeroAndBadHandles) {
  Start();
  char buf[4];
  // Handle 0 means no file: reading and writing give 0 instead of raising an error.
  EXPECT_EQ(FS_Read(buf, 4, 0), 0);
  EXPECT_EQ(FS_Write("x", 1, 0), 0);
  // The first three lie outside the table, while 7 is a valid slot with nothing open in it. Both
  // kinds raise a drop error, with the different messages checked below.
  for (fileHandle_t bad : {-1, 64, 1000, 7}) {
    EXPECT_THROW(FS_Read(buf, 4, bad), ComErrorUnwind) << bad;
    EXPECT_THROW(FS_Write(buf, 4, bad), ComErrorUnwind) << bad;
    EXPECT_THROW(FS_Seek(bad, 0, FSSEEK_SET), ComErrorUnwind) << bad;
    EXPECT_THROW(FS_FCloseFile(bad), ComErrorUnwind) << bad;
    EXPECT_THROW(FS_FTell(bad), ComErrorUnwind) << bad;
  }
  EXPECT_THROW(FS_Read(buf, 4, 64), ComErrorUnwind);
  EXPECT_STREQ(com_errorMessage, "FS_FileForHandle: out of range");
  EXPECT_THROW(FS_Read(buf, 4, 7), ComErrorUnwind);
  EXPECT_STREQ(com_errorMessage, "FS_FileForHandle: NULL");

  // Negative counts (a module's) read and write nothing.
  fileHandle_t f = FS_FOpenFileWrite("n.txt");
  EXPECT_EQ(FS_Write(buf, -1, f), 0);
  FS_FCloseFile(f);
  ASSERT_EQ(FS_FOpenFileRead("n.txt", &f, false), 0);
  EXPECT_EQ(FS_Read(buf, -100, f), 0);
  FS_FCloseFile(f);
}

TEST_F(FsHandles, NegativeCountOnAMember) {
  REQUIRE_ARCHIVES();
  tree.pk3(Root::Base, "basex3", "n.pk3", fstest::OneMember("m.txt", "abc"));
  Start();
  fileHandle_t f;
  ASSERT_EQ(FS_FOpenFileRead("m.txt", &f, true), 3);
  char buf[4];
  // A refused count must not move the position: the next read still gets all three bytes.
  EXPECT_EQ(FS_Read(buf, -1, f), 0);
  EXPECT_EQ(FS_Read(buf, 3, f), 3);
  FS_FCloseFile(f);
}

TEST_F(FsHandles, SixtyThreeHandlesThenNoneFree) {
  tree.file(Root::Base, "basex3", "x.txt", "x");
  Start();
  std::vector<fileHandle_t> open;
  // Slot 0 is never handed out, which leaves 1 to 63, and the lowest free one is taken each time.
  for (int i = 0; i < 63; i++) {
    fileHandle_t f;
    ASSERT_EQ(FS_FOpenFileRead("x.txt", &f, false), 1);
    EXPECT_EQ(f, i + 1);
    open.push_back(f);
  }
  fileHandle_t f;
  // The file does not exist, yet the error is about handles: a slot is claimed before the search
  // begins.
  EXPECT_THROW(FS_FOpenFileRead("does-not-exist", &f, false), ComErrorUnwind);
  EXPECT_STREQ(com_errorMessage, "FS_HandleForFile: none free");
  EXPECT_THROW(FS_FOpenFileWrite("w.txt"), ComErrorUnwind);
  EXPECT_THROW(FS_SV_FOpenFileRead("basex3/x.txt", &f), ComErrorUnwind);
  // Index 9 holds handle 10. Once closed it is the only free slot, so the next open must return 10
  // again.
  FS_FCloseFile(open[9]);
  open[9] = FS_FOpenFileWrite("w.txt");
  EXPECT_EQ(open[9], 10);
  for (fileHandle_t h : open) FS_FCloseFile(h);
}

TEST_F(FsHandles, ModuleHandles) {
  tree.file(Root::Base, "basex3", "x.txt", "xyz");
  Start();
  fileHandle_t engine = FS_FOpenFileWrite("engine.log");
  fileHandle_t mod = 0;
  EXPECT_EQ(FS_FOpenFileByMode("x.txt", &mod, FSMODE_READ), 3);
  // Only files opened through FS_FOpenFileByMode belong to modules. Zero, unopened and negative
  // handles answer false here, with no drop error.
  EXPECT_TRUE(FS_IsModuleHandle(mod));
  EXPECT_FALSE(FS_IsModuleHandle(engine));
  EXPECT_FALSE(FS_IsModuleHandle(0));
  EXPECT_FALSE(FS_IsModuleHandle(63));
  EXPECT_FALSE(FS_IsModuleHandle(-5));
  EXPECT_EQ(FS_FOpenFileByMode("x.txt", nullptr, FSMODE_READ), 3);
  EXPECT_EQ(FS_FOpenFileByMode("missing.txt", &mod, FSMODE_READ), -1);
  fileHandle_t w = 0;
  EXPECT_EQ(FS_FOpenFileByMode("mod.log", &w, FSMODE_APPENDSYNC), 0);
  EXPECT_TRUE(fsh[w].sync);
  EXPECT_EQ(fsh[w].fileSize, 0);
  // The bad mode ends the process, so gtest runs the call in a child; here w is still open and has
  // to be closed.
  EXPECT_EXIT(FS_FOpenFileByMode("x.txt", &w, 9), ::testing::ExitedWithCode(3), "FS_FOpenFileByMode: bad mode");
  FS_FCloseFile(w);
  FS_FCloseFile(engine);
}

TEST_F(FsHandles, ProtectedNamesAreNeverTouched) {
  Start();
  // Covers the protected endings in upper case, with a version suffix and behind a full path. For
  // renames and replacements it is the target that is protected.
  struct Case {
    const char *what;
    void (*op)();
  } cases[] = {
      {"FS_FOpenFileWrite", [] { FS_FOpenFileWrite("vm/xagame.xvm"); }},
      {"FS_FOpenFileAppend", [] { FS_FOpenFileAppend("pak0.PK3"); }},
      {"FS_SV_FOpenFileWrite", [] { FS_SV_FOpenFileWrite("basex3/lib.so.1.2"); }},
      {"FS_FCreateOpenPipeFile", [] { FS_FCreateOpenPipeFile("x.so"); }},
      {"FS_Rename", [] { FS_Rename("a.txt", "b.xvm"); }},
      {"FS_SV_Rename", [] { FS_SV_Rename("a.txt", "b.pk3", true); }},
      {"FS_ReplaceFile", [] { FS_ReplaceFile("a.txt", "b.pk3"); }},
      {"FS_Remove", [] { FS_Remove("/tmp/whatever.pk3"); }},
      {"FS_HomeRemove", [] { FS_HomeRemove("cgamepowerpc.so"); }},
  };
  // Each call must exit with code 3 and name the function that was called, so a check that fires
  // deeper down under another name does not pass.
  for (const Case &c : cases) {
    EXPECT_EXIT(c.op(), ::testing::ExitedWithCode(3), std::string(c.what) + ": Not allowed to manipulate")
        << c.what;
  }
}

TEST_F(FsHandles, DownloadRenameMayTargetAnArchive) {
  Start();
  tree.file(Root::Home, "basex3", "dl.tmp", "zip");
  // With false as the last argument the check on protected names is left out; the table above
  // shows the same function exiting when it is true.
  FS_SV_Rename("basex3/dl.tmp", "basex3/dl.pk3", false);
  EXPECT_TRUE(Exists(HomeFile("dl.pk3")));
}

TEST_F(FsHandles, HomeOperationsRefuseParentSteps) {
  Start();
  tree.file(Root::Home, "basex3", "keep.txt", "k");
  tree.file(Root::Home, "", "outside.txt", "o");
  // Parent steps are turned down quietly, with handle 0 or no effect, where protected names end
  // the process.
  EXPECT_EQ(FS_FOpenFileWrite("../outside.txt"), 0);
  EXPECT_EQ(FS_FCreateOpenPipeFile("../pipe"), 0);
  FS_HomeRemove("../outside.txt");
  FS_Remove((tree.root(Root::Home) + "/basex3/../outside.txt").c_str());
  FS_Rename("keep.txt", "../moved.txt");
  FS_SV_Rename("basex3/keep.txt", "x::y", true);
  EXPECT_TRUE(Exists(tree.root(Root::Home) + "/outside.txt"));
  EXPECT_TRUE(Exists(HomeFile("keep.txt")));

  // The same operations work on plain names, so the files above survived because of their paths.
  FS_Rename("keep.txt", "kept.txt");
  EXPECT_TRUE(Exists(HomeFile("kept.txt")));
  FS_HomeRemove("kept.txt");
  EXPECT_FALSE(Exists(HomeFile("kept.txt")));
}

TEST_F(FsHandles, InstallRootReadsTryHomeThenBaseThenSteamThenGog) {
  // Files present under two roots have different contents, so the text read back tells which root
  // won.
  tree.file(Root::Gog, "", "g/only_gog.txt", "gog");
  tree.file(Root::Steam, "", "g/both.txt", "steam");
  tree.file(Root::Gog, "", "g/both.txt", "gog");
  tree.file(Root::Base, "", "g/base.txt", "base");
  tree.file(Root::Home, "", "g/base.txt", "home");
  tree.file(Root::Base, "", "g/base_only.txt", "base");
  Start(true);
  auto read = [](const char *path) {
    fileHandle_t f;
    int len = FS_SV_FOpenFileRead(path, &f);
    if (len < 0) {
      EXPECT_EQ(f, 0);
      return std::string("<missing>");
    }
    std::string s(len, '\0');
    FS_Read(s.data(), len, f);
    FS_FCloseFile(f);
    return s;
  };
  EXPECT_EQ(read("g/only_gog.txt"), "gog");
  EXPECT_EQ(read("g/both.txt"), "steam");
  EXPECT_EQ(read("g/base.txt"), "home");
  EXPECT_EQ(read("g/base_only.txt"), "base");
  EXPECT_EQ(read("g/none.txt"), "<missing>");
  EXPECT_TRUE(FS_SV_FileExists("g/base.txt"));
  // The file can be opened from Steam, but the existence check does not look there or under GOG.
  EXPECT_FALSE(FS_SV_FileExists("g/both.txt"));
}

TEST_F(FsHandles, DiskSeekAndLength) {
  tree.file(Root::Base, "basex3", "d.txt", "0123456789");
  Start();
  fileHandle_t f;
  ASSERT_EQ(FS_FOpenFileRead("d.txt", &f, false), 10);
  EXPECT_EQ(FS_filelength(f), 10);
  EXPECT_EQ(FS_Seek(f, 4, FSSEEK_SET), 0);
  char c;
  EXPECT_EQ(FS_Read(&c, 1, f), 1);
  EXPECT_EQ(c, '4');
  // Of ten bytes, two before the end is 8 and one further back is 7, which leaves 3 of the 10
  // bytes requested below.
  EXPECT_EQ(FS_Seek(f, -2, FSSEEK_END), 0);
  EXPECT_EQ(FS_FTell(f), 8);
  EXPECT_EQ(FS_Seek(f, -1, FSSEEK_CUR), 0);
  EXPECT_EQ(FS_FTell(f), 7);
  char buf[10];
  EXPECT_EQ(FS_Read(buf, 10, f), 3);  // short at the end
  EXPECT_EXIT(FS_Seek(f, 0, 3), ::testing::ExitedWithCode(3), "Bad origin in FS_Seek");
  FS_FCloseFile(f);
}

TEST_F(FsHandles, MemberSeeks) {
  REQUIRE_ARCHIVES();
  std::string data;
  for (int i = 0; i < 100; i++) data += static_cast<char>('A' + i % 26);
  std::string big(200000, 'b');
  // Puts a digit at every seventh byte, so big[7] is '7' between b's and a seek that is off by one
  // shows there.
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('0' + i % 10);
  tree.pk3(Root::Base, "basex3", "s.pk3", {{"m.txt", data, true}, {"big.bin", big, true}});
  Start();
  fileHandle_t f;
  ASSERT_EQ(FS_FOpenFileRead("m.txt", &f, true), 100);
  // Reads one byte and so moves the position by one: after the seek to 30 it stands at 31, and 5
  // forward gives 36.
  auto next = [&f]() {
    char c = 0;
    EXPECT_EQ(FS_Read(&c, 1, f), 1);
    return c;
  };
  EXPECT_EQ(FS_Seek(f, 30, FSSEEK_SET), 0);
  EXPECT_EQ(next(), data[30]);
  EXPECT_EQ(FS_Seek(f, 5, FSSEEK_CUR), 0);  // forward
  EXPECT_EQ(FS_FTell(f), 36);
  EXPECT_EQ(next(), data[36]);
  EXPECT_EQ(FS_Seek(f, 10, FSSEEK_SET), 0);  // backward reopens the member
  EXPECT_EQ(next(), data[10]);
  EXPECT_EQ(FS_Seek(f, -10, FSSEEK_END), 0);
  EXPECT_EQ(FS_FTell(f), 90);
  EXPECT_EQ(FS_Seek(f, 90, FSSEEK_SET), 0);  // to the current position: nothing to do
  EXPECT_EQ(FS_FTell(f), 90);
  EXPECT_EQ(FS_Seek(f, -5, 7), 0);  // negative offset, unknown origin: the start
  EXPECT_EQ(FS_FTell(f), 0);
  EXPECT_EQ(FS_Seek(f, -500, FSSEEK_CUR), 0);  // clamped to the start
  EXPECT_EQ(FS_FTell(f), 0);
  EXPECT_EQ(FS_Seek(f, 150, FSSEEK_SET), -1);  // past the end stops there
  EXPECT_EQ(FS_FTell(f), 100);
  EXPECT_EQ(FS_Seek(f, 0, FSSEEK_END), 0);
  // A positive offset with an unknown origin ends the process, unlike the negative one above that
  // fell back to the start.
  EXPECT_EXIT(FS_Seek(f, 1, 9), ::testing::ExitedWithCode(3), "Bad origin in FS_Seek");
  // A member has no FILE behind it, so writing is a drop error; the handle stays open and still
  // needs closing.
  EXPECT_THROW(FS_Write("x", 1, f), ComErrorUnwind);
  EXPECT_STREQ(com_errorMessage, "FS_FileForHandle: can't get FILE on zip file");
  FS_FCloseFile(f);

  ASSERT_EQ(FS_FOpenFileRead("big.bin", &f, false), 200000);
  EXPECT_EQ(FS_Seek(f, 150001, FSSEEK_SET), 0);  // crosses several scratch chunks
  EXPECT_EQ(next(), big[150001]);
  EXPECT_EQ(FS_Seek(f, 7, FSSEEK_SET), 0);
  EXPECT_EQ(next(), big[7]);
  FS_FCloseFile(f);
}

TEST_F(FsHandles, PipeIsRemovedWhereItWasCreated) {
  Start();
  fileHandle_t f = FS_FCreateOpenPipeFile("cmd.pipe");
  if (!f) GTEST_SKIP() << "no named pipes on this platform";
  std::string created = HomeFile("cmd.pipe");
  EXPECT_TRUE(Exists(created));
  // Changes the game directory while the pipe is open. A path put together again at removal would
  // point into othergame and leave the pipe behind.
  X_strncpyz(fs_gamedir, "othergame", sizeof(fs_gamedir));
  FS_FCloseFile(f);
  FS_HomeRemove("cmd.pipe");
  EXPECT_FALSE(Exists(created));
}

}  // namespace
