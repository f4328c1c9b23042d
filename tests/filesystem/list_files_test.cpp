// Listings across archives and directories, the flat lists for game modules, the mod list,
// sorting, and the console commands "dir", "fdir", "which" and "touchFile".
#include <algorithm>
#include <set>
#include <string>

#include "core/field.h"
#include "tests/filesystem/fs_env.h"
#include "tests/fixtures/console.h"

using fixtures::Root;
using fixtures::RunCommands;

namespace {

// Each test but the last lays out its files through tree, calls Start, and then compares whole
// listings with the expected names, so an extra or misplaced entry fails as surely as a missing
// one. Results come back in two shapes: an array of pointers that has to be freed, and strings
// packed one after another in a caller's buffer. Names and Flat turn both into vectors, and List
// wraps the allocate, copy and free round. The console tests run the same lookups through command
// text and compare the printed output.
std::vector<std::string> Names(char **list, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; i++) out.push_back(list[i]);
  if (list) {
    // The array holds count + 1 slots, the last one null. A null list has no such slot, so it must
    // not be indexed.
    EXPECT_EQ(list[count], nullptr);
  }
  return out;
}

// Checks on every call that an empty result is a null list and not an allocated empty one. The
// defaults give an unfiltered listing under the pure-server rules.
std::vector<std::string> List(const char *path, const char *ext, const char *filter = nullptr, bool nonPure = false) {
  // Starting at -1 exposes a call that never sets the count: a null list with -1 fails the check
  // below, where 0 would pass.
  int count = -1;
  char **list = FS_ListFilteredFiles(path, ext, filter, &count, nonPure);
  // The names are copied into strings here because the list is freed before returning.
  std::vector<std::string> out = Names(list, count);
  EXPECT_EQ(list == nullptr, count == 0);
  // Also reached with a null list, as for the directory "nothing", so freeing null has to work
  // once the filesystem is up.
  FS_FreeFileList(list);
  return out;
}

// Names of a flat list: count zero-terminated strings one after another.
std::vector<std::string> Flat(const char *buf, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; i++) {
    out.push_back(buf);
    // The extra 1 steps over the terminating zero: after "a.BSP" at offset 0 the next name starts
    // at offset 6.
    buf += strlen(buf) + 1;
  }
  return out;
}

using Strings = std::vector<std::string>;

class Listing : public fstest::FsTest {
 protected:
  // Must run before Start. The names cover several depths, mixed case, another extension, and a
  // sibling directory that merely begins with "maps".
  void Maps() {
    tree.pk3(Root::Base, "basex3", "pak0.pk3",
             {{"maps/a.bsp", "1"}, {"maps/B.bsp", "2"}, {"maps/sub/c.bsp", "3"}, {"maps/sub/deep/d.bsp", "4"},
              {"maps/x.txt", "5"}, {"mapsextra/e.bsp", "6"}});
    // Differs only in case from the archive's maps/a.bsp. Listings show the pair once, in the disk
    // spelling.
    tree.file(Root::Base, "basex3", "maps/a.BSP", "disk");
  }
  // Returns the checksum of the first archive in search order, passing over directory elements, or
  // 0 when no archive is loaded.
  int PakChecksum() const {
    for (searchpath_t *s = fs_searchpaths; s; s = s->next) {
      if (s->archive) return s->archive->checksum;
    }
    return 0;
  }
};

