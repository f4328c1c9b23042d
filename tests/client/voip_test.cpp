// Voice chat without a codec: the target list, the voip command, the packet's voice block, the
// reading of the server's blocks, sample scaling and the rate check.
#include <cstring>

#include "sound/sound.h"
#include "tests/client/client_env.h"
#include "tests/fixtures/console.h"

namespace {

int rawCalls;
// Stands in for the sound output. The tests need to know only whether voice was played, so the
// samples are ignored.
void CountRaw(int, int, int, int, int, const byte *, float, int) { rawCalls++; }

// Gives each test a connection with sound output replaced by a counter, and reads voice state back
// in a comparable form: target bits as client numbers, and the newest command queued for the
// server as text.
class VoipTest : public cltest::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    rawCalls = 0;
    si.RawSamples = CountRaw;
  }
  void TearDown() override {
    // Takes the counter out of the sound interface before the base class tears the client down.
    si = soundInterface_t{};
    ClientTest::TearDown();
  }
  // An active connection whose server relays voice, with codecs taken as ready.
  void activeWithVoice() {
    clc.state = CONN_ACTIVE;
    clc.voipEnabled = 1;
    clc.voipCodecInitialized = 1;
    for (float &g : clc.voipGain) g = 1.0f;
    // The test calls the command by name, so it has to be registered here.
    Cmd_AddCommand("voip", CL_Voip_f);
  }
  std::vector<int> targets() {
    std::vector<int> set;
    for (int i = 0; i < MAX_CLIENTS; i++) {
      // One bit per client, lowest bit first: client 10 is bit 2 of byte 1.
      if (clc.voipTargets[i / 8] & (1 << (i % 8))) set.push_back(i);
    }
    return set;
  }
  // The sequence is that of the newest command, and the mask finds its slot in the ring.
  std::string lastReliable() { return clc.reliableCommands[clc.reliableSequence & (MAX_RELIABLE_COMMANDS - 1)]; }
};

