// Folded MD4 block checksums against the RFC 1320 digests.
#include <gtest/gtest.h>

#include <string>

#include "core/checksum.h"

namespace {

// A ^ B ^ C ^ D of a hexadecimal digest's four little-endian words: the number the engine
// stores and sends on every host.
uint32_t FoldHex(const char *hex) {
  uint32_t fold = 0;
  for (int w = 0; w < 4; w++) {
    uint32_t word = 0;
    for (int b = 0; b < 4; b++) {
      uint32_t v = static_cast<uint32_t>(std::stoul(std::string(hex + 8 * w + 2 * b, 2), nullptr, 16));
      word |= v << (8 * b);
    }
    fold ^= word;
  }
  return fold;
}

// Com_BlockChecksum as its callers use it: converted from little-endian order.
uint32_t Checksum(const std::string &data) {
  return static_cast<uint32_t>(LittleLong(static_cast<int>(Com_BlockChecksum(data.data(), static_cast<int>(data.size())))));
}

struct Vector {
  std::string input;
  const char *md4;
};

TEST(Md4, MatchesRfc1320Suite) {
  const Vector rfc[] = {
      {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
      {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
      {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
      {"message digest", "d9130a8164549fe818874806e1c7014b"},
      {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "043f8582f241db351ce627e153e7f0e4"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "e33b4ddc9c38f2199c3e7b164fcc0536"},
  };
  for (const Vector &v : rfc) EXPECT_EQ(Checksum(v.input), FoldHex(v.md4)) << '"' << v.input << '"';
}

TEST(Md4, PaddingAroundTheBlockEdge) {
  // One padding block up to 55 bytes, two from 56; whole blocks at 64.
  const Vector edges[] = {
      {std::string(55, 'a'), "c889c81dd86c4d2e025778944ea02881"},
      {std::string(56, 'a'), "d5f9a9e9257077a5f08b0b92f348b0ad"},
      {std::string(63, 'a'), "7ea3da77432d44c323671097d1348fc8"},
      {std::string(64, 'a'), "52f5076fabd22680234a3fa9f9dc5732"},
      {std::string(65, 'a'), "330e377bf231f3cacfecc2c182fe7e5b"},
      {std::string(1000, 'a'), "5f1bf26a8067c9159b91f1440f7c9e8a"},
  };
  for (const Vector &v : edges) EXPECT_EQ(Checksum(v.input), FoldHex(v.md4)) << v.input.size() << " bytes";
}

TEST(Md4, EmptyBlockFoldsToTheKnownNumber) {
  EXPECT_EQ(static_cast<int>(Checksum("")), -956940105);
  // The raw result is the digest's words read in host order.
  unsigned raw = Com_BlockChecksum("", 0);
  EXPECT_EQ(raw, HOST_BIG_ENDIAN ? 0xb740f6c6u : 0xc6f640b7u);
}

TEST(Md4, NegativeLengthDigestsNothing) {
  EXPECT_EQ(Com_BlockChecksum(nullptr, -1), Com_BlockChecksum("", 0));
}

TEST(Md4, UnalignedInput) {
  std::string buf(200, 'x');
  for (size_t i = 0; i < buf.size(); i++) buf[i] = static_cast<char>(i * 7);
  unsigned aligned = Com_BlockChecksum(buf.data() + 8, 150);
  std::string shifted = " " + buf;
  EXPECT_EQ(Com_BlockChecksum(shifted.data() + 9, 150), aligned);
}

}  // namespace
