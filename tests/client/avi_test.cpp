// AVI capture: files written through the capture calls, read back by the test's RIFF parser.
#include <cstring>
#include <fstream>
#include <sstream>

#include "sound/sound.h"
#include "tests/client/avi_reader.h"
#include "tests/client/client_env.h"
#include "tests/fixtures/console.h"

namespace {

// Runs captures at 64 by 48 with Motion JPEG and sound off, unless a test changes that before it
// opens the file. The client's globals are shared by the tests, so the ones changed here are put
// back afterwards.
class AviTest : public cltest::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    cls.glconfig.vidWidth = 64;
    cls.glconfig.vidHeight = 48;
    Cvar_Set("cl_aviMotionJpeg", "0");
    Cvar_Get("s_initsound", "0", 0);
    Cvar_Get("s_backend", "base", 0);
    savedDma = dma;
  }
  void TearDown() override {
    // A test that stops at a failed ASSERT may leave its capture open; closing it here keeps it
    // from blocking the next open. With nothing open the call just returns false.
    CL_CloseAVI();
    cl_aviMaxFileSize = 2147483647;
    dma = savedDma;
    ClientTest::TearDown();
  }
  // Describes the sound output that the capture finds when it is opened, so the tests call it
  // before CL_OpenAVIForWriting. The defaults make a sample frame of 4 bytes.
  void withAudio(int rate, int channels = 2, int bits = 16) {
    Cvar_Set("s_initsound", "1");
    dma.speed = rate;
    dma.channels = channels;
    dma.samplebits = bits;
  }
  // Data of one repeated letter, so that a test can tell by the content which call a chunk came
  // from. The size need not match the picture's dimensions.
  static std::string frame(int size, char fill) { return std::string(static_cast<size_t>(size), fill); }
  static void video(const std::string &data) {
    CL_WriteAVIVideoFrame(reinterpret_cast<const byte *>(data.data()), static_cast<int>(data.size()));
  }
  static void audio(const std::string &data) {
    CL_WriteAVIAudioFrame(reinterpret_cast<const byte *>(data.data()), static_cast<int>(data.size()));
  }

  dma_t savedDma;
};

