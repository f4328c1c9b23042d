// The archive reader through the search path: the input becomes an archive of the base game,
// the filesystem restarts over it, and every member it lists (up to 32) is looked up, loaded
// whole and read through a handle with seeks. The input is used as it is, and again as byte
// edits to one of a few archives made by the fixture writer, so that most runs get past the
// end record and the central directory.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fixtures/pk3.h"
#include "tests/fuzz/fuzz_fs.h"

namespace {

const std::string &Base(int which) {
  static std::string archives[4];
  if (archives[which].empty()) {
    std::vector<fixtures::Pk3Member> members = fixtures::numberedMembers(6, "dir/file");
    members.push_back({"deflated.cfg", std::string(400, 'd') + "set x 1\n", true});
    members.push_back({"sub/", ""});
    members.push_back({"empty.txt", ""});
    fixtures::Pk3Damage damage;
    if (which == 1) damage.leadingBytes = 40, damage.offsetsSkipLeading = true;
    if (which == 2) damage.zip64Member = 1, damage.extraMember = 2;
    if (which == 3) damage.hugeMember = 3, damage.hugeSize = 0x7fffffffu;
    archives[which] = fixtures::buildPk3(members, damage);
  }
  return archives[which];
}

const pak_t *FuzzArchive() {
  for (searchpath_t *s = fs_searchpaths; s; s = s->next) {
    if (s->archive && !strcmp(s->archive->baseName, "zz")) return s->archive;
  }
  return nullptr;
}

void ReadMember(const char *name) {
  void *buffer = nullptr;
  int length = FS_ReadFile(name, &buffer);
  if (length >= 0 && buffer) FS_FreeFile(buffer);

  fileHandle_t f = 0;
  length = FS_FOpenFileRead(name, &f, true);
  if (!f) return;
  char chunk[512];
  FS_Read(chunk, sizeof(chunk), f);
  FS_Seek(f, length / 2, FSSEEK_SET);
  FS_Read(chunk, sizeof(chunk), f);
  FS_Seek(f, -1, FSSEEK_END);
  FS_Read(chunk, 1, f);
  FS_FTell(f);
  FS_FCloseFile(f);
}

void Exercise() {
  const pak_t *pak = FuzzArchive();
  if (!pak) return;
  std::vector<std::string> names;
  for (int i = 0; i < pak->numMembers && i < 32; i++) names.push_back(pak->members[i].name);
  for (const std::string &name : names) {
    if (name.empty()) continue;
    int sum;
    FS_FileIsInPAK(name.c_str(), &sum);
    try {
      ReadMember(name.c_str());
    } catch (const ComErrorUnwind &) {
      // a member too large for the hunk is a drop error, as on a real load
    }
  }
  int count = 0;
  char **list = FS_ListFiles("dir", ".txt", &count);
  FS_FreeFileList(list);
  FS_LoadedPakChecksums();
  FS_LoadedPakPureChecksums();
}

void Load(const void *bytes, size_t size) {
  fuzzing::WriteFile(fuzzing::GameDir() + "/zz.pk3", bytes, size);
  static int feed;
  FS_Restart(++feed);
  Exercise();
  fuzzing::CheckNothingHeld();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > (1 << 18)) return 0;
  fuzzing::StartFilesystem();
  Load(data, size);

  // byte 0 picks an archive; then edits of 3 bytes: a 16-bit position and the value
  std::string archive = Base(data[0] & 3);
  for (size_t i = 1; i + 3 <= size; i += 3) {
    archive[(data[i] | data[i + 1] << 8) % archive.size()] = static_cast<char>(data[i + 2]);
  }
  if (data[0] & 0x80) archive.resize(archive.size() * (data[0] & 0x7f) / 128);
  Load(archive.data(), archive.size());
  return 0;
}
