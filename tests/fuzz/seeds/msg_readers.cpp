// Seeds of fuzz_msg_readers: the reader operations (up to the first zero byte), then a message
// written with the matching writers, so that the readers start on a well-formed stream.
#include <string>
#include <vector>

#include "core/common.h"
#include "net/msg.h"
#include "tests/fuzz/seeds/common/seeds.h"

namespace {

// Reader operation codes of the target (op % 18).
enum : char { kByte = 18, kShort = 2, kLong = 3, kFloat = 4, kString = 6, kBigString = 7, kEntity = 13, kPlayer = 14 };

std::string seed(const std::string &ops, const msg_t &msg) {
  return ops + std::string(1, '\0') + std::string(reinterpret_cast<const char *>(msg.data), msg.cursize);
}

}  // namespace

void fuzzing::MakeSeeds() {
  Com_InitSmallZoneMemory();
  Cvar_Init();
  std::vector<byte> area(4096);
  msg_t msg;

  MSG_Init(&msg, area.data(), static_cast<int>(area.size()));
  MSG_WriteByte(&msg, 7);
  MSG_WriteShort(&msg, -1234);
  MSG_WriteLong(&msg, 0x12345678);
  MSG_WriteFloat(&msg, 3.5f);
  MSG_WriteString(&msg, "print \"hello\"\n");
  MSG_WriteBigString(&msg, "\\name\\player\\model\\sarge");
  AddSeed(seed({kByte, kShort, kLong, kFloat, kString, kBigString}, msg));

  entityState_t from = {}, to = {};
  to.number = 12;
  to.eType = 3;
  to.pos.trBase[0] = 128.0f;
  to.origin[1] = -64.25f;
  to.modelindex = 17;
  MSG_Init(&msg, area.data(), static_cast<int>(area.size()));
  MSG_WriteDeltaEntity(&msg, &from, &to, false);
  AddSeed(seed({kEntity}, msg));

  playerState_t ps0 = {}, ps1 = {};
  ps1.commandTime = 1050;
  ps1.origin[0] = 104.25f;
  ps1.velocity[1] = 320.0f;
  ps1.stats[0] = 95;
  ps1.ammo[2] = 17;
  MSG_Init(&msg, area.data(), static_cast<int>(area.size()));
  MSG_WriteDeltaPlayerstate(&msg, &ps0, &ps1);
  AddSeed(seed({kPlayer}, msg));
}
