// Raw sample streams (rates, widths, volumes, refusals) and background music: intro then loop,
// the volume that stops reading, restarts and missing files.
#include <string>
#include <vector>

#include "tests/fixtures/sound/wav.h"
#include "tests/sound/media/device.h"

namespace {


// Feeds small, hand-made sample blocks to S_RawSamples and checks the pairs that land in each
// stream's ring, s_rawsamples, and how far its end, s_rawend, has moved. The music tests build on
// the same fixture: S_UpdateBackgroundTrack reads the open file and queues it on stream 0, so the
// same two globals show what was played. The tests move s_soundtime by hand to decide where a
// stream starts and how much a refill adds. The device has to be running before that time is set
// or a stream is fed.
class RawTest : public sndtest::DeviceTest {
 protected:
  // With the sound time at 0 a fresh stream begins at time 0, so s_rawend equals the number of
  // pairs written and, within the first ring, a sample's time is its index.
  void Start() {
    StartDevice();
    s_soundtime = 0;
  }
  // Pairs [from, to) of a stream, as left values.
  static std::vector<int> Lefts(int stream, int from, int to) {
    std::vector<int> out;
    // Times are absolute and may pass the ring's length; the mask turns them into slots, which
    // needs MAX_RAW_SAMPLES to be a power of two. Only the last MAX_RAW_SAMPLES times before the
    // stream's end can still be read.
    for (int t = from; t < to; t++) out.push_back(s_rawsamples[stream][t & (MAX_RAW_SAMPLES - 1)].left);
    return out;
  }
  static std::vector<int> Rights(int stream, int from, int to) {
    std::vector<int> out;
    for (int t = from; t < to; t++) out.push_back(s_rawsamples[stream][t & (MAX_RAW_SAMPLES - 1)].right);
    return out;
  }
};

// Stereo data is interleaved, left first. Both expected lists need the same length, since the size
// of the left one is also the expected stream end.
struct RawCase {
  const char *what;
  int rate, width, channels;
  std::vector<int16_t> data;  // 16-bit values, or bytes for width 1
  float volume;
  std::vector<int> left, right;  // expected pairs
};

// At 44100 Hz five mono frames shrink to three, because frames 0, 2 and 4 are kept: 1, 3 and 5
// times 204. Bytes are centred on 128 and widened by 256, so 129 becomes 256 and 127 becomes -256
// before the volume. Half volume is trunc(0.5 * 0.8 * 256) = 102.
TEST_F(RawTest, RatesWidthsAndVolumes) {
  Start();
  // s_volume 0.8: full volume gives trunc(0.8 * 256) = 204 per side.
  const std::vector<RawCase> cases = {
      {"22050 stereo one to one", 22050, 2, 2, {1, 2, 3, 4}, 1.0f, {204, 612}, {408, 816}},
      {"44100 mono keeps every second frame", 44100, 2, 1, {1, 2, 3, 4, 5}, 1.0f, {204, 612, 1020}, {204, 612, 1020}},
      {"11025 mono repeats each frame", 11025, 2, 1, {1, -1}, 1.0f, {204, 204, -204, -204}, {204, 204, -204, -204}},
      {"8-bit stereo", 22050, 1, 2, {129, 127}, 1.0f, {256 * 204}, {-256 * 204}},
      {"8-bit mono at half volume", 22050, 1, 1, {130}, 0.5f, {2 * 256 * 102}, {2 * 256 * 102}},
      {"volume above 1 is clamped", 22050, 2, 1, {10}, 7.0f, {2040}, {2040}},
      {"negative volume is silent", 22050, 2, 1, {10}, -1.0f, {0}, {0}},
  };
  // Each case takes a stream of its own, so its end starts at 0 without a reset in between.
  int stream = 1;
  for (const RawCase &c : cases) {
    std::string bytes;
    if (c.width == 1) {
      for (int16_t v : c.data) bytes.push_back(static_cast<char>(v));
    } else {
      // The length is in bytes, two for each value.
      bytes.assign(reinterpret_cast<const char *>(c.data.data()), c.data.size() * 2);
    }
    const int frames = static_cast<int>(c.data.size()) / c.channels;
    // Entity -1 stands for no position in the world: both sides get the same volume.
    S_RawSamples(stream, frames, c.rate, c.width, c.channels, reinterpret_cast<const byte *>(bytes.data()), c.volume,
                 -1);
    EXPECT_EQ(s_rawend[stream], static_cast<int>(c.left.size())) << c.what;
    EXPECT_EQ(Lefts(stream, 0, s_rawend[stream]), c.left) << c.what;
    EXPECT_EQ(Rights(stream, 0, s_rawend[stream]), c.right) << c.what;
    stream++;
  }
}

TEST_F(RawTest, RefusedInput) {
  Start();
  const int16_t data[4] = {1, 2, 3, 4};
  const byte *p = reinterpret_cast<const byte *>(data);
  struct Case {
    const char *what;
    int stream, samples, rate, width, channels;
    const byte *data;
  } cases[] = {
      {"stream -1", -1, 2, 22050, 2, 1, p}, {"stream 129", 129, 2, 22050, 2, 1, p},
      {"rate 0", 3, 2, 0, 2, 1, p},         {"negative rate", 3, 2, -22050, 2, 1, p},
      {"width 3", 3, 2, 22050, 3, 1, p},    {"no channels", 3, 2, 22050, 2, 0, p},
      {"six channels", 3, 2, 22050, 2, 6, p}, {"no frames", 3, 0, 22050, 2, 1, p},
      {"negative frames", 3, -5, 22050, 2, 1, p}, {"no data", 3, 2, 22050, 2, 1, nullptr},
      {"a rate that makes too many frames", 3, 1 << 30, 1, 2, 1, p},
  };
  for (const Case &c : cases) {
    S_RawSamples(c.stream, c.samples, c.rate, c.width, c.channels, c.data, 1.0f, -1);
    // All streams are checked, not just the one named, so a write that strays into a neighbour is
    // caught too.
    for (int s = 0; s < MAX_RAW_STREAMS; s++) ASSERT_EQ(s_rawend[s], 0) << c.what;
  }
}

TEST_F(RawTest, SpatialisedStreamsAndMute) {
  Start();
  // The second axis points to the listener's left, so an entity at y = 40 is fully to that side:
  // left keeps the whole 204 and right gets 0.
  vec3_t zero = {0, 0, 0}, left = {0, 40, 0};
  const vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  S_Respatialize(0, zero, axis, 0);
  S_UpdateEntityPosition(7, left);
  const int16_t one[1] = {100};
  S_RawSamples(65 + 7, 1, 22050, 2, 1, reinterpret_cast<const byte *>(one), 1.0f, 7);
  EXPECT_EQ(s_rawsamples[72][0].left, 100 * 204);
  EXPECT_EQ(s_rawsamples[72][0].right, 0);

  // Muted output still advances the end but adds silence.
  s_muted->integer = 1;
  S_RawSamples(2, 1, 22050, 2, 1, reinterpret_cast<const byte *>(one), 1.0f, -1);
  EXPECT_EQ(s_rawend[2], 1);
  EXPECT_EQ(s_rawsamples[2][0].left, 0);
  s_muted->integer = 0;

  // A stream behind the device starts again at the sound time.
  s_soundtime = 500;
  // The end of stream 2 is still 1 here, behind the sound time of 500, so the one new pair goes to
  // time 500 and the end becomes 501.
  S_RawSamples(2, 1, 22050, 2, 1, reinterpret_cast<const byte *>(one), 1.0f, -1);
  EXPECT_EQ(s_rawend[2], 501);
  EXPECT_EQ(s_rawsamples[2][500].left, 100 * 204);
}

TEST_F(RawTest, MoreThanOneRingKeepsTheLastRing) {
  Start();
  std::vector<int16_t> data(MAX_RAW_SAMPLES + 100);
  // The modulo keeps values within 16 bits. As 1000 does not divide a power of two, a slot left
  // over from the previous turn holds a different value and fails the check.
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<int16_t>(i % 1000);
  S_RawSamples(4, static_cast<int>(data.size()), 22050, 2, 1, reinterpret_cast<const byte *>(data.data()), 1.0f, -1);
  EXPECT_EQ(s_rawend[4], MAX_RAW_SAMPLES + 100);
  // Reading starts at 100 because the first 100 pairs are gone: the slot of time 5 now holds time
  // MAX_RAW_SAMPLES + 5.
  for (int t = 100; t < MAX_RAW_SAMPLES + 100; t += 997) {
    EXPECT_EQ(s_rawsamples[4][t & (MAX_RAW_SAMPLES - 1)].left, (t % 1000) * 204) << t;
  }
}

class MusicTest : public RawTest {
 protected:
  void SetUp() override {
    RawTest::SetUp();
    // Both tracks are stereo at the device rate, 3000 and 2000 frames long, so one file frame
    // becomes one pair in the ring.
    intro = fixtures::sawSamples(3000 * 2, 501, 10000);
    loop = fixtures::sawSamples(2000 * 2, 333, 12000, 7);
    File("music/intro.wav", fixtures::wav16(2, 22050, intro));
    File("music/loop.wav", fixtures::wav16(2, 22050, loop));
    Start();
  }
  // What stream 0 holds at time t for the intro followed by the loop repeated, volume 0.25.
  int Expected(int t) const {
    // The fraction is cut once, after both volumes are multiplied: 0.25 * 0.8 * 256 = 51.2.
    const int v = static_cast<int>(0.25f * 0.8f * 256);  // 51
    if (t < 3000) return intro[static_cast<size_t>(t * 2)] * v;
    // At t = 5100 the loop is 2100 frames in, which wraps to frame 100, whose left value is
    // loop[200].
    return loop[static_cast<size_t>(((t - 3000) % 2000) * 2)] * v;
  }
  std::vector<int16_t> intro, loop;
};

TEST_F(MusicTest, IntroThenLoop) {
  S_StartBackgroundTrack("music/intro.wav", "music/loop.wav");
  ASSERT_NE(s_backgroundStream, nullptr);
  S_UpdateBackgroundTrack();
  EXPECT_EQ(s_rawend[0], MAX_RAW_SAMPLES);
  for (int t = 0; t < MAX_RAW_SAMPLES; t += 7) ASSERT_EQ(s_rawsamples[0][t].left, Expected(t)) << t;
  // Later refills go on with the loop.
  s_soundtime = 10000;
  // Time 10000 is still before the queued end, so this refill appends 10000 pairs instead of
  // starting the stream again.
  S_UpdateBackgroundTrack();
  EXPECT_EQ(s_rawend[0], 10000 + MAX_RAW_SAMPLES);
  for (int t = MAX_RAW_SAMPLES; t < 10000 + MAX_RAW_SAMPLES; t += 11) {
    ASSERT_EQ(s_rawsamples[0][t & (MAX_RAW_SAMPLES - 1)].left, Expected(t)) << t;
  }
  fixtures::PrintCapture out;
  Cmd_ExecuteString("s_info");
  EXPECT_NE(out.text().find("Background file: music/loop.wav\n"), std::string::npos);
}

// An empty loop name makes the intro its own loop, so time 3000 is frame 0 again.
TEST_F(MusicTest, OneNameLoopsItself) {
  S_StartBackgroundTrack("music/intro.wav", "");
  EXPECT_STREQ(s_backgroundLoop, "music/intro.wav");
  S_UpdateBackgroundTrack();
  for (int t = 0; t < MAX_RAW_SAMPLES; t += 13) {
    ASSERT_EQ(s_rawsamples[0][t].left, intro[static_cast<size_t>((t % 3000) * 2)] * 51) << t;
  }
}

TEST_F(MusicTest, VolumeZeroReadsNothingAndRaisingItResumes) {
  Cvar_Set("s_musicvolume", "0");
  S_StartBackgroundTrack("music/intro.wav", "music/loop.wav");
  S_UpdateBackgroundTrack();
  EXPECT_EQ(s_rawend[0], 0);
  EXPECT_EQ(s_backgroundStream->pos, 0);
  Cvar_Set("s_musicvolume", "0.25");
  // The file position never moved while silent, and the sound time is still 0, so time 5 holds
  // frame 5 of the intro.
  S_UpdateBackgroundTrack();
  EXPECT_EQ(s_rawsamples[0][5].left, Expected(5));
}

TEST_F(MusicTest, RestartKeepsQueuedMusicAndStopClearsIt) {
  S_StartBackgroundTrack("music/intro.wav", "music/loop.wav");
  S_UpdateBackgroundTrack();
  // Starting a track replaces the open file but leaves the stream's end alone; only the explicit
  // stop below sets it back to 0.
  S_StartBackgroundTrack("music/intro.wav", "music/loop.wav");
  EXPECT_EQ(s_rawend[0], MAX_RAW_SAMPLES);
  EXPECT_NE(s_backgroundStream, nullptr);
  S_StopBackgroundTrack();
  EXPECT_EQ(s_rawend[0], 0);
  EXPECT_EQ(s_backgroundStream, nullptr);
  S_StartBackgroundTrack("music/intro.wav", "music/loop.wav");
  S_StartBackgroundTrack("", "music/loop.wav");  // an empty intro stops the music
  EXPECT_EQ(s_backgroundStream, nullptr);
  // Shutting sound down closes the music's file.
  S_StartBackgroundTrack("music/intro.wav", nullptr);
  ASSERT_NE(s_backgroundStream, nullptr);
  // The handle is kept now because the stream is gone after the shutdown. The check below relies
  // on the file system giving out a freed handle again.
  const fileHandle_t file = s_backgroundStream->file;
  S_Shutdown();
  EXPECT_EQ(s_backgroundStream, nullptr);
  fileHandle_t next = 0;
  FS_FOpenFileRead("music/intro.wav", &next, true);
  EXPECT_EQ(next, file);  // the handle was free again
  FS_FCloseFile(next);
}

TEST_F(MusicTest, MissingFilesWarn) {
  File("music/mono.wav", fixtures::wav16(1, 11025, {1, 2, 3}));
  {
    fixtures::PrintCapture out;
    S_StartBackgroundTrack("music/none.wav", nullptr);
    EXPECT_NE(out.text().find("^3WARNING: couldn't open music file music/none.wav\n"), std::string::npos);
    EXPECT_EQ(s_backgroundStream, nullptr);
  }
  {
    fixtures::PrintCapture out;
    // The wrong format only draws a warning and the track still opens. The loop file is not looked
    // for until the intro runs out, so its warning belongs to the update in the next block.
    S_StartBackgroundTrack("music/mono.wav", "music/gone.wav");
    const std::string text = out.text();
    EXPECT_NE(text.find("^3WARNING: music file music/mono.wav is not 22k stereo\n"), std::string::npos) << text;
    ASSERT_NE(s_backgroundStream, nullptr);
  }
  {
    fixtures::PrintCapture out;
    S_UpdateBackgroundTrack();  // the intro ends, the loop file is missing
    EXPECT_NE(out.text().find("^3WARNING: couldn't open music file music/gone.wav\n"), std::string::npos);
    EXPECT_EQ(s_backgroundStream, nullptr);
    EXPECT_EQ(s_rawend[0], 6);  // three frames at half the device rate
  }
}

TEST_F(MusicTest, MusicCommands) {
  {
    fixtures::PrintCapture out;
    Cmd_ExecuteString("music");
    EXPECT_NE(out.text().find("Usage: music <musicfile> [loopfile]\n"), std::string::npos);
  }
  // A single name is used for the loop as well, as in S_StartBackgroundTrack.
  Cmd_ExecuteString("music music/intro.wav");
  EXPECT_STREQ(s_backgroundLoop, "music/intro.wav");
  Cmd_ExecuteString("music music/intro.wav music/loop.wav");
  EXPECT_STREQ(s_backgroundLoop, "music/loop.wav");
  Cmd_ExecuteString("stopmusic");
  EXPECT_EQ(s_backgroundStream, nullptr);
}

}  // namespace
