// Screenshots, levelshots and video frames on the recording GL table, whose framebuffer answers
// a known pattern with GL's row padding.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if VDL_TEST_MEDIA
#include <cstdio>

#include <jpeglib.h>
#endif

#include "core/cmd.h"
#include "tests/renderer/shader_env.h"

namespace rtest {
namespace {

using fixtures::gl;
using fixtures::refHost;

// The pattern's colour at window pixel (x, y), counted from the bottom left.
void pattern(int x, int y, GLubyte *rgba) {
  // The casts keep the low 8 bits, so x 40, y 0 gives red 280 - 256 = 24. Each colour channel
  // follows its own formula, so swapped channels or a picture shifted by one pixel or row no
  // longer match.
  rgba[0] = static_cast<GLubyte>(x * 7 + y * 3);
  rgba[1] = static_cast<GLubyte>(x ^ y);
  rgba[2] = static_cast<GLubyte>(x + 2 * y + 11);
  rgba[3] = 255;
}

// The descriptor starts at -1 because 0 is a value the tests expect; a file too short to parse
// therefore cannot pass for one with descriptor 0.
struct Tga {
  int width = 0, height = 0, bits = 0, type = 0, descriptor = -1;
  std::string pixels;  // BGR rows from the bottom
};

// Takes the pixels from byte 18 on, so it expects a TGA without an id field or colour map. Sizes
// are two bytes, low byte first: 641 is stored as 129, 2 and read as 129 + 2 * 256. A file shorter
// than the header gives the defaults.
Tga parseTga(const std::string &file) {
  Tga t;
  if (file.size() < 18) return t;
  // Through unsigned char, since a plain char may be signed and a byte such as 129 would then turn
  // negative in the sums.
  auto b = [&](size_t i) { return static_cast<unsigned char>(file[i]); };
  t.type = b(2);
  t.width = b(12) | b(13) << 8;
  t.height = b(14) | b(15) << 8;
  t.bits = b(16);
  t.descriptor = b(17);
  t.pixels = file.substr(18);
  return t;
}

struct ScreenshotTest : ShaderTest {
  void SetUp() override {
    ShaderTest::SetUp();
    start();
    setWindow(64, 48);
    R_ResetScreenshotCounters();
    gl().answers.pixels = pattern;
    // Comes last, so that the tests which compare the whole printed text see only what their own
    // commands print.
    clearPrints();
  }
  void TearDown() override {
    // Drops commands a test left in the queue, so that they are not run after the test's window
    // size and pixel answers are gone.
    backEndData->commands.used = 0;
    R_ResetScreenshotCounters();
    ShaderTest::TearDown();
  }
  // Changes the sizes the renderer works with, not a real window. The pixel answers are computed
  // from coordinates, so they fit any size.
  static void setWindow(int w, int h) {
    glConfig.vidWidth = w;
    glConfig.vidHeight = h;
    glConfig.deviceSupportsGamma = 0;  // the framebuffer holds final colours
  }
  // The command queues the shot and the second call carries it out. Tests that look at the state
  // between the two steps call them separately.
  static void run(const char *command) {
    Cmd_ExecuteString(command);
    R_IssuePendingRenderCommands();
  }
  bool exists(const std::string &name) const { return ri.FS_FileExists(name.c_str()); }
  // The pattern as a TGA of the window would hold it.
  static std::string expectedBgr(int w, int h) {
    // Gives w * h * 3 bytes with no padding between rows, in the TGA's blue, green, red order.
    std::string out;
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) {
        GLubyte c[4];
        pattern(x, y, c);
        out += static_cast<char>(c[2]);
        out += static_cast<char>(c[1]);
        out += static_cast<char>(c[0]);
      }
    }
    return out;
  }
};

TEST_F(ScreenshotTest, NumberedShotsContinueWithoutRescanning) {
  // Names 0000 to 0004 are taken, so the first search has to end at 0005. The second shot must
  // then go on to 0006, although 0002 is free again by that time.
  for (int i = 0; i < 5; i++) dir.write("screenshots/shot000" + std::to_string(i) + ".tga", "old");
  run("screenshot");
  EXPECT_TRUE(exists("screenshots/shot0005.tga"));
  EXPECT_EQ(fixtures::refPrinted(REFPRINT_ALL), "Wrote screenshots/shot0005.tga\n");
  std::remove(dir.file("screenshots/shot0002.tga").c_str());  // a rescan from 0 would take this name again
  run("screenshot");
  EXPECT_TRUE(exists("screenshots/shot0006.tga"));
  EXPECT_FALSE(exists("screenshots/shot0002.tga"));
#if VDL_TEST_MEDIA
  // JPEG names keep their own counter.
  run("screenshotJPEG silent");
  EXPECT_TRUE(exists("screenshots/shot0000.jpg"));
#endif
}

