// An archive file as minizip reads it, and its central directory read in one piece and walked in
// memory, entry by entry as minizip's own walk reads them (the same entries readable, the same
// positions), instead of minizip's field-by-field reads through the file.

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

struct EndRecord {
  uint64_t entries;
  uint64_t directorySize;
  uint64_t directoryOffset;  // as recorded: relative to the archive's start
  uint64_t recordPos;        // where the end record that was used lies in the file
};

}  // namespace

struct zipStream_t {
  FILE *file;
  uint64_t size = 0;                   // at open
  uint64_t pos = 0;                    // minizip's position
  uint64_t filePos = UINT64_MAX;       // the stdio stream's, when known
  std::unique_ptr<unsigned char[]> bytes;  // the file from cacheStart to its end, while primed
  uint64_t cacheStart = 0;
  bool primed = false;
  bool haveDirectory = false;
  EndRecord end{};
  uint64_t directoryStart = 0;  // the directory's first byte in the file

  explicit zipStream_t(FILE *f) : file(f) {
    if (fseeko(file, 0, SEEK_END) == 0) {
      off_t at = ftello(file);
      size = at > 0 ? static_cast<uint64_t>(at) : 0;
      filePos = size;
    }
  }
  ~zipStream_t() { fclose(file); }
  zipStream_t(const zipStream_t &) = delete;
  zipStream_t &operator=(const zipStream_t &) = delete;

  bool cached(uint64_t at, uint64_t count) const {
    return primed && at >= cacheStart && at <= size && count <= size - at;
  }
  // Exactly `count` bytes at `at`, from the cache or the file.
  bool read(uint64_t at, void *buffer, uint64_t count) {
    if (cached(at, count)) {
      memcpy(buffer, &bytes[static_cast<size_t>(at - cacheStart)], static_cast<size_t>(count));
      return true;
    }
    if (at > size || count > size - at) return false;
    return readFile(at, buffer, count) == count;
  }
  size_t readFile(uint64_t at, void *buffer, uint64_t count) {
    if (filePos != at && fseeko(file, static_cast<off_t>(at), SEEK_SET) != 0) {
      filePos = UINT64_MAX;
      return 0;
    }
    size_t got = fread(buffer, 1, static_cast<size_t>(count), file);
    filePos = got == count ? at + got : UINT64_MAX;
    return got;
  }
  // The last position within the file's final kSearchBack bytes that holds the signature; the
  // scan jumps between bytes that can start one.
  bool findBackwards(uint32_t signature, uint64_t *at) const {
    uint64_t back = size - cacheStart;
    if (!primed || back < 4) return false;
    const unsigned char *base = bytes.get();
    size_t stop = static_cast<size_t>(back - 4 + 1);  // candidates lie before this
    while (const void *hit = memrchr(base, static_cast<int>(signature & 0xff), stop)) {
      size_t i = static_cast<size_t>(static_cast<const unsigned char *>(hit) - base);
      if (Get32(base + i) == signature) {
        *at = cacheStart + i;
        return true;
      }
      stop = i;
    }
    return false;
  }
};

namespace {

// The zip64 end record, found through its locator, as minizip looks for it first.
bool ReadEnd64(zipStream_t &file, EndRecord *end) {
  uint64_t locator;
  unsigned char loc[kEnd64LocatorBytes], rec[kEnd64Bytes];
  if (!file.findBackwards(kEnd64LocatorSignature, &locator) || !file.read(locator, loc, sizeof(loc))) return false;
  if (Get32(loc + 4) != 0 || Get32(loc + 16) != 1) return false;
  uint64_t at = Get64(loc + 8);
  if (!file.read(at, rec, sizeof(rec)) || Get32(rec) != kEnd64Signature) return false;
  *end = {Get64(rec + 32), Get64(rec + 40), Get64(rec + 48), at};
  return true;
}

bool ReadEnd(zipStream_t &file, EndRecord *end) {
  if (ReadEnd64(file, end)) return true;
  uint64_t at;
  unsigned char rec[kEndBytes];
  if (!file.findBackwards(kEndSignature, &at) || !file.read(at, rec, sizeof(rec))) return false;
  *end = {Get16(rec + 10), Get32(rec + 12), Get32(rec + 16), at};
  return true;
}


// One central directory entry at `at` of the n directory bytes at dir, read as minizip reads
// it: false when a field it reads lies past the end of the file.
bool ReadEntry(const unsigned char *dir, uint64_t n, uint64_t at, zipDirectory_t *out, uint64_t *next) {
  if (n - at < kCentralFixedBytes) return false;
  const unsigned char *p = dir + at;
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
    uint32_t dataSize = Get16(dir + cursor + 2);
    cursor += 4 + dataSize;
    acc += 4 + dataSize;
  }

  const char *text = reinterpret_cast<const char *>(dir + name);
  const void *zero = memchr(text, 0, nameLength < MAX_ZPATH - 1 ? nameLength : MAX_ZPATH - 1);
  uint32_t kept = zero ? static_cast<uint32_t>(static_cast<const char *>(zero) - text)
                       : (nameLength < MAX_ZPATH - 1 ? nameLength : MAX_ZPATH - 1);
  out->entries.push_back({static_cast<uint32_t>(name), kept, Get32(p + 16), size, 0});
  out->nameBytes += kept + 1;
  *next = at + kCentralFixedBytes + nameLength + extraLength + commentLength;
  return true;
}

// minizip's file functions over a zipStream_t, passed to unzOpen2_64 in place of the path.

voidpf ZCALLBACK StreamOpen(voidpf, const void *stream, int) { return const_cast<void *>(stream); }

