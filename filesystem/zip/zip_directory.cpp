// The central directory of an archive read in one piece and walked in memory, entry by entry
// as minizip's own walk reads them (the same entries readable, the same positions), instead of
// minizip's field-by-field reads through the file.

// 64-bit offsets on a 32-bit host. Must come before any system header.
#define _FILE_OFFSET_BITS 64
#include "filesystem/zip/zip_directory.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint64_t kCentralFixedBytes = 46;
constexpr uint64_t kEndBytes = 22;
constexpr uint64_t kEnd64LocatorBytes = 20;
constexpr uint64_t kEnd64Bytes = 56;
constexpr uint64_t kSearchBack = 0xffff;             // how far from the end the end records are looked for
constexpr uint64_t kMaxDirectoryBytes = 256u << 20;  // larger directories are left to minizip

uint16_t Get16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const unsigned char *p) { return Get16(p) | static_cast<uint32_t>(Get16(p + 2)) << 16; }
uint64_t Get64(const unsigned char *p) { return Get32(p) | static_cast<uint64_t>(Get32(p + 4)) << 32; }

class ZipFile {
 public:
  explicit ZipFile(const char *path) : file_(fopen(path, "rb")) {
    if (file_ && fseeko(file_, 0, SEEK_END) == 0) {
      off_t end = ftello(file_);
      size_ = end > 0 ? static_cast<uint64_t>(end) : 0;
    }
  }
  ~ZipFile() {
    if (file_) fclose(file_);
  }
  ZipFile(const ZipFile &) = delete;
  ZipFile &operator=(const ZipFile &) = delete;

  uint64_t size() const { return size_; }
  bool read(uint64_t pos, void *buffer, uint64_t bytes) {
    if (!file_ || pos > size_ || bytes > size_ - pos) return false;
    if (fseeko(file_, static_cast<off_t>(pos), SEEK_SET) != 0) return false;
    return fread(buffer, 1, static_cast<size_t>(bytes), file_) == bytes;
  }
  // The last position within the file's final kSearchBack bytes that holds the signature. The
  // tail is read once for every search; the scan jumps between bytes that can start one.
  bool findBackwards(uint32_t signature, uint64_t *pos) {
    uint64_t back = size_ < kSearchBack ? size_ : kSearchBack;
    if (back < 4) return false;
    if (tail_.empty()) {
      tail_.resize(static_cast<size_t>(back));
      if (!read(size_ - back, tail_.data(), back)) {
        tail_.clear();
        return false;
      }
    }
    const unsigned char *base = tail_.data();
    size_t end = static_cast<size_t>(back - 4 + 1);  // candidates lie before this
    while (const void *hit = memrchr(base, static_cast<int>(signature & 0xff), end)) {
      size_t i = static_cast<size_t>(static_cast<const unsigned char *>(hit) - base);
      if (Get32(base + i) == signature) {
        *pos = size_ - back + i;
        return true;
      }
      end = i;
    }
    return false;
  }

 private:
  FILE *file_;
  uint64_t size_ = 0;
  std::vector<unsigned char> tail_;
};

// The directory's bytes as read from the file, left unset until then (the read fills them all).
class DirectoryBytes {
 public:
  explicit DirectoryBytes(size_t count) : bytes_(std::make_unique_for_overwrite<unsigned char[]>(count)), count_(count) {}
  const unsigned char &operator[](size_t i) const { return bytes_[i]; }
  unsigned char *data() { return bytes_.get(); }
  size_t size() const { return count_; }

 private:
  std::unique_ptr<unsigned char[]> bytes_;
  size_t count_;
};

struct EndRecord {
  uint64_t entries;
  uint64_t directorySize;
  uint64_t directoryOffset;  // as recorded: relative to the archive's start
  uint64_t recordPos;        // where the end record that was used lies in the file
};

// The zip64 end record, found through its locator, as minizip looks for it first.
bool ReadEnd64(ZipFile &file, EndRecord *end) {
  uint64_t locator;
  unsigned char loc[kEnd64LocatorBytes], rec[kEnd64Bytes];
  if (!file.findBackwards(kEnd64LocatorSignature, &locator) || !file.read(locator, loc, sizeof(loc))) return false;
  if (Get32(loc + 4) != 0 || Get32(loc + 16) != 1) return false;
  uint64_t at = Get64(loc + 8);
  if (!file.read(at, rec, sizeof(rec)) || Get32(rec) != kEnd64Signature) return false;
  *end = {Get64(rec + 32), Get64(rec + 40), Get64(rec + 48), at};
  return true;
}

