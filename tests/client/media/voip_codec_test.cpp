// Voice chat with the codec: capture from a scripted device into blocks of up to three frames,
// voice activity, playback of relayed blocks with concealment of lost frames, who is heard,
// and a block's whole road through the server's relay.
#include <cmath>
#include <cstring>

#include "client/cl_voip_codec.h"
#include "net/protocol.h"
#include "sound/sound.h"
#include "tests/client/client_env.h"
#include "tests/client/media/voip_relay.h"

namespace {

// The scripted capture device: samples become available as the test says.
struct Device {
  int available = 0;
  int amplitude = 8000;
  // Runs on across captures, so the tone stays continuous from one Fill to the next; SetUp starts
  // it again at zero.
  int produced = 0;
  bool capturing = false;
  std::vector<float> gains;
} device;

// One RawSamples call. The sample pointer is left out, so the tests judge length, format and
// routing but not the sound itself.
struct Played {
  int stream, samples, rate, width, channels;
  float volume;
  int entity;
};
std::vector<Played> played;

constexpr double kPi = 3.14159265358979323846;

// Stands in for the device: writes a 440 Hz tone as 16-bit samples, then takes them off available.
// It does not check that so many were offered, so asking for more would leave available negative.
void Fill(int samples, byte *data) {
  auto *out = reinterpret_cast<int16_t *>(data);
  for (int i = 0; i < samples; i++, device.produced++) {
    out[i] = static_cast<int16_t>(device.amplitude * sin(device.produced * 2 * kPi * 440 / VOIP_RATE));
  }
  device.available -= samples;
}

class VoipCodecTest : public cltest::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    device = Device{};
    played.clear();
    si.StartCapture = [] { device.capturing = true; };
    si.StopCapture = [] { device.capturing = false; };
    si.AvailableCaptureSamples = [] { return device.available; };
    si.Capture = Fill;
    si.MasterGain = [](float g) { device.gains.push_back(g); };
    si.RawSamples = [](int stream, int samples, int rate, int width, int channels, const byte *, float volume,
                       int entity) { played.push_back({stream, samples, rate, width, channels, volume, entity}); };
    clc.state = CONN_ACTIVE;
    clc.voipEnabled = 1;
    CL_VoipCreateCodecs();
    ASSERT_TRUE(clc.voipCodecInitialized);
    CL_CaptureVoip();  // the frames before: the start-up changes of the variables are taken
    device.gains.clear();
    device.capturing = false;
  }
  void TearDown() override {
    ClientTest::TearDown();
    // Cleared last, so that a sound call made while the client shuts down still finds the
    // functions set in SetUp.
    si = soundInterface_t{};
  }

  // An encoded packet of frames x 960 samples of a tone.
  static std::string Encoded(int frames) {
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * VOIP_FRAME_SAMPLES);
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = static_cast<int16_t>(6000 * sin(i * 0.05));
    byte out[1024];
    const int n = VoipCodec_Encode(pcm.data(), static_cast<int>(pcm.size()), out, sizeof(out));
    return n > 0 ? std::string(reinterpret_cast<char *>(out), static_cast<size_t>(n)) : std::string();
  }
  // One server block from sender, parsed.
  static void Receive(int sender, int generation, int sequence, int frames, int flags) {
    const std::string data = Encoded(frames);
    static byte buf[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, buf, sizeof(buf));
    // The fields go in the order CL_ParseVoip reads them. The svc_voipOpus byte is not written,
    // because the parser is entered after it has been read. The sequence is the number of the
    // block's first frame.
    MSG_WriteShort(&msg, sender);
    MSG_WriteByte(&msg, generation);
    MSG_WriteLong(&msg, sequence);
    MSG_WriteByte(&msg, frames);
    MSG_WriteShort(&msg, static_cast<int>(data.size()));
    MSG_WriteBits(&msg, flags, 2);
    MSG_WriteData(&msg, data.data(), static_cast<int>(data.size()));
    MSG_BeginReading(&msg);
    CL_ParseVoip(&msg, false);
  }
  // Emptying the list makes each call report only what was played since the last, so comparing
  // with a one-element vector also checks that there was a single RawSamples call.
  static std::vector<int> Samples() {
    std::vector<int> s;
    for (const Played &p : played) s.push_back(p.samples);
    played.clear();
    return s;
  }
};

TEST_F(VoipCodecTest, CodecsComeWithTheDefaults) {
  EXPECT_STREQ(Cvar_VariableString("cl_voipSendTarget"), "spatial");
  for (byte b : clc.voipTargets) EXPECT_EQ(b, 0xff);
  for (int i = 0; i < MAX_CLIENTS; i++) EXPECT_EQ(clc.voipGain[i], 1.0f);
  EXPECT_NE(Cmd_FindCommand("voip"), nullptr);
  CL_VoipDisconnect();
  EXPECT_FALSE(clc.voipCodecInitialized);
  EXPECT_EQ(Cmd_FindCommand("voip"), nullptr);
}

