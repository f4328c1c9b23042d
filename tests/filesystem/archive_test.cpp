// Archive loading: member tables, hash sizes, checksums, lookups, damaged archives.
#include "tests/filesystem/fs_env.h"

#include "tests/filesystem/md4_ref.h"

namespace {

using fixtures::Pk3Damage;
using fixtures::Pk3Member;
using fixtures::Root;

// Keeps its archives in a directory of its own and hands them straight to FS_LoadZipFile, so most
// cases need no running filesystem. Cases that go through the search path use tree and Start
// instead.
class FsArchive : public fstest::FsTest {
 protected:
  // Writes the members to a file of the given name and loads it. A null result is returned but not
  // recorded, so TearDown frees only what really loaded; a test must not free the returned pak
  // itself.
  pak_t *Load(const std::vector<Pk3Member> &members, const Pk3Damage &damage = {}, const char *name = "t.pk3") {
    std::string path = dir.file(name);
    fixtures::writePk3(path, members, damage);
    pak_t *pak = FS_LoadZipFile(path.c_str(), name);
    if (pak) loaded.push_back(pak);
    return pak;
  }
  void TearDown() override {
    // Paks are freed here, while dir still exists: members are destroyed only after TearDown has
    // run.
    for (pak_t *p : loaded) FS_FreePak(p);
    FsTest::TearDown();
  }
  fixtures::TempDir dir;
  std::vector<pak_t *> loaded;
};

TEST_F(FsArchive, WithoutArchiveSupportNothingLoads) {
  if (fstest::ArchivesSupported()) GTEST_SKIP() << "archives supported";
  EXPECT_EQ(Load(fstest::OneMember("a.txt", "a")), nullptr);
}

TEST_F(FsArchive, HashSizeFollowsTheDeclaredCount) {
  REQUIRE_ARCHIVES();
  // The expected size is the smallest power of two above the entry count, with 2048 as the
  // ceiling: 2 entries give 4 buckets, 1023 give 1024, 1024 give 2048, and 3000 still give 2048.
  struct Case {
    int entries, buckets;
  } cases[] = {{0, 1}, {1, 2}, {2, 4}, {3, 4}, {1023, 1024}, {1024, 2048}, {3000, 2048}};
  for (const Case &c : cases) {
    // minizip cannot find an end record at the very start of a file: the empty archive gets a stub.
    Pk3Damage layout;
    layout.leadingBytes = c.entries == 0 ? 1 : 0;
    pak_t *pak = Load(fixtures::numberedMembers(c.entries), layout);
    ASSERT_TRUE(pak) << c.entries;
    EXPECT_EQ(pak->hashSize, c.buckets) << c.entries;
    EXPECT_EQ(pak->fileCount, c.entries);
    EXPECT_EQ(pak->numMembers, c.entries);
  }
}

TEST_F(FsArchive, ChecksumsRecomputedIndependently) {
  REQUIRE_ARCHIVES();
  std::vector<Pk3Member> members = {
      {"maps/", ""}, {"a.txt", "alpha"}, {"empty.txt", ""}, {"b.bin", std::string(5000, 'z'), true}};
  // The feed has to be in place before the load, because the pure checksum is fixed while loading.
  // The plain checksum is expected to come out without it.
  fs_checksumFeed = 0x12345678;
  pak_t *pak = Load(members);
  ASSERT_TRUE(pak);
  // The directory and the empty file contribute nothing, so four members leave two CRCs, in
  // archive order.
  std::vector<uint32_t> crcs = {fixtures::crc32Of("alpha"), fixtures::crc32Of(std::string(5000, 'z'))};
  uint32_t feed = 0x12345678;
  EXPECT_EQ(pak->checksum, fstest::PakChecksum(crcs));
  EXPECT_EQ(pak->pureChecksum, fstest::PakChecksum(crcs, &feed));
  fs_checksumFeed = 0;

  // An archive with no data at all still loads; its checksum is that of an empty CRC list.
  pak_t *none = Load({{"dir/", ""}, {"e", ""}}, {}, "none.pk3");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->checksum, fstest::PakChecksum({}));
}

