// Reads arbitrary bytes as a message with a sequence of readers. The first bytes (up to the
// first zero, at most 32) choose the readers; the rest is the message, in an area of exactly
// its size.
#include <cstdint>
#include <memory>

#include "core/common.h"
#include "net/msg.h"
#include "tests/fuzz/fuzz_start.h"

namespace {

void readOne(msg_t *msg, int op) {
  static entityState_t entity;
  static playerState_t player;
  static usercmd_t cmd;
  byte block[40];
  switch (op % 18) {
    case 0: MSG_ReadByte(msg); break;
    case 1: MSG_ReadChar(msg); break;
    case 2: MSG_ReadShort(msg); break;
    case 3: MSG_ReadLong(msg); break;
    case 4: MSG_ReadFloat(msg); break;
    case 5: MSG_ReadAngle16(msg); break;
    case 6: MSG_ReadString(msg); break;
    case 7: MSG_ReadBigString(msg); break;
    case 8: MSG_ReadStringLine(msg); break;
    case 9: MSG_ReadData(msg, block, (op >> 3) % 40); break;
    case 10: MSG_LookaheadByte(msg); break;
    case 11: MSG_ReadBits(msg, (op % 32) + 1); break;
    case 12: MSG_ReadBits(msg, -((op % 31) + 1)); break;
    case 13: MSG_ReadDeltaEntity(msg, &entity, &entity, MSG_ReadBits(msg, ENTNUM_BITS)); break;
    case 14: MSG_ReadDeltaPlayerstate(msg, (op & 32) ? nullptr : &player, &player); break;
    case 15: MSG_ReadDeltaUsercmdKey(msg, op * 0x9E3779B9u, &cmd, &cmd); break;
    case 16: MSG_Bitstream(msg); break;
    case 17: msg->oob = 1; break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzing::StartErrors();
  size_t ops = 0;
  while (ops < size && ops < 32 && data[ops] != 0) ops++;
  const size_t start = ops < size ? ops + 1 : size;
  const int length = static_cast<int>(size - start);

  auto area = std::make_unique<byte[]>(length > 0 ? length : 1);
  if (length > 0) memcpy(area.get(), data + start, length);
  msg_t msg;
  MSG_Init(&msg, area.get(), length);
  msg.cursize = length;
  MSG_BeginReading(&msg);
  for (size_t i = 0; i < ops; i++) {
    try {
      readOne(&msg, data[i]);
    } catch (const ComErrorUnwind &) {
      // a malformed message ends the connection: nothing further is read from it
      return 0;
    }
    if (msg.readcount > msg.cursize + 1) __builtin_trap();
  }
  return 0;
}