TEST_F(VoipCodecTest, CaptureSendsBlocksOfUpToThreeFrames) {
  // 2000 samples hold two whole frames of 960, short of the 2880 that a full block takes.
  device.available = 2000;
  Cvar_Set("cl_voipSend", "1");
  CL_CaptureVoip();
  EXPECT_TRUE(device.capturing);
  EXPECT_EQ(device.gains, std::vector<float>{0.2f});
  EXPECT_EQ(clc.voipOutgoingDataSize, 0);  // fewer than three frames buffered
  EXPECT_TRUE(clc.voipFlags & VOIP_SPATIAL);
  const int generation = clc.voipOutgoingGeneration;
  EXPECT_NE(generation, 0);

  device.available = 3500;
  CL_CaptureVoip();
  EXPECT_EQ(clc.voipOutgoingDataFrames, 3);
  EXPECT_GT(clc.voipOutgoingDataSize, 0);
  EXPECT_EQ(device.available, 3500 - 2880);
  // A tone of amplitude a has mean square a^2 / 2: its power in percent of full scale.
  EXPECT_NEAR(clc.voipPower, 8000.0 * 8000 / 2 / (32768.0 * 32768) * 100, 0.05);
  CL_CaptureVoip();  // a block still pending: nothing more is taken
  EXPECT_EQ(device.available, 3500 - 2880);

  static byte buf[MAX_MSGLEN];
  msg_t msg;
  MSG_Init(&msg, buf, sizeof(buf));
  // Writing the block makes room for the next one; while it was pending, the capture below would
  // take nothing. The sequence counts frames, not blocks, so one block moves it from 0 to 3.
  CL_WriteVoipPacket(&msg);
  EXPECT_EQ(clc.voipOutgoingSequence, 3);

  device.available = 1000;  // the last block takes one frame
  // Once sending is off, a block no longer waits for three frames: 1000 / 960 gives one whole
  // frame. Stopping restores the gain, and this last block keeps the generation of the speech it
  // ends.
  Cvar_Set("cl_voipSend", "0");
  CL_CaptureVoip();
  EXPECT_EQ(clc.voipOutgoingDataFrames, 1);
  EXPECT_FALSE(device.capturing);
  EXPECT_EQ(device.gains.back(), 1.0f);
  EXPECT_EQ(clc.voipPower, 0.0f);
  EXPECT_EQ(clc.voipOutgoingGeneration, generation);
}

TEST_F(VoipCodecTest, VoiceActivityDetectionSendsOnlyAboveTheThreshold) {
  Cvar_Set("cl_voipUseVAD", "1");
  Cvar_Set("cl_voipVADThreshold", "0.25");
  CL_CaptureVoip();  // detection on: always capturing
  EXPECT_EQ(Cvar_VariableIntegerValue("cl_voipSend"), 1);
  EXPECT_TRUE(device.capturing);
  const int generation = clc.voipOutgoingGeneration;
  // The power is 100^2 / 2 / 32768^2 x 100, about 0.0005 percent; the amplitude of 20000 used
  // further down gives about 18.6 percent.
  device.amplitude = 100;  // far below a quarter percent
  device.available = 2880;
  CL_CaptureVoip();
  EXPECT_EQ(clc.voipOutgoingDataSize, 0);
  // The formula turns 254 into 255 and wraps 255 to 1, so the expected generation is never 0.
  EXPECT_EQ(clc.voipOutgoingGeneration, (generation % 255) + 1);  // silence starts a new generation
  device.amplitude = 20000;
  device.available = 2880;
  CL_CaptureVoip();
  EXPECT_EQ(clc.voipOutgoingDataFrames, 3);
}

TEST_F(VoipCodecTest, CaptureRefusedWithoutAnActiveVoiceConnection) {
  clc.voipEnabled = 0;
  Cvar_Set("cl_voipSend", "1");
  CL_CaptureVoip();
  EXPECT_EQ(Cvar_VariableIntegerValue("cl_voipSend"), 0);
  EXPECT_FALSE(device.capturing);
}