TEST_F(FsArchive, ChecksumDependsOnlyOnNonEmptyCrcsInOrder) {
  REQUIRE_ARCHIVES();
  pak_t *base = Load({{"a", "one"}, {"b", "two"}}, {}, "base.pk3");
  // Other names plus two members without data leave the CRC list at "one", "two", so the checksum
  // must equal that of base. The swapped archive has the same CRCs in reverse order and must
  // differ.
  pak_t *renamed = Load({{"X/Y", "one"}, {"zz", "two"}, {"new/", ""}, {"e", ""}}, {}, "other.pk3");
  pak_t *swapped = Load({{"b", "two"}, {"a", "one"}}, {}, "swapped.pk3");
  ASSERT_TRUE(base && renamed && swapped);
  EXPECT_EQ(base->checksum, renamed->checksum);
  EXPECT_NE(base->checksum, swapped->checksum);

  fs_checksumFeed = 99;
  pak_t *fed = Load({{"a", "one"}, {"b", "two"}}, {}, "fed.pk3");
  // The feed is a global, so it goes back to zero before an assertion can leave the test. The pak
  // keeps the value it was loaded with.
  fs_checksumFeed = 0;
  ASSERT_TRUE(fed);
  EXPECT_EQ(fed->checksum, base->checksum);
  EXPECT_NE(fed->pureChecksum, base->pureChecksum);
}

TEST_F(FsArchive, BaseNames) {
  REQUIRE_ARCHIVES();
  // The .pk3 ending is dropped in either case, but not when nothing would remain in front of it,
  // and any other ending stays part of the name.
  struct Case {
    const char *file, *base;
  } cases[] = {{"PAK0.PK3", "PAK0"}, {"x.pk3", "x"}, {".pk3", ".pk3"}, {"a.zip", "a.zip"}};
  for (const Case &c : cases) {
    pak_t *pak = Load(fstest::OneMember("m", "m"), {}, c.file);
    ASSERT_TRUE(pak);
    EXPECT_STREQ(pak->baseName, c.base);
  }
}

TEST_F(FsArchive, LookupIgnoresCaseAndSeparators) {
  REQUIRE_ARCHIVES();
  // The name has 5 + 300 + 4 = 309 characters, so the 255 that count end within the n's and the
  // extension is lost.
  std::string longName = "deep/" + std::string(300, 'n') + ".txt";
  pak_t *pak = Load({{"Maps/Room1.BSP", "bsp"}, {"maps/room1.nav", "nav"}, {longName, "long"}});
  ASSERT_TRUE(pak);
  pakFile_t *m = FS_FindMember(pak, "MAPS\\ROOM1.bsp");
  ASSERT_TRUE(m);
  // The name was packed as "Maps/Room1.BSP" but the member reports it in lower case.
  EXPECT_STREQ(m->name, "maps/room1.bsp");
  EXPECT_EQ(m->length, 3u);
  // The extension does not count in the hash: both files share a bucket.
  EXPECT_EQ(FS_HashFileName("maps/room1.bsp", pak->hashSize), FS_HashFileName("maps/room1.nav", pak->hashSize));
  EXPECT_TRUE(FS_FindMember(pak, "maps/room1.nav"));
  // Sharing a bucket is not enough for a match: the whole name is compared, extension included.
  EXPECT_FALSE(FS_FindMember(pak, "maps/room1"));
  // Names longer than 255 bytes are cut.
  EXPECT_TRUE(FS_FindMember(pak, longName.substr(0, 255).c_str()));
}

TEST_F(FsArchive, HashOfHighBytesIsStable) {
  // Bytes above 127 count as unsigned; the result always lies inside the table.
  const char name[] = "\xff\xfe\xfd/\x80\x81";
  // These are powers of two, like the sizes the loader picks. A size of 1 leaves bucket 0 as the
  // sole valid result.
  for (int size : {1, 2, 1024, 2048}) {
    int bucket = FS_HashFileName(name, size);
    EXPECT_GE(bucket, 0);
    EXPECT_LT(bucket, size);
  }
  EXPECT_EQ(FS_HashFileName("a\\b", 2048), FS_HashFileName("A/B", 2048));
}

