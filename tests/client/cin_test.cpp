// Cinematics: RoQ files written by the fixture writer, played through the handles, decoded
// into frames that the recording renderer receives, paced by a clock the test moves.
#include <array>
#include <cstring>

#include "client/cl_roq.h"
#include "core/hooks.h"
#include "core/platform/sys.h"
#include "sound/sound.h"
#include "tests/client/client_env.h"
#include "tests/fixtures/console.h"
#include "tests/fixtures/roq_writer.h"

namespace {

using fixtures::RoqCell2;
using fixtures::RoqCodes;
using fixtures::RoqWriter;
using Pixel = std::array<uint8_t, 4>;

// Milliseconds since an arbitrary start. Only the tests move it, so the time between two runs of a
// cinematic is exact.
int64_t clockMs;
// Splits the count into the two parts the system clock hands out: 5000034 ms becomes 5000 s and
// 34000 us.
void TestClock(int64_t *seconds, int32_t *microseconds) {
  *seconds = clockMs / 1000;
  *microseconds = static_cast<int32_t>(clockMs % 1000) * 1000;
}

// One call to the sound interface, kept with a copy of its samples so that a test can look at it
// after the decoder has moved on.
struct RawCall {
  int stream, samples, rate, width, channels;
  std::vector<int16_t> data;
  float volume;
  int entity;
};
std::vector<RawCall> rawCalls;

// Takes the place of si.RawSamples. It reads samples * channels 16-bit values, so it relies on
// width being 2; two stereo samples give four values, left and right in turn.
void RecordRaw(int stream, int samples, int rate, int width, int channels, const byte *data, float volume,
               int entity) {
  std::vector<int16_t> d(static_cast<size_t>(samples) * channels);
  memcpy(d.data(), data, d.size() * 2);
  rawCalls.push_back({stream, samples, rate, width, channels, d, volume, entity});
}

// Four distinct colours as 2x2 cells, and 4x4 cells made of one of them each.
const std::vector<RoqCell2> kCells = {
    {{16, 16, 16, 16}, 128, 128},
    {{200, 200, 200, 200}, 60, 200},
    {{90, 120, 150, 180}, 220, 40},
    {{235, 10, 128, 60}, 100, 160},
};
// Entry i repeats 2x2 cell i four times, so a 4x4 index and a 2x2 index of the same number show
// the same colours and CellPixel can check either.
const std::vector<std::array<uint8_t, 4>> kFours = {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}};

// Expected colour of one pixel of a 2x2 cell. Corners run 0 top left, 1 top right, 2 bottom left,
// 3 bottom right; all four share the cell's u and v.
Pixel CellPixel(int cell, int corner) {
  const RoqCell2 &c = kCells[cell];
  return fixtures::RoqYuvToRgba(c.y[corner], c.u, c.v);
}

// A 16x16 frame whose four 8x8 blocks are the 8x8 cells 0, 1, 2, 3.
RoqCodes FourBlocks() {
  RoqCodes codes;
  for (uint8_t b = 0; b < 4; b++) codes.code(2, {b});
  return codes;
}

// Every block left as it is.
RoqCodes Unchanged() {
  RoqCodes codes;
  for (int b = 0; b < 4; b++) codes.code(0);
  return codes;
}

// Plays files from the test tree on the test clock. The usual course is to write a file, play it,
// run it once at the same time so that the quad info starts its clock, then call runAfter for each
// span that should bring frames.
class CinTest : public cltest::ClientTest {
 protected:
  // The base class brings up the client first, because the lines after it change state that it
  // sets. A 640x480 screen makes the virtual coordinates of the extents equal to real pixels until
  // a test changes the size.
  void SetUp() override {
    ClientTest::SetUp();
    clockMs = 5000000;
    Sys_SetClock(TestClock);
    com_hooks.hunkClearing = CIN_CloseAllVideos;
    cls.glconfig.vidWidth = 640;
    cls.glconfig.vidHeight = 480;
    cls.glconfig.maxTextureSize = 2048;
    rawCalls.clear();
    si.RawSamples = RecordRaw;
    Cvar_Set("developer", "1");
  }
  // Cinematics close while the client and its hooks still exist. The test clock goes last, so the
  // client's shutdown in the base class still runs on it.
  void TearDown() override {
    CIN_CloseAllVideos();
    si = soundInterface_t{};
    ClientTest::TearDown();
    Sys_SetClock(nullptr);
  }