TEST_F(Listing, DepthPrefixAndExtension) {
  REQUIRE_ARCHIVES();
  Maps();
  Start();
  // The path matches as a plain prefix and one more character is cut for the slash, so
  // "mapsextra/e.bsp" loses "mapse" and appears as "xtra/e.bsp". Files one subdirectory down are
  // listed, but sub/deep/d.bsp is too deep.
  EXPECT_EQ(List("maps", ".bsp"), (Strings{"a.BSP", "b.bsp", "sub/c.bsp", "xtra/e.bsp"}));
  // A trailing slash lets the listing go one level deeper, which brings in sub/deep/d.bsp, while
  // the cut names stay the same.
  EXPECT_EQ(List("maps/", ".bsp"), (Strings{"a.BSP", "b.bsp", "sub/c.bsp", "sub/deep/d.bsp", "xtra/e.bsp"}));
  // Directory and extension match without regard to case, and the extension works without its dot.
  EXPECT_EQ(List("MAPS", "TXT"), (Strings{"x.txt"}));
  EXPECT_EQ(List("maps/sub", ".bsp"), (Strings{"c.bsp", "deep/d.bsp"}));
  EXPECT_EQ(List("nothing", ".bsp"), Strings{});
  int count = -1;
  EXPECT_EQ(FS_ListFilteredFiles(nullptr, ".bsp", nullptr, &count, false), nullptr);
  EXPECT_EQ(count, 0);
  // No extension lists everything below, full names with a filter.
  EXPECT_EQ(List("maps/sub", nullptr), (Strings{"c.bsp", "deep/d.bsp"}));
  // A filter also lifts the depth limit: d.bsp is three directories below the empty path and is
  // still listed.
  EXPECT_EQ(List("", "", "*sub*"), (Strings{"maps/sub/c.bsp", "maps/sub/deep/d.bsp"}));
}

TEST_F(Listing, PureServerLeavesOutOtherArchivesAndDisk) {
  REQUIRE_ARCHIVES();
  Maps();
  tree.pk3(Root::Base, "basex3", "pak1.pk3", {{"maps/p.bsp", "p"}});
  Start();
  int pak1 = PakChecksum();  // pak1 is searched first
  // The server's list is text holding decimal checksums. Naming pak1 alone shuts out pak0 and the
  // loose files.
  FS_PureServerSetLoadedPaks(std::to_string(pak1).c_str(), "");
  EXPECT_EQ(List("maps", ".bsp"), (Strings{"p.bsp"}));
  // The nonPure argument brings back the file on disk, but b.bsp from pak0 stays hidden.
  EXPECT_EQ(List("maps", ".bsp", nullptr, true), (Strings{"a.BSP", "p.bsp"}));
  FS_PureServerSetLoadedPaks("", "");
}

TEST_F(Listing, SubdirectoriesOnDisk) {
  tree.dir(Root::Base, "basex3", "models/one");
  tree.file(Root::Base, "basex3", "models/x.md3", "m");
  Start();
  // The extension "/" asks for directories instead of files, so x.md3 is not returned.
  Strings subs = List("models", "/");  // the platform lists "." and ".." too
  // The order in which a directory is read is not fixed, so the names are sorted before comparing.
  std::sort(subs.begin(), subs.end());
  EXPECT_EQ(subs, (Strings{".", "..", "one"}));
}

TEST_F(Listing, ListStopsAt4095Names) {
  REQUIRE_ARCHIVES();
  // 4100 members are five more than a listing can hold. The surplus is dropped without an error.
  tree.pk3(Root::Base, "basex3", "many.pk3", fixtures::numberedMembers(4100, "d/f"));
  Start();
  EXPECT_EQ(List("d", ".txt").size(), 4095u);
}

TEST_F(Listing, FlatFileListForModules) {
  REQUIRE_ARCHIVES();
  Maps();
  Start();
  char buf[256];
  int n = FS_GetFileList("maps", ".bsp", buf, sizeof(buf));
  EXPECT_EQ(Flat(buf, n), (Strings{"a.BSP", "b.bsp", "sub/c.bsp", "xtra/e.bsp"}));

  // "a.BSP" and its zero need 6 bytes and one more must stay free.
  EXPECT_EQ(FS_GetFileList("maps", ".bsp", buf, 7), 0);
  // The buffer still held the names from the call above, so an empty string shows that a call with
  // no room clears it.
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(FS_GetFileList("maps", ".bsp", buf, 8), 1);
  // "a.BSP" fills offsets 0 to 5, which leaves 7 of 13 bytes, one too few as before. With 14
  // bytes, 8 are left and the second name fits.
  EXPECT_EQ(FS_GetFileList("maps", ".bsp", buf, 13), 1);  // "b.bsp" needs 6 + 1 more
  EXPECT_EQ(FS_GetFileList("maps", ".bsp", buf, 14), 2);
}

