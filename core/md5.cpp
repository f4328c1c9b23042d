// MD5 (RFC 1321) message digest.
#include "core/checksum.h"

namespace {

// Turns a byte stream, fed in pieces of whatever size, into a 16-byte digest. MD5Init comes first;
// MD5Update then cuts the input into 64-byte blocks, has MD5Transform fold each into the four
// words of ctx->buf, and keeps the unfinished tail in ctx->in until MD5Final pads it. The bit
// count in ctx->bits is also the only record of how full ctx->in is, so the two must stay in step.
// Words are built from and split into bytes by shifts, which keeps the digest independent of host
// byte order.
inline uint32_t loadLE(const byte *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Low byte first: 0x67452301 is stored as 01 23 45 67.
inline void storeLE(byte *p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<byte>(v >> (8 * i));
}

// A bitwise choice: where a bit of x is set the result takes y, elsewhere z.
inline uint32_t F1(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
// The same choice with z as the selector: x where z is set, y elsewhere.
inline uint32_t F2(uint32_t x, uint32_t y, uint32_t z) { return F1(z, x, y); }
inline uint32_t F3(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t F4(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// Changes w only. The calls rotate the roles of a, b, c and d instead of moving the words. s must
// stay within 1 to 31, as a shift by 32 is undefined.
#define MD5STEP(f, w, x, y, z, data, s) \
  (w += f(x, y, z) + (data), w = (w << (s)) | (w >> (32 - (s))), w += x)

// The compression of one 64-byte block; input words are little-endian on every host.
void MD5Transform(uint32_t buf[4], const byte block[64]) {
  uint32_t in[16];
  // Loading byte by byte lets block sit at any alignment, which matters when MD5Update passes the
  // caller's buffer directly.
  for (int i = 0; i < 16; i++) in[i] = loadLE(block + 4 * i);
  uint32_t a = buf[0], b = buf[1], c = buf[2], d = buf[3];

  MD5STEP(F1, a, b, c, d, in[0] + 0xd76aa478, 7);
  MD5STEP(F1, d, a, b, c, in[1] + 0xe8c7b756, 12);
  MD5STEP(F1, c, d, a, b, in[2] + 0x242070db, 17);
  MD5STEP(F1, b, c, d, a, in[3] + 0xc1bdceee, 22);
  MD5STEP(F1, a, b, c, d, in[4] + 0xf57c0faf, 7);
  MD5STEP(F1, d, a, b, c, in[5] + 0x4787c62a, 12);
  MD5STEP(F1, c, d, a, b, in[6] + 0xa8304613, 17);
  MD5STEP(F1, b, c, d, a, in[7] + 0xfd469501, 22);
  MD5STEP(F1, a, b, c, d, in[8] + 0x698098d8, 7);
  MD5STEP(F1, d, a, b, c, in[9] + 0x8b44f7af, 12);
  MD5STEP(F1, c, d, a, b, in[10] + 0xffff5bb1, 17);
  MD5STEP(F1, b, c, d, a, in[11] + 0x895cd7be, 22);
  MD5STEP(F1, a, b, c, d, in[12] + 0x6b901122, 7);
  MD5STEP(F1, d, a, b, c, in[13] + 0xfd987193, 12);
  MD5STEP(F1, c, d, a, b, in[14] + 0xa679438e, 17);
  MD5STEP(F1, b, c, d, a, in[15] + 0x49b40821, 22);

  // Word indexes now advance by 5 modulo 16 from 1: 1, 6, 11, 0 and so on.
  MD5STEP(F2, a, b, c, d, in[1] + 0xf61e2562, 5);
  MD5STEP(F2, d, a, b, c, in[6] + 0xc040b340, 9);
  MD5STEP(F2, c, d, a, b, in[11] + 0x265e5a51, 14);
  MD5STEP(F2, b, c, d, a, in[0] + 0xe9b6c7aa, 20);
  MD5STEP(F2, a, b, c, d, in[5] + 0xd62f105d, 5);
  MD5STEP(F2, d, a, b, c, in[10] + 0x02441453, 9);
  MD5STEP(F2, c, d, a, b, in[15] + 0xd8a1e681, 14);
  MD5STEP(F2, b, c, d, a, in[4] + 0xe7d3fbc8, 20);
  MD5STEP(F2, a, b, c, d, in[9] + 0x21e1cde6, 5);
  MD5STEP(F2, d, a, b, c, in[14] + 0xc33707d6, 9);
  MD5STEP(F2, c, d, a, b, in[3] + 0xf4d50d87, 14);
  MD5STEP(F2, b, c, d, a, in[8] + 0x455a14ed, 20);
  MD5STEP(F2, a, b, c, d, in[13] + 0xa9e3e905, 5);
  MD5STEP(F2, d, a, b, c, in[2] + 0xfcefa3f8, 9);
  MD5STEP(F2, c, d, a, b, in[7] + 0x676f02d9, 14);
  MD5STEP(F2, b, c, d, a, in[12] + 0x8d2a4c8a, 20);

  // Here they advance by 3 from 5: 5, 8, 11, 14, 1.
  MD5STEP(F3, a, b, c, d, in[5] + 0xfffa3942, 4);
  MD5STEP(F3, d, a, b, c, in[8] + 0x8771f681, 11);
  MD5STEP(F3, c, d, a, b, in[11] + 0x6d9d6122, 16);
  MD5STEP(F3, b, c, d, a, in[14] + 0xfde5380c, 23);
  MD5STEP(F3, a, b, c, d, in[1] + 0xa4beea44, 4);
  MD5STEP(F3, d, a, b, c, in[4] + 0x4bdecfa9, 11);
  MD5STEP(F3, c, d, a, b, in[7] + 0xf6bb4b60, 16);
  MD5STEP(F3, b, c, d, a, in[10] + 0xbebfbc70, 23);
  MD5STEP(F3, a, b, c, d, in[13] + 0x289b7ec6, 4);
  MD5STEP(F3, d, a, b, c, in[0] + 0xeaa127fa, 11);
  MD5STEP(F3, c, d, a, b, in[3] + 0xd4ef3085, 16);
  MD5STEP(F3, b, c, d, a, in[6] + 0x04881d05, 23);
  MD5STEP(F3, a, b, c, d, in[9] + 0xd9d4d039, 4);
  MD5STEP(F3, d, a, b, c, in[12] + 0xe6db99e5, 11);
  MD5STEP(F3, c, d, a, b, in[15] + 0x1fa27cf8, 16);
  MD5STEP(F3, b, c, d, a, in[2] + 0xc4ac5665, 23);

  // Here they advance by 7 from 0: 0, 7, 14, 5.
  MD5STEP(F4, a, b, c, d, in[0] + 0xf4292244, 6);
  MD5STEP(F4, d, a, b, c, in[7] + 0x432aff97, 10);
  MD5STEP(F4, c, d, a, b, in[14] + 0xab9423a7, 15);
  MD5STEP(F4, b, c, d, a, in[5] + 0xfc93a039, 21);
  MD5STEP(F4, a, b, c, d, in[12] + 0x655b59c3, 6);
  MD5STEP(F4, d, a, b, c, in[3] + 0x8f0ccc92, 10);
  MD5STEP(F4, c, d, a, b, in[10] + 0xffeff47d, 15);
  MD5STEP(F4, b, c, d, a, in[1] + 0x85845dd1, 21);
  MD5STEP(F4, a, b, c, d, in[8] + 0x6fa87e4f, 6);
  MD5STEP(F4, d, a, b, c, in[15] + 0xfe2ce6e0, 10);
  MD5STEP(F4, c, d, a, b, in[6] + 0xa3014314, 15);
  MD5STEP(F4, b, c, d, a, in[13] + 0x4e0811a1, 21);
  MD5STEP(F4, a, b, c, d, in[4] + 0xf7537e82, 6);
  MD5STEP(F4, d, a, b, c, in[11] + 0xbd3af235, 10);
  MD5STEP(F4, c, d, a, b, in[2] + 0x2ad7d2bb, 15);
  MD5STEP(F4, b, c, d, a, in[9] + 0xeb86d391, 21);

  // Adding to the old state, not replacing it, chains this block to the ones before it.
  buf[0] += a;
  buf[1] += b;
  buf[2] += c;
  buf[3] += d;
}

#undef MD5STEP

}  // namespace

void MD5Init(MD5Context *ctx) {
  ctx->buf[0] = 0x67452301;
  ctx->buf[1] = 0xefcdab89;
  ctx->buf[2] = 0x98badcfe;
  ctx->buf[3] = 0x10325476;
  ctx->bits[0] = 0;
  ctx->bits[1] = 0;
}

void MD5Update(MD5Context *ctx, const byte *buf, size_t len) {
  uint32_t t = ctx->bits[0];
  // The sum is made in 64 bits so a carry out of the low word reaches bits[1]; t keeps the old low
  // word for the fill level below.
  uint64_t total = (static_cast<uint64_t>(ctx->bits[1]) << 32 | t) + (static_cast<uint64_t>(len) << 3);
  ctx->bits[0] = static_cast<uint32_t>(total);
  ctx->bits[1] = static_cast<uint32_t>(total >> 32);

  // After 70 bytes t is 560, so 70 & 63 gives 6 waiting bytes.
  size_t have = (t >> 3) & 0x3f;  // bytes already waiting in ctx->in
  if (have) {
    size_t room = 64 - have;
    // Strictly less: input that exactly fills the block is compressed now, so ctx->in is never
    // left full.
    if (len < room) {
      memcpy(ctx->in + have, buf, len);
      return;
    }
    memcpy(ctx->in + have, buf, room);
    MD5Transform(ctx->buf, ctx->in);
    buf += room;
    len -= room;
  }
  while (len >= 64) {
    MD5Transform(ctx->buf, buf);
    buf += 64;
    len -= 64;
  }
  // Any earlier tail has been compressed by now, so the rest starts at the front of ctx->in.
  if (len) memcpy(ctx->in, buf, len);
}

void MD5Final(MD5Context *ctx, byte digest[16]) {
  size_t have = (ctx->bits[0] >> 3) & 0x3f;
  // At most 63 bytes are waiting, so the marker byte fits.
  ctx->in[have++] = 0x80;
  // The last 8 bytes are reserved for the length. A 55-byte tail gives have = 56 and fits; a
  // 56-byte tail gives 57 and needs a second block.
  if (have > 56) {
    memset(ctx->in + have, 0, 64 - have);
    MD5Transform(ctx->buf, ctx->in);
    have = 0;
  }
  memset(ctx->in + have, 0, 56 - have);
  // The padding was written straight into ctx->in, not through MD5Update, so this count covers the
  // message alone.
  storeLE(ctx->in + 56, ctx->bits[0]);
  storeLE(ctx->in + 60, ctx->bits[1]);
  MD5Transform(ctx->buf, ctx->in);
  for (int i = 0; i < 4; i++) storeLE(digest + 4 * i, ctx->buf[i]);
  // The context is wiped, so MD5Init must run again before it is reused.
  memset(ctx, 0, sizeof(*ctx));
}
