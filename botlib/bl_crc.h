// The 16-bit checksum of the route cache files: polynomial 0x1021, start 0xFFFF, most
// significant bit first, no reflection, no final exclusive-or ("123456789" gives 0x29B1).
#pragma once

#include <cstdint>

void CRC_Init(uint16_t *crcvalue);
void CRC_ProcessByte(uint16_t *crcvalue, uint8_t data);
uint16_t CRC_Value(uint16_t crcvalue);
// The checksum of length bytes; a length below 1 gives 0xFFFF.
uint16_t CRC_ProcessString(const uint8_t *data, int length);
// Carries a running checksum over length more bytes (none when below 1).
void CRC_ContinueProcessString(uint16_t *crc, const uint8_t *data, int length);