TEST_F(Listing, ModuleListingsStayInsideGameDirectories) {
  // A real file sits outside the game directories, so an unguarded listing would have something to
  // return.
  tree.file(Root::Base, "outside", "secret.txt", "s");
  Start();
  // Starts non-empty so that the first refusal has to write the empty string itself.
  char buf[256] = "x";
  // The parent step is tried at the start, alone and in the middle of a path, and in the last case
  // in the extension, so checking the path alone would not be enough.
  struct {
    const char *path, *ext;
  } cases[] = {{"../outside", ".txt"}, {"..", ""}, {"maps/../..", ""}, {"c::/x", ""}, {"", "/../"}};
  for (const auto &c : cases) {
    fixtures::PrintCapture capture;
    EXPECT_EQ(FS_GetFileList(c.path, c.ext, buf, sizeof(buf)), 0) << c.path;
    EXPECT_STREQ(buf, "") << c.path;
    EXPECT_NE(capture.text().find("WARNING: refusing to list"), std::string::npos) << c.path;
  }
}

TEST_F(Listing, ModList) {
  tree.mod(Root::Base, "moda", "Mod A");
  tree.mod(Root::Home, "moda", "Mod A at home");
  tree.mod(Root::Base, "Modc", "C");
  // Same mod as "Modc" apart from case. The expected result keeps the base root's spelling and
  // description.
  tree.mod(Root::Home, "MODC", "C at home");
  // With an empty description the directory name is shown in its place.
  tree.mod(Root::Home, "modb", "");
  tree.mod(Root::Base, ".hidden", "hidden");
  // An archive in basex3 does not turn the base game into a mod, so it is missing from the
  // expected set.
  tree.pk3(Root::Base, "basex3", "pak0.pk3", {{"a.txt", "a"}});
  // A directory with neither an archive nor a .pk3dir inside is not a mod.
  tree.file(Root::Base, "nopak", "readme.txt", "r");
  tree.dir(Root::Base, "unpacked", "stuff.pk3dir");
  tree.dir(Root::Base, "short", "pk3dir");  // not longer than 6 characters
  Start();

  char buf[1024];
  int n = FS_GetModList(buf, sizeof(buf));
  // Each mod contributes two strings, its directory name and then its description, so n mods make
  // 2 * n strings.
  Strings flat = Flat(buf, 2 * n);
  // A set makes the comparison independent of the order in which mods are found.
  std::set<std::pair<std::string, std::string>> mods;
  for (int i = 0; i + 1 < static_cast<int>(flat.size()); i += 2) mods.insert({flat[i], flat[i + 1]});
  // moda's description comes from the home root, read first; a name differing in case is one mod.
  EXPECT_EQ(mods, (std::set<std::pair<std::string, std::string>>{
                      {"moda", "Mod A at home"}, {"Modc", "C"}, {"modb", "modb"}, {"unpacked", "unpacked"}}));
  // The set would hide a mod listed twice, so the count is checked separately.
  EXPECT_EQ(n, 4);

  char modlist[1024];
  // The special path "$MODLIST" gives modules the same packed pairs: 4 mods, hence the 8 strings
  // read back below.
  EXPECT_EQ(FS_GetFileList("$MODLIST", "", modlist, sizeof(modlist)), 4);
  EXPECT_EQ(Flat(modlist, 8), flat);

  EXPECT_EQ(FS_GetModList(buf, 8), 0);  // no pair fits: "Modc" and "C" need 7 bytes and 2 more
  EXPECT_STREQ(buf, "");
}