// Checks a silent capture byte by byte. The three sizes differ so that the largest, 101, can be
// recognised in the headers, and one is odd to bring out the padding.
TEST_F(AviTest, ThreeVideoFramesLayout) {
  ASSERT_TRUE(CL_OpenAVIForWriting("videos/three.avi"));
  EXPECT_TRUE(CL_VideoRecording());
  EXPECT_FALSE(CL_OpenAVIForWriting("videos/other.avi"));  // one capture at a time
  EXPECT_TRUE(exists("videos/three.avi.index.dat"));
  video(frame(101, 'a'));
  video(frame(64, 'b'));
  video(frame(50, 'c'));
  fixtures::PrintCapture out;
  EXPECT_TRUE(CL_CloseAVI());
  // The counts are video frames, then audio frames; none of the latter here.
  EXPECT_NE(out.text().find("Wrote 3:0 frames to videos/three.avi\n"), std::string::npos);
  EXPECT_FALSE(CL_VideoRecording());
  EXPECT_FALSE(CL_CloseAVI());
  // The index is kept in a side file while recording and is gone once the capture is closed.
  EXPECT_FALSE(exists("videos/three.avi.index.dat"));

  const std::string f = file("videos/three.avi");
  const cltest::AviFile avi = cltest::ParseAvi(f);
  ASSERT_TRUE(avi.error.empty()) << avi.error;
  EXPECT_EQ(cltest::Le32(f, 4), f.size() - 8);
  // 4 bytes for "hdrl", 64 for the main header chunk and 124 for the one stream list make 192.
  EXPECT_EQ(avi.hdrlSize, 192u);
  EXPECT_EQ(avi.moviOffset, 212u);
  ASSERT_EQ(avi.chunks.size(), 3u);
  // 212 plus the 12 bytes of the movie list's header.
  EXPECT_EQ(avi.chunks[0].offset, 224u);
  EXPECT_EQ(avi.chunks[0].id, "00dc");
  EXPECT_EQ(avi.chunks[0].data, frame(101, 'a'));
  EXPECT_EQ(f[224 + 8 + 101], '\0');  // odd chunks are padded
  EXPECT_EQ(avi.chunks[1].offset, 224u + 8 + 102);
  ASSERT_EQ(avi.index.size(), 3u);
  EXPECT_EQ(avi.idx1Size, 48u);
  // Counted from the "movi" id, with the padding included: 4, then 4 + 110 = 114, then 114 + 72 =
  // 186. The lengths below leave the padding out.
  const uint32_t offsets[] = {4, 4 + 8 + 102, 4 + 8 + 102 + 8 + 64};
  const uint32_t lengths[] = {101, 64, 50};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(avi.index[i].id, "00dc");
    EXPECT_EQ(avi.index[i].flags, 0x10u);
    EXPECT_EQ(avi.index[i].offset, offsets[i]);
    EXPECT_EQ(avi.index[i].length, lengths[i]);
  }
  // Main header: period, rate, flags, frames, streams, buffer, size.
  EXPECT_EQ(cltest::Le32(f, 32), 40000u);
  // The byte rate is worked out from the largest frame: 101 bytes at 25 frames a second give 2525.
  // The period checked just above is a second's 1000000 microseconds divided by the same 25.
  EXPECT_EQ(cltest::Le32(f, 36), 101u * 25);
  EXPECT_EQ(cltest::Le32(f, 44), 0x110u);
  EXPECT_EQ(cltest::Le32(f, 48), 3u);
  // Only the video stream, since s_initsound is 0.
  EXPECT_EQ(cltest::Le32(f, 56), 1u);
  EXPECT_EQ(cltest::Le32(f, 60), 101u);
  EXPECT_EQ(cltest::Le32(f, 64), 64u);
  EXPECT_EQ(cltest::Le32(f, 68), 48u);
  // Video stream header and format: uncompressed, 24 bits.
  EXPECT_EQ(f.substr(88, 4), "LIST");
  // The stream list ends where the movie list begins: 88 + 8 + 116 = 212.
  EXPECT_EQ(cltest::Le32(f, 92), 116u);
  EXPECT_EQ(f.substr(108, 4), "vids");
  EXPECT_EQ(cltest::Le32(f, 112), 0u);
  // Rate divided by scale is the frame rate: 25 / 1.
  EXPECT_EQ(cltest::Le32(f, 128), 1u);
  EXPECT_EQ(cltest::Le32(f, 132), 25u);
  EXPECT_EQ(cltest::Le32(f, 140), 3u);
  EXPECT_EQ(cltest::Le32(f, 144), 101u);
  EXPECT_EQ(cltest::Le32(f, 148), 0xffffffffu);
  EXPECT_EQ(cltest::Le16(f, 160), 64u);
  EXPECT_EQ(cltest::Le16(f, 162), 48u);
  EXPECT_EQ(f.substr(164, 4), "strf");
  EXPECT_EQ(cltest::Le16(f, 186), 24u);
  EXPECT_EQ(cltest::Le32(f, 188), 0u);
  // The image size follows from the picture, 3 bytes for each pixel, and not from the data passed
  // in.
  EXPECT_EQ(cltest::Le32(f, 192), 64u * 48 * 3);
}

