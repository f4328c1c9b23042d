// Seeds of fuzz_cl_parse: a gamestate with configuration strings and baselines, then snapshots
// full and delta-coded, server commands and voice and download blocks, coded by the message
// writer.
#include <cstdlib>
#include <string>

#include "net/msg.h"
#include "net/net.h"
#include "net/protocol.h"
#include "tests/fuzz/seeds/common/seeds.h"

namespace {

// One message of the target's input: the sequence step, a 16-bit length, the bytes.
std::string Message(int step, const msg_t &m) {
  // The length goes low byte first, so 300 bytes give 0x2C 0x01; a size above 65535 would not fit.
  std::string out(1, static_cast<char>(step));
  out += static_cast<char>(m.cursize & 0xff);
  out += static_cast<char>(m.cursize >> 8);
  return out + std::string(reinterpret_cast<const char *>(m.data), m.cursize);
}

// Depends only on its arguments, so a later call with the same pair rebuilds an identical state to
// delta against.
entityState_t Entity(int number, int model) {
  entityState_t e = {};
  e.number = number;
  e.modelindex = model;
  e.origin[0] = static_cast<float>(number * 8);
  return e;
}

std::string Gamestate() {
  // The static buffer is reused by each call, which is fine because Message copies the bytes out
  // before returning.
  static byte data[MAX_MSGLEN];
  msg_t m;
  MSG_Init(&m, data, sizeof(data));
  MSG_WriteLong(&m, 0);
  MSG_WriteByte(&m, svc_gamestate);
  MSG_WriteLong(&m, 2);
  const char *strings[][2] = {{"0", "\\sv_allowDownload\\1\\sv_dlURL\\http://x"},
                              {"1", "\\sv_serverid\\5\\sv_cheats\\0\\sv_voipProtocol\\opus\\newvar\\1"},
                              {"544", "\\n\\player"}};
  for (const auto &s : strings) {
    MSG_WriteByte(&m, svc_configstring);
    MSG_WriteShort(&m, atoi(s[0]));
    MSG_WriteBigString(&m, s[1]);
  }
  const entityState_t null = {};
  for (int n : {1, 7, 64}) {
    const entityState_t e = Entity(n, 2);
    MSG_WriteByte(&m, svc_baseline);
    MSG_WriteDeltaEntity(&m, &null, &e, true);
  }
  // This marker closes the list of strings and baselines; two longs still follow it.
  MSG_WriteByte(&m, svc_EOF);
  MSG_WriteLong(&m, 0);
  MSG_WriteLong(&m, 77);
  return Message(0, m);
}

// A snapshot of entities first..first+count-1, against the previous one of the same shape when
// delta is set.
std::string Snapshot(int step, int serverTime, bool delta, int first, int count) {
  static byte data[MAX_MSGLEN];
  msg_t m;
  MSG_Init(&m, data, sizeof(data));
  MSG_WriteLong(&m, 0);
  MSG_WriteByte(&m, svc_serverCommand);
  // Adding the server time gives later snapshots higher command numbers: 103 at time 100, 153 at
  // 150.
  MSG_WriteLong(&m, 3 + serverTime);
  MSG_WriteString(&m, "print \"hello\"");
  MSG_WriteByte(&m, svc_snapshot);
  MSG_WriteLong(&m, serverTime);
  // The delta base is given as a distance back in messages. Using the sequence step for it lands
  // on the message just before: a step of 2 skips one number and refers two back. Zero means a
  // full snapshot.
  MSG_WriteByte(&m, delta ? step : 0);
  MSG_WriteByte(&m, 0);
  MSG_WriteByte(&m, 4);
  MSG_WriteLong(&m, -1);
  playerState_t ps = {};
  ps.commandTime = serverTime;
  MSG_WriteDeltaPlayerstate(&m, nullptr, &ps);
  for (int n = first; n < first + count; n++) {
    const entityState_t e = Entity(n, 3);
    const entityState_t base = Entity(n, 2);
    // A full snapshot forces out each entity, coded from model 2 to model 3; model 2 matches the
    // baselines Gamestate sends for 1 and 7. In a delta snapshot both states are the same and
    // nothing is forced, so no bits are written and the entity carries over unchanged.
    MSG_WriteDeltaEntity(&m, delta ? &e : &base, &e, !delta);
  }
  // Ends the entity list; without it the reader would take the following voice block for more
  // entities.
  MSG_WriteBits(&m, ENTNUM_NONE, ENTNUM_BITS);
  MSG_WriteByte(&m, svc_voipOpus);
  MSG_WriteShort(&m, 1);
  MSG_WriteByte(&m, 1);
  MSG_WriteLong(&m, 0);
  MSG_WriteByte(&m, 1);
  // Must equal the number of bytes written from "abc" below.
  MSG_WriteShort(&m, 3);
  MSG_WriteBits(&m, 1, 2);
  MSG_WriteData(&m, "abc", 3);
  MSG_WriteByte(&m, svc_nop);
  MSG_WriteByte(&m, svc_EOF);
  return Message(step, m);
}

}  // namespace

void fuzzing::MakeSeeds() {
  for (int flags = 0; flags < 4; flags++) {
    const std::string head(1, static_cast<char>(flags));
    AddSeed(head + Gamestate());
    AddSeed(head + Gamestate() + Snapshot(1, 100, false, 1, 5) + Snapshot(1, 150, true, 1, 5));
    AddSeed(head + Gamestate() + Snapshot(1, 100, false, 1, 9) + Snapshot(2, 200, true, 1, 9) +
            Snapshot(33, 300, true, 1, 9));
  }
  static byte data[64];
  msg_t m;
  MSG_Init(&m, data, sizeof(data));
  MSG_WriteLong(&m, 0);
  MSG_WriteByte(&m, svc_download);
  // Block 0 is followed directly by the end marker, with no size or data, and no gamestate
  // precedes this message.
  MSG_WriteShort(&m, 0);
  MSG_WriteByte(&m, svc_EOF);
  AddSeed(std::string(1, '\0') + Message(1, m));
}
