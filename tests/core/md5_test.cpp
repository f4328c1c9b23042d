// MD5 digests against the RFC 1321 suite, fed whole and in pieces.
#include <gtest/gtest.h>

#include <string>

#include "core/checksum.h"

namespace {

// The high half of each byte comes first, so a byte of 0xd4 gives "d4", the order in which RFC
// 1321 prints its digests. Both indexes stay within 0 to 15.
std::string Hex(const byte digest[16]) {
  static const char *digits = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; i++) {
    out += digits[digest[i] >> 4];
    out += digits[digest[i] & 15];
  }
  return out;
}

// Digest of `data` fed in pieces of `piece` bytes (0: all at once).
std::string Md5(const std::string &data, size_t piece = 0) {
  MD5Context ctx;
  MD5Init(&ctx);
  const byte *p = reinterpret_cast<const byte *>(data.data());
  size_t left = data.size();
  // A piece of 0 becomes the whole length, or 1 for empty data. Empty data skips the loop, so
  // MD5Final then runs straight after MD5Init.
  if (!piece) piece = left ? left : 1;
  while (left) {
    // The last piece is whatever remains: 80 bytes by 63 go in as 63 and 17.
    size_t n = left < piece ? left : piece;
    MD5Update(&ctx, p, n);
    p += n;
    left -= n;
  }
  byte digest[16];
  MD5Final(&ctx, digest);
  return Hex(digest);
}

struct Vector {
  std::string input;
  const char *md5;
};

const Vector kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, MatchesRfc1321Suite) {
  for (const Vector &v : kRfc1321) EXPECT_EQ(Md5(v.input), v.md5) << '"' << v.input << '"';
}

TEST(Md5, PiecesGiveTheSameDigest) {
  for (const Vector &v : kRfc1321) {
    // 63, 64 and 65 lie around the 64-byte block, but only the 80-byte text is long enough to be
    // split by them; the shorter texts are split by 1 and 3.
    for (size_t piece : {1, 3, 63, 64, 65}) EXPECT_EQ(Md5(v.input, piece), v.md5) << '"' << v.input << "\" by " << piece;
  }
}

// Padding adds one marker byte and an 8-byte length: 55 + 1 + 8 fills one block of 64 exactly,
// while 56 bytes need a second.
TEST(Md5, PaddingAroundTheBlockEdge) {
  const Vector edges[] = {
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
      {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
      {std::string(1000, 'a'), "cabe45dcc9ae5b66ba86600cca6b8ba8"},
  };
  for (const Vector &v : edges) {
    EXPECT_EQ(Md5(v.input), v.md5) << v.input.size() << " bytes";
    // 7 does not divide 64, so for the longer inputs a piece straddles the block edge: the tenth
    // starts at byte 63.
    EXPECT_EQ(Md5(v.input, 7), v.md5) << v.input.size() << " bytes by 7";
  }
}

}  // namespace
