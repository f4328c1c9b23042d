// The AVI tests' own RIFF reader: walks the file as a reader would, from the sizes in it, and
// reports the first inconsistency instead of trusting the writer's bookkeeping.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cltest {

// Reads four bytes, lowest first: 40 9c 00 00 gives 40000. Past the end it returns a marker value,
// so a cut file fails a later comparison and no byte outside the string is read. The casts to
// uint8_t stop bytes of 0x80 and above from being sign-extended.
inline uint32_t Le32(const std::string &f, size_t at) {
  if (at + 4 > f.size()) return 0xdeadbeef;
  return static_cast<uint8_t>(f[at]) | (static_cast<uint8_t>(f[at + 1]) << 8) |
         (static_cast<uint8_t>(f[at + 2]) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(f[at + 3])) << 24);
}
inline uint32_t Le16(const std::string &f, size_t at) {
  if (at + 2 > f.size()) return 0xdead;
  return static_cast<uint8_t>(f[at]) | (static_cast<uint8_t>(f[at + 1]) << 8);
}

struct RiffChunk {
  std::string id;
  size_t offset;  // of the chunk header in the file
  std::string data;
};

struct AviIndexEntry {
  std::string id;
  uint32_t flags, offset, length;
};

// After a failure the members keep what was read up to that point, so a test checks error before
// it relies on the rest.
struct AviFile {
  std::string error;  // empty when the file is consistent
  uint32_t hdrlSize = 0;
  size_t moviOffset = 0;  // of the movie list's "LIST"
  std::vector<RiffChunk> chunks;
  uint32_t idx1Size = 0;
  std::vector<AviIndexEntry> index;
};

inline AviFile ParseAvi(const std::string &f) {
  AviFile avi;
  auto fail = [&](const std::string &why) {
    avi.error = why;
    return avi;
  };
  if (f.size() < 12 || f.compare(0, 4, "RIFF") || f.compare(8, 4, "AVI ")) return fail("no RIFF AVI header");
  // RIFF sizes leave out the 8 bytes of id and size in front of them.
  if (Le32(f, 4) != f.size() - 8) return fail("RIFF size is not the file size - 8");
  if (f.compare(12, 4, "LIST") || f.compare(20, 4, "hdrl")) return fail("no hdrl list");
  avi.hdrlSize = Le32(f, 16);
  // The list starts at 12 and its size counts from the "hdrl" id at 20. A size of 192 therefore
  // puts the movie list at 212.
  avi.moviOffset = 20 + avi.hdrlSize;
  const size_t m = avi.moviOffset;
  if (f.compare(m, 4, "LIST") || f.compare(m + 8, 4, "movi")) return fail("no movi list behind hdrl");
  const size_t moviEnd = m + 8 + Le32(f, m + 4);
  if (moviEnd > f.size()) return fail("movi list runs past the file");
  // The first chunk follows "LIST", the size and "movi", 12 bytes in all.
  for (size_t at = m + 12; at < moviEnd;) {
    if (at + 8 > moviEnd) return fail("chunk header cut");
    const uint32_t len = Le32(f, at + 4);
    if (at + 8 + len > moviEnd) return fail("chunk runs past the movi list");
    avi.chunks.push_back({f.substr(at, 4), at, f.substr(at + 8, len)});
    // The length excludes the pad byte that keeps chunks on even offsets: 101 bytes of data
    // advance by 8 + 101 + 1 = 110.
    at += 8 + len + (len & 1);
  }
  if (f.compare(moviEnd, 4, "idx1")) return fail("no idx1 behind the movi list");
  avi.idx1Size = Le32(f, moviEnd + 4);
  if (moviEnd + 8 + avi.idx1Size != f.size()) return fail("idx1 does not end the file");
  for (size_t at = moviEnd + 8; at + 16 <= f.size(); at += 16) {
    avi.index.push_back({f.substr(at, 4), Le32(f, at + 4), Le32(f, at + 8), Le32(f, at + 12)});
  }
  // The loop below uses one subscript for both vectors, so their sizes must agree first.
  if (avi.index.size() != avi.chunks.size()) return fail("index and chunks differ in number");
  for (size_t i = 0; i < avi.index.size(); i++) {
    const AviIndexEntry &e = avi.index[i];
    // Index offsets count from the "movi" id at m + 8, not from the start of the file. A chunk
    // directly behind that id has offset 4.
    if (e.id != avi.chunks[i].id || m + 8 + e.offset != avi.chunks[i].offset ||
        e.length != avi.chunks[i].data.size()) {
      return fail("index entry " + std::to_string(i) + " does not point at its chunk");
    }
  }
  return avi;
}

}  // namespace cltest
