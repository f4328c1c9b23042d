// Pure and referenced archive list texts, the client's pure answer and the download list.
#include <string>

#include "tests/filesystem/fs_env.h"
#include "tests/fixtures/console.h"

using fixtures::Root;

namespace {

// Checks the texts the filesystem builds about its archives, the lists it takes from a server, and
// the download list made from those. A case lays out files in the fixture's tree, calls Start() to
// build fs_searchpaths, then compares the texts with ones put together from the pak_t records. The
// referenced flags sit on those records and the server lists in global arrays, so the flags are
// cleared before a case counts on them. Archives have to be written before Start(), which is when
// they are found.
class PureLists : public fstest::FsTest {
 protected:
  // Archives on the search path, in order.
  std::vector<pak_t *> Paks() const {
    std::vector<pak_t *> out;
    for (searchpath_t *s = fs_searchpaths; s; s = s->next) {
      if (s->archive) out.push_back(s->archive);
    }
    return out;
  }
  pak_t *Pak(const char *baseName) const {
    for (pak_t *p : Paks()) {
      if (!strcmp(p->baseName, baseName)) return p;
    }
    return nullptr;
  }
  void TearDown() override {
    // The referenced list is global. Two empty texts set its count to 0 and drop its names, so
    // nothing carries over to the next case.
    FS_PureServerSetReferencedPaks("", "");
    fstest::FsTest::TearDown();
  }
};

// Puts a space after each value, the last one too: {12, -3} gives "12 -3 ". The checksum texts end
// that way, while the name texts have spaces only between names.
std::string Sums(const std::vector<int> &values) {
  std::string s;
  for (int v : values) s += std::to_string(v) + " ";
  return s;
}

TEST_F(PureLists, NoArchivesGiveEmptyTexts) {
  Start();
  EXPECT_STREQ(FS_LoadedPakChecksums(), "");
  EXPECT_STREQ(FS_LoadedPakNames(), "");
  EXPECT_STREQ(FS_LoadedPakPureChecksums(), "");
  EXPECT_STREQ(FS_ReferencedPakChecksums(), "");
  EXPECT_STREQ(FS_ReferencedPakNames(), "");
  // The number after "@ " is the count of general archives XORed with the feed and their pure
  // checksums. With no archives that is 0 ^ feed, the feed itself.
  EXPECT_EQ(std::string(FS_ReferencedPakPureChecksums()), "@ " + Sums({fs_checksumFeed}));
}

TEST_F(PureLists, LoadedAndReferencedTexts) {
  REQUIRE_ARCHIVES();
  tree.pk3(Root::Base, "basex3", "pak0.pk3", {{"maps/a.bsp", "map a"}, {"scripts/a.shader", "s"}});
  tree.pk3(Root::Base, "basex3", "pak1.pk3", {{"x.cfg", "// cfg"}, {"gfx/b.tga", "tga"}});
  tree.pk3(Root::Base, "mymod", "zmod.pk3", {{"mod.txt", "m"}});
  Cvar_Set("fs_game", "mymod");
  Start();
  std::vector<pak_t *> paks = Paks();
  ASSERT_EQ(paks.size(), 3u);

  std::vector<int> sums, pure;
  std::string names;
  for (pak_t *p : paks) {
    sums.push_back(p->checksum);
    pure.push_back(p->pureChecksum);
    names += (names.empty() ? "" : " ") + std::string(p->baseName);
  }
  EXPECT_EQ(FS_LoadedPakChecksums(), Sums(sums));
  EXPECT_EQ(FS_LoadedPakPureChecksums(), Sums(pure));
  EXPECT_EQ(FS_LoadedPakNames(), names);
  // The mod's archive precedes those of the base game, and within one directory the greater name
  // comes first.
  EXPECT_EQ(names, "zmod pak1 pak0");

  // Nothing opened: only the archive outside the base game directory is needed.
  FS_ClearPakReferences(0);
  pak_t *mod = Pak("zmod"), *pak0 = Pak("pak0"), *pak1 = Pak("pak1");
  EXPECT_EQ(FS_ReferencedPakChecksums(), Sums({mod->checksum}));
  EXPECT_STREQ(FS_ReferencedPakNames(), "mymod/zmod");

  // Configuration and shader files mark nothing: the answer holds the encoded count alone.
  fstest::FsTest::Read("x.cfg");
  fstest::FsTest::Read("scripts/a.shader");
  EXPECT_EQ(std::string(FS_ReferencedPakPureChecksums()), "@ " + Sums({fs_checksumFeed}));
  EXPECT_EQ(FS_ReferencedPakChecksums(), Sums({mod->checksum}));

  // A map makes pak0 needed and general.
  fstest::FsTest::Read("maps/a.bsp");
  // The list follows the search path, not the order of the reads. pak1 stays out although x.cfg
  // was read from it.
  EXPECT_EQ(FS_ReferencedPakChecksums(), Sums({mod->checksum, pak0->checksum}));
  EXPECT_STREQ(FS_ReferencedPakNames(), "mymod/zmod basex3/pak0");
  // One general archive: its pure checksum, then 1 ^ feed ^ that checksum.
  EXPECT_EQ(std::string(FS_ReferencedPakPureChecksums()),
            "@ " + Sums({pak0->pureChecksum, 1 ^ fs_checksumFeed ^ pak0->pureChecksum}));

  // The module archives come first; an archive may appear twice.
  pak1->referenced |= PAKREF_CGAME | PAKREF_GENERAL;
  // mod gets the UI flag alone, so it is listed before the "@" but not after it and is left out of
  // the count, which is 2 for pak1 and pak0. The cgame archive precedes the UI one although mod is
  // searched first.
  mod->referenced |= PAKREF_UI;
  EXPECT_EQ(std::string(FS_ReferencedPakPureChecksums()),
            Sums({pak1->pureChecksum, mod->pureChecksum}) + "@ " +
                Sums({pak1->pureChecksum, pak0->pureChecksum,
                      2 ^ fs_checksumFeed ^ pak1->pureChecksum ^ pak0->pureChecksum}));

  // Takes away just the bits passed, so pak1 keeps PAKREF_GENERAL. Passing 0, as below, clears all
  // of them.
  FS_ClearPakReferences(PAKREF_UI | PAKREF_CGAME);
  EXPECT_EQ(pak1->referenced, PAKREF_GENERAL);
  EXPECT_EQ(mod->referenced, 0);
  FS_ClearPakReferences(0);
  EXPECT_EQ(pak0->referenced, 0);
}

TEST_F(PureLists, BaseGamePrefixCountsAsBase) {
  REQUIRE_ARCHIVES();
  tree.pk3(Root::Base, "basex3", "pak0.pk3", {{"a.txt", "a"}});
  tree.pk3(Root::Base, "basex3extra", "more.pk3", {{"b.txt", "b"}});
  Cvar_Set("fs_game", "basex3extra");
  Start();
  FS_ClearPakReferences(0);
  // Unlike "mymod" above, a directory whose name merely starts with "basex3" does not make its
  // unopened archives needed.
  EXPECT_STREQ(FS_ReferencedPakChecksums(), "");
}

TEST_F(PureLists, SettingThePureList) {
  Start();
  // A token that is no number becomes 0 and keeps its place. The count follows the checksums, four
  // here, not the two names.
  FS_PureServerSetLoadedPaks("12 -3 junk 2147483647", "a b");
  ASSERT_EQ(fs_numServerPaks, 4);
  EXPECT_EQ(fs_serverPaks[0], 12);
  EXPECT_EQ(fs_serverPaks[1], -3);
  EXPECT_EQ(fs_serverPaks[2], 0);
  EXPECT_EQ(fs_serverPaks[3], 2147483647);

  std::string many;
  for (int i = 0; i < MAX_SEARCH_PATHS + 10; i++) many += "7 ";
  FS_PureServerSetLoadedPaks(many.c_str(), "");
  // Cmd_Argc() still describes the checksum text at this point, so nothing that tokenizes may be
  // put between the two lines.
  EXPECT_EQ(fs_numServerPaks, Cmd_Argc());  // as many as the tokenizer keeps
  EXPECT_LE(fs_numServerPaks, MAX_SEARCH_PATHS);
  EXPECT_GT(fs_numServerPaks, 1000);
  FS_PureServerSetLoadedPaks("", "");
  EXPECT_EQ(fs_numServerPaks, 0);
}

TEST_F(PureLists, EmptyPureListRestoresTheSearchOrderOnce) {
  REQUIRE_ARCHIVES();
  tree.pk3(Root::Base, "basex3", "pak0.pk3", {{"a.txt", "a"}});
  tree.pk3(Root::Base, "basex3", "pak1.pk3", {{"b.txt", "b"}});
  Start();
  std::vector<std::string> normal = Order();
  int last = Paks().back()->checksum;  // pak0: searched after pak1
  FS_PureServerSetLoadedPaks(std::to_string(last).c_str(), "");
  FS_Restart(fs_checksumFeed);
  ASSERT_TRUE(fs_reordered);
  EXPECT_NE(Order(), normal);

  FS_PureServerSetLoadedPaks("", "");
  EXPECT_FALSE(fs_reordered);
  EXPECT_EQ(Order(), normal);
  // A restart would build a new list, so an unchanged head shows that none took place.
  searchpath_t *first = fs_searchpaths;
  FS_PureServerSetLoadedPaks("", "");  // no second restart
  EXPECT_EQ(fs_searchpaths, first);
}

TEST_F(PureLists, ReferencedListKeepsNamedEntries) {
  Start();
  FS_PureServerSetReferencedPaks("1 2 3", "basex3/a basex3/b");
  // The shorter of the two texts sets the count, and the name slot after the last entry is null.
  ASSERT_EQ(fs_numServerReferencedPaks, 2);
  EXPECT_EQ(fs_serverReferencedPaks[1], 2);
  EXPECT_STREQ(fs_serverReferencedPakNames[1], "basex3/b");
  EXPECT_EQ(fs_serverReferencedPakNames[2], nullptr);

  FS_PureServerSetReferencedPaks("1 2", "a b c");  // more names than checksums
  EXPECT_EQ(fs_numServerReferencedPaks, 2);
  EXPECT_EQ(fs_serverReferencedPakNames[2], nullptr);

  FS_PureServerSetReferencedPaks("1 2 3", "");  // checksums without names: empty list
  EXPECT_EQ(fs_numServerReferencedPaks, 0);
  EXPECT_EQ(fs_serverReferencedPakNames[0], nullptr);
}

TEST_F(PureLists, DownloadList) {
  // Not a zip, so it never loads as an archive, but the file is there and its name is taken.
  tree.file(Root::Home, "basex3", "second.pk3", "not the server's archive");
  Start();
  char buf[1024] = "untouched";
  EXPECT_FALSE(FS_ComparePaks(buf, sizeof(buf), true));  // empty referenced list
  EXPECT_STREQ(buf, "untouched");

  FS_PureServerSetReferencedPaks("5 -1", "basex3/first basex3/second");
  EXPECT_TRUE(FS_ComparePaks(buf, sizeof(buf), true));
  // Entries are "@remote name@local name". second.pk3 exists, so its local name gets the checksum
  // in hex: -1 is ffffffff. first.pk3 does not exist and keeps its name.
  EXPECT_STREQ(buf, "@basex3/first.pk3@basex3/first.pk3@basex3/second.pk3@basex3/second.ffffffff.pk3");
  EXPECT_TRUE(FS_ComparePaks(buf, sizeof(buf), false));
  EXPECT_STREQ(buf, "basex3/first.pk3\nbasex3/second.pk3 (local file exists with wrong checksum)\n");

  // A buffer too small for the second entry ends after the first.
  const int firstLength = static_cast<int>(strlen("@basex3/first.pk3@basex3/first.pk3"));
  // The first entry is 34 characters and needs 35 bytes with its terminator. 44 bytes hold it but
  // not the second; 34 bytes hold neither.
  EXPECT_TRUE(FS_ComparePaks(buf, firstLength + 10, true));
  EXPECT_STREQ(buf, "@basex3/first.pk3@basex3/first.pk3");
  EXPECT_FALSE(FS_ComparePaks(buf, firstLength, true));  // not even the first fits
  EXPECT_STREQ(buf, "");
}

TEST_F(PureLists, DownloadListSkipsPresentAndBadNames) {
  REQUIRE_ARCHIVES();
  tree.pk3(Root::Base, "basex3", "pak0.pk3", {{"a.txt", "a"}});
  Start();
  int have = Paks()[0]->checksum;
  // pak0 is loaded with the same checksum and is skipped silently; the other two are refused for
  // their "..", with either slash. Nothing is left to fetch, so the result is false and, unlike
  // with an empty list, the buffer is emptied.
  FS_PureServerSetReferencedPaks(va("%d 9 8", have), "basex3/pak0 ../evil basex3/..\\evil2");
  char buf[256];
  fixtures::PrintCapture capture;
  EXPECT_FALSE(FS_ComparePaks(buf, sizeof(buf), true));
  EXPECT_EQ(capture.text(), "WARNING: Invalid download name ../evil\nWARNING: Invalid download name basex3/..\\evil2\n");
  EXPECT_STREQ(buf, "");
}

}  // namespace
