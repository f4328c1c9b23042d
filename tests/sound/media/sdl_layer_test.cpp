// The SDL audio layer on the dummy and disk drivers: what is asked of the device and what the
// ring becomes, the callback's wrap, clearing the buffer, and the exact bytes of a played sound.
#include "tests/fixtures/sound/media/disk_capture.h"
#include "tests/fixtures/sound/wav.h"
#include "tests/sound/media/device.h"

namespace {

using sndtest::DeviceHold;
using sndtest::SoundTest;

struct OpenCase {
  const char *what;
  const char *bits, *speed, *channels, *devSamps, *mixSamps;
  int samplebits, rate, gotChannels, ringSamples;
};

TEST_F(SoundTest, DeviceOpensAsAsked) {
  const OpenCase cases[] = {
      {"defaults", "16", "0", "2", "0", "0", 16, 22050, 2, 16384},
      {"8-bit", "8", "0", "2", "0", "0", 8, 22050, 2, 16384},
      {"24 bits asks for 16", "24", "0", "2", "0", "0", 16, 22050, 2, 16384},
      {"48000 Hz", "16", "48000", "2", "0", "0", 16, 48000, 2, 65536},
      {"11025 Hz mono", "16", "11025", "1", "0", "0", 16, 11025, 1, 4096},
      {"44100 Hz", "16", "44100", "2", "0", "0", 16, 44100, 2, 32768},
      {"mix samples 5000", "16", "0", "2", "0", "5000", 16, 22050, 2, 8192},
      {"mix samples below two device buffers", "16", "0", "2", "0", "100", 16, 22050, 2, 2048},
      {"six channels asked, two opened", "16", "0", "6", "0", "0", 16, 22050, 2, 16384},
      {"no channels asked, one opened", "16", "0", "0", "0", "0", 16, 22050, 1, 8192},
      {"device buffer of 256 frames", "16", "0", "2", "256", "0", 16, 22050, 2, 8192},
      {"huge mix samples are capped", "16", "0", "2", "0", "100000000", 16, 22050, 2, 1 << 22},
  };
  for (const OpenCase &c : cases) {
    Cvar_Set("s_sdlBits", c.bits);
    Cvar_Set("s_sdlSpeed", c.speed);
    Cvar_Set("s_sdlChannels", c.channels);
    Cvar_Set("s_sdlDevSamps", c.devSamps);
    Cvar_Set("s_sdlMixSamps", c.mixSamps);
    fixtures::PrintCapture out;
    ASSERT_TRUE(sndtest::StartDummyDevice()) << c.what;
    const std::string text = out.text();
    EXPECT_EQ(dma.samplebits, c.samplebits) << c.what;
    EXPECT_EQ(dma.speed, c.rate) << c.what;
    EXPECT_EQ(dma.channels, c.gotChannels) << c.what;
    EXPECT_EQ(dma.samples, c.ringSamples) << c.what;
    EXPECT_EQ(dma.submission_chunk, 1) << c.what;
    EXPECT_NE(dma.buffer, nullptr) << c.what;
    EXPECT_NE(text.find("SDL audio driver is \"dummy\".\n"), std::string::npos) << text;
    EXPECT_NE(text.find(c.samplebits == 8 ? "  Format:   AUDIO_U8\n" : "  Format:   AUDIO_S16LSB\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("SDL audio initialized.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Sound initialization successful.\n"), std::string::npos) << text;
    EXPECT_STREQ(Cvar_VariableString("s_backend"), "base");
    EXPECT_EQ(S_FirstEmptySlot(&si), -1);
    S_Shutdown();
    EXPECT_EQ(dma.buffer, nullptr) << c.what;
    EXPECT_EQ(S_FirstEmptySlot(&si), 0);
  }
}

TEST_F(SoundTest, SoundInfoDescribesTheDevice) {
  ASSERT_TRUE(sndtest::StartDummyDevice());
  fixtures::PrintCapture out;
  Cmd_ExecuteString("s_info");
  const std::string text = out.text();
  EXPECT_NE(text.find("----- Sound Info -----\n    1 stereo\n16384 samples\n   16 samplebits\n"
                      "    1 submission_chunk\n22050 speed\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("No background file.\n----------------------\n"), std::string::npos) << text;
}

TEST_F(SoundTest, CallbackWrapsAroundTheRing) {
  ASSERT_TRUE(sndtest::StartDummyDevice());
  DeviceHold hold;
  for (int i = 0; i < dma.samples * 2; i++) dma.buffer[i] = static_cast<byte>(i * 7);
  const int ringBytes = dma.samples * 2;
  struct Case {
    int pos, len;
    int wantPos;
  } cases[] = {
      {0, 400, 200},
      {dma.samples - 100, 400, 100},        // 200 bytes from the end, then 200 from the start
      {dma.samples - 200, 400, 0},          // exactly to the end: the position wraps
      {dma.samples, 8, 4},                  // a position standing at the end is the start
  };
  for (const Case &c : cases) {
    dmapos = c.pos;
    std::vector<byte> out(static_cast<size_t>(c.len));
    SNDDMA_AudioCallback(nullptr, out.data(), c.len);
    int at = (c.pos * 2) % ringBytes;
    for (int i = 0; i < c.len; i++) {
      ASSERT_EQ(out[static_cast<size_t>(i)], dma.buffer[at]) << c.pos << " byte " << i;
      at = (at + 1) % ringBytes;
    }
    EXPECT_EQ(SNDDMA_GetDMAPos(), c.wantPos) << c.pos;
  }
}

TEST_F(SoundTest, ClearingTheBufferSilencesTheRing) {
  for (const char *bits : {"16", "8"}) {
    Cvar_Set("s_sdlBits", bits);
    ASSERT_TRUE(sndtest::StartDummyDevice());
    const byte silence = dma.samplebits == 8 ? 0x80 : 0;
    {
      DeviceHold hold;
      memset(dma.buffer, 0x55, static_cast<size_t>(dma.samples * dma.samplebits / 8));
      s_rawend[7] = 1234;
    }
    S_ClearSoundBuffer();
    {
      DeviceHold hold;
      for (int i = 0; i < dma.samples * dma.samplebits / 8; i++) ASSERT_EQ(dma.buffer[i], silence) << bits << " " << i;
    }
    EXPECT_EQ(s_rawend[7], 0);
    S_Shutdown();
  }
}

TEST_F(SoundTest, DiskDriverCapturesTheExactBytesOfAPlayedSound) {
  // A saw that never repeats within the sound, so its first frames are found in the capture.
  const std::vector<int16_t> samples = fixtures::sawSamples(800, 797, 30000);
  File("sound/feedback/hit.wav", fixtures::wav16(1, 22050, {1}));
  File("sound/saw.wav", fixtures::wav16(1, 22050, samples));
  StartFs();
  const std::string capture = tree.root(fixtures::Root::Home) + "/capture.raw";
  ASSERT_TRUE(fixtures::PlayOnDisk(capture, "sound/saw.wav"));
  // The device has been playing since it opened, perhaps round the ring more than once on a
  // slow machine: what follows counts from where it reads when the sound is painted.
  fixtures::PaintedSound painted;
  {
    DeviceHold hold;
    sndtest::AdvanceClockMs(16);
    S_Update();
    painted = fixtures::WherePainted();
  }
  ASSERT_GE(painted.soundStart, 0) << "the sound got no channel";
  // The ring, painted no more, plays the sound again on every turn.
  ASSERT_TRUE(fixtures::WaitPastTheSound(painted, static_cast<int>(samples.size())));
  S_Shutdown();

  const std::string bytes = fixtures::TakeCapture(capture);
  const size_t at = bytes.find(fixtures::MixedAtFullVolume(samples));
  ASSERT_NE(at, std::string::npos) << "captured " << bytes.size() << " bytes";
  // Silence right before it: the sound starts where the mixer put it.
  ASSERT_GE(at, 4u);
  EXPECT_EQ(bytes.substr(at - 4, 4), std::string(4, '\0'));
}

}  // namespace
