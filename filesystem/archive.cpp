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

namespace {

constexpr uint64_t kOnes = 0x0101010101010101u, kLow7 = 0x7f7f7f7f7f7f7f7fu;

// 0x80 in each lane of x that is zero and in no other (no borrow runs between lanes).
inline uint64_t ZeroLanes(uint64_t x) { return ~(((x & kLow7) + kLow7) | x | kLow7); }

// Bytes in lanes: the name's byte j in bits 8j to 8j + 7 on either host order.
inline uint64_t ToLanes(uint64_t memoryWord) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return __builtin_bswap64(memoryWord);
#else
  return memoryWord;
#endif
}

// The sum of the eight lanes and the sum of each lane times its number (0 to 7).
inline void LaneSums(uint64_t w, uint32_t *sum, uint32_t *weighted) {
  constexpr uint64_t even = 0x00ff00ff00ff00ffu, top = 0x0001000100010001u, ramp = 0x0000000100020003u;
  uint64_t e = w & even, o = (w >> 8) & even, pairs = e + o;  // 16-bit lanes: bytes 2k + 2k+1
  *sum = static_cast<uint32_t>((pairs * top) >> 48);
  // byte 2k weighs 2k and byte 2k+1 weighs 2k+1: twice the pair's number, plus the odd bytes
  *weighted = static_cast<uint32_t>(2 * ((pairs * ramp) >> 48) + ((o * top) >> 48));
}

}  // namespace

int FS_CopyLowerAndHash(char *to, const char *from, int length, int hashSize) {
  // Eight bytes at a time: lowered by adding 0x20 to each byte from 'A' to 'Z' (bytes above
  // 127 are kept apart so that no lane carries into its neighbour), and the hash's part of
  // them summed in lanes, up to the first '.'. The last word's lanes past the name are
  // written and read but count for nothing.
  uint32_t hash = 0;
  bool hashing = true;
  for (int i = 0; i < length; i += 8) {
    uint64_t word;
    memcpy(&word, from + i, 8);
    word = ToLanes(word);
    uint64_t ascii = ~word & (kOnes << 7);  // lanes below 128
    uint64_t low7 = word & kLow7;
    uint64_t aboveA = (low7 + (128 - 'A') * kOnes) & ascii;  // >= 'A'
    uint64_t aboveZ = (low7 + (127 - 'Z') * kOnes) & ascii;  // > 'Z'
    word += (aboveA & ~aboveZ) >> 2;                         // 0x80 >> 2 = 0x20 where upper case
    uint64_t stored = ToLanes(word);
    memcpy(to + i, &stored, 8);
    if (!hashing) {
      continue;
    }
    int lanes = length - i < 8 ? length - i : 8;
    uint64_t keep = lanes == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * lanes)) - 1;
    uint64_t dots = ZeroLanes(word ^ ('.' * kOnes)) & keep;
    if (dots) {  // the hash ends before the first
      keep = ((dots & -dots) >> 7) - 1;
      hashing = false;
    }
    uint64_t counted = word & keep;
    uint64_t backslashes = ZeroLanes(counted ^ ('\\' * kOnes)) >> 7;  // one per '\\' lane
    counted -= backslashes * ('\\' - '/');                          // counted as '/'
    uint32_t sum, weighted;
    LaneSums(counted, &sum, &weighted);
    hash += sum * static_cast<uint32_t>(i + 119) + weighted;
  }
  to[length] = '\0';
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