TEST_F(ScreenshotTest, NumberedNames) {
  // Names have room for four digits: numbers outside 0 to 9999 on either side, here 10000 and -1,
  // give the 9999 name.
  const struct {
    int number;
    bool jpeg;
    const char *name;
  } cases[] = {{0, false, "screenshots/shot0000.tga"}, {42, true, "screenshots/shot0042.jpg"},
               {1234, false, "screenshots/shot1234.tga"}, {9999, false, "screenshots/shot9999.tga"},
               {10000, true, "screenshots/shot9999.jpg"}, {-1, false, "screenshots/shot9999.tga"}};
  for (const auto &c : cases) {
    char name[SCREENSHOT_NAME_SIZE];
    R_ScreenshotFilename(c.number, name, c.jpeg);
    EXPECT_STREQ(name, c.name) << c.number;
  }
}

TEST_F(ScreenshotTest, ANamedShotIsAWholeTgaOfTheWindow) {
  run("screenshot mypic");
  const Tga t = parseTga(dir.read("screenshots/mypic.tga"));
  EXPECT_EQ(t.type, 2);
  EXPECT_EQ(t.width, 64);
  EXPECT_EQ(t.height, 48);
  EXPECT_EQ(t.bits, 24);
  EXPECT_EQ(t.descriptor, 0);
  EXPECT_EQ(t.pixels, expectedBgr(64, 48));
  EXPECT_EQ(fixtures::refPrinted(REFPRINT_ALL), "Wrote screenshots/mypic.tga\n");
}

TEST_F(ScreenshotTest, SilentWritesANumberedShotAndPrintsNothing) {
  run("screenshot silent");
  EXPECT_TRUE(exists("screenshots/shot0000.tga"));
  EXPECT_EQ(fixtures::refPrinted(), "");
}

TEST_F(ScreenshotTest, WroteIsPrintedOnceTheFileIsWritten) {
  // Run in two steps to show that the message belongs to the writing: after queueing there is
  // neither text nor file.
  Cmd_ExecuteString("screenshot later");
  EXPECT_EQ(fixtures::refPrinted(), "");
  EXPECT_FALSE(exists("screenshots/later.tga"));
  R_IssuePendingRenderCommands();
  EXPECT_EQ(fixtures::refPrinted(), "Wrote screenshots/later.tga\n");
}

TEST_F(ScreenshotTest, TwoShotsInOneFrameWriteTwoFiles) {
  // Both commands are queued before either runs, so the first one's name has to survive the
  // queueing of the second.
  Cmd_ExecuteString("screenshot first");
  Cmd_ExecuteString("screenshot second");
  R_IssuePendingRenderCommands();
  EXPECT_TRUE(exists("screenshots/first.tga"));
  EXPECT_TRUE(exists("screenshots/second.tga"));
  EXPECT_EQ(fixtures::refPrinted(), "Wrote screenshots/first.tga\nWrote screenshots/second.tga\n");
}

TEST_F(ScreenshotTest, AShotDroppedByAFullQueueIsNotReported) {
  // Leaves 16 of the queue's space, too little for the screenshot command. The mark goes back to 0
  // before the queue is run, because nothing valid was written below it.
  backEndData->commands.used = MAX_RENDER_COMMANDS - 16;
  Cmd_ExecuteString("screenshot dropped");
  backEndData->commands.used = 0;
  R_IssuePendingRenderCommands();
  EXPECT_FALSE(exists("screenshots/dropped.tga"));
  EXPECT_EQ(fixtures::refPrinted(), "");
}

