// The one-pass central directory reader against minizip's own walk: the same entries, names,
// sizes, CRCs and positions, on well-formed and damaged archives.
#include "tests/filesystem/fs_env.h"

#if __has_include(<unzip.h>)
#include <unzip.h>

#include "filesystem/zip/zip_directory.h"

namespace {

using fixtures::Pk3Damage;
using fixtures::Pk3Member;

// Compares two readers of a zip's central directory: minizip's entry-by-entry walk gives the
// expected list, and FS_ReadZipDirectory has to give the same one from a primed stream. Both are
// turned into Walked records, whose equality covers name, CRC, size and position, and the stream
// operator prints them when a test fails. Archives are written with chosen damage, so the readers
// must also agree on where to stop. The last test carries the comparison on to the pak_t that
// FS_LoadZipFile builds.
struct Walked {
  std::string name;
  uint32_t crc;
  uint64_t size;
  unsigned long pos;
  bool operator==(const Walked &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Walked &w) {
  return out << w.name << " crc " << w.crc << " size " << w.size << " at " << w.pos;
}

// What the loader took before: minizip's walk, each entry's name read into MAX_ZPATH bytes.
std::vector<Walked> MinizipWalk(const std::string &path) {
  std::vector<Walked> out;
  unzFile zip = unzOpen(path.c_str());
  unz_global_info64 global;
  if (!zip || unzGetGlobalInfo64(zip, &global) != UNZ_OK) return out;
  if (unzGoToFirstFile(zip) == UNZ_OK) {
    // The declared count is an upper limit: entries beyond it are not read, and a smaller real
    // number ends the walk through one of the breaks, keeping what was read before.
    for (uint64_t i = 0; i < global.number_entry; i++) {
      char name[MAX_ZPATH];
      unz_file_info64 info;
      if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK) break;
      // minizip adds no terminator when a name fills the buffer, so a long name is kept as its
      // first MAX_ZPATH - 1 characters.
      name[MAX_ZPATH - 1] = '\0';
      // The name goes in as a C string and so ends at its first zero byte: "nul\0inside" is
      // expected as "nul".
      out.push_back({name, static_cast<uint32_t>(info.crc), info.uncompressed_size, unzGetOffset(zip)});
      if (unzGoToNextFile(zip) != UNZ_OK) break;
    }
  }
  unzClose(zip);
  return out;
}

TEST(ZipDirectory, ReadsWhatMinizipsWalkReads) {
  fixtures::TempDir dir;
  std::vector<Pk3Member> members = fixtures::numberedMembers(12, "dir/file");
  members.push_back({"deflated.txt", std::string(300, 'z'), true});
  members.push_back({"empty.txt", ""});
  members.push_back({"sub/", ""});
  members.push_back({std::string(MAX_ZPATH + 40, 'n') + ".txt", "long name"});
  // The length 10 is given because a plain literal would end at the zero byte: 3 + 1 + 6
  // characters.
  members.push_back({std::string("nul\0inside", 10), "x"});
  struct Case {
    const char *what;
    Pk3Damage damage;
  };
  // Starts from an undamaged Pk3Damage, so a case states just the fields it changes.
  auto damaged = [](auto change) {
    Pk3Damage d;
    change(d);
    return d;
  };
  const Case cases[] = {
      {"well formed", {}},
      {"stub with absolute offsets", damaged([](Pk3Damage &d) { d.leadingBytes = 300; })},
      {"stub with relative offsets", damaged([](Pk3Damage &d) {
         d.leadingBytes = 300;
         d.offsetsSkipLeading = true;
       })},
      {"zip64 sizes", damaged([](Pk3Damage &d) { d.zip64Member = 3; })},
      {"zip64 huge size", damaged([](Pk3Damage &d) {
         d.zip64Member = 4;
         d.hugeMember = 4;
         d.hugeSize = 0xfffffff0u;
       })},
      {"other extra field", damaged([](Pk3Damage &d) { d.extraMember = 5; })},
      {"huge declared size", damaged([](Pk3Damage &d) { d.hugeMember = 2; })},
      {"more declared than kept", damaged([](Pk3Damage &d) {
         d.keptEntries = 6;
         d.declaredEntries = 9;
       })},
      {"fewer declared than kept", damaged([](Pk3Damage &d) { d.declaredEntries = 4; })},
      {"last entry cut", damaged([](Pk3Damage &d) {
         d.keptEntries = 7;
         d.cutLastEntryBytes = 6;
       })},
      {"last name cut", damaged([](Pk3Damage &d) {
         // There are 17 members, 12 numbered and 5 added. Keeping 16 drops the "nul" one and makes
         // the long name last, so that the cut falls within that name.
         d.keptEntries = 16;
         d.cutLastEntryBytes = 200;
       })},
      {"no entries kept", damaged([](Pk3Damage &d) {
         d.keptEntries = 0;
         d.declaredEntries = 3;
       })},
  };
  // minizip opened on the primed stream, reading the bytes already read, against its own walk
  auto check = [](const std::string &path) {
    std::vector<Walked> expected = MinizipWalk(path);
    zipStream_t *stream = FS_ZipStreamOpen(path.c_str());
    // A failed ASSERT leaves this lambda only, so the remaining cases still run.
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(FS_ZipStreamPrime(stream));
    zlib_filefunc64_def files;
    FS_ZipStreamFunctions(&files);
    // The stream takes the place of the path argument and reaches the functions in files. It has
    // to be primed before this call, so that minizip reads the bytes already held.
    unzFile zip = unzOpen2_64(stream, &files);
    ASSERT_NE(zip, nullptr);
    unz_global_info64 global;
    ASSERT_EQ(unzGetGlobalInfo64(zip, &global), UNZ_OK);
    if (unzGoToFirstFile(zip) != UNZ_OK) {
      // No first entry means there is no position to start from, so the walk must have found
      // nothing either.
      EXPECT_TRUE(expected.empty());
      unzClose(zip);
      return;
    }
    zipDirectory_t read;
    // Right after going to the first file, the offset is where the first directory entry lies.
    ASSERT_TRUE(FS_ReadZipDirectory(stream, global.number_entry, unzGetOffset(zip), &read));
    std::vector<Walked> got;
    for (const zipEntry_t &e : read.entries) {
      // The name is taken by length, so a reader that failed to stop at a zero byte or at the
      // length limit would give a different string.
      got.push_back({std::string(read.names + e.nameOffset, e.nameLength), e.crc, e.size, e.zipPos});
    }
    unzClose(zip);
    EXPECT_EQ(got, expected);
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.file(std::string(c.what) + ".pk3");
    fixtures::writePk3(path, members, c.damage);
    check(path);
  }
  // a directory longer than the tail read first, behind a stub
  SCOPED_TRACE("directory beyond the tail");
  Pk3Damage stub;
  stub.leadingBytes = 100;
  std::string path = dir.file("long.pk3");
  // The fixed part of a directory entry is 46 bytes, so 3000 entries take 138000 bytes even before
  // their names.
  fixtures::writePk3(path, fixtures::numberedMembers(3000, "a/long/directory/entry"), stub);
  check(path);
}

// The archive record holds the same members and checksums whichever way the entries were read.
TEST(ZipDirectory, LoadedArchiveMatchesTheWalk) {
  fstest::InitCore();
  fixtures::TempDir dir;
  Pk3Damage damage;
  damage.leadingBytes = 64;
  damage.offsetsSkipLeading = true;
  damage.zip64Member = 1;
  std::string path = dir.file("a.pk3");
  fixtures::writePk3(path, {{"A.txt", "a"}, {"b.txt", "bb", true}, {"empty", ""}}, damage);
  std::vector<Walked> expected = MinizipWalk(path);
  ASSERT_EQ(expected.size(), 3u);
  pak_t *pak = FS_LoadZipFile(path.c_str(), "a.pk3");
  ASSERT_NE(pak, nullptr);
  ASSERT_EQ(pak->numMembers, 3);
  for (int i = 0; i < 3; i++) {
    // Members keep the order of the directory, so the index matches the walk's.
    EXPECT_EQ(pak->members[i].zipPos, expected[i].pos);
    EXPECT_EQ(pak->members[i].length, expected[i].size);  // the zip64 one: 0xffffffff, as minizip reads it
  }
  // Stored as "A.txt"; the record holds names in lower case.
  EXPECT_STREQ(pak->members[0].name, "a.txt");
  FS_FreePak(pak);
}

}  // namespace

#endif
