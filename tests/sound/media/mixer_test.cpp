// Mixing and output timing against the device ring, with the audio thread held so that the
// read position moves only when the test moves it: exact samples of one-shot sounds, loops,
// doppler, raw streams, clipping, the test tone, other device formats and video capture.
#include <cmath>
#include <string>
#include <vector>

#include "tests/fixtures/sound/wav.h"
#include "tests/sound/media/device.h"

namespace {

using sndtest::DeviceHold;

const vec3_t kAxis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
constexpr int kRepaint = 1102;  // trunc(0.05 * 22050): the repaint point ahead of the device
constexpr int kSndVol = 204;    // trunc(0.8 * 255)
// Mix-ahead of 0.1 s: below the frame-time bound of any update (11 ms at least), so every update
// paints up to 2205 frames past the device.
constexpr int kAhead = 2205;

// Painted values carry eight extra low bits. They are shifted away first and the result is then
// limited to 16 bits: 0x12345 becomes 0x123. The shift rounds down, so -1 stays -1 and does not
// become 0.
int Clamp(int v) {
  v >>= 8;
  return v > 32767 ? 32767 : v < -32768 ? -32768 : v;
}

// One channel's contribution at volume vol: (sample * vol * 204) >> 8, then the transfer's >> 8.
int Out(int sample, int vol) { return Clamp((sample * vol * kSndVol) >> 8); }

// A test calls Start, makes sounds with Sound, moves the device with UpdateAt and reads the ring
// with Left and Right. The device lock is held from Start on, so the ring and dmapos change only
// through the test's own calls.
class MixerTest : public sndtest::DeviceTest {
 protected:
  // Not part of SetUp, because some tests set cvars that must be in place when the device opens,
  // and one starts the device several times.
  void Start() {
    Cvar_Set("s_mixahead", "0.1");
    StartDevice();
    // The lock comes before dmapos is set, since a running callback would move the position again.
    hold = std::make_unique<DeviceHold>();
    dmapos = 0;
    vec3_t zero = {0, 0, 0};
    S_Respatialize(0, zero, kAxis, 0);
  }
  void TearDown() override {
    // The lock must go before the sound system is shut down: closing the device waits for the
    // audio thread, which may itself be waiting for this lock.
    hold.reset();
    DeviceTest::TearDown();
  }
  sfxHandle_t Sound(const std::string &name, int channels, const std::vector<int16_t> &samples) {
    File(name, fixtures::wav16(channels, 22050, samples));
    return S_RegisterSound(name.c_str(), false);
  }
  // Device position in frames; the clock moves a frame's worth each update.
  void UpdateAt(int frame) {
    // dmapos counts single samples, so a stereo device at frame 100 stands at 200.
    dmapos = frame * dma.channels;
    sndtest::AdvanceClockMs(16);
    S_Update();
  }
  // The ring holds 8192 frames and the mask wraps the frame number into it. The factor 2 and the
  // cast fit a 16-bit stereo device only.
  static int16_t Left(int frame) { return reinterpret_cast<int16_t *>(dma.buffer)[(frame & 8191) * 2]; }
  static int16_t Right(int frame) { return reinterpret_cast<int16_t *>(dma.buffer)[(frame & 8191) * 2 + 1]; }

