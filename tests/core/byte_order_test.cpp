/*
 * Checks that the swap helpers reverse byte order and that the Little and Big readers give the
 * same value for given stored bytes on any host, copying through memcpy to avoid aliasing trouble.
 */
#include <gtest/gtest.h>

#include "core/shared.h"

TEST(ByteOrder, SwapsReverseBytes) {
  EXPECT_EQ(LongSwap(0x01020304), 0x04030201);
  EXPECT_EQ(ShortSwap(0x0180), static_cast<short>(0x8001));  // sign-extended
  EXPECT_EQ(Long64Swap(0x0102030405060708LL), 0x0807060504030201LL);
  float f = 1.0f;  // 0x3F800000
  float s = FloatSwap(&f);
  uint32_t bits;
  memcpy(&bits, &s, 4);
  // Compared as bits: 3F 80 00 00 reversed is 00 00 80 3F, a denormal.
  EXPECT_EQ(bits, 0x0000803Fu);
}

TEST(ByteOrder, LittleAndBigReadStoredBytes) {
  const byte stored[4] = {0x01, 0x02, 0x03, 0x04};
  int word;
  memcpy(&word, stored, 4);
  EXPECT_EQ(LittleLong(word), 0x04030201);
  EXPECT_EQ(BigLong(word), 0x01020304);
  short half;
  memcpy(&half, stored, 2);
  EXPECT_EQ(LittleShort(half), 0x0201);
  EXPECT_EQ(BigShort(half), 0x0102);
}

TEST(ByteOrder, HostOrderMatchesMemory) {
  const uint32_t one = 1;
  byte first;
  memcpy(&first, &one, 1);
  EXPECT_EQ(first == 0, HOST_BIG_ENDIAN == 1);
}