  void video(const std::string &name, const RoqWriter &w) { video(name, w.bytes()); }
  void video(const std::string &name, const std::string &bytes) {
    tree.file(fixtures::Root::Base, "basex3", name, bytes);
  }
  // Moves the clock and runs the handle.
  int runAfter(int handle, int ms) {
    // The clock moves before the run, so the handle sees the whole span as elapsed.
    clockMs += ms;
    return CIN_RunCinematic(handle);
  }
  // The handle's current frame as pixels, row by row.
  Pixel pixel(int handle, int x, int y) {
    // The handle must have a frame, as buf is null before the first one. Rows follow each other
    // without padding at 4 bytes a pixel: (8, 8) in a 16 wide frame starts at byte (8 * 16 + 8) *
    // 4 = 544.
    const cinHandle_t &h = cinTable[handle];
    const byte *p = h.buf + (y * h.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
  // A 16x16 cinematic: code book, the given frames, and a last chunk that is never decoded.
  int play16(const std::vector<RoqCodes> &frames, int flags = 0, const std::string &name = "video/t.roq") {
    // The name must start with a directory of six characters such as "video/". The file is written
    // under the full name, but the player gets the name without those six characters and puts
    // "video/" back itself.
    RoqWriter w;
    w.quadInfo(16, 16).codebook(kCells, kFours);
    for (const RoqCodes &f : frames) w.vq(f);
    w.chunk(ROQ_QUAD_JPEG, 0, "");
    video(name, w);
    return CIN_PlayCinematic(name.c_str() + 6, 0, 0, 640, 480, flags);
  }
};

TEST_F(CinTest, CodeBookCellsAndQuartersBecomeFramePixels) {
  RoqCodes codes;
  codes.code(2, {1});                                 // 8x8 block (0,0): the doubled 4x4 cell 1
  // Code 3 splits the 8x8 block into 4x4 quarters, coded top left, top right, bottom left, bottom
  // right. Inside a quarter, code 3 takes four 2x2 cells instead. The last quarter is motion 0x88,
  // where both nibbles are 8 and so mean no shift.
  codes.code(3).code(2, {2}).code(3, {0, 1, 2, 3}).code(0).code(1, {0x88});  // block (8,0)
  codes.code(0).code(0);
  const int h = play16({codes});
  ASSERT_GE(h, 0);
  EXPECT_EQ(CIN_RunCinematic(h), FMV_PLAY);
  EXPECT_EQ(cinTable[h].buf, nullptr);  // the quad info resets the clock: no frame is due yet
  // At thirty frames a second 34 ms is 1.02 frames, so exactly one is due; 33 ms would be 0.99 and
  // bring none.
  EXPECT_EQ(runAfter(h, 34), FMV_PLAY);
  ASSERT_NE(cinTable[h].buf, nullptr);
  EXPECT_EQ(cinTable[h].numQuads, 1);

  EXPECT_EQ(pixel(h, 0, 0), CellPixel(1, 0));
  EXPECT_EQ(pixel(h, 7, 7), CellPixel(1, 0));
  // Block (8,0): 4x4 cell 2 at top left; four 2x2 cells at top right; the rest unchanged.
  EXPECT_EQ(pixel(h, 8, 0), CellPixel(2, 0));
  EXPECT_EQ(pixel(h, 9, 1), CellPixel(2, 3));
  EXPECT_EQ(pixel(h, 12, 0), CellPixel(0, 0));
  EXPECT_EQ(pixel(h, 14, 0), CellPixel(1, 0));
  // The third 2x2 cell of that quarter covers (12, 2) to (13, 3), so this is its bottom right
  // corner.
  EXPECT_EQ(pixel(h, 13, 3), CellPixel(2, 3));
  EXPECT_EQ(pixel(h, 15, 3), CellPixel(3, 3));
  // Code 0 leaves the buffer as it was, and before the first frame that is all zero, alpha
  // included.
  EXPECT_EQ(pixel(h, 8, 4), (Pixel{0, 0, 0, 0}));
}

TEST_F(CinTest, CodeBookArgumentCountsCells) {
  // 0x0100: one 2x2 cell and no 4x4 cells, so the 4x4 cell 0 keeps what it had.
  memset(cin.vq4, 0x55, sizeof(cin.vq4));
  // No cinematic is played here, so the colour conversion tables have to be built by hand before a
  // code book is decoded.
  ROQ_InitTables();
  // Six bytes make one 2x2 cell: four y values, then u and v. The four zero bytes behind it have
  // the size of one 4x4 cell, so only the count in the argument keeps them from being read as one.
  const std::string one = std::string("\x10\x20\x30\x40\x80\x80", 6) + std::string(4, '\0');
  ROQ_DecodeCodebook(reinterpret_cast<const byte *>(one.data()), static_cast<int>(one.size()), 0x0100);
  // Each 2x2 cell is stored as four RGBA pixels, so bytes 12 to 15 are the bottom right one, made
  // from y 0x40.
  Pixel p{cin.vq2[0][12], cin.vq2[0][13], cin.vq2[0][14], cin.vq2[0][15]};
  EXPECT_EQ(p, fixtures::RoqYuvToRgba(0x40, 0x80, 0x80));
  EXPECT_EQ(cin.vq4[0][0], 0x55);
  // A short payload fills only the cells that are whole in it.
  memset(cin.vq2, 0x77, sizeof(cin.vq2));
  // Three cells would need 18 bytes. Eight hold one whole cell and two bytes over, so cell 0 is
  // written and cell 1 keeps its fill.
  ROQ_DecodeCodebook(reinterpret_cast<const byte *>(one.data()), 8, 0x0300);
  EXPECT_NE(cin.vq2[0][0], 0x77);
  EXPECT_EQ(cin.vq2[1][0], 0x77);
}

TEST_F(CinTest, MotionCopiesFromThePreviousFrameClampedToIt) {
  RoqCodes second;
  second.code(1, {0x08});  // block (0,0) from (8,0): dx -8, dy 0
  second.code(0).code(0).code(0);
  RoqCodes third;  // mean motion x +8: block (8,0) wants x -7 and takes x 0
  // The high nibble gives 15 - 8 = 7 and the frame's mean adds 8, which makes a shift of 15. The
  // source is the block's x minus the shift, 8 - 15 = -7, outside the frame.
  third.code(0).code(1, {0xF8}).code(0).code(0);
  RoqWriter w;
  w.quadInfo(16, 16).codebook(kCells, kFours).vq(FourBlocks()).vq(second).vq(third, 8, 0);
  w.chunk(ROQ_QUAD_JPEG, 0, "");
  video("video/m.roq", w);
  const int h = CIN_PlayCinematic("m.roq", 0, 0, 640, 480, 0);
  CIN_RunCinematic(h);
  runAfter(h, 34);
  EXPECT_EQ(pixel(h, 0, 0), CellPixel(0, 0));
  EXPECT_EQ(pixel(h, 8, 0), CellPixel(1, 0));
  // 67 ms since the quad info are 2.01 frames, which brings the second one; the next 34 ms make
  // 101 ms and 3.03 frames.
  runAfter(h, 33);
  ASSERT_EQ(cinTable[h].numQuads, 2);
  EXPECT_EQ(pixel(h, 0, 0), CellPixel(1, 0));
  EXPECT_EQ(pixel(h, 8, 8), CellPixel(3, 0));  // left from the copy of the first frame
  runAfter(h, 34);
  ASSERT_EQ(cinTable[h].numQuads, 3);
  EXPECT_EQ(pixel(h, 8, 0), CellPixel(1, 0));  // the clamped block at x 0 of frame 2
  EXPECT_EQ(pixel(h, 15, 7), CellPixel(1, 0));
}

// Frames due are counted from the total time since the quad info and rounded down, so the rounding
// of single steps doesn't add up.
TEST_F(CinTest, PacingFollowsThirtyFramesASecond) {
  // Twice as many frames as the steps ask for, so the file can't end before the last check.
  const int h = play16(std::vector<RoqCodes>(60, Unchanged()));
  CIN_RunCinematic(h);
  struct Step {
    int ms;
    int frames;
  } steps[] = {{33, 0}, {1, 1}, {300, 10}, {666, 30}};
  for (const Step &s : steps) {
    runAfter(h, s.ms);
    EXPECT_EQ(cinTable[h].numQuads, s.frames) << "after " << s.ms;
  }
}

// The scaled clock passes from 2^31 - 256 to -2^31 + 256 (values a float holds exactly): the
// frame step counts the 512 ms between them, without a signed overflow.
TEST_F(CinTest, PacingCrossesTheClockWrap) {
  Sys_Milliseconds();  // the clock counts from here
  clockMs += 2147483392;
  ASSERT_EQ(CL_ScaledMilliseconds(), 2147483392);
  const int h = play16(std::vector<RoqCodes>(60, Unchanged()));
  CIN_RunCinematic(h);
  EXPECT_EQ(cinTable[h].numQuads, 0);
  // 2147483392 + 512 is past the largest 32-bit int and comes out as -2147483392. Taken as 512 ms,
  // the step is 15.36 frames, so 15 are shown.
  runAfter(h, 512);
  ASSERT_EQ(CL_ScaledMilliseconds(), -2147483392);
  EXPECT_EQ(cinTable[h].numQuads, 15);
}

// Sound is coded as steps from a start value. A byte's low bits are squared to give the step, and
// the top bit makes it negative: 0x03 adds 9 and 0x82 takes 4 away.
TEST_F(CinTest, AudioChunksGoToStreamZeroAsStereo) {
  RoqWriter w;
  // In stereo the argument holds both start values as high bytes: 0x01 makes the left channel
  // start at 256, and 0x02 makes the right one start at 512.
  w.stereo(0x0102, std::string("\x02\x03\x82\x81", 4));
  w.quadInfo(16, 16).mono(1000, std::string("\x01\x81\x0a", 3)).vq(FourBlocks());
  w.chunk(ROQ_QUAD_JPEG, 0, "");
  video("video/a.roq", w);
  s_rawend[0] = 0;
  s_soundtime = 777;
  const int h = CIN_PlayCinematic("a.roq", 0, 0, 640, 480, 0);
  runAfter(h, 40);  // the stereo chunk, then the quad info resets the clock
  EXPECT_EQ(rawCalls.size(), 1u);
  runAfter(h, 40);
  ASSERT_EQ(rawCalls.size(), 2u);
  // RecordRaw never touches s_rawend, so the player itself must have moved the stream's end up to
  // the current sound time.
  EXPECT_EQ(s_rawend[0], 777);
  const RawCall &st = rawCalls[0];
  EXPECT_EQ(st.stream, 0);
  EXPECT_EQ(st.rate, 22050);
  EXPECT_EQ(st.width, 2);
  EXPECT_EQ(st.channels, 2);
  EXPECT_EQ(st.volume, 1.0f);
  EXPECT_EQ(st.entity, -1);
  // Left goes 256, 260, 256 and right goes 512, 521, 520; the start values themselves aren't
  // output.
  EXPECT_EQ(st.data, (std::vector<int16_t>{256 + 4, 512 + 9, 256 + 4 - 4, 512 + 9 - 1}));
  // Mono takes its whole argument as the start value: 1000 + 1, then - 1, then + 100 for 0x0a.
  // Each result is written to both channels.
  EXPECT_EQ(rawCalls[1].data, (std::vector<int16_t>{1001, 1001, 1000, 1000, 1100, 1100}));
}

// The flag drops the sound chunk but must still step over it, or the frame behind it would not be
// reached.
TEST_F(CinTest, SilentCinematicPlaysNoSound) {
  RoqWriter w;
  w.quadInfo(16, 16).mono(0, "\x01\x02").vq(FourBlocks()).chunk(ROQ_QUAD_JPEG, 0, "");
  video("video/s.roq", w);
  const int h = CIN_PlayCinematic("s.roq", 0, 0, 640, 480, CINFLAG_SILENT);
  runAfter(h, 40);
  runAfter(h, 40);
  EXPECT_NE(cinTable[h].buf, nullptr);
  EXPECT_TRUE(rawCalls.empty());
}

TEST_F(CinTest, HandlesByName) {
  const int h = play16({FourBlocks()}, 0, "video/one.roq");
  ASSERT_GE(h, 0);
  EXPECT_STREQ(cinTable[h].fileName, "video/one.roq");
  EXPECT_EQ(CIN_PlayCinematic("one.roq", 0, 0, 10, 10, 0), h);  // a second play shares it
  // With the system flag a play takes a handle of its own, even when the same file is already
  // open.
  EXPECT_NE(CIN_PlayCinematic("one.roq", 0, 0, 10, 10, CINFLAG_SYSTEM), h);
  // A name with a slash is used as it stands.
  video("other/two.roq", RoqWriter().quadInfo(16, 16));
  const int two = CIN_PlayCinematic("other/two.roq", 0, 0, 10, 10, 0);
  ASSERT_GE(two, 0);
  EXPECT_STREQ(cinTable[two].fileName, "other/two.roq");
}

TEST_F(CinTest, UnplayableFilesAnswerMinusOneAndKeepNoHandle) {
  video("video/empty.roq", "");
  video("video/notroq.roq", std::string(32, 'x'));
  const char *names[] = {"missing.roq", "empty.roq", "notroq.roq"};
  for (const char *name : names) {
    // More tries than the table has handles: if a failed play kept its handle, the table would run
    // full within this loop and raise a drop error instead of answering -1.
    for (int i = 0; i < MAX_VIDEO_HANDLES + 4; i++) EXPECT_EQ(CIN_PlayCinematic(name, 0, 0, 1, 1, 0), -1) << name;
  }
  for (const cinHandle_t &h : cinTable) EXPECT_EQ(h.fileName[0], 0);
}

TEST_F(CinTest, SeventeenthHandleIsADropError) {
  video("video/x.roq", RoqWriter().quadInfo(16, 16));
  // The system flag stops the plays from sharing one handle, so each takes the next free one,
  // counted up from 0.
  for (int i = 0; i < MAX_VIDEO_HANDLES; i++) EXPECT_EQ(CIN_PlayCinematic("x.roq", 0, 0, 1, 1, CINFLAG_SYSTEM), i);
  try {
    CIN_PlayCinematic("x.roq", 0, 0, 1, 1, CINFLAG_SYSTEM);
    FAIL() << "no error";
  } catch (const ComErrorUnwind &e) {
    EXPECT_EQ(e.level, ERRLEVEL_DROP);
    EXPECT_STREQ(com_errorMessage, "CIN_HandleForVideo: none free");
  }
}

// Files a server may send: each ends playback without a frame or out-of-bounds access.
TEST_F(CinTest, MalformedFilesEndPlayback) {
  struct Case {
    const char *name;
    RoqWriter file;
  };
  auto base = [] { return RoqWriter().quadInfo(16, 16).codebook(kCells, kFours); };
  std::vector<Case> cases;
  cases.push_back({"zero width", RoqWriter().quadInfo(0, 16).vq(FourBlocks()).chunk(ROQ_QUAD_JPEG, 0, "")});
  // One more than the largest width, as a 512x512 file plays in
  // TruncatedFrameDataStopsInsideTheChunk.
  cases.push_back({"too wide", RoqWriter().quadInfo(513, 16).vq(FourBlocks()).chunk(ROQ_QUAD_JPEG, 0, "")});
  cases.push_back({"too high", RoqWriter().quadInfo(16, 1024).chunk(ROQ_QUAD_JPEG, 0, "")});
  cases.push_back({"short quad info", RoqWriter().chunk(ROQ_QUAD_INFO, 0, "\x10\x00").chunk(ROQ_QUAD_JPEG, 0, "")});
  cases.push_back({"oversized chunk", base().chunk(ROQ_QUAD_VQ, 0, "", 65537).chunk(ROQ_QUAD_JPEG, 0, "")});
  cases.push_back({"second file header", base().chunk(ROQ_FILE_ID, 0, "").chunk(ROQ_QUAD_JPEG, 0, "")});
  cases.push_back({"unknown chunk", base().chunk(0x1234, 0, "abc").chunk(ROQ_QUAD_JPEG, 0, "")});
  cases.push_back({"frame then unknown", base().vq(FourBlocks()).chunk(0x1234, 0, "").chunk(ROQ_QUAD_JPEG, 0, "")});
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    video("video/bad.roq", c.file);
    const int h = CIN_PlayCinematic("bad.roq", 0, 0, 640, 480, 0);
    ASSERT_GE(h, 0);
    int status = FMV_PLAY;
    // The count bounds the loop, so a file that never ended would fail the check below rather than
    // hang the test.
    for (int i = 0; i < 10 && status == FMV_PLAY; i++) status = runAfter(h, 34);
    EXPECT_EQ(status, FMV_EOF);
    CIN_StopCinematic(h);
    EXPECT_EQ(cinTable[h].fileName[0], 0);  // given back either way
  }
}

TEST_F(CinTest, TruncatedFrameDataStopsInsideTheChunk) {
  RoqWriter w;
  w.quadInfo(512, 512).codebook(kCells, kFours);
  RoqCodes codes;
  // Each round codes one 8x8 block by its four quarters: two of them as 2x2 cells, one as motion
  // and one as a 4x4 cell.
  for (int i = 0; i < 3; i++) codes.code(3).code(3, {0, 1, 2, 3}).code(3, {1, 1, 1, 1}).code(1, {0}).code(2, {3});
  w.vq(codes);  // three of 4096 blocks; the rest of the list finds no data
  // Motion that points far outside the frame from its corner blocks.
  RoqCodes wild;
  // Both nibbles 0 mean a shift of -8. With a mean of -128 the source lies 136 to the right and
  // below; with 127 it lies 119 to the left and above, so blocks at either edge point outside.
  for (int i = 0; i < 4096; i++) wild.code(1, {0x00});
  w.vq(wild, -128, -128).vq(wild, 127, 127).chunk(ROQ_QUAD_JPEG, 0, "");
  video("video/t512.roq", w);
  const int h = CIN_PlayCinematic("t512.roq", 0, 0, 640, 480, 0);
  CIN_RunCinematic(h);
  // 100 ms are exactly three frames, so the short one and both wild ones are decoded in one run.
  EXPECT_EQ(runAfter(h, 100), FMV_PLAY);
  EXPECT_EQ(cinTable[h].numQuads, 3);
  // The first frame ran out of data long before this block, and both motion frames copy into it
  // from parts that were never painted.
  EXPECT_EQ(pixel(h, 511, 511)[3], 0);
}

TEST_F(CinTest, LoopingRestartsAndHoldStaysIdle) {
  // Ending at the file's end restarts at once (1); a finishing chunk restarts through the
  // finished status (5 once, then 1).
  const int h = play16({FourBlocks(), Unchanged()}, CINFLAG_LOOP, "video/loop.roq");
  CIN_RunCinematic(h);
  std::vector<int> statuses;
  // Six steps ask for more frames than the two in the file, so playback has to pass its end and
  // start again.
  for (int i = 0; i < 6; i++) statuses.push_back(runAfter(h, 34));
  for (int s : statuses) EXPECT_EQ(s, FMV_PLAY);

  RoqWriter w;
  w.quadInfo(16, 16).codebook(kCells, kFours).vq(FourBlocks()).chunk(0x7777, 0, "").chunk(ROQ_QUAD_JPEG, 0, "");
  video("video/loop5.roq", w);
  CIN_CloseAllVideos();
  const int l = CIN_PlayCinematic("loop5.roq", 0, 0, 640, 480, CINFLAG_LOOP);
  EXPECT_EQ(CIN_RunCinematic(l), FMV_PLAY);
  EXPECT_EQ(runAfter(l, 34), FMV_PLAY);
  // At 68 ms the second frame is due, but the chunk after the first one is unknown and ends
  // playback.
  EXPECT_EQ(runAfter(l, 34), FMV_LOOPED);
  EXPECT_EQ(runAfter(l, 34), FMV_PLAY);

  CIN_CloseAllVideos();
  const int held = play16({FourBlocks()}, CINFLAG_HOLD, "video/hold.roq");
  CIN_RunCinematic(held);
  int status = FMV_PLAY;
  // Five steps go well past the single frame, so the handle has reached its end and stays there.
  for (int i = 0; i < 5; i++) status = runAfter(held, 34);
  EXPECT_EQ(status, FMV_IDLE);
  EXPECT_NE(cinTable[held].buf, nullptr);  // the last frame stays up
  EXPECT_EQ(CIN_StopCinematic(held), FMV_EOF);
  EXPECT_EQ(cinTable[held].fileName[0], 0);
}

// Without loop or hold, the run that reaches the end also frees the handle. Running that number
// again is allowed and only reports the end.
TEST_F(CinTest, FinishedCinematicIsShutDown) {
  const int h = play16({FourBlocks()});
  CIN_RunCinematic(h);
  int status = FMV_PLAY;
  for (int i = 0; i < 5 && status == FMV_PLAY; i++) status = runAfter(h, 34);
  EXPECT_EQ(status, FMV_EOF);
  EXPECT_EQ(cinTable[h].fileName[0], 0);
  EXPECT_EQ(CIN_RunCinematic(h), FMV_EOF);
}

TEST_F(CinTest, DrawStretchesTheFrameOverTheScreenRectangle) {
  const int h = play16({FourBlocks()});
  // Extents are in 640x480 units and are scaled when drawing, not here: the screen doubles in size
  // further down and the picture follows, from 320, 240, 160, 120 to 640, 480, 320, 240.
  CIN_SetExtents(h, 320, 240, 160, 120);
  CIN_RunCinematic(h);
  CIN_DrawCinematic(h);  // no frame yet: nothing
  EXPECT_TRUE(cltest::RawPictures().empty());
  runAfter(h, 34);
  cls.glconfig.vidWidth = 1280;
  cls.glconfig.vidHeight = 960;
  CIN_DrawCinematic(h);
  CIN_DrawCinematic(h);
  ASSERT_EQ(cltest::RawPictures().size(), 2u);
  const cltest::RawPicture &p = cltest::RawPictures()[0];
  EXPECT_EQ(p.op, "DrawStretchRaw");
  EXPECT_EQ(std::vector<int>({p.x, p.y, p.w, p.h, p.cols, p.rows, p.client, p.dirty}),
            std::vector<int>({640, 480, 320, 240, 16, 16, h, 1}));
  const Pixel first{p.pixels[0], p.pixels[1], p.pixels[2], p.pixels[3]};
  EXPECT_EQ(first, CellPixel(0, 0));
  // The first draw clears the dirty mark, so drawing the same frame again tells the renderer that
  // the pixels haven't changed.
  EXPECT_EQ(cltest::RawPictures()[1].dirty, 0);
}

TEST_F(CinTest, WeakHardwareGetsResampledFrames) {
  cls.glconfig.maxTextureSize = 256;
  RoqWriter w;
  w.quadInfo(320, 240).codebook(kCells, kFours);
  RoqCodes codes;
  // 40 * 30 blocks of 8x8 cover 320x240. The first two land on (0, 0) and (8, 0), so the top row
  // starts with cell 0 and turns to cell 1 at x 8.
  for (int i = 0; i < 40 * 30; i++) codes.code(2, {static_cast<uint8_t>(i % 4)});
  w.vq(codes).chunk(ROQ_QUAD_JPEG, 0, "");
  video("video/wide.roq", w);
  fixtures::PrintCapture out;
  const int h = CIN_PlayCinematic("wide.roq", 0, 0, 640, 480, 0);
  CIN_RunCinematic(h);
  EXPECT_NE(out.text().find("HACK: approxmimating cinematic for Rage Pro or Voodoo\n"), std::string::npos);
  EXPECT_EQ(cinTable[h].drawX, 256);
  EXPECT_EQ(cinTable[h].drawY, 240);
  runAfter(h, 34);
  CIN_DrawCinematic(h);
  ASSERT_EQ(cltest::RawPictures().size(), 1u);
  const cltest::RawPicture &p = cltest::RawPictures()[0];
  EXPECT_EQ(p.cols, 256);
  EXPECT_EQ(p.rows, 256);
  EXPECT_EQ(p.dirty, 1);
  // Factors 1 and 0: every output row is the frame's first row.
  const Pixel left{p.pixels[0], p.pixels[1], p.pixels[2], p.pixels[3]};
  // Row 200, column 8 of the 256x256 picture. With a vertical factor of 240 / 256 = 0 it shows the
  // same pixel as (8, 0) in the frame.
  const size_t far = (200 * 256 + 8) * 4;
  const Pixel right{p.pixels[far], p.pixels[far + 1], p.pixels[far + 2], p.pixels[far + 3]};
  EXPECT_EQ(left, CellPixel(0, 0));
  EXPECT_EQ(right, CellPixel(1, 0));
}

TEST_F(CinTest, ResampleAveragesTwoByTwo) {
  cinHandle_t h{};
  h.width = h.height = 512;
  for (int i = 0; i < 512 * 512; i++) {
    const int x = i % 512, y = i / 512;
    // Red depends only on the column and green only on the row, so each channel shows the
    // averaging in one direction: a 2x2 group gives (0 + 100 + 0 + 100) / 4 = 50 and (0 + 0 + 40 +
    // 40) / 4 = 20.
    cin.linbuf[0][i * 4] = static_cast<byte>((x & 1) * 100);
    cin.linbuf[0][i * 4 + 1] = static_cast<byte>((y & 1) * 40);
  }
  h.buf = cin.linbuf[0];
  std::vector<byte> out(256 * 256 * 4);
  ROQ_Resample(h, out.data());
  EXPECT_EQ(out[0], 50);
  EXPECT_EQ(out[1], 20);
  h.height = 256;  // factors 2 and 1: horizontal pairs
  ROQ_Resample(h, out.data());
  // Output column 5 averages source columns 10 and 11 to 50. Row 3 is taken as it stands, and
  // being odd it keeps green at 40.
  EXPECT_EQ(out[(3 * 256 + 5) * 4], 50);
  EXPECT_EQ(out[(3 * 256 + 5) * 4 + 1], 40);
}

TEST_F(CinTest, UploadFollowsInGameVideo) {
  Cvar_Set("r_inGameVideo", "0");
  const int h = play16(std::vector<RoqCodes>(10, FourBlocks()), CINFLAG_SHADER);
  EXPECT_EQ(cinTable[h].playonwalls, 0);
  CIN_RunCinematic(h);
  CIN_UploadCinematic(h);
  EXPECT_TRUE(cltest::RawPictures().empty());  // no frame yet
  // Each new frame steps the state down; at -2 running freezes and a dirty frame (here from
  // new extents) is uploaded as not new.
  struct Step {
    int playonwalls;
    int dirty;
  } expected[] = {{-1, 1}, {-2, 1}, {-2, 0}};
  for (const Step &s : expected) {
    if (cinTable[h].playonwalls < -1) {
      const int frames = cinTable[h].numQuads;
      runAfter(h, 34);
      EXPECT_EQ(cinTable[h].numQuads, frames);
      CIN_SetExtents(h, 0, 0, 320, 240);
    } else {
      runAfter(h, 34);
    }
    ASSERT_TRUE(cinTable[h].dirty);
    // Emptied before each upload, so the single picture checked below is the one from this step.
    cltest::RawPictures().clear();
    CIN_UploadCinematic(h);
    EXPECT_EQ(cinTable[h].playonwalls, s.playonwalls);
    ASSERT_EQ(cltest::RawPictures().size(), 1u);
    EXPECT_EQ(cltest::RawPictures()[0].op, "UploadCinematic");
    EXPECT_EQ(cltest::RawPictures()[0].dirty, s.dirty);
  }
  EXPECT_EQ(CIN_RunCinematic(h), FMV_PLAY);
  Cvar_Set("r_inGameVideo", "1");
  CIN_UploadCinematic(h);
  // Turning in-game video on again lifts the frozen state, and the next upload is enough to do it.
  EXPECT_EQ(cinTable[h].playonwalls, 1);
}

// The decode buffers and code books in cin are shared by all handles, so a handle can't go on
// where it stopped once another has run. Its frame count falls from 3 back to -1.
TEST_F(CinTest, RunningAnotherHandleRestartsIt) {
  const int a = play16(std::vector<RoqCodes>(10, FourBlocks()), 0, "video/a.roq");
  const int b = play16(std::vector<RoqCodes>(10, FourBlocks()), 0, "video/b.roq");
  CIN_RunCinematic(a);
  runAfter(a, 100);
  EXPECT_EQ(cinTable[a].numQuads, 3);
  EXPECT_EQ(CIN_RunCinematic(b), FMV_PLAY);
  EXPECT_EQ(cinTable[b].numQuads, -1);
  EXPECT_EQ(CIN_RunCinematic(a), FMV_PLAY);  // a starts over
  EXPECT_EQ(cinTable[a].numQuads, -1);
}

TEST_F(CinTest, CinematicCommandPlaysFullScreenThenRunsNextMap) {
  video("video/intro.roq", RoqWriter()
                               .quadInfo(16, 16)
                               .codebook(kCells, kFours)
                               .vq(FourBlocks())
                               .vq(Unchanged())
                               .chunk(ROQ_QUAD_JPEG, 0, ""));
  Cvar_Set("nextmap", "set intro_done 1");
  Cvar_Set("timescale", "0");  // a clock that stands still must not hang the first frame
  // The command itself runs the cinematic until its first frame exists, which is why buf can be
  // checked without a further run.
  run("cinematic intro.roq");
  Cvar_Set("timescale", "1");
  EXPECT_EQ(clc.state, CONN_CINEMATIC);
  ASSERT_GE(CL_handle, 0);
  EXPECT_NE(cinTable[CL_handle].buf, nullptr);
  SCR_DrawCinematic();
  EXPECT_EQ(cltest::RawPictures().size(), 1u);
  for (int i = 0; i < 10 && CL_handle >= 0; i++) {
    clockMs += 34;
    SCR_RunCinematic();
  }
  // Reaching the end closes the handle and leaves the cinematic state. The text of nextmap moves
  // to the command buffer, so the variable is already empty while intro_done is set only by
  // Cbuf_Execute.
  EXPECT_EQ(CL_handle, -1);
  EXPECT_EQ(clc.state, CONN_DISCONNECTED);
  EXPECT_STREQ(Cvar_VariableString("nextmap"), "");
  Cbuf_Execute();
  EXPECT_EQ(Cvar_VariableIntegerValue("intro_done"), 1);
}

TEST_F(CinTest, CinematicCommandFlags) {
  const RoqWriter file = RoqWriter().quadInfo(16, 16).codebook(kCells, kFours).vq(FourBlocks()).vq(Unchanged());
  for (const char *name : {"other.roq", "end.roq", "Demoend.roq"}) video(std::string("video/") + name, file);
  struct Case {
    const char *command;
    // Argument 1 asks for hold and 2 for loop. The names end.roq and Demoend.roq hold whatever the
    // argument is, so "end.roq 2" has both set.
    int hold, loop;
  } cases[] = {{"cinematic other.roq", 0, 0},  {"cinematic other.roq 1", 1, 0}, {"cinematic other.roq 2", 0, 1},
               {"cinematic end.roq 0", 1, 0},  {"cinematic Demoend.roq", 1, 0}, {"cinematic end.roq 2", 1, 1}};
  for (const Case &c : cases) {
    run(c.command);
    ASSERT_GE(CL_handle, 0) << c.command;
    EXPECT_EQ(cinTable[CL_handle].holdAtEnd, c.hold) << c.command;
    EXPECT_EQ(cinTable[CL_handle].looping, c.loop) << c.command;
    EXPECT_TRUE(cinTable[CL_handle].alterGameState);
    SCR_StopCinematic();
    EXPECT_EQ(CL_handle, -1);
    EXPECT_EQ(clc.state, CONN_DISCONNECTED);
  }
}

TEST_F(CinTest, PacketChunksDecodeTogether) {
  RoqWriter cb;
  cb.codebook(kCells, kFours);
  // The packet holds the code book and the frame; the writer's chunks without its file header.
  const std::string contents = cb.bytes().substr(8) + RoqWriter().vq(FourBlocks()).bytes().substr(8);
  RoqWriter w;
  // The packet's size covers both inner chunks with their headers, and its argument 2 matches
  // their number. They must be decoded in one go for the frame to be there when it's due.
  w.quadInfo(16, 16).packet(2, static_cast<int>(contents.size()));
  std::string file = w.bytes() + contents;
  file += RoqWriter().chunk(ROQ_QUAD_JPEG, 0, "").chunk(ROQ_QUAD_JPEG, 0, "").bytes().substr(8);
  video("video/p.roq", file);
  const int h = CIN_PlayCinematic("p.roq", 0, 0, 640, 480, 0);
  CIN_RunCinematic(h);
  runAfter(h, 34);
  ASSERT_NE(cinTable[h].buf, nullptr);
  EXPECT_EQ(pixel(h, 8, 8), CellPixel(3, 0));
}

}  // namespace