  std::unique_ptr<DeviceHold> hold;
};

TEST_F(MixerTest, SoundStartsAtTheRepaintPointWithExactSamples) {
  Start();
  const std::vector<int16_t> mono = fixtures::sawSamples(1500, 731, 32000);
  const sfxHandle_t h = Sound("sound/mono.wav", 1, mono);
  S_StartLocalSound(h, 0);
  UpdateAt(0);
  EXPECT_EQ(s_soundtime, 0);
  // 0.1 s at 22050 Hz is 2205 frames beyond the sound time of 0.
  EXPECT_EQ(s_paintedtime, kAhead);
  for (int t = 0; t < kRepaint; t++) ASSERT_EQ(Left(t), 0) << t;
  for (int i = 0; i < kAhead - kRepaint; i++) {
    // Sound sample i lands at ring frame 1102 + i. A sample of 1000 gives 1000 * 127 * 204 >> 8 =
    // 101203, and >> 8 again is 395.
    ASSERT_EQ(Left(kRepaint + i), Out(mono[i], 127)) << i;
    ASSERT_EQ(Right(kRepaint + i), Out(mono[i], 127)) << i;
  }
  for (int t = kAhead; t < 8192; t++) ASSERT_EQ(Left(t), 0) << t;
  // The next update repaints from its own repaint point and goes on with the sound.
  UpdateAt(1000);
  // The first update used 2205 - 1102 = 1103 samples, which leaves 397. This update paints from
  // 2102, so it also paints again a part that was done before; the ring must continue with sample
  // 1103 at frame 2205.
  for (int i = 0; i < 1500 - (kAhead - kRepaint); i++) {
    ASSERT_EQ(Left(kAhead + i), Out(mono[kAhead - kRepaint + i], 127)) << i;
  }
  // Frame 2602 is the first one after the sound's last sample.
  EXPECT_EQ(Left(kRepaint + 1500), 0);
}

TEST_F(MixerTest, StereoSoundsKeepTheirSides) {
  Start();
  std::vector<int16_t> stereo;
  for (int i = 0; i < 700; i++) {
    // The sides differ in slope and sign, so a swap or a mix of the two would show.
    stereo.push_back(static_cast<int16_t>(i * 40));
    stereo.push_back(static_cast<int16_t>(-i * 30));
  }
  const sfxHandle_t h = Sound("sound/stereo.wav", 2, stereo);
  vec3_t left = {0, 80, 0};
  S_StartSound(left, 3, 0, h);
  vec3_t zero = {0, 0, 0};
  S_Respatialize(0, zero, kAxis, 0);  // left 127, right 0
  UpdateAt(0);
  for (int i = 0; i < 700; i++) {
    ASSERT_EQ(Left(kRepaint + i), Out(stereo[i * 2], 127)) << i;
    ASSERT_EQ(Right(kRepaint + i), 0) << i;
  }
  vec3_t right = {0, -80, 0};
  S_StartSound(right, 4, 0, h);
  UpdateAt(10);  // the new sound starts at this update's repaint point
  for (int i = 0; i < 700; i++) {
    // The first sound is still playing, but its right volume is 0, so the right side holds only
    // the new one.
    ASSERT_EQ(Right(10 + kRepaint + i), Out(stereo[i * 2 + 1], 127)) << i;
  }
}

TEST_F(MixerTest, SamePositionMixesNothingTheSecondTime) {
  Start();
  const sfxHandle_t h = Sound("sound/a.wav", 1, fixtures::sawSamples(3000, 100, 20000));
  S_StartLocalSound(h, 0);
  UpdateAt(100);
  // A marker pattern: a byte that is no longer 0x11 has been written by the mixer.
  memset(dma.buffer, 0x11, static_cast<size_t>(dma.samples) * 2);
  UpdateAt(100);
  for (int i = 0; i < dma.samples * 2; i++) ASSERT_EQ(dma.buffer[i], 0x11) << i;
  UpdateAt(101);
  // Four bytes make a frame, so this is the first byte at the repaint point of device frame 101.
  EXPECT_NE(dma.buffer[(101 + kRepaint) * 4], 0x11);
}

TEST_F(MixerTest, LongPaintsRunInPassesWithoutASeam) {
  Start();
  // 0.5 s would be 11025 frames. Painting past 8192 would overwrite frames the device has yet to
  // play.
  Cvar_Set("s_mixahead", "0.5");  // beyond the ring: capped at 8192 frames
  const std::vector<int16_t> mono = fixtures::sawSamples(7000, 997, 30000);
  const sfxHandle_t h = Sound("sound/long.wav", 1, mono);
  S_StartLocalSound(h, 0);
  sndtest::AdvanceClockMs(100000);  // a long first frame: the mix-ahead variable decides
  UpdateAt(0);
  EXPECT_EQ(s_paintedtime, 8192);
  // From the repaint point to the end of the ring are 7090 frames, more than one pass of 4096 can
  // hold, so the comparison crosses a pass boundary.
  for (int i = 0; i < 7000; i++) ASSERT_EQ(Left(kRepaint + i), Out(mono[i], 127)) << i;
  for (int t = kRepaint + 7000; t < 8192; t++) ASSERT_EQ(Left(t), 0) << t;
}

TEST_F(MixerTest, SoundsFinishEvenWhenSilent) {
  Start();
  Cvar_Set("s_volume", "0");
  const sfxHandle_t h = Sound("sound/short.wav", 1, fixtures::sawSamples(100, 10, 20000));
  S_StartLocalSound(h, 0);
  UpdateAt(0);
  int busy = 0;
  for (const channel_t &c : s_channels) busy += c.thesfx != nullptr;
  // The sound ends at 1102 + 100 = 1202, and painting has already gone on to 2205, yet the channel
  // is kept: a later update may have to paint that stretch again.
  EXPECT_EQ(busy, 1);
  for (int t = 0; t < 8192; t++) ASSERT_EQ(Left(t), 0);
  // The repaint point is now 100 + 1102 = 1202, exactly the end of the sound, and the channel is
  // freed.
  UpdateAt(100);  // the repaint point has passed the sound's end
  busy = 0;
  for (const channel_t &c : s_channels) busy += c.thesfx != nullptr;
  EXPECT_EQ(busy, 0);
  EXPECT_NE(freelist, nullptr);
}

TEST_F(MixerTest, LoopsArePhaseLockedToTheSampleClock) {
  Start();
  const std::vector<int16_t> loop = fixtures::sawSamples(1000, 1000, 25000);
  const sfxHandle_t h = Sound("sound/loop.wav", 1, loop);
  vec3_t zero = {0, 0, 0}, still = {0, 0, 0};
  S_AddLoopingSound(9, zero, still, h);
  S_Respatialize(0, zero, kAxis, 0);  // master 127 at the listener: 63 each side
  ASSERT_EQ(numLoopChannels, 1);
  // The loop is not started at sample 0 when it is first heard. Its frame is the sample time
  // modulo its length, 2500 % 1000 = 500, so it keeps its phase whenever it is added.
  UpdateAt(2500 - kRepaint);  // paints from time 2500: loop frame 500
  // Painting stops at 3603, so the range includes the wrap to loop frame 0 at time 3000.
  const int start = 2500, stop = 2500 - kRepaint + kAhead;
  for (int t = start; t < stop; t++) {
    ASSERT_EQ(Left(t), Out(loop[t % 1000], 63)) << t;
    ASSERT_EQ(Right(t), Out(loop[t % 1000], 63)) << t;
  }
}

TEST_F(MixerTest, DopplerLoopsAverageTheFramesTheySkip) {
  Start();
  const std::vector<int16_t> loop = fixtures::sawSamples(4096, 4096, 25000);
  const sfxHandle_t h = Sound("sound/doppler.wav", 1, loop);
  vec3_t zero = {0, 0, 0}, still = {0, 0, 0};
  S_AddLoopingSound(9, zero, still, h);
  S_Respatialize(0, zero, kAxis, 0);
  ASSERT_EQ(numLoopChannels, 1);
  // Set by hand because a loop at the listener gets no shift of its own; a scale of exactly 2
  // makes the expected frames easy to compute.
  loop_channels[0].doppler = 1;
  loop_channels[0].dopplerScale = 2.0f;
  UpdateAt(2500 - kRepaint);
  const int factor = 63 * kSndVol;
  for (int t = 2500; t < 2500 - kRepaint + kAhead; t++) {
    const int segment = t < 4096 ? 2500 : 4096;
    // Each output frame moves two loop frames on: time 2501 reads frames 2502 and 2503. At time
    // 3298 the source reaches 4096 and wraps to 0.
    const int src = segment % 4096 + 2 * (t - segment);
    const float sum = static_cast<float>(loop[src % 4096]) + static_cast<float>(loop[(src + 1) % 4096]);
    // 512 is 2 * 256: the 2 averages the two frames, the 256 stands for the usual >> 8. The sum is
    // kept in float, in this order, so that rounding matches the mixer's.
    const int painted = static_cast<int>(0 + sum * factor / 512.0f);
    ASSERT_EQ(Left(t), Clamp(painted)) << t;
  }
}

TEST_F(MixerTest, RawStreamsAndClipping) {
  Start();
  UpdateAt(0);  // the clock's first update
  const int from = 10 + kRepaint;
  // Raw samples are already in the painted scale, so no volume is applied: 0x12345 comes out as
  // 0x123, and 0x800000 is the first value beyond the 16-bit limit.
  struct Case {
    int value, out;
  } cases[] = {{0x7FFFFF, 32767}, {0x800000, 32767}, {0x12345, 0x123},    {-0x800000, -32768},
               {-0x800001, -32768}, {-0x100, -1},    {0x7FFF00, 32767}, {-1, -1}};
  const int n = static_cast<int>(sizeof(cases) / sizeof(cases[0]));
  for (int i = 0; i < n; i++) {
    s_rawsamples[5][(from + i) & (MAX_RAW_SAMPLES - 1)] = {cases[i].value, -cases[i].value};
  }
  // The end is exclusive: the last frame used is from + n - 1, and the one after it has to be
  // silent.
  s_rawend[5] = from + n;
  UpdateAt(10);
  for (int i = 0; i < n; i++) {
    EXPECT_EQ(Left(from + i), cases[i].out) << i;
    // The right side can't be the negated left result, because the shift rounds down: -0x12345
    // gives -0x124.
    EXPECT_EQ(Right(from + i), Clamp(-cases[i].value)) << i;
  }
  EXPECT_EQ(Left(from + n), 0);

  // Every stream at full scale at once saturates instead of wrapping around.
  const int at = 20 + kRepaint;
  for (int k = 0; k < MAX_RAW_STREAMS; k++) {
    // Two such values already exceed a 32-bit int when added, so the sum must be limited before it
    // is stored.
    s_rawsamples[k][at & (MAX_RAW_SAMPLES - 1)] = {0x7FFFFFFF, -0x7FFFFFFF};
    s_rawend[k] = at + 1;
  }
  UpdateAt(20);
  EXPECT_EQ(Left(at), 32767);
  EXPECT_EQ(Right(at), -32768);
}

TEST_F(MixerTest, VolumeAboveOneMixesAtFullVolume) {
  Start();
  Cvar_Set("s_volume", "10");
  const std::vector<int16_t> mono = fixtures::sawSamples(500, 97, 32000);
  const sfxHandle_t h = Sound("sound/loud.wav", 1, mono);
  S_StartLocalSound(h, 0);
  UpdateAt(0);
  // The factor 255 is that of volume 1, trunc(1.0 * 255), though the cvar asks for 10.
  for (int i = 0; i < 500; i++) ASSERT_EQ(Left(kRepaint + i), Clamp((mono[i] * 127 * 255) >> 8)) << i;
}

TEST_F(MixerTest, TestToneReplacesTheMix) {
  Start();
  Cvar_Set("s_testsound", "1");
  UpdateAt(0);
  for (int t = kRepaint; t < kAhead; t++) {
    // The phase comes from the absolute sample time, so it carries on across updates. The factor
    // 256 is undone by the transfer's shift, which leaves an amplitude of 20000.
    const int v = Clamp(static_cast<int>(sin(t * 0.1) * 20000 * 256));
    ASSERT_EQ(Left(t), v) << t;
    ASSERT_EQ(Right(t), v) << t;
  }
}

struct FormatCase {
  const char *what;
  const char *bits, *channels;
};

TEST_F(MixerTest, OtherDeviceFormats) {
  const FormatCase cases[] = {{"8-bit stereo", "8", "2"}, {"16-bit mono", "16", "1"}, {"8-bit mono", "8", "1"}};
  for (const FormatCase &c : cases) {
    // Format and channel count are read when the device opens, so they are set before Start.
    Cvar_Set("s_sdlBits", c.bits);
    Cvar_Set("s_sdlChannels", c.channels);
    Start();
    const int from = kRepaint;
    for (int i = 0; i < 300; i++) {
      // The two sides have different slopes and stay within 16 bits: 150 * 50000 >> 8 is 29296, so
      // no clipping hides a mistake in the conversion.
      s_rawsamples[3][from + i] = {(i - 150) * 50000, (150 - i) * 37000};
    }
    s_rawend[3] = from + 300;
    UpdateAt(0);
    for (int i = 0; i < 300; i++) {
      const int left = Clamp((i - 150) * 50000), right = Clamp((150 - i) * 37000);
      const int ch = dma.channels;
      if (dma.samplebits == 16) {
        const int16_t *ring = reinterpret_cast<int16_t *>(dma.buffer);
        // A mono ring has one value per frame, and it is the left side, not an average of both.
        ASSERT_EQ(ring[(from + i) * ch], left) << c.what << " " << i;
        if (ch == 2) {
          ASSERT_EQ(ring[(from + i) * ch + 1], right) << c.what << " " << i;
        }
      } else {
        // Eight-bit output is unsigned with silence at 128: at i = 0 the left value -29297 gives
        // -115 after the shift, stored as 13.
        ASSERT_EQ(dma.buffer[(from + i) * ch], (left >> 8) + 128) << c.what << " " << i;
        if (ch == 2) {
          ASSERT_EQ(dma.buffer[(from + i) * ch + 1], (right >> 8) + 128) << c.what << " " << i;
        }
      }
    }
    // Released before the shutdown for the same reason as in TearDown; the next round's Start
    // takes the lock again.
    hold.reset();
    S_Shutdown();
  }
}

// The hooks are plain function pointers, so the state they share has to be static, and the test
// resets it before use.
struct Capture {
  static inline int frames = 0;
  static inline float rate = 25.0f;
  static inline float remainder = 0.0f;
  static int recording() { return 1; }
  // A frame of 16-bit stereo takes four bytes.
  static void write(const byte *, int size) { frames += size / 4; }
  static float fps() { return rate; }
  static float *carry() { return &remainder; }
};

TEST_F(MixerTest, VideoCaptureClockAndAudio) {
  Start();
  s_hooks.videoRecording = Capture::recording;
  s_hooks.writeAVIAudioFrame = Capture::write;
  s_hooks.aviFrameRate = Capture::fps;
  s_hooks.videoSoundRemainder = Capture::carry;
  Capture::frames = 0;
  Capture::remainder = 0;
  // While recording, the sound time moves by one video frame per update and the device position is
  // ignored. At 25 frames a second that is 22050 / 25 = 882. At 40 it is 551.25: the quarter is
  // carried over, and the fourth update makes it 552. 5000 gives the step of 1000 frames a second,
  // 22.05, and 0 that of one a second.
  struct Case {
    float fps;
    std::vector<int> steps;
  } cases[] = {{25.0f, {882, 882, 882}}, {40.0f, {551, 551, 551, 552, 551}}, {5000.0f, {22, 22, 22}},
               {0.0f, {22050}}};
  for (const Case &c : cases) {
    Capture::rate = c.fps;
    // A fraction left by the previous rate would shift the update in which the extra sample
    // appears.
    Capture::remainder = 0;
    for (int step : c.steps) {
      const int before = s_soundtime;
      const int paintedBefore = s_paintedtime;
      sndtest::AdvanceClockMs(16);
      const int captured = Capture::frames;
      S_Update();
      EXPECT_EQ(s_soundtime - before, step) << c.fps;
      // The captured audio must match what was newly painted, with no frame written twice or left
      // out.
      EXPECT_EQ(Capture::frames - captured, s_paintedtime - paintedBefore) << c.fps;
    }
  }
  EXPECT_GT(Capture::frames, 0);
}

TEST_F(MixerTest, TimeWrapStopsEverything) {
  Start();
  const sfxHandle_t h = Sound("sound/a.wav", 1, fixtures::sawSamples(3000, 100, 20000));
  File("music/m.wav", fixtures::wav16(2, 22050, fixtures::sawSamples(400, 100, 20000)));
  // A high position, so that the later 5 counts as a step back.
  UpdateAt(4000);
  S_StartLocalSound(h, 0);
  S_StartBackgroundTrack("music/m.wav", nullptr);
  // One past 0x40000000. A wrap of the ring with the painted time this large restarts the clock
  // and stops all sounds, so that sample times don't grow until they overflow.
  s_paintedtime = 0x40000001;
  UpdateAt(5);  // the position went back: the ring wrapped
  // Had the wrap been counted in the usual way, the time would be 8192 + 5.
  EXPECT_EQ(s_soundtime, 5);
  EXPECT_EQ(s_backgroundStream, nullptr);
  for (const channel_t &c : s_channels) EXPECT_EQ(c.thesfx, nullptr);
}

TEST_F(MixerTest, PlayCommand) {
  Start();
  const sfxHandle_t h = Sound("sound/p.wav", 1, fixtures::sawSamples(300, 30, 20000));
  ASSERT_GT(h, 0);
  {
    fixtures::PrintCapture out;
    Cmd_ExecuteString("play");
    EXPECT_NE(out.text().find("Usage: play <sound filename> [sound filename] [sound filename] ...\n"),
              std::string::npos);
  }
  {
    fixtures::PrintCapture out;
    Cmd_ExecuteString("play sound/nothere.wav sound/p.wav");
    // A file that is missing costs a warning and nothing else: the command goes on to the next
    // name, and no default sound is played in its place.
    EXPECT_NE(out.text().find("^3WARNING: could not find sound/nothere.wav - using default\n"), std::string::npos);
  }
  int playing = 0;
  for (const channel_t &c : s_channels) {
    if (c.thesfx) {
      playing++;
      EXPECT_EQ(c.thesfx, &s_knownSfx[h]);
      EXPECT_EQ(c.entchannel, CHAN_LOCAL_SOUND);
    }
  }
  EXPECT_EQ(playing, 1);
}

}  // namespace

namespace {

TEST_F(MixerTest, ShowPrintsStartedAndAudibleSounds) {
  Start();
  const sfxHandle_t h = Sound("sound/shown.wav", 1, fixtures::sawSamples(300, 30, 20000));
  Cvar_Set("s_show", "1");
  {
    fixtures::PrintCapture out;
    S_StartLocalSound(h, 0);
    // With s_show at 1 the line is printed by the start itself, before any mixing.
    EXPECT_NE(out.text().find(std::to_string(s_paintedtime) + " : sound/shown.wav\n"), std::string::npos);
  }
  Cvar_Set("s_show", "2");
  fixtures::PrintCapture out;
  UpdateAt(0);
  const std::string text = out.text();
  // At 2 the update lists each audible channel with its left and right volume, then the count and
  // the painted time. That time is still 0 because the list is printed before this update paints.
  EXPECT_NE(text.find("127 127 sound/shown.wav\n----(1)---- painted: 0\n"), std::string::npos) << text;
}

}  // namespace