TEST_F(ScreenshotTest, NamesThatLeaveTheScreenshotFolderAreRefused) {
  for (const char *name : {"../x3config", "a/b", "a\\\\b", "c:pic", "x..y"}) {
    SCOPED_TRACE(name);
    clearPrints();
    run((std::string("screenshot \"") + name + "\"").c_str());
    EXPECT_TRUE(queuedCommands().empty());
    EXPECT_NE(fixtures::refPrinted(REFPRINT_WARNING).find("is not a plain file name"), std::string::npos);
  }
  // Where "../x3config" would land if the name were simply appended to the screenshots folder.
  EXPECT_FALSE(exists("x3config.tga"));
}

TEST_F(ScreenshotTest, RowsPaddedByThePackAlignmentArePackedInTheTga) {
  // A row is 641 * 3 = 1923 bytes, which GL pads to 1924 at alignment 4. The file must hold the
  // rows without that extra byte: 18 + 1923 * 3 = 5787 bytes.
  setWindow(641, 3);
  gl().answers.integers[GL_PACK_ALIGNMENT] = 4;
  run("screenshot wide");
  const std::string file = dir.read("screenshots/wide.tga");
  ASSERT_EQ(file.size(), 18u + 1923u * 3);
  EXPECT_EQ(parseTga(file).pixels, expectedBgr(641, 3));
}

TEST_F(ScreenshotTest, RawVideoFramesAreBgrRowsPaddedToFourBytes) {
  setWindow(641, 3);
  // GL's rows are now padded to 1928 bytes while the frame wants 1924, so the rows cannot be
  // passed on as they were read.
  gl().answers.integers[GL_PACK_ALIGNMENT] = 8;
  // The capture buffer allows 15 spare bytes per row and 15 more overall, which covers the 1928
  // bytes a row takes at alignment 8.
  std::vector<byte> capture((1923 + 15) * 3 + 15), encode(1924 * 3);
  re->TakeVideoFrame(641, 3, capture.data(), encode.data(), 0);
  R_IssuePendingRenderCommands();
  ASSERT_EQ(refHost().aviFrames.size(), 1u);
  const std::vector<byte> &frame = refHost().aviFrames[0];
  ASSERT_EQ(frame.size(), 1924u * 3);
  const std::string bgr = expectedBgr(641, 3);
  for (int row = 0; row < 3; row++) {
    EXPECT_EQ(std::string(frame.begin() + row * 1924, frame.begin() + row * 1924 + 1923), bgr.substr(row * 1923, 1923));
    EXPECT_EQ(frame[static_cast<size_t>(row) * 1924 + 1923], 0);
  }
}

TEST_F(ScreenshotTest, ALevelshotAveragesTwelvePixelsPerPreviewPixel) {
  worldMap_t world{};
  strcpy(world.baseName, "arena1");
  tr.world = &world;
  setWindow(640, 480);
  gl().answers.integers[GL_PACK_ALIGNMENT] = 4;
  Cmd_ExecuteString("screenshot levelshot");
  // The world lives on this function's stack, so the global pointer is cleared before it can
  // outlive it.
  tr.world = nullptr;
  EXPECT_TRUE(queuedCommands().empty());  // written at once
  EXPECT_EQ(fixtures::refPrinted(), "Wrote levelshots/arena1.tga\n");
  const Tga t = parseTga(dir.read("levelshots/arena1.tga"));
  ASSERT_EQ(t.width, 128);
  ASSERT_EQ(t.height, 128);
  ASSERT_EQ(t.pixels.size(), 128u * 128 * 3);
  // Steps of 9 rows and 7 columns sample the whole preview without comparing all 16384 pixels.
  for (int y = 0; y < 128; y += 9) {
    for (int x = 0; x < 128; x += 7) {
      int sum[3] = {0, 0, 0};
      for (int j = 0; j < 3; j++) {
        for (int i = 0; i < 4; i++) {
          GLubyte c[4];
          // Each preview pixel averages 4 columns by 3 rows, with the positions rounded down.
          // Preview pixel (0, 0) reads columns 0 to 3 and rows 0 to 2; its blue values add up to
          // 174, and 174 / 12 gives 14.
          pattern((x * 4 + i) * 5 / 4, (y * 3 + j) * 5 / 4, c);  // scale 640 / 512 = 480 / 384 = 1.25
          for (int k = 0; k < 3; k++) sum[k] += c[k];
        }
      }
      const size_t at = (static_cast<size_t>(y) * 128 + x) * 3;
      EXPECT_EQ(static_cast<unsigned char>(t.pixels[at + 0]), sum[2] / 12) << x << "," << y;
      EXPECT_EQ(static_cast<unsigned char>(t.pixels[at + 1]), sum[1] / 12) << x << "," << y;
      EXPECT_EQ(static_cast<unsigned char>(t.pixels[at + 2]), sum[0] / 12) << x << "," << y;
    }
  }
}