// Sound is collected until it fills one video frame's time and is then written as a single chunk.
// At 44100 Hz and 25 frames a second that is 1764 sample frames of 4 bytes, or 7056 bytes.
TEST_F(AviTest, AudioChunksHoldOneVideoFrameOfSound) {
  withAudio(44100);
  Cvar_Set("cl_aviMotionJpeg", "1");
  ASSERT_TRUE(CL_OpenAVIForWriting("videos/sound.avi"));
  audio(frame(3000, 'x'));
  audio(frame(3000, 'y'));
  // The 6000 bytes collected so far are still short of a chunk, so this frame comes first in the
  // file although its call came later.
  video(frame(10, 'v'));
  audio(frame(1056, 'z'));  // 7056 bytes: 1764 sample frames, one video frame at 25 per second
  // These 4 bytes start a new chunk that never fills, and closing doesn't write it: the file has
  // one audio chunk, without any 'w'.
  audio(frame(4, 'w'));
  CL_CloseAVI();

  const std::string f = file("videos/sound.avi");
  const cltest::AviFile avi = cltest::ParseAvi(f);
  ASSERT_TRUE(avi.error.empty()) << avi.error;
  // A second stream list of 102 bytes joins the 192 of the silent layout, which moves the movie
  // list from 212 to 314.
  EXPECT_EQ(avi.hdrlSize, 294u);
  EXPECT_EQ(avi.moviOffset, 314u);
  ASSERT_EQ(avi.chunks.size(), 2u);
  EXPECT_EQ(avi.chunks[0].id, "00dc");
  EXPECT_EQ(avi.chunks[1].id, "01wb");
  EXPECT_EQ(avi.chunks[1].data, frame(3000, 'x') + frame(3000, 'y') + frame(1056, 'z'));
  ASSERT_EQ(avi.index.size(), 2u);
  EXPECT_EQ(avi.index[1].flags, 0u);
  EXPECT_EQ(cltest::Le32(f, 56), 2u);  // streams
  EXPECT_EQ(f.substr(112, 4), "MJPG");
  EXPECT_EQ(f.substr(188, 4), "MJPG");
  // With Motion JPEG the image size is one byte for each pixel, not three.
  EXPECT_EQ(cltest::Le32(f, 192), 64u * 48);
  // Audio stream: scale, rate, length in sample frames, sample size; PCM format.
  EXPECT_EQ(f.substr(232, 4), "auds");
  EXPECT_EQ(cltest::Le32(f, 252), 4u);
  // Divided by the scale of 4 this gives 44100 sample frames a second; the length below is in the
  // same unit, 7056 / 4 = 1764.
  EXPECT_EQ(cltest::Le32(f, 256), 4u * 44100);
  EXPECT_EQ(cltest::Le32(f, 264), 7056u / 4);
  EXPECT_EQ(cltest::Le32(f, 276), 4u);
  EXPECT_EQ(f.substr(288, 4), "strf");
  EXPECT_EQ(cltest::Le16(f, 296), 1u);
  EXPECT_EQ(cltest::Le16(f, 298), 2u);
  EXPECT_EQ(cltest::Le32(f, 300), 44100u);
  EXPECT_EQ(cltest::Le16(f, 308), 4u);
  EXPECT_EQ(cltest::Le16(f, 310), 16u);
}