uLong ZCALLBACK StreamRead(voidpf, voidpf s, void *buffer, uLong count) {
  zipStream_t *stream = static_cast<zipStream_t *>(s);
  size_t got;
  if (stream->cached(stream->pos, count)) {
    memcpy(buffer, &stream->bytes[static_cast<size_t>(stream->pos - stream->cacheStart)], count);
    got = count;
  } else {
    got = stream->readFile(stream->pos, buffer, count);
  }
  stream->pos += got;
  return static_cast<uLong>(got);
}

uLong ZCALLBACK StreamWrite(voidpf, voidpf, const void *, uLong) { return 0; }

ZPOS64_T ZCALLBACK StreamTell(voidpf, voidpf s) { return static_cast<zipStream_t *>(s)->pos; }

// As fseeko: any position at or after the file's start, past its end included.
long ZCALLBACK StreamSeek(voidpf, voidpf s, ZPOS64_T offset, int origin) {
  zipStream_t *stream = static_cast<zipStream_t *>(s);
  int64_t base;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = static_cast<int64_t>(stream->pos); break;
    case ZLIB_FILEFUNC_SEEK_END:
      if (!stream->primed) {  // the file may have grown since it was opened
        if (fseeko(stream->file, static_cast<off_t>(offset), SEEK_END) != 0) return -1;
        off_t at = ftello(stream->file);
        if (at < 0) return -1;
        stream->pos = stream->filePos = static_cast<uint64_t>(at);
        return 0;
      }
      base = static_cast<int64_t>(stream->size);
      break;
    default: return -1;
  }
  int64_t target = base + static_cast<int64_t>(offset);
  if (target < 0) return -1;
  stream->pos = static_cast<uint64_t>(target);
  return 0;
}

int ZCALLBACK StreamClose(voidpf, voidpf s) {
  delete static_cast<zipStream_t *>(s);
  return 0;
}

int ZCALLBACK StreamError(voidpf, voidpf s) { return ferror(static_cast<zipStream_t *>(s)->file); }

}  // namespace

zipStream_t *FS_ZipStreamOpen(const char *path) {
  FILE *file = fopen(path, "rb");
  return file ? new zipStream_t(file) : nullptr;
}

void FS_ZipStreamFunctions(zlib_filefunc64_def *out) {
  *out = {StreamOpen, StreamRead, StreamWrite, StreamTell, StreamSeek, StreamClose, StreamError, nullptr};
}

bool FS_ZipStreamPrime(zipStream_t *stream) {
  uint64_t size = stream->size;
  uint64_t back = size < kSearchBack ? size : kSearchBack;
  // FS_NAME_SLACK zero bytes behind the file's: names are read eight bytes at a time
  stream->bytes = std::make_unique_for_overwrite<unsigned char[]>(static_cast<size_t>(back + FS_NAME_SLACK));
  memset(&stream->bytes[static_cast<size_t>(back)], 0, FS_NAME_SLACK);
  stream->cacheStart = size - back;
  if (stream->readFile(stream->cacheStart, stream->bytes.get(), back) != back) {
    FS_ZipStreamDrop(stream);
    return false;
  }
  stream->primed = true;

  EndRecord &end = stream->end;
  if (!ReadEnd(*stream, &end)) return false;
  // Bytes before the archive proper (a self-extracting stub) move every recorded offset.
  if (end.recordPos < end.directoryOffset + end.directorySize || end.directoryOffset + end.directorySize < end.directorySize) {
    return false;
  }
  uint64_t prefix = end.recordPos - (end.directoryOffset + end.directorySize);
  uint64_t start = end.directoryOffset + prefix;
  if (start > size || size - start > kMaxDirectoryBytes) return false;

  // Entries are read up to the end of the file, as minizip's walk may read past the
  // directory's recorded size; the tail already read is moved behind the rest.
  if (start < stream->cacheStart) {
    auto whole = std::make_unique_for_overwrite<unsigned char[]>(static_cast<size_t>(size - start + FS_NAME_SLACK));
    uint64_t front = stream->cacheStart - start;
    if (stream->readFile(start, whole.get(), front) != front) return false;
    memcpy(whole.get() + front, stream->bytes.get(), static_cast<size_t>(back + FS_NAME_SLACK));
    stream->bytes = std::move(whole);
    stream->cacheStart = start;
  }
  stream->directoryStart = start;
  stream->haveDirectory = true;
  return true;
}

void FS_ZipStreamDrop(zipStream_t *stream) {
  stream->bytes.reset();
  stream->primed = false;
  stream->haveDirectory = false;
}

bool FS_ReadZipDirectory(const zipStream_t *stream, uint64_t declared, unsigned long firstPos, zipDirectory_t *out) {
  const EndRecord &end = stream->end;
  if (!stream->haveDirectory || end.entries != declared || end.directoryOffset != firstPos) return false;
  const unsigned char *dir = &stream->bytes[static_cast<size_t>(stream->directoryStart - stream->cacheStart)];
  uint64_t n = stream->size - stream->directoryStart;
  if (n < 4 || Get32(dir) != kCentralSignature) return false;

  out->entries.clear();
  out->names = reinterpret_cast<const char *>(dir);
  out->nameBytes = 0;
  uint64_t fit = n / kCentralFixedBytes;  // no more entries can lie in the bytes read
  out->entries.reserve(static_cast<size_t>(declared < fit ? declared : fit));
  uint64_t at = 0;
  for (uint64_t i = 0; i < declared && at <= n; i++) {
    uint64_t next;
    if (!ReadEntry(dir, n, at, out, &next)) break;
    out->entries.back().zipPos = static_cast<unsigned long>(firstPos + at);
    at = next;
  }
  return true;
}