TEST_F(ScreenshotTest, ALevelshotNeedsAMap) {
  Cmd_ExecuteString("screenshot levelshot");
  EXPECT_NE(fixtures::refPrinted(REFPRINT_WARNING).find("no map loaded"), std::string::npos);
}

#if VDL_TEST_MEDIA
// libjpeg's own decoding of a file, as RGB rows from the top.
bool decodeJpeg(const std::string &file, int *w, int *h, std::vector<byte> *rgb) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  // The error handler has to be in place before the decompressor is created, since creating it can
  // already report errors.
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char *>(file.data()), file.size());
  if (jpeg_read_header(&d, TRUE) != JPEG_HEADER_OK) return false;
  jpeg_start_decompress(&d);
  *w = static_cast<int>(d.output_width);
  *h = static_cast<int>(d.output_height);
  rgb->resize(static_cast<size_t>(*w) * *h * 3);
  while (d.output_scanline < d.output_height) {
    // The library advances output_scanline with each row read, so it serves both as loop counter
    // and as the place to write the next row.
    JSAMPROW row = rgb->data() + static_cast<size_t>(d.output_scanline) * *w * 3;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

// A smooth picture that JPEG keeps close to.
void smooth(int x, int y, GLubyte *rgba) {
  // At 77 by 50 the largest values are 152 and 147, so nothing wraps. A jump from 255 to 0 would
  // be a hard edge that JPEG blurs beyond the tolerance.
  rgba[0] = static_cast<GLubyte>(x * 2);
  rgba[1] = static_cast<GLubyte>(y * 3);
  rgba[2] = 128;
  rgba[3] = 255;
}

void expectSmoothPicture(const std::string &file, int w, int h) {
  int dw = 0, dh = 0;
  std::vector<byte> rgb;
  ASSERT_TRUE(decodeJpeg(file, &dw, &dh, &rgb));
  ASSERT_EQ(dw, w);
  ASSERT_EQ(dh, h);
  // Keeps the largest difference of any channel, because JPEG is lossy and an exact comparison
  // would fail.
  int worst = 0;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      GLubyte c[4];
      smooth(x, h - 1 - y, c);  // the file's rows run from the top
      for (int k = 0; k < 3; k++) worst = std::max(worst, std::abs(rgb[(static_cast<size_t>(y) * w + x) * 3 + k] - c[k]));
    }
  }
  EXPECT_LE(worst, 8);
}

TEST_F(ScreenshotTest, AJpegShotDecodesToTheFramebuffer) {
  // 77 * 3 = 231 bytes per row, padded to 232 at alignment 4; an encoder that took the rows as
  // unpadded would slant the picture.
  setWindow(77, 50);
  gl().answers.pixels = smooth;
  gl().answers.integers[GL_PACK_ALIGNMENT] = 4;
  run("screenshotJPEG pic");
  EXPECT_EQ(fixtures::refPrinted(), "Wrote screenshots/pic.jpg\n");
  expectSmoothPicture(dir.read("screenshots/pic.jpg"), 77, 50);
}

TEST_F(ScreenshotTest, MotionJpegFramesDecodeToTheFramebuffer) {
  setWindow(77, 50);
  gl().answers.pixels = smooth;
  gl().answers.integers[GL_PACK_ALIGNMENT] = 4;
  std::vector<byte> capture((231 + 15) * 50 + 15), encode(232 * 50);
  // The last argument chooses the format: 1 gives a complete JPEG file as the frame, where the raw
  // frame test passes 0.
  re->TakeVideoFrame(77, 50, capture.data(), encode.data(), 1);
  R_IssuePendingRenderCommands();
  ASSERT_EQ(refHost().aviFrames.size(), 1u);
  const std::vector<byte> &frame = refHost().aviFrames[0];
  expectSmoothPicture(std::string(frame.begin(), frame.end()), 77, 50);
}
#endif

}  // namespace
}  // namespace rtest