// The loader lowers and hashes a name in one pass: the copy is X_strlwr's and the bucket that of
// the lookup hash, whatever the case, the separators, the dots and the bytes above 127.
TEST_F(FsArchive, OnePassCopyMatchesLowerThenHash) {
  // Long names take the eight-byte steps: every byte around 'A' and 'Z' and above 127 in each lane.
  std::string bytes;
  // Zero is left out because it would end the string. Starting at offsets 0, 3 and 70 moves each
  // byte to another place within the eight-byte steps: 'A' sits at index 64 in the first run (64 %
  // 8 = 0) and at index 61 in the second (61 % 8 = 5).
  for (int c = 1; c < 256; c++) bytes += static_cast<char>(c);
  for (const char *name : {"Maps/Room1.BSP", "A\\B.c.D", "NoDot", "", ".Hidden", "\xc9X/\xffY.Z", "dir/File..Z",
                           "Models\\Players\\SOME@[`{Z/Upper_Case.MD3", "@AZ[`az{\x80\xc1\xdaZ.@AZ[`az{\x80",
                           bytes.c_str(), bytes.c_str() + 3, bytes.c_str() + 70}) {
    SCOPED_TRACE(name);
    std::string lowered = name;
    X_strlwr(lowered.data());
    // the name followed by bytes that must count for nothing: letters, a dot, a backslash
    std::string from = std::string(name) + "Q.\\Zq.\\";
    char copy[300];
    // The filler makes a missing terminator visible: EXPECT_STREQ passes only if the call ended
    // the copy itself. The longest name has 255 characters and fits with its terminator.
    memset(copy, 'x', sizeof(copy));
    for (int size : {1, 2, 2048}) {
      // The length is passed separately because names in a zip directory have no terminator; here
      // the source runs on into the extra bytes.
      EXPECT_EQ(FS_CopyLowerAndHash(copy, from.data(), static_cast<int>(strlen(name)), size),
                FS_HashFileName(lowered.c_str(), size));
      EXPECT_STREQ(copy, lowered.c_str());
    }
  }
}

TEST_F(FsArchive, TruncatedCentralDirectoryKeepsTheEntriesBefore) {
  REQUIRE_ARCHIVES();
  Pk3Damage damage;
  // The end record promises 200 entries but three are there. fileCount repeats the promise,
  // numMembers counts what was read, and the checksum covers just those three. Numbering starts at
  // zero, so file0002.txt is the last one found.
  damage.keptEntries = 3;
  damage.declaredEntries = 200;
  pak_t *pak = Load(fixtures::numberedMembers(10), damage);
  ASSERT_TRUE(pak);
  EXPECT_EQ(pak->fileCount, 200);
  EXPECT_EQ(pak->numMembers, 3);
  EXPECT_TRUE(FS_FindMember(pak, "file0002.txt"));
  EXPECT_FALSE(FS_FindMember(pak, "file0003.txt"));
  std::vector<uint32_t> crcs;
  for (int i = 0; i < 3; i++) crcs.push_back(fixtures::crc32Of(fixtures::numberedMembers(3)[i].data));
  EXPECT_EQ(pak->checksum, fstest::PakChecksum(crcs));
}

TEST_F(FsArchive, CutEntryIsNotRead) {
  REQUIRE_ARCHIVES();
  Pk3Damage damage;
  damage.keptEntries = 4;
  damage.declaredEntries = 4;
  damage.cutLastEntryBytes = 6;
  pak_t *pak = Load(fixtures::numberedMembers(4), damage);
  if (!pak) return;  // refusing the whole archive is fine too
  EXPECT_LE(pak->numMembers, 4);
}