TEST_F(VoipCodecTest, SequenceGapsAreConcealed) {
  clc.clientNum = 0;
  clc.voipGain[2] = 0.5f;
  Receive(2, 1, 0, 1, VOIP_DIRECT);
  ASSERT_EQ(played.size(), 1u);
  // Direct voice plays on stream sender + 1 with entity -1, as it has no place in the world.
  EXPECT_EQ(played[0].stream, 3);
  EXPECT_EQ(played[0].rate, 48000);
  EXPECT_EQ(played[0].width, 2);
  EXPECT_EQ(played[0].channels, 1);
  EXPECT_EQ(played[0].volume, 0.5f);
  EXPECT_EQ(played[0].entity, -1);
  EXPECT_EQ(Samples(), std::vector<int>{960});
  // Each step starts from the sequence the one before left, so their order matters. After frames 0
  // to 2, frame 3 is due; 5 arrives, so two frames are concealed and one decoded: 3 x 960. A new
  // generation or a lower sequence plays only its own frames. The block at 15 ends with frame 17,
  // so at 21 three are missing: 4 x 960.
  struct Step {
    const char *name;
    int generation, sequence, frames;
    int samples;
  } steps[] = {
      {"next in order", 1, 1, 2, 1920},
      {"two frames lost", 1, 5, 1, 3 * 960},
      {"new generation", 2, 40, 1, 960},
      {"misordered", 2, 10, 1, 960},
      {"way too many lost", 2, 15, 3, 2880},
      {"three lost", 2, 21, 1, 4 * 960},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.name);
    Receive(2, s.generation, s.sequence, s.frames, VOIP_DIRECT);
    EXPECT_EQ(Samples(), std::vector<int>{s.samples});
  }
}

TEST_F(VoipCodecTest, SpatialVoiceIsPlacedAtTheSpeaker) {
  Receive(5, 1, 0, 1, VOIP_SPATIAL);
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].stream, 5 + 65);
  EXPECT_EQ(played[0].volume, 1.0f);
  EXPECT_EQ(played[0].entity, 5);
  played.clear();
  // With both flags the same block is played twice, once as direct and once as spatial voice.
  Receive(5, 1, 1, 1, VOIP_SPATIAL | VOIP_DIRECT);
  EXPECT_EQ(played.size(), 2u);
}

TEST_F(VoipCodecTest, WhoIsNotHeard) {
  clc.clientNum = 7;
  struct Case {
    const char *name;
    int sender;
    void (*setup)();
    bool heard;
  } cases[] = {
      {"own voice", 7, [] {}, false},
      {"own voice in a demo", 7, [] { clc.demoplaying = 1; }, true},
      {"ignored", 3, [] { clc.voipIgnore[3] = 1; }, false},
      {"all muted", 3, [] { clc.voipMuteAll = 1; }, false},
      {"gain 0", 3, [] { clc.voipGain[3] = 0.0f; }, false},
      {"voice off", 3, [] { Cvar_Set("cl_voip", "0"); }, false},
      {"heard", 3, [] {}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The setups change global client state that outlasts the case, so it is put back first. The
    // final case changes nothing and shows that the refusals before it came from their setups.
    clc.demoplaying = 0;
    clc.voipIgnore[3] = 0;
    clc.voipMuteAll = 0;
    clc.voipGain[3] = 1.0f;
    Cvar_Set("cl_voip", "1");
    c.setup();
    played.clear();
    Receive(c.sender, 9, 0, 1, VOIP_DIRECT);
    EXPECT_EQ(!played.empty(), c.heard);
  }
}

TEST_F(VoipCodecTest, BlockTravelsThroughTheServerRelay) {
  // Client 1 speaks to client 2 only; the server marks the copy direct.
  clc.clientNum = 1;
  Cvar_Set("cl_voipSendTarget", "2");
  device.available = 2880;
  Cvar_Set("cl_voipSend", "1");
  CL_CaptureVoip();
  // A pending block makes this call take nothing, so one block results whether the first call only
  // starts the device or also fills the block.
  CL_CaptureVoip();
  ASSERT_EQ(clc.voipOutgoingDataFrames, 3);
  static byte buf[MAX_MSGLEN];
  msg_t msg;
  MSG_Init(&msg, buf, sizeof(buf));
  CL_WriteVoipPacket(&msg);
  const std::string relayed =
      cltest::RelayVoip(std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(msg.cursize)), 1, 2);
  ASSERT_FALSE(relayed.empty());

  // The same client now plays the listener; left as number 1 it would drop the block as its own
  // voice.
  clc.clientNum = 2;
  static byte in[MAX_MSGLEN];
  msg_t rx;
  MSG_Init(&rx, in, sizeof(in));
  memcpy(in, relayed.data(), relayed.size());
  rx.cursize = static_cast<int>(relayed.size());
  MSG_BeginReading(&rx);
  EXPECT_EQ(MSG_ReadByte(&rx), svc_voipOpus);
  CL_ParseVoip(&rx, false);
  ASSERT_EQ(played.size(), 1u);
  // Stream 2 is client 1's direct stream; a spatial copy would have used 1 + 65 = 66.
  EXPECT_EQ(played[0].stream, 1 + 1);
  EXPECT_EQ(played[0].samples, 2880);
}

}  // namespace