// Only a frame rate below 1 refuses the capture; the other cases warn and still record the
// picture. For 22050 Hz, 20 leaves a remainder of 10, and the next lower divisor is 18, since
// 22050 / 18 = 1225.
TEST_F(AviTest, OpeningRefusalsAndWarnings) {
  struct Case {
    const char *name;
    int rate, channels, bits;
    const char *frameRate;
    const char *backend;
    bool opens;
    const char *printed;
  } cases[] = {
      {"frame rate 0", 44100, 2, 16, "0", "base", false, "^1cl_aviFrameRate must be >= 1\n"},
      {"not a divisor", 22050, 2, 16, "20", "base", true,
       "^3WARNING: cl_aviFrameRate is not a divisor of the audio rate, suggest 18\n"},
      {"8-bit output", 22050, 2, 8, "25", "base", true, "^3WARNING: Audio format of 8 bit/2 channels not supported"},
      {"mono output", 22050, 1, 16, "25", "base", true, "^3WARNING: Audio format of 16 bit/1 channels not supported"},
      {"OpenAL", 22050, 2, 16, "25", "openal", true,
       "^3WARNING: Audio capture is not supported with OpenAL. Set s_useOpenAL to 0 for audio capture\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    withAudio(c.rate, c.channels, c.bits);
    Cvar_Set("cl_aviFrameRate", c.frameRate);
    Cvar_Set("s_backend", c.backend);
    // A new capture of the console in each round, so a warning from an earlier case can't match.
    fixtures::PrintCapture out;
    EXPECT_EQ(CL_OpenAVIForWriting("videos/w.avi"), c.opens);
    EXPECT_NE(out.text().find(c.printed), std::string::npos);
    // More than one video frame's worth at each rate in the table (3528 bytes for 22050 Hz at 25),
    // so sound that is recorded at all shows up as a chunk at once. In the refused case these
    // calls run with no file open.
    audio(frame(20000, 'a'));
    video(frame(8, 'v'));
    CL_CloseAVI();
    if (!c.opens) continue;
    const cltest::AviFile avi = cltest::ParseAvi(file("videos/w.avi"));
    ASSERT_TRUE(avi.error.empty()) << avi.error;
    // Audio is recorded only for the 16-bit stereo output of another back end.
    const bool audioKept = c.bits == 16 && c.channels == 2 && std::string(c.backend) != "openal";
    EXPECT_EQ(avi.chunks.size(), audioKept ? 2u : 1u);
  }
}

TEST_F(AviTest, AudioOverflowKeepsWhatFits) {
  withAudio(44100);
  Cvar_Set("cl_aviFrameRate", "1");  // 176400 bytes a frame: more than the buffer holds
  ASSERT_TRUE(CL_OpenAVIForWriting("videos/o.avi"));
  // The first 40000 bytes fit without a warning. Output is captured only from the next line on, so
  // the warning found below belongs to the second call.
  audio(frame(40000, 'a'));
  fixtures::PrintCapture out;
  audio(frame(40000, 'b'));
  EXPECT_NE(out.text().find("^3WARNING: Audio capture buffer overflow -- truncating\n"), std::string::npos);
  CL_CloseAVI();
  const cltest::AviFile avi = cltest::ParseAvi(file("videos/o.avi"));
  // The 176400 bytes needed for a chunk can't be reached, yet the file must still parse with an
  // empty movie list and index.
  EXPECT_TRUE(avi.chunks.empty());  // never a whole frame's worth
}

// A file with two of these frames takes 224 + 2 * 308 + 8 + 2 * 16 = 880 bytes; a third would make
// it 1204, over the limit of 1000. Five frames therefore spread as ab, cd and e.
TEST_F(AviTest, SizeLimitContinuesInANewFileWithTheTriggeringFrame) {
  cl_aviMaxFileSize = 1000;
  ASSERT_TRUE(CL_OpenAVIForWriting("videos/big.avi"));
  // The fill letter numbers the frames, so joining the first byte of each chunk shows loss,
  // repetition or a wrong order.
  for (int i = 0; i < 5; i++) video(frame(300, static_cast<char>('a' + i)));
  EXPECT_TRUE(CL_VideoRecording());
  CL_CloseAVI();
  // Two frames fit under the limit; each switch adds "_" before the extension.
  std::string frames;
  for (const char *name : {"videos/big.avi", "videos/big_.avi", "videos/big__.avi"}) {
    SCOPED_TRACE(name);
    const std::string bytes = file(name);
    EXPECT_LE(bytes.size(), 1000u);
    const cltest::AviFile avi = cltest::ParseAvi(bytes);
    ASSERT_TRUE(avi.error.empty()) << avi.error;
    for (const auto &c : avi.chunks) frames += c.data[0];
    EXPECT_FALSE(exists(std::string(name) + ".index.dat"));
  }
  EXPECT_EQ(frames, "abcde");  // no frame lost at a switch
}

TEST_F(AviTest, TakeVideoFrameHandsTheBuffersToTheRenderer) {
  // Static, so the lambda can use them without capturing. They outlive a run of the test, hence
  // the reset of the count.
  static int calls, width, height, motionJpeg;
  calls = 0;
  cltest::TakeVideoFrameHandler() = [](int w, int h, byte *capture, byte *encode, int mjpeg) {
    calls++;
    width = w;
    height = h;
    motionJpeg = mjpeg;
    // For 33 by 7 this is byte (99 + 15) * 7 + 14 = 812, so the buffer must hold at least 813
    // bytes.
    capture[(w * 3 + 15) * h + 14] = 1;  // the whole capture buffer is ours to fill
    memset(encode, 'e', static_cast<size_t>((w * 3 + 3) / 4 * 4 * h));
    // The frame goes back through the function table the client gave the renderer, while
    // CL_TakeVideoFrame is still running.
    cltest::LastRefHost().CL_WriteAVIVideoFrame(encode, (w * 3 + 3) / 4 * 4 * h);
  };
  CL_TakeVideoFrame();
  EXPECT_EQ(calls, 0);  // nothing while no file is open
  // A width whose rows need padding: 99 bytes are rounded up to 100, so the frame has 700 bytes.
  // It is set before opening, when the capture is set up.
  cls.glconfig.vidWidth = 33;
  cls.glconfig.vidHeight = 7;
  ASSERT_TRUE(CL_OpenAVIForWriting("videos/r.avi"));
  CL_TakeVideoFrame();
  CL_CloseAVI();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(width, 33);
  EXPECT_EQ(height, 7);
  EXPECT_EQ(motionJpeg, 0);
  const cltest::AviFile avi = cltest::ParseAvi(file("videos/r.avi"));
  ASSERT_EQ(avi.chunks.size(), 1u);
  EXPECT_EQ(avi.chunks[0].data.size(), 100u * 7);
}

}  // namespace
