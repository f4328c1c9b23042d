// CRC-16 with polynomial 0x1021 (start 0xFFFF, most significant bit first), a byte at a time
// from a table built at compile time.
#include "botlib/bl_crc.h"

#include <array>

namespace {

constexpr uint16_t kInitValue = 0xFFFF;

constexpr std::array<uint16_t, 256> MakeTable() {
  std::array<uint16_t, 256> table{};
  for (int i = 0; i < 256; i++) {
    uint16_t crc = static_cast<uint16_t>(i << 8);
    for (int bit = 0; bit < 8; bit++) {
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    table[i] = crc;
  }
  return table;
}

constexpr std::array<uint16_t, 256> crctable = MakeTable();

}  // namespace

void CRC_Init(uint16_t *crcvalue) { *crcvalue = kInitValue; }

void CRC_ProcessByte(uint16_t *crcvalue, uint8_t data) {
  *crcvalue = static_cast<uint16_t>((*crcvalue << 8) ^ crctable[(*crcvalue >> 8) ^ data]);
}

uint16_t CRC_Value(uint16_t crcvalue) { return crcvalue; }

void CRC_ContinueProcessString(uint16_t *crc, const uint8_t *data, int length) {
  for (int i = 0; i < length; i++) CRC_ProcessByte(crc, data[i]);
}

uint16_t CRC_ProcessString(const uint8_t *data, int length) {
  uint16_t crc;
  CRC_Init(&crc);
  CRC_ContinueProcessString(&crc, data, length);
  return CRC_Value(crc);
}
