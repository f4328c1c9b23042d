// The 16-bit checksum.
#include <cstring>

#include "botlib/bl_crc.h"
#include "tests/botlib/bl_env.h"

namespace bltest {
namespace {

TEST(Crc, KnownValues) {
  struct Case {
    const char *text;
    int length;
    uint16_t crc;
  };
  // A length of -1 gives 0xFFFF, the same as no bytes at all, so a negative length does not mean
  // "up to the terminator".
  const Case cases[] = {
      {"", 0, 0xFFFF}, {"abc", 3, 0x514A}, {"123456789", 9, 0x29B1}, {"abc", -1, 0xFFFF}, {"A", 1, 0xB915},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CRC_ProcessString(reinterpret_cast<const uint8_t *>(c.text), c.length), c.crc) << c.text;
  }
}

TEST(Crc, RunningChecksumMatchesTheWhole) {
  const char *text = "123456789";
  uint16_t crc;
  CRC_Init(&crc);
  EXPECT_EQ(CRC_Value(crc), 0xFFFF);
  CRC_ContinueProcessString(&crc, reinterpret_cast<const uint8_t *>(text), 4);
  // The first four bytes went in as a block and the other five go in singly. Both ways must
  // advance the same state to reach 0x29B1, the value of the whole text.
  for (int i = 4; i < 9; i++) CRC_ProcessByte(&crc, static_cast<uint8_t>(text[i]));
  EXPECT_EQ(CRC_Value(crc), 0x29B1);
  CRC_ContinueProcessString(&crc, reinterpret_cast<const uint8_t *>(text), 0);
  EXPECT_EQ(CRC_Value(crc), 0x29B1);
}

}  // namespace
}  // namespace bltest