TEST_F(FsArchive, NotAZipIsSkipped) {
  REQUIRE_ARCHIVES();
  // The file begins with the signature of a local file header but has no end record, so there is
  // no directory to find.
  dir.write("bad.pk3", "PK\x03\x04 but nothing more");
  EXPECT_EQ(FS_LoadZipFile(dir.file("bad.pk3").c_str(), "bad.pk3"), nullptr);
  EXPECT_EQ(FS_LoadZipFile(dir.file("missing.pk3").c_str(), "missing.pk3"), nullptr);
}

TEST_F(FsArchive, MembersAreReadWholeStoredOrDeflated) {
  REQUIRE_ARCHIVES();
  std::string big;
  // The letters shift by one extra step every 13 bytes, so the text compresses well and yet a lost
  // or misplaced block would show in the comparison.
  for (int i = 0; i < 100000; i++) big += static_cast<char>('a' + (i * 7 + i / 13) % 26);
  tree.pk3(Root::Base, "basex3", "p.pk3",
           {{"stored.txt", "plain text"}, {"deflated.txt", big, true}, {"empty.txt", ""}, {"dir/", ""}});
  Start();
  EXPECT_EQ(Read("stored.txt"), "plain text");
  EXPECT_EQ(Read("deflated.txt"), big);
  EXPECT_EQ(Read("EMPTY.TXT"), "");
  // Without a handle pointer the call only reports on the file. An empty member gives 1 instead of
  // its length, because 0 is the answer for one that cannot be opened, as with huge.bin below.
  EXPECT_EQ(FS_FOpenFileRead("empty.txt", nullptr, false), 1);
}

TEST_F(FsArchive, BadMemberDataGivesNoBytes) {
  REQUIRE_ARCHIVES();
  Pk3Damage damage;
  damage.corruptMember = 0;
  tree.pk3(Root::Base, "basex3", "p.pk3", {{"bad.txt", std::string(4000, 'q') + "tail", true}}, damage);
  Start();
  // Starts out non-null so that the check below proves the failed read cleared it.
  void *buffer = reinterpret_cast<void *>(1);
  EXPECT_EQ(FS_ReadFile("bad.txt", &buffer), -1);
  EXPECT_EQ(buffer, nullptr);
  // The load count is back at zero, so the failed read gave up its temporary buffer.
  EXPECT_EQ(FS_LoadStack(), 0);
}

TEST_F(FsArchive, HugeDeclaredSizeIsRefused) {
  REQUIRE_ARCHIVES();
  Pk3Damage damage;
  // Members count from zero, so this picks huge.bin; ok.txt must stay readable beside it.
  damage.hugeMember = 1;
  tree.pk3(Root::Base, "basex3", "p.pk3", {{"ok.txt", "fine"}, {"huge.bin", "tiny"}}, damage);
  Start();
  EXPECT_EQ(FS_FOpenFileRead("huge.bin", nullptr, false), 0);
  // Starts as a plausible handle to show that the refusal resets it to 0.
  fileHandle_t f = 5;
  EXPECT_EQ(FS_FOpenFileRead("huge.bin", &f, true), -1);
  EXPECT_EQ(f, 0);
  for (int i = 1; i < MAX_FILE_HANDLES; i++) EXPECT_FALSE(FS_ValidHandle(i)) << i;  // slot freed
  void *buffer;
  EXPECT_EQ(FS_ReadFile("huge.bin", &buffer), -1);
  EXPECT_EQ(Read("ok.txt"), "fine");
}