bool ReadEnd(ZipFile &file, EndRecord *end) {
  if (ReadEnd64(file, end)) return true;
  uint64_t at;
  unsigned char rec[kEndBytes];
  if (!file.findBackwards(kEndSignature, &at) || !file.read(at, rec, sizeof(rec))) return false;
  *end = {Get16(rec + 10), Get32(rec + 12), Get32(rec + 16), at};
  return true;
}

// One central directory entry at `at` of the directory bytes, read as minizip reads it:
// false when a field it reads lies past the end of the file.
bool ReadEntry(const DirectoryBytes &dir, uint64_t at, zipDirectory_t *out, uint64_t *next) {
  const uint64_t n = dir.size();
  if (n - at < kCentralFixedBytes) return false;
  const unsigned char *p = &dir[static_cast<size_t>(at)];
  if (Get32(p) != kCentralSignature) return false;
  uint64_t size = Get32(p + 24);
  uint32_t nameLength = Get16(p + 28), extraLength = Get16(p + 30), commentLength = Get16(p + 32);

  uint64_t name = at + kCentralFixedBytes;
  uint64_t nameRead = nameLength < MAX_ZPATH ? nameLength : MAX_ZPATH;
  if (n - name < nameRead) return false;

  // The extra field's headers are read one by one (each must lie in the file) and skipped:
  // this host's minizip takes no size from a zip64 field, so neither does the member table.
  uint64_t cursor = name + nameLength;
  for (uint64_t acc = 0; acc < extraLength;) {
    if (cursor > n || n - cursor < 4) return false;
    uint32_t dataSize = Get16(&dir[static_cast<size_t>(cursor + 2)]);
    cursor += 4 + dataSize;
    acc += 4 + dataSize;
  }

  zipEntry_t entry;
  entry.nameOffset = static_cast<uint32_t>(out->names.size());
  entry.crc = Get32(p + 16);
  entry.size = size;
  entry.zipPos = 0;
  const char *text = reinterpret_cast<const char *>(&dir[static_cast<size_t>(name)]);
  size_t kept = strnlen(text, nameLength < MAX_ZPATH - 1 ? nameLength : MAX_ZPATH - 1);
  out->names.insert(out->names.end(), text, text + kept);
  out->names.push_back('\0');
  out->entries.push_back(entry);
  *next = at + kCentralFixedBytes + nameLength + extraLength + commentLength;
  return true;
}

}  // namespace

bool FS_ReadZipDirectory(const char *zipPath, uint64_t declared, unsigned long firstPos, zipDirectory_t *out) {
  ZipFile file(zipPath);
  EndRecord end;
  if (!ReadEnd(file, &end) || end.entries != declared || end.directoryOffset != firstPos) return false;
  // Bytes before the archive proper (a self-extracting stub) move every recorded offset.
  if (end.recordPos < end.directoryOffset + end.directorySize || end.directoryOffset + end.directorySize < end.directorySize) {
    return false;
  }
  uint64_t prefix = end.recordPos - (end.directoryOffset + end.directorySize);
  uint64_t start = end.directoryOffset + prefix;
  if (start > file.size() || file.size() - start > kMaxDirectoryBytes) return false;

  // Entries are read up to the end of the file, as minizip's walk may read past the
  // directory's recorded size.
  DirectoryBytes dir(static_cast<size_t>(file.size() - start));
  if (!file.read(start, dir.data(), dir.size())) return false;
  if (dir.size() < 4 || Get32(dir.data()) != kCentralSignature) return false;

  out->entries.clear();
  out->names.clear();
  uint64_t fit = dir.size() / kCentralFixedBytes;  // no more entries can lie in the bytes read
  out->entries.reserve(static_cast<size_t>(declared < fit ? declared : fit));
  out->names.reserve(dir.size());
  uint64_t at = 0;
  for (uint64_t i = 0; i < declared && at <= dir.size(); i++) {
    uint64_t next;
    if (!ReadEntry(dir, at, out, &next)) break;
    out->entries.back().zipPos = static_cast<unsigned long>(firstPos + at);
    at = next;
  }
  return true;
}