TEST_F(Listing, ModDescriptions) {
  tree.file(Root::Base, "long", "description.txt", std::string(2000, 'd'));
  tree.file(Root::Base, "empty", "description.txt", "");
  Start();
  char buf[1024];
  FS_GetModDescription("long", buf, sizeof(buf));
  // The 2000 characters are cut to 1023, leaving the last byte of the buffer for the zero.
  EXPECT_EQ(std::string(buf), std::string(1023, 'd'));
  FS_GetModDescription("empty", buf, sizeof(buf));
  EXPECT_STREQ(buf, "empty");
  // Without a description file the directory name is used, and it too is cut to the buffer: size 4
  // leaves 3 characters.
  FS_GetModDescription("absent", buf, 4);
  EXPECT_STREQ(buf, "abs");
  // Handle 0 means no file, so the scan starts at 1. No description file may be left open.
  for (int f = 1; f < MAX_FILE_HANDLES; f++) EXPECT_FALSE(FS_ValidHandle(f)) << f;
}

TEST_F(Listing, SortAndConvert) {
  Start();
  const char *in[] = {"b/x", "a/z", "A\\b", "a/b", "c", "a:b"};
  // The seventh slot holds the closing null that Names checks.
  char *list[7];
  // The names are heap copies because FS_ConvertPath writes into them and Z_Free releases them.
  for (int i = 0; i < 6; i++) list[i] = CopyString(in[i]);
  list[6] = nullptr;
  // Case is ignored, and backslash and colon compare like a slash, so "A\\b", "a/b" and "a:b" tie.
  FS_SortFileList(list, 6);
  std::vector<std::string> sorted = Names(list, 6);
  // Equal names under the separator mapping keep their order.
  EXPECT_EQ(sorted, (Strings{"A\\b", "a/b", "a:b", "a/z", "b/x", "c"}));
  for (int i = 0; i < 6; i++) FS_ConvertPath(list[i]);
  EXPECT_EQ(Names(list, 6), (Strings{"A/b", "a/b", "a/b", "a/z", "b/x", "c"}));
  for (int i = 0; i < 6; i++) Z_Free(list[i]);
}

TEST_F(Listing, FilenameCompletionSortsAndStrips) {
  REQUIRE_ARCHIVES();
  tree.pk3(Root::Base, "basex3", "pak0.pk3", {{"zeta.cfg", "z"}, {"sub/inner.cfg", "i"}});
  Start();
  // Static because a lambda converted to a plain function pointer cannot capture a local. It
  // outlives the test, hence the clear before use.
  static Strings got;
  got.clear();
  FS_FilenameCompletion("", "cfg", true, [](const char *s) { got.push_back(s); }, false);
  // Only the extension is stripped; the directory in "sub/inner" stays.
  EXPECT_EQ(got, (Strings{"autoexec", "default", "sub/inner", "x3config", "zeta"}));
  got.clear();
  FS_FilenameCompletion("", "cfg", false, [](const char *s) { got.push_back(s); }, false);
  EXPECT_EQ(got.front(), "autoexec.cfg");
}

TEST_F(Listing, ExecCompletion) {
  Start();
  Cvar_Get("con_autochat", "0", 0);
  editField_t f = {};
  // Returns what completion printed. The edited line stays in f, which is captured by reference so
  // the test can read it afterwards.
  auto complete = [&f](const char *text) {
    Field_Clear(&f);
    X_strncpyz(f.text, text, sizeof(f.text));
    fixtures::PrintCapture capture;
    Field_AutoComplete(&f);
    return capture.text();
  };
  std::string out = complete("exec ");
  EXPECT_STREQ(f.text, "exec ");
  // The three files share no first letter, so the line stays as typed and the candidates are
  // printed.
  EXPECT_EQ(out, "]exec \n    autoexec.cfg\n    default.cfg\n    x3config.cfg\n");
  complete("exec au");
  // A single match is filled in whole, followed by a space for the next argument.
  EXPECT_STREQ(f.text, "exec autoexec.cfg ");
  complete("execq X3");
  // The typed "X3" is replaced by the file's own spelling.
  EXPECT_STREQ(f.text, "execq x3config.cfg ");
  complete("exec a b");  // only the first argument is a file
  EXPECT_STREQ(f.text, "exec a b");
}