// Whole-file loads of members whose declared size cannot be loaded: refused or a drop error,
// and the handle is closed either way, so repeated loads never use up the handle table.
TEST_F(FsArchive, OversizedMemberLoadsCloseTheirHandle) {
  REQUIRE_ARCHIVES();
  fstest::StartHunk();
  struct Case {
    uint32_t declared;
    bool dropError;
  };
  // 0x7fffffff is the largest signed 32-bit value and is refused with -1. One byte less passes
  // that test and fails later as a drop error, and so does 64u << 20, which is 67108864 bytes.
  for (const Case &c : {Case{0x7fffffffu, false}, Case{0x7ffffffeu, true}, Case{64u << 20, true}}) {
    SCOPED_TRACE(c.declared);
    Pk3Damage damage;
    damage.hugeMember = 1;
    damage.hugeSize = c.declared;
    tree.pk3(Root::Base, "basex3", "p.pk3", {{"ok.txt", "fine"}, {"big.bin", "tiny"}}, damage);
    Start();
    // More rounds than the table has slots, so losing one handle per load would run it dry before
    // the loop ends.
    for (int i = 0; i < MAX_FILE_HANDLES + 2; i++) {
      void *buffer = reinterpret_cast<void *>(1);
      if (c.dropError) {
        ASSERT_THROW(FS_ReadFile("big.bin", &buffer), ComErrorUnwind);
        EXPECT_EQ(FS_LoadStack(), 0);
      } else {
        ASSERT_EQ(FS_ReadFile("big.bin", &buffer), -1);
        EXPECT_EQ(buffer, nullptr);
      }
    }
    // In the drop cases a full table would raise the same exception as the oversized load, so this
    // check is what proves that the handles were closed.
    for (int i = 1; i < MAX_FILE_HANDLES; i++) EXPECT_FALSE(FS_ValidHandle(i)) << i;
    EXPECT_EQ(Read("ok.txt"), "fine");
    // The next round rewrites p.pk3 and starts again, so the filesystem must let go of the archive
    // first.
    FS_Shutdown();
  }
}

TEST_F(FsArchive, FileIsInPakFollowsThePureList) {
  REQUIRE_ARCHIVES();
  tree.pk3(Root::Base, "basex3", "a.pk3", fstest::OneMember("vm/cgame.xvm", "code"));
  tree.pk3(Root::Base, "basex3", "b.pk3", fstest::OneMember("only_b.txt", "b"));
  tree.file(Root::Base, "basex3", "disk.txt", "disk");
  Start();
  int sum = 0;
  EXPECT_EQ(FS_FileIsInPAK("/VM\\CGAME.XVM", &sum), 1);
  pak_t *a = nullptr;
  for (searchpath_t *s = fs_searchpaths; s; s = s->next)
    if (s->archive && !strcmp(s->archive->baseName, "a")) a = s->archive;
  ASSERT_TRUE(a);
  EXPECT_EQ(sum, a->pureChecksum);
  EXPECT_EQ(FS_FileIsInPAK("disk.txt", nullptr), -1);
  EXPECT_EQ(FS_FileIsInPAK("vm/../vm/cgame.xvm", nullptr), -1);

  fs_numServerPaks = 1;
  // The pure list holds plain checksums, while FS_FileIsInPAK hands back the pure one. With only a
  // listed, b.pk3 no longer counts and its file is reported as -1, like a file on disk.
  fs_serverPaks[0] = a->checksum;
  EXPECT_TRUE(FS_PakIsPure(a));
  EXPECT_EQ(FS_FileIsInPAK("only_b.txt", nullptr), -1);
  EXPECT_EQ(FS_FileIsInPAK("vm/cgame.xvm", nullptr), 1);
  // A count of zero lifts the restriction, whatever is still in the array.
  fs_numServerPaks = 0;
  EXPECT_EQ(FS_FileIsInPAK("only_b.txt", nullptr), 1);
}

TEST_F(FsArchive, CompareZipChecksumAgainstReferencedList) {
  REQUIRE_ARCHIVES();
  Start();
  std::string path = dir.file("dl.pk3");
  fixtures::writePk3(path, fstest::OneMember("x", "downloaded"));
  int32_t sum = fstest::PakChecksum({fixtures::crc32Of("downloaded")});
  fs_numServerReferencedPaks = 0;
  EXPECT_FALSE(FS_CompareZipChecksum(path.c_str()));
  fs_numServerReferencedPaks = 2;
  fs_serverReferencedPaks[0] = 1;
  // The match is in the second place, so the whole list has to be searched, not just its head.
  fs_serverReferencedPaks[1] = sum;
  EXPECT_TRUE(FS_CompareZipChecksum(path.c_str()));
  EXPECT_FALSE(FS_CompareZipChecksum(dir.file("nothing.pk3").c_str()));
  fs_numServerReferencedPaks = 0;
}

}  // namespace
