// Voice relay: who hears a block, with which flags, the per-listener queue and its limits, and
// how queued voice drains into a snapshot message.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/common.h"
#include "server/server_local.h"
#include "tests/fixtures/console.h"

namespace {

constexpr int kSlots = 4;

class Voip : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::StartCore();
    sv_maxclients = Cvar_Get("sv_maxclients", "4", 0);
    sv_voip = Cvar_Get("sv_voip", "1", 0);
    svs.clients = new client_t[kSlots]();
    for (int i = 0; i < kSlots; i++) {
      svs.clients[i].state = CS_ACTIVE;
      svs.clients[i].hasVoip = 1;
    }
  }
  void TearDown() override {
    for (int i = 0; i < kSlots; i++) SV_FreeVoipQueue(&svs.clients[i]);
    delete[] svs.clients;
    svs = {};
    sv_maxclients = nullptr;
    sv_voip = nullptr;
  }

  // A client's voice block (after its opcode): targets are slot numbers.
  static void Speak(int speaker, std::vector<int> targets, int flags, int length = 20, bool discard = false) {
    static byte data[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, data, sizeof(data));
    MSG_WriteByte(&msg, 3);           // generation
    MSG_WriteLong(&msg, 0x12345678);  // sequence
    MSG_WriteByte(&msg, 2);           // frames
    uint8_t mask[8] = {};
    for (int t : targets) mask[t >> 3] |= static_cast<uint8_t>(1 << (t & 7));
    MSG_WriteData(&msg, mask, sizeof(mask));
    MSG_WriteByte(&msg, flags);
    MSG_WriteShort(&msg, length);
    std::string payload(static_cast<size_t>(length), '\0');
    for (int i = 0; i < length; i++) payload[i] = static_cast<char>(i * 7 + speaker);
    MSG_WriteData(&msg, payload.data(), length);
    MSG_WriteByte(&msg, 0x5a);  // what follows the block must still be readable
    MSG_BeginReading(&msg);
    SV_UserVoip(&svs.clients[speaker], &msg, discard);
    EXPECT_EQ(MSG_ReadByte(&msg), 0x5a);
  }
  static int Queued(int slot) { return svs.clients[slot].queuedVoipPackets; }
  static int FirstFlags(int slot) {
    const client_t &cl = svs.clients[slot];
    return cl.voipQueue[cl.queuedVoipIndex]->flags;
  }
};

TEST_F(Voip, TargetsAndFlags) {
  Speak(0, {2}, 0);  // direct only: just slot 2
  EXPECT_EQ(Queued(1), 0);
  ASSERT_EQ(Queued(2), 1);
  EXPECT_EQ(FirstFlags(2), 2);
  EXPECT_EQ(Queued(3), 0);
  EXPECT_EQ(Queued(0), 0);

  Speak(1, {3}, 1);  // spatial: everyone but the speaker, direct only for the target
  EXPECT_EQ(Queued(0), 1);
  EXPECT_EQ(FirstFlags(0), 1);
  EXPECT_EQ(Queued(1), 0);
  EXPECT_EQ(Queued(3), 1);
  EXPECT_EQ(FirstFlags(3), 3);
}

TEST_F(Voip, WhoNeverHears) {
  svs.clients[1].voipMuteAll = 1;
  svs.clients[2].hasVoip = 0;
  svs.clients[3].state = CS_PRIMED;
  Speak(0, {1, 2, 3}, 1);
  for (int i = 1; i < kSlots; i++) EXPECT_EQ(Queued(i), 0) << i;

  svs.clients[1].voipMuteAll = 0;
  Cvar_Set("sv_voip", "0");
  Speak(0, {1}, 1);
  EXPECT_EQ(Queued(1), 0);
  Cvar_Set("sv_voip", "1");
  Speak(0, {1}, 1, 20, true);  // a discarded codec
  EXPECT_EQ(Queued(1), 0);
  strcpy(svs.clients[0].downloadName, "x.pk3");  // a downloading speaker
  Speak(0, {1}, 1);
  EXPECT_EQ(Queued(1), 0);
  svs.clients[0].downloadName[0] = 0;
  Speak(0, {1}, 1, MAX_VOIP_DATA + 1);  // too large: read away, not relayed
  EXPECT_EQ(Queued(1), 0);
  Speak(0, {1}, 1, MAX_VOIP_DATA);
  EXPECT_EQ(Queued(1), 1);
}

