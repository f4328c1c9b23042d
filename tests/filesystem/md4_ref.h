// A second MD4 (RFC 1320) for the tests, so that archive checksums are recomputed on a path
// that shares no code with the engine's.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace fstest {

inline std::array<uint32_t, 4> Md4(const std::string &message) {
  auto rotl = [](uint32_t x, int s) { return (x << s) | (x >> (32 - s)); };
  std::string m = message;
  uint64_t bits = static_cast<uint64_t>(message.size()) * 8;
  m += static_cast<char>(0x80);
  while (m.size() % 64 != 56) m += '\0';
  for (int i = 0; i < 8; i++) m += static_cast<char>((bits >> (8 * i)) & 0xff);

  uint32_t h[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
  for (size_t block = 0; block < m.size(); block += 64) {
    uint32_t x[16];
    for (int i = 0; i < 16; i++) {
      const unsigned char *p = reinterpret_cast<const unsigned char *>(m.data() + block + 4 * i);
      x[i] = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    auto F = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); };
    auto G = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); };
    auto H = [](uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; };
    const int s1[4] = {3, 7, 11, 19}, s2[4] = {3, 5, 9, 13}, s3[4] = {3, 9, 11, 15};
    for (int i = 0; i < 16; i++) {
      uint32_t t = rotl(a + F(b, c, d) + x[i], s1[i % 4]);
      a = d; d = c; c = b; b = t;
    }
    const int order2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    for (int i = 0; i < 16; i++) {
      uint32_t t = rotl(a + G(b, c, d) + x[order2[i]] + 0x5a827999u, s2[i % 4]);
      a = d; d = c; c = b; b = t;
    }
    const int order3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    for (int i = 0; i < 16; i++) {
      uint32_t t = rotl(a + H(b, c, d) + x[order3[i]] + 0x6ed9eba1u, s3[i % 4]);
      a = d; d = c; c = b; b = t;
    }
    h[0] += a; h[1] += b; h[2] += c; h[3] += d;
  }
  return {h[0], h[1], h[2], h[3]};
}

// The archive checksum: MD4 over the CRC words written little-endian (the feed word first
// when given), folded by XOR of the digest's four little-endian words.
inline int32_t PakChecksum(const std::vector<uint32_t> &crcs, const uint32_t *feed = nullptr) {
  std::string block;
  auto word = [&block](uint32_t v) {
    for (int i = 0; i < 4; i++) block += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  if (feed) word(*feed);
  for (uint32_t c : crcs) word(c);
  std::array<uint32_t, 4> d = Md4(block);
  return static_cast<int32_t>(d[0] ^ d[1] ^ d[2] ^ d[3]);
}

}  // namespace fstest
