// MD4 (RFC 1320) block checksum folded to 32 bits.
#include "core/checksum.h"

namespace {

struct mdfour_t {
  uint32_t A, B, C, D;
  uint32_t totalN;  // bytes processed; the padding keeps only 32 bits of the bit count
};

inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t lshift(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

void mdfour_begin(mdfour_t *md) {
  md->A = 0x67452301;
  md->B = 0xefcdab89;
  md->C = 0x98badcfe;
  md->D = 0x10325476;
  md->totalN = 0;
}

// Input words are little-endian whatever the host's order.
inline uint32_t loadLE(const byte *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void mdfour64(mdfour_t *md, const byte *block) {
  uint32_t X[16];
  for (int j = 0; j < 16; j++) X[j] = loadLE(block + 4 * j);

  uint32_t A = md->A, B = md->B, C = md->C, D = md->D;
#define ROUND1(a, b, c, d, k, s) a = lshift(a + F(b, c, d) + X[k], s)
#define ROUND2(a, b, c, d, k, s) a = lshift(a + G(b, c, d) + X[k] + 0x5A827999u, s)
#define ROUND3(a, b, c, d, k, s) a = lshift(a + H(b, c, d) + X[k] + 0x6ED9EBA1u, s)
  for (int k = 0; k < 16; k += 4) {
    ROUND1(A, B, C, D, k + 0, 3);
    ROUND1(D, A, B, C, k + 1, 7);
    ROUND1(C, D, A, B, k + 2, 11);
    ROUND1(B, C, D, A, k + 3, 19);
  }
  for (int k = 0; k < 4; k++) {
    ROUND2(A, B, C, D, k + 0, 3);
    ROUND2(D, A, B, C, k + 4, 5);
    ROUND2(C, D, A, B, k + 8, 9);
    ROUND2(B, C, D, A, k + 12, 13);
  }
  static const int order3[4] = {0, 2, 1, 3};
  for (int k : order3) {
    ROUND3(A, B, C, D, k + 0, 3);
    ROUND3(D, A, B, C, k + 8, 9);
    ROUND3(C, D, A, B, k + 4, 11);
    ROUND3(B, C, D, A, k + 12, 15);
  }
#undef ROUND1
#undef ROUND2
#undef ROUND3
  md->A += A;
  md->B += B;
  md->C += C;
  md->D += D;
}

void mdfour_update(mdfour_t *md, const byte *in, size_t n) {
  md->totalN += static_cast<uint32_t>(n);
  while (n >= 64) {
    mdfour64(md, in);
    in += 64;
    n -= 64;
  }

  // Padding: 0x80, zeros, then the bit count as a 64-bit little-endian number of which only
  // the low 32 bits are kept.
  byte buf[128] = {};
  uint32_t bits = md->totalN << 3;
  if (n) memcpy(buf, in, n);
  buf[n] = 0x80;
  size_t blocks = n <= 55 ? 1 : 2;
  byte *len = buf + blocks * 64 - 8;
  for (int i = 0; i < 4; i++) len[i] = static_cast<byte>(bits >> (8 * i));
  for (size_t b = 0; b < blocks; b++) mdfour64(md, buf + 64 * b);
}

}  // namespace

unsigned Com_BlockChecksum(const void *buffer, int length) {
  mdfour_t md;
  mdfour_begin(&md);
  // A negative length (a failed file read passed on) digests nothing rather than reading
  // before or past the buffer.
  mdfour_update(&md, static_cast<const byte *>(buffer), length > 0 ? static_cast<size_t>(length) : 0);
  // The digest's words read back in host order, as the digest bytes sit in memory.
  uint32_t folded = md.A ^ md.B ^ md.C ^ md.D;
  return static_cast<unsigned>(LittleLong(static_cast<int>(folded)));
}
