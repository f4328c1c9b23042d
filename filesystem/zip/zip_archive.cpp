// Reading .pk3 archives: the member table and the checksums over member CRCs; members are read
// through minizip.
#include "filesystem/fs_local.h"

#include "core/common.h"

#include <unzip.h>

#include "filesystem/zip/zip_directory.h"

namespace {

// Entry information of the current entry; false when it cannot be read. Longer names are cut
// (minizip leaves a name that fills the buffer unterminated).
bool CurrentEntry(unzFile zip, char *name, int nameSize, unz_file_info64 *info) {
  if (unzGetCurrentFileInfo64(zip, info, name, nameSize, nullptr, 0, nullptr, 0) != UNZ_OK) {
    return false;
  }
  name[nameSize - 1] = '\0';
  return true;
}

// Smallest power of two above count, at most FS_MAX_HASH_SIZE.
int HashSizeFor(uint64_t count) {
  int size = 1;
  while (size <= FS_MAX_HASH_SIZE / 2 && static_cast<uint64_t>(size) <= count) {
    size <<= 1;
  }
  return size;
}

// The same entries through minizip's own walk, for a directory laid out in a way the reader
// above does not expect. One pass: each entry is read once.
void WalkDirectory(unzFile zip, uint64_t declared, zipDirectory_t *out) {
  out->entries.clear();
  out->walked.clear();
  out->nameBytes = 0;
  char name[MAX_ZPATH];
  unz_file_info64 info;
  if (unzGoToFirstFile(zip) == UNZ_OK) {
    for (uint64_t i = 0; i < declared; i++) {
      if (!CurrentEntry(zip, name, sizeof(name), &info)) {
        break;
      }
      uint32_t length = static_cast<uint32_t>(strlen(name));
      out->entries.push_back({static_cast<uint32_t>(out->walked.size()), length, static_cast<uint32_t>(info.crc),
                              info.uncompressed_size, unzGetOffset(zip)});
      out->walked.insert(out->walked.end(), name, name + length);
      out->nameBytes += length + 1;
      if (unzGoToNextFile(zip) != UNZ_OK) {
        break;
      }
    }
  }
  out->walked.insert(out->walked.end(), FS_NAME_SLACK, '\0');
  out->names = out->walked.data();
}

}  // namespace

pak_t *FS_LoadZipFile(const char *zipPath, const char *baseName) {
  // The file is opened once: its tail and central directory are read in one piece, minizip's
  // open reads from those bytes, and members are later read through the same file.
  zipStream_t *stream = FS_ZipStreamOpen(zipPath);
  if (!stream) {
    return nullptr;
  }
  bool primed = FS_ZipStreamPrime(stream);
  zlib_filefunc64_def files;
  FS_ZipStreamFunctions(&files);
  unzFile zip = unzOpen2_64(stream, &files);  // takes the stream over
  unz_global_info64 global;
  if (!zip || unzGetGlobalInfo64(zip, &global) != UNZ_OK) {
    if (zip) {
      unzClose(zip);
    }
    return nullptr;
  }

  // The entries that can actually be read; the declared count is outside input and sizes
  // nothing but the hash.
  zipDirectory_t dir;
  if (global.number_entry && unzGoToFirstFile(zip) == UNZ_OK &&
      !(primed && FS_ReadZipDirectory(stream, global.number_entry, unzGetOffset(zip), &dir))) {
    WalkDirectory(zip, global.number_entry, &dir);
  }
  int count = static_cast<int>(dir.entries.size());

  // Every field of the member table and the record is written below, so neither is cleared first.
  pakFile_t *members = static_cast<pakFile_t *>(
      Z_TagMalloc(static_cast<int>(count * sizeof(pakFile_t) + dir.nameBytes + FS_NAME_SLACK), ZTAG_GENERAL));
  char *namePtr = reinterpret_cast<char *>(members + count);
  std::vector<int32_t> crcWords(static_cast<size_t>(count) + 1);
  crcWords[0] = LittleLong(fs_checksumFeed);

  int hashSize = HashSizeFor(global.number_entry);
  pak_t *pak =
      static_cast<pak_t *>(Z_TagMalloc(static_cast<int>(sizeof(pak_t) + hashSize * sizeof(pakFile_t *)), ZTAG_GENERAL));
  memset(pak, 0, sizeof(pak_t));
  pak->buckets = reinterpret_cast<pakFile_t **>(pak + 1);
  memset(pak->buckets, 0, hashSize * sizeof(pakFile_t *));
  pak->hashSize = hashSize;
  X_strncpyz(pak->filePath, zipPath, sizeof(pak->filePath));
  X_strncpyz(pak->baseName, baseName, sizeof(pak->baseName));
  int baseLength = static_cast<int>(strlen(pak->baseName));
  if (baseLength > 4 && !X_stricmp(pak->baseName + baseLength - 4, ".pk3")) {
    pak->baseName[baseLength - 4] = '\0';
  }
  pak->zip = zip;
  pak->fileCount = global.number_entry > 0x7fffffff ? 0x7fffffff : static_cast<int>(global.number_entry);
  pak->members = members;
  pak->numMembers = count;

  // The member table, and the CRCs of the non-empty members for the checksums.
  namePtr[dir.nameBytes] = '\0';
  int crcCount = 0;
  for (int i = 0; i < count; i++) {
    const zipEntry_t &entry = dir.entries[i];
    if (entry.size) {
      crcWords[1 + crcCount++] = LittleLong(static_cast<int32_t>(entry.crc));
    }
    pakFile_t *member = &members[i];
    member->name = namePtr;
    int bucket = FS_CopyLowerAndHash(namePtr, dir.names + entry.nameOffset, static_cast<int>(entry.nameLength), hashSize);
    namePtr += entry.nameLength + 1;
    member->zipPos = entry.zipPos;
    member->length = entry.size > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(entry.size);
    member->next = pak->buckets[bucket];
    pak->buckets[bucket] = member;
  }

  FS_ZipStreamDrop(stream);  // the names are copied

  pak->checksum = LittleLong(static_cast<int32_t>(Com_BlockChecksum(crcWords.data() + 1, 4 * crcCount)));
  pak->pureChecksum = LittleLong(static_cast<int32_t>(Com_BlockChecksum(crcWords.data(), 4 * (crcCount + 1))));
  return pak;
}

void FS_FreePak(pak_t *pak) {
  unzClose(pak->zip);
  Z_Free(pak->members);
  Z_Free(pak);
}

void *FS_ZipOpen(const char *zipPath) { return unzOpen(zipPath); }

void FS_ZipClose(void *zip) { unzClose(zip); }

bool FS_ZipOpenMember(void *zip, unsigned long zipPos) {
  return unzSetOffset(zip, zipPos) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK;
}

int FS_ZipRead(void *zip, void *buffer, int len) {
  return unzReadCurrentFile(zip, buffer, static_cast<unsigned>(len));
}

int FS_ZipTell(void *zip) { return static_cast<int>(unztell(zip)); }

void FS_ZipCloseMember(void *zip) { unzCloseCurrentFile(zip); }
