// Reading .pk3 archives with minizip: the member table and the checksums over member CRCs.
#include "filesystem/fs_local.h"

#include "core/common.h"

#include <unzip.h>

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

}  // namespace

pak_t *FS_LoadZipFile(const char *zipPath, const char *baseName) {
  unzFile zip = unzOpen(zipPath);
  unz_global_info64 global;
  if (!zip || unzGetGlobalInfo64(zip, &global) != UNZ_OK) {
    if (zip) {
      unzClose(zip);
    }
    return nullptr;
  }

  // First pass: the entries that can actually be read and the room their names need. The
  // declared count is outside input and sizes nothing but the hash.
  char name[MAX_ZPATH];
  unz_file_info64 info;
  int readable = 0;
  size_t nameBytes = 0;
  if (unzGoToFirstFile(zip) == UNZ_OK) {
    for (uint64_t i = 0; i < global.number_entry; i++) {
      if (!CurrentEntry(zip, name, sizeof(name), &info)) {
        break;
      }
      nameBytes += strlen(name) + 1;
      readable++;
      if (unzGoToNextFile(zip) != UNZ_OK) {
        break;
      }
    }
  }

  pakFile_t *members =
      static_cast<pakFile_t *>(Z_Malloc(static_cast<int>(readable * sizeof(pakFile_t) + nameBytes + 1)));
  char *namePtr = reinterpret_cast<char *>(members + readable);
  int32_t *crcWords = static_cast<int32_t *>(Z_Malloc((readable + 1) * 4));
  crcWords[0] = LittleLong(fs_checksumFeed);

  int hashSize = HashSizeFor(global.number_entry);
  pak_t *pak = static_cast<pak_t *>(Z_Malloc(static_cast<int>(sizeof(pak_t) + hashSize * sizeof(pakFile_t *))));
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

  // Second pass: fill the table and collect the CRCs of the non-empty members.
  int filled = 0;
  int crcCount = 0;
  if (unzGoToFirstFile(zip) == UNZ_OK) {
    while (filled < readable && CurrentEntry(zip, name, sizeof(name), &info)) {
      if (info.uncompressed_size) {
        crcWords[1 + crcCount++] = LittleLong(static_cast<int32_t>(info.crc));
      }
      X_strlwr(name);
      int bucket = FS_HashFileName(name, hashSize);
      size_t length = strlen(name) + 1;
      memcpy(namePtr, name, length);

      pakFile_t *member = &members[filled++];
      member->name = namePtr;
      member->zipPos = unzGetOffset(zip);
      member->length = info.uncompressed_size > 0xffffffffu ? 0xffffffffu
                                                             : static_cast<uint32_t>(info.uncompressed_size);
      member->next = pak->buckets[bucket];
      pak->buckets[bucket] = member;
      namePtr += length;
      if (unzGoToNextFile(zip) != UNZ_OK) {
        break;
      }
    }
  }
  pak->numMembers = filled;

  pak->checksum = LittleLong(static_cast<int32_t>(Com_BlockChecksum(crcWords + 1, 4 * crcCount)));
  pak->pureChecksum = LittleLong(static_cast<int32_t>(Com_BlockChecksum(crcWords, 4 * (crcCount + 1))));
  Z_Free(crcWords);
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