TEST_F(Listing, DirAndFdirCommands) {
  REQUIRE_ARCHIVES();
  Maps();
  Start();
  EXPECT_EQ(RunCommands("dir\n"), "usage: dir <directory> [extension]\n");
  EXPECT_EQ(RunCommands("dir a b c\n"), "usage: dir <directory> [extension]\n");
  EXPECT_EQ(RunCommands("dir maps .bsp\n"),
            "Directory of maps .bsp\n---------------\na.BSP\nb.bsp\nsub/c.bsp\nxtra/e.bsp\n");
  // The header keeps the space before the absent extension.
  EXPECT_EQ(RunCommands("dir maps/sub\n"), "Directory of maps/sub \n---------------\nc.bsp\ndeep/d.bsp\n");
  EXPECT_EQ(RunCommands("fdir\n"), "usage: fdir <filter>\nexample: fdir *x3dm*.bsp\n");
  // The filter covers the whole tree. a.BSP and its archived twin count once, which gives 5.
  EXPECT_EQ(RunCommands("fdir *.bsp\n"),
            "---------------\nmaps/a.BSP\nmaps/b.bsp\nmaps/sub/c.bsp\nmaps/sub/deep/d.bsp\nmapsextra/e.bsp\n"
            "5 files listed\n");
}

TEST_F(Listing, WhichCommand) {
  REQUIRE_ARCHIVES();
  tree.pk3(Root::Base, "basex3", "pak0.pk3", {{"both.txt", "pak"}, {"only.txt", "pak"}});
  tree.file(Root::Base, "basex3", "both.txt", "disk");
  Start();
  EXPECT_EQ(RunCommands("which\n"), "Usage: which <file>\n");
  EXPECT_EQ(RunCommands("which both.txt\n"),
            "File \"both.txt\" found at \"" + tree.path(Root::Base, "basex3") + "\"\n");
  // The leading slash is dropped before the lookup and from the printed name.
  EXPECT_EQ(RunCommands("which /only.txt\n"),
            "File \"only.txt\" found in \"" + tree.path(Root::Base, "basex3", "pak0.pk3") + "\"\n");
  EXPECT_EQ(RunCommands("which nope.txt\n"), "File not found: \"nope.txt\"\n");
}

TEST_F(Listing, TouchFileMarksArchives) {
  REQUIRE_ARCHIVES();
  tree.pk3(Root::Base, "basex3", "pak0.pk3", {{"maps/m.bsp", "m"}});
  tree.file(Root::Base, "basex3", "disk.bsp", "d");
  Start();
  // Clears any marks made during startup, so the checks below see only what touchFile does.
  FS_ClearPakReferences(0);
  EXPECT_EQ(RunCommands("touchFile\n"), "Usage: touchFile <file>\n");
  RunCommands("touchFile disk.bsp\n");
  // A file found on disk marks no archive.
  EXPECT_STREQ(FS_ReferencedPakChecksums(), "");
  RunCommands("touchFile maps/m.bsp\n");
  EXPECT_STRNE(FS_ReferencedPakChecksums(), "");
  for (int f = 1; f < MAX_FILE_HANDLES; f++) EXPECT_FALSE(FS_ValidHandle(f)) << f;
}

TEST_F(Listing, CallsNeedTheSearchPath) {
  // No Start here. Even a null list ends the program, so the initialization check comes before the
  // null check. EXPECT_EXIT runs the call in a child process, and the test itself carries on.
  EXPECT_EXIT(FS_FreeFileList(nullptr), ::testing::ExitedWithCode(3), "Filesystem call made without initialization");
  int n;
  EXPECT_EXIT(FS_ListFiles("maps", ".bsp", &n), ::testing::ExitedWithCode(3),
              "Filesystem call made without initialization");
}

}  // namespace