TEST_F(VoipTest, TargetList) {
  std::vector<int> all;
  for (int i = 0; i < MAX_CLIENTS; i++) all.push_back(i);
  // Items are parted by commas or blanks, and empty ones are skipped. "all" matches as a prefix in
  // either case, so "ALLplayers" selects everyone. Unknown words are passed over silently, while a
  // number outside 0 to 63 brings a warning; neither stops the items after it.
  struct Case {
    const char *text;
    std::vector<int> bits;
    bool spatial;
    const char *warning;
  } cases[] = {
      {"3,5 spatial", {3, 5}, true, nullptr},
      {"all", all, false, nullptr},
      {"ALLplayers 3", all, false, nullptr},
      {"spatial, 64", {}, true, "^3WARNING: VoIP target 64 is not a valid client number\n"},
      {"bogus 7", {7}, false, nullptr},
      {"  ,, 0 ,63,", {0, 63}, false, nullptr},
      {"attacker,crosshair", {}, false, nullptr},  // no client game module: no answer
      {"", {}, false, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Cvar_Set("cl_voipSendTarget", c.text);
    clc.voipFlags = VOIP_SPATIAL;
    // Every bit and the spatial flag start set, so a parse that only added targets would fail;
    // even the empty list has to clear them.
    memset(clc.voipTargets, 0xff, sizeof(clc.voipTargets));
    fixtures::PrintCapture out;
    CL_VoipParseTargets();
    const std::string printed = out.text();
    EXPECT_EQ(targets(), c.bits);
    EXPECT_EQ((clc.voipFlags & VOIP_SPATIAL) != 0, c.spatial);
    if (c.warning) {
      EXPECT_NE(printed.find(c.warning), std::string::npos) << printed;
    } else {
      EXPECT_EQ(printed.find("WARNING"), std::string::npos) << printed;
    }
  }
}

TEST_F(VoipTest, CommandRefusals) {
  Cmd_AddCommand("voip", CL_Voip_f);
  // Each row fails exactly one condition and meets the others, so its reason can come from that
  // condition alone.
  struct Case {
    int state, codec, enabled, gametype;
    const char *reason;
  } cases[] = {
      {CONN_CONNECTED, 1, 1, 0, "Not connected to a server"},
      {CONN_ACTIVE, 0, 1, 0, "Voip codec not initialized"},
      {CONN_ACTIVE, 1, 0, 0, "Server doesn't support VoIP"},
      {CONN_ACTIVE, 1, 1, 2, "running in single-player mode"},
  };
  for (const Case &c : cases) {
    clc.state = static_cast<connState_t>(c.state);
    clc.voipCodecInitialized = c.codec;
    clc.voipEnabled = c.enabled;
    Cvar_Set("g_gametype", c.gametype ? "2" : "0");
    EXPECT_EQ(run("voip muteall"), std::string("VoIP: command ignored: ") + c.reason + "\n");
    // Mute-all would have set this, so the command was really ignored and not just answered with a
    // message.
    EXPECT_FALSE(clc.voipMuteAll);
  }
}

TEST_F(VoipTest, CommandSubcommands) {
  activeWithVoice();
  // The rows share one connection and depend on their order: "voip gain 5" reports the 0.5 stored
  // four rows earlier. A negative gain is stored as 0. A bad player number is silent when a value
  // is given but reported when the gain is only asked for.
  struct Case {
    const char *command;
    const char *printed;
    const char *reliable;  // queued to the server, or null
  } cases[] = {
      {"voip ignore 3", "VoIP: Now ignoring player #3\n", "voip ignore 3"},
      {"voip unignore 3", "VoIP: No longer ignoring player #3\n", "voip unignore 3"},
      {"voip ignore x", "VoIP: invalid player ID#\n", nullptr},
      {"voip unignore 64", "VoIP: invalid player ID#\n", nullptr},
      {"voip gain 5 0.5", "VoIP: player #5 gain now set to 0.500000\n", nullptr},
      {"voip gain 6 -2", "VoIP: player #6 gain now set to 0.000000\n", nullptr},
      {"voip gain 70 0.5", "", nullptr},
      {"voip gain 5", "VoIP: current gain for player #5 is 0.500000\n", nullptr},
      {"voip gain 70", "VoIP: invalid player ID#\n", nullptr},
      {"voip gain abc", "usage: voip gain <playerID#> [value]\n", nullptr},
      {"voip muteall", "VoIP: muting incoming voice\n", "voip muteall"},
      {"voip unmuteall", "VoIP: unmuting incoming voice\n", "voip unmuteall"},
      {"voip what",
       "usage: voip [un]ignore <playerID#>\n       voip [un]muteall\n       voip gain <playerID#> [value]\n", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    // Ignoring and muting are passed on to the server and take one sequence number each; gain is
    // local and must not take any.
    const int sequence = clc.reliableSequence;
    EXPECT_EQ(run(c.command), c.printed);
    if (c.reliable) {
      EXPECT_EQ(clc.reliableSequence, sequence + 1);
      EXPECT_EQ(lastReliable(), c.reliable);
    } else {
      EXPECT_EQ(clc.reliableSequence, sequence);
    }
  }
  // The unignore and unmute rows came last, so both states must be back to off.
  EXPECT_FALSE(clc.voipIgnore[3]);
  EXPECT_EQ(clc.voipGain[5], 0.5f);
  EXPECT_EQ(clc.voipGain[6], 0.0f);
  EXPECT_FALSE(clc.voipMuteAll);
  run("voip muteall");
  EXPECT_TRUE(clc.voipMuteAll);
}

TEST_F(VoipTest, PacketBlockLayoutAndDiscard) {
  static byte data[MAX_MSGLEN];
  msg_t msg;
  MSG_Init(&msg, data, sizeof(data));
  clc.voipOutgoingDataSize = 10;
  clc.voipOutgoingDataFrames = 2;
  // Discarding must also reset the size and the frame count, or the stale voice would go out with
  // a later packet.
  CL_WriteVoipPacket(&msg);  // no target and not spatial: dropped
  EXPECT_EQ(msg.cursize, 0);
  EXPECT_EQ(clc.voipOutgoingDataSize, 0);
  EXPECT_EQ(clc.voipOutgoingDataFrames, 0);

  clc.voipTargets[0] = 0x04;  // client 2
  clc.voipFlags = 0;
  clc.voipOutgoingGeneration = 7;
  clc.voipOutgoingSequence = 100;
  clc.voipOutgoingDataFrames = 3;
  clc.voipOutgoingDataSize = 5;
  memcpy(clc.voipOutgoingData, "abcde", 5);
  CL_WriteVoipPacket(&msg);
  // The counter advances by the frames sent, 100 + 3, while the packet below carries 100, the
  // number of its first frame.
  EXPECT_EQ(clc.voipOutgoingSequence, 103);
  EXPECT_EQ(clc.voipOutgoingDataSize, 0);
  MSG_BeginReading(&msg);
  // The reads follow the order of the wire: opcode, generation, sequence, frame count, targets,
  // flags, size, data. A field of another width would shift all that follow.
  EXPECT_EQ(MSG_ReadByte(&msg), clm_voipOpus);
  EXPECT_EQ(MSG_ReadByte(&msg), 7);
  EXPECT_EQ(MSG_ReadLong(&msg), 100);
  EXPECT_EQ(MSG_ReadByte(&msg), 3);
  // Eight bytes hold one bit for each of 64 clients.
  byte targets[8];
  MSG_ReadData(&msg, targets, 8);
  EXPECT_EQ(targets[0], 0x04);
  EXPECT_EQ(MSG_ReadByte(&msg), 0);
  EXPECT_EQ(MSG_ReadShort(&msg), 5);
  char payload[5];
  MSG_ReadData(&msg, payload, 5);
  EXPECT_EQ(std::string(payload, 5), "abcde");
  // Nothing may follow the voice data.
  EXPECT_EQ(msg.readcount, msg.cursize);
}

// The server's block, after its opcode, followed by a marker byte.
void ServerBlock(msg_t *msg, int sender, int length, int present, int flags = 1) {
  MSG_WriteShort(msg, sender);
  MSG_WriteByte(msg, 1);
  MSG_WriteLong(msg, 0);
  MSG_WriteByte(msg, 1);
  MSG_WriteShort(msg, length);
  // The flags take two bits, not a byte; reading them at another width would spoil the data and
  // the marker.
  MSG_WriteBits(msg, flags, 2);
  for (int i = 0; i < present; i++) MSG_WriteByte(msg, i & 0xff);
}

TEST_F(VoipTest, ServerBlocksAreReadToTheirEnd) {
  activeWithVoice();
  // Three reasons not to play a block that is complete. In each the reader must still pass over
  // all of the declared bytes, or the next opcode would be taken from voice data.
  struct Case {
    const char *name;
    int length;
    bool ignore;
  } cases[] = {{"oversized", 9000, false}, {"ignored", 30, true}, {"no codec", 30, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    clc.voipCodecInitialized = std::string(c.name) != "no codec" ? 1 : 0;
    static byte data[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, data, sizeof(data));
    ServerBlock(&msg, 3, c.length, c.length);
    MSG_WriteByte(&msg, 0x5a);
    MSG_BeginReading(&msg);
    CL_ParseVoip(&msg, c.ignore);
    EXPECT_EQ(MSG_ReadByte(&msg), 0x5a);
  }
  // A block cut short is left without playing.
  static byte data[MAX_MSGLEN];
  msg_t msg;
  MSG_Init(&msg, data, sizeof(data));
  // Declares 100 bytes but holds 10.
  ServerBlock(&msg, 3, 100, 10);
  MSG_BeginReading(&msg);
  CL_ParseVoip(&msg, false);
  // The counter has run since the start of the test, so this covers the three complete blocks as
  // well.
  EXPECT_EQ(rawCalls, 0);
}

TEST_F(VoipTest, CapturedSamplesAreScaledAndClamped) {
  // Doubling 20000 gives 40000, which is clamped to 32767, and -40000 to -32768; without the clamp
  // they would wrap to the opposite sign.
  int16_t samples[] = {1000, -1000, 20000, -20000, 32767, -32768, 3};
  const float power = CL_VoipScaleSamples(samples, 7, 2.0f);
  const int16_t expected[] = {2000, -2000, 32767, -32768, 32767, -32768, 6};
  for (int i = 0; i < 7; i++) EXPECT_EQ(samples[i], expected[i]) << i;
  // The power is the plain sum of squares before the gain: the last sample adds 9, not 36. The sum
  // is about 2.95 billion, too large for a 32-bit signed integer, hence the doubles.
  const double squares = 2.0 * 1000 * 1000 + 2.0 * 20000 * 20000 + 32767.0 * 32767 + 32768.0 * 32768 + 9;
  EXPECT_FLOAT_EQ(power, static_cast<float>(squares));
}

TEST_F(VoipTest, SlowRateSwitchesVoiceOff) {
  Cvar_Set("rate", "20000");
  Cvar_Set("cl_voip", "1");
  fixtures::PrintCapture out;
  CL_CaptureVoip();
  EXPECT_NE(out.text().find("^3Your network rate is too slow for VoIP.\nSet 'Data Rate' to 'LAN/Cable/xDSL' in "
                            "'Setup/System/Network'.\nUntil then, VoIP is disabled.\n"),
            std::string::npos);
  EXPECT_EQ(Cvar_VariableIntegerValue("cl_voip"), 0);
  EXPECT_STREQ(Cvar_VariableString("cl_voipProtocol"), "");
  // 25000 is enough where 20000 was not. The first check switched cl_voip off, so it has to be set
  // again along with the rate.
  Cvar_Set("rate", "25000");
  Cvar_Set("cl_voip", "1");
  CL_CaptureVoip();
  EXPECT_STREQ(Cvar_VariableString("cl_voipProtocol"), "opus");
}

}  // namespace
