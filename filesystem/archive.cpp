// Archive member lookup and the pure tests; reading the zip format itself lives in zip/.
#include "filesystem/fs_local.h"

#include "core/common.h"

namespace {

// tolower in the C locale, in line: only A-Z change.
inline uint32_t LowerLetter(uint32_t c) { return c - 'A' < 26 ? c + ('a' - 'A') : c; }

inline int FinishHash(uint32_t hash, int hashSize) {
  hash = hash ^ (hash >> 10) ^ (hash >> 20);
  return static_cast<int>(hash & static_cast<uint32_t>(hashSize - 1));
}

}  // namespace

// The extension never counts, so a map and its navigation file share a bucket. Unsigned
// arithmetic: the low 11 bits used for buckets equal those of the sign-propagating original.
int FS_HashFileName(const char *fname, int hashSize) {
  uint32_t hash = 0;
  for (int i = 0; fname[i]; i++) {
    uint32_t letter = LowerLetter(static_cast<unsigned char>(fname[i]));
    if (letter == '.') {
      break;
    }
    if (letter == '\\') {
      letter = '/';
    }
    hash += letter * static_cast<uint32_t>(i + 119);
  }
  return FinishHash(hash, hashSize);
}

int FS_CopyLowerAndHash(char *to, const char *from, int length, int hashSize) {
  // Lowered eight bytes at a time: 0x20 added to each byte from 'A' to 'Z'. Bytes above 127
  // are kept apart so that no lane carries into its neighbour.
  constexpr uint64_t ones = 0x0101010101010101u, high = 0x8080808080808080u;
  int i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    memcpy(&word, from + i, 8);
    uint64_t ascii = ~word & high;                      // lanes below 128
    uint64_t low7 = word & ~high;
    uint64_t aboveA = (low7 + (128 - 'A') * ones) & ascii;   // >= 'A'
    uint64_t aboveZ = (low7 + (127 - 'Z') * ones) & ascii;   // > 'Z'
    word += ((aboveA & ~aboveZ) >> 2);                  // 0x80 >> 2 = 0x20 where upper case
    memcpy(to + i, &word, 8);
  }
  for (; i < length; i++) {
    to[i] = static_cast<char>(LowerLetter(static_cast<unsigned char>(from[i])));
  }
  to[length] = '\0';

  uint32_t hash = 0;
  for (i = 0; i < length; i++) {  // the hashed part, up to the first '.'
    uint32_t letter = static_cast<unsigned char>(to[i]);
    if (letter == '.') {
      break;
    }
    hash += (letter == '\\' ? '/' : letter) * static_cast<uint32_t>(i + 119);
  }
  return FinishHash(hash, hashSize);
}

pakFile_t *FS_FindMember(const pak_t *pak, const char *gamePath) {
  int bucket = FS_HashFileName(gamePath, pak->hashSize);
  for (pakFile_t *member = pak->buckets[bucket]; member; member = member->next) {
    if (!FS_FilenameCompare(member->name, gamePath)) {
      return member;
    }
  }
  return nullptr;
}

bool FS_PakIsPure(const pak_t *pak) {
  if (!fs_numServerPaks) {
    return true;
  }
  for (int i = 0; i < fs_numServerPaks; i++) {
    if (pak->checksum == fs_serverPaks[i]) {
      return true;
    }
  }
  return false;
}

int FS_FileIsInPAK(const char *gamePath, int *pureChecksum) {
  FS_CheckInit();
  if (!gamePath) {
    Com_Error(ERRLEVEL_FATAL, "FS_FOpenFileRead: NULL 'filename' parameter passed");
  }
  if (gamePath[0] == '/' || gamePath[0] == '\\') {
    gamePath++;
  }
  if (FS_HasUnsafeComponent(gamePath)) {
    return -1;
  }
  for (searchpath_t *search = fs_searchpaths; search; search = search->next) {
    pak_t *pak = search->archive;
    if (!pak || !pak->buckets[FS_HashFileName(gamePath, pak->hashSize)] || !FS_PakIsPure(pak)) {
      continue;
    }
    if (FS_FindMember(pak, gamePath)) {
      if (pureChecksum) {
        *pureChecksum = pak->pureChecksum;
      }
      return 1;
    }
  }
  return -1;
}

bool FS_CompareZipChecksum(const char *zipPath) {
  pak_t *pak = FS_LoadZipFile(zipPath, "");
  if (!pak) {
    return false;
  }
  int checksum = pak->checksum;
  FS_FreePak(pak);
  for (int i = 0; i < fs_numServerReferencedPaks; i++) {
    if (checksum == fs_serverReferencedPaks[i]) {
      return true;
    }
  }
  return false;
}