TEST_F(Voip, IgnoreCommands) {
  struct {
    const char *line;
    int ignore5, muteAll;
  } cases[] = {
      {"voip ignore 5", 1, 0},   {"voip unignore 5", 0, 0}, {"voip ignore x5", 0, 0},
      {"voip ignore 64", 0, 0},  {"voip muteall", 0, 1},    {"voip unmuteall", 0, 0},
      {"voip MUTEALL", 0, 0},    {"voip ignore 05", 1, 0},  {"voip ignore 99999999999999999999", 1, 0},
  };
  client_t &cl = svs.clients[0];
  for (const auto &c : cases) {
    Cmd_TokenizeString(c.line);
    SV_Voip_f(&cl);
    EXPECT_EQ(cl.voipIgnore[5], c.ignore5) << c.line;
    EXPECT_EQ(cl.voipMuteAll, c.muteAll) << c.line;
  }
  cl.voipIgnore[5] = 0;
  Cmd_TokenizeString("voip ignore 1");
  SV_Voip_f(&svs.clients[2]);
  Speak(1, {2}, 0);
  EXPECT_EQ(Queued(2), 0);
}

TEST_F(Voip, AFullQueueLosesNewPacketsWithOneLine) {
  fixtures::PrintCapture capture;
  for (int i = 0; i < VOIP_QUEUE_LENGTH + 5; i++) Speak(0, {1}, 0);
  EXPECT_EQ(Queued(1), VOIP_QUEUE_LENGTH);
  const std::string text = capture.text();
  size_t lines = 0;
  for (size_t at = 0; (at = text.find("Too many VoIP packets queued for client #1\n", at)) != std::string::npos; at++)
    lines++;
  EXPECT_EQ(lines, 1u);
}

TEST_F(Voip, QueuedVoiceDrainsIntoHalfTheRoomLeft) {
  for (int i = 0; i < 10; i++) Speak(0, {1}, 0, 1000);
  static byte data[MAX_MSGLEN];
  msg_t msg;
  MSG_Init(&msg, data, 8000);
  SV_WriteVoipToClient(&svs.clients[1], &msg);
  // The running total is held against half of what is left after the blocks written: 1000 and
  // 2000 pass, 3000 is more than half of what two coded blocks leave of 8000.
  EXPECT_EQ(Queued(1), 8);
  const int sent = 10 - Queued(1);

  MSG_BeginReading(&msg);
  for (int i = 0; i < sent; i++) {
    ASSERT_EQ(MSG_ReadByte(&msg), svc_voipOpus);
    EXPECT_EQ(MSG_ReadShort(&msg), 0);  // sender
    EXPECT_EQ(MSG_ReadByte(&msg), 3);
    EXPECT_EQ(MSG_ReadLong(&msg), 0x12345678);
    EXPECT_EQ(MSG_ReadByte(&msg), 2);
    ASSERT_EQ(MSG_ReadShort(&msg), 1000);
    EXPECT_EQ(MSG_ReadBits(&msg, 2), 2);
    byte payload[1000];
    MSG_ReadData(&msg, payload, 1000);
    EXPECT_EQ(payload[1], 7);
  }

  strcpy(svs.clients[1].downloadName, "x.pk3");  // a downloading listener's voice is dropped
  MSG_Init(&msg, data, 8000);
  SV_WriteVoipToClient(&svs.clients[1], &msg);
  EXPECT_EQ(Queued(1), 0);
  EXPECT_EQ(msg.cursize, 0);
}

}  // namespace
