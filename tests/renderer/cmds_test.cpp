// The command queue: reservations, the frame's begin and end, stereo and anaglyph records, the
// dispatcher and the performance report.
#include <cstring>

#include "core/common.h"
#include "tests/renderer/renderer_env.h"

namespace rtest {
namespace {

using fixtures::gl;
using fixtures::glCallsNamed;
using fixtures::refHost;
using fixtures::refPrinted;

struct CmdsTest : RendererTest {
  void SetUp() override {
    RendererTest::SetUp();
    start();
    // Starting the renderer prints and makes GL calls of its own. Both logs are emptied afterwards
    // so that a test can compare against exact lists.
    fixtures::resetRefHost();
    fixtures::clearGlCalls();
  }
  // The offset has to be the start of a record, which is the sum of the aligned sizes of the
  // records queued before it.
  const byte *at(int offset) { return backEndData->commands.cmds + offset; }
};

TEST_F(CmdsTest, FullQueueDropsACommandButKeepsRoomForTheSwap) {
  const int setColor = R_CommandAlign(sizeof(setColorCommand_t));
  // Exactly enough room: the record, 4 for the end of the list and 4 for the swap.
  backEndData->commands.used = MAX_RENDER_COMMANDS - setColor - 8;
  re->SetColor(nullptr);
  EXPECT_EQ(backEndData->commands.used, MAX_RENDER_COMMANDS - 8);
  // 262140 - 8 bytes used: the colour is dropped, the 4-byte swap still fits.
  backEndData->commands.used = MAX_RENDER_COMMANDS - 4 - 8;
  re->SetColor(nullptr);
  EXPECT_EQ(backEndData->commands.used, MAX_RENDER_COMMANDS - 12);
  // A reserve of 0 lets this request use the bytes SetColor had to leave free, so a frame can
  // still be ended after other commands were dropped.
  EXPECT_NE(R_GetCommandBufferReserved(4, 0), nullptr);
}

TEST_F(CmdsTest, OversizedRequestIsFatalEvenWhenEmpty) {
  backEndData->commands.used = 0;
  fixtures::RefError e = refError([] { R_GetCommandBuffer(262141); });
  EXPECT_EQ(e.level, ERRLEVEL_FATAL);
  // The request is rounded up before the check, so 262141 is reported as 262144. That fills the
  // whole queue and leaves no room for the end of the list, so no emptying could ever make it fit.
  EXPECT_EQ(e.message, "R_GetCommandBuffer: bad size 262144");
  // A record that could fit an emptier queue is merely dropped.
  backEndData->commands.used = 8;
  e = refError([&] { EXPECT_EQ(R_GetCommandBuffer(262136), nullptr); });
  // refError gives level -1 when no error was raised, so the null result is the only sign of a
  // dropped record. Callers have to check for it.
  EXPECT_EQ(e.level, -1);
}

TEST_F(CmdsTest, SetColorAndStretchPicRecords) {
  const float rgba[4] = {0.25f, 0.5f, 0.75f, 1};
  re->SetColor(rgba);
  // A null colour is not skipped: it queues a record of its own with four ones, which resets the
  // drawing colour to white.
  re->SetColor(nullptr);
  re->DrawStretchPic(1, 2, 3, 4, 0.1f, 0.2f, 0.3f, 0.4f, 99);
  EXPECT_EQ(queuedCommands(), (std::vector<int>{RC_SET_COLOR, RC_SET_COLOR, RC_STRETCH_PIC}));
  const auto *c1 = reinterpret_cast<const setColorCommand_t *>(at(0));
  EXPECT_EQ(c1->color[1], 0.5f);
  const auto *c2 = reinterpret_cast<const setColorCommand_t *>(at(R_CommandAlign(sizeof(setColorCommand_t))));
  for (float v : c2->color) EXPECT_EQ(v, 1.0f);
  const auto *pic = reinterpret_cast<const stretchPicCommand_t *>(at(2 * R_CommandAlign(sizeof(setColorCommand_t))));
  EXPECT_EQ(pic->shader, R_GetShaderByHandle(0));  // an unknown handle gives the default shader
  const float want[8] = {1, 2, 3, 4, 0.1f, 0.2f, 0.3f, 0.4f};
  const float got[8] = {pic->x, pic->y, pic->w, pic->h, pic->s1, pic->t1, pic->s2, pic->t2};
  for (int i = 0; i < 8; i++) EXPECT_EQ(got[i], want[i]) << i;
}

TEST_F(CmdsTest, NothingQueuesWhileNotRegistered) {
  // After the shutdown the queue can still be read, but every entry point below must return before
  // writing to it. The null buffers given to TakeVideoFrame are therefore not used.
  re->Shutdown(0);
  backEndData->commands.used = 0;
  re->SetColor(nullptr);
  re->DrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, 0);
  re->BeginFrame(0);
  re->TakeVideoFrame(1, 1, nullptr, nullptr, 0);
  re->EndFrame(nullptr, nullptr);
  EXPECT_EQ(backEndData->commands.used, 0);
  R_IssuePendingRenderCommands();
  EXPECT_TRUE(glCallsNamed("glDrawBuffer").empty());
}

TEST_F(CmdsTest, PlainFrameIsDrawBufferThenSwap) {
  re->BeginFrame(STEREO_CENTER);
  EXPECT_EQ(queuedCommands(), std::vector<int>{RC_DRAW_BUFFER});
  EXPECT_EQ(reinterpret_cast<const drawBufferCommand_t *>(at(0))->buffer, GL_BACK);
  int frames = tr.frameCount;
  EXPECT_EQ(frames, 1);
  // Both start at -1 so that a time which EndFrame failed to store would show. The host clock
  // stands still unless clockStep is set, so the times stored are 0.
  int fe = -1, be = -1;
  re->EndFrame(&fe, &be);
  EXPECT_EQ(backEndData->commands.used, 0);
  ASSERT_EQ(glCallsNamed("glDrawBuffer").size(), 1u);
  EXPECT_EQ(glCallsNamed("glDrawBuffer")[0].args, "0x405");
  EXPECT_EQ(glCallsNamed("glFinish").size(), 1u);
  EXPECT_EQ(fe, 0);
  EXPECT_EQ(be, 0);
}

TEST_F(CmdsTest, DrawBufferNameSelectsTheFrontIgnoringCase) {
  for (const char *name : {"gl_front", "GL_FRONT", "Gl_FrOnT"}) {
    Cvar_Set("r_drawBuffer", name);
    // Emptying the queue puts each new record at offset 0, where the next check reads it.
    backEndData->commands.used = 0;
    re->BeginFrame(0);
    EXPECT_EQ(reinterpret_cast<const drawBufferCommand_t *>(at(0))->buffer, 0x404) << name;
  }
  Cvar_Set("r_drawBuffer", "GL_BACK_LEFT");
  backEndData->commands.used = 0;
  re->BeginFrame(0);
  // Only the front buffer's name is special. Other names, even one of a single eye, give the plain
  // back buffer.
  EXPECT_EQ(reinterpret_cast<const drawBufferCommand_t *>(at(0))->buffer, GL_BACK);
}

TEST_F(CmdsTest, WrongEyeForTheStereoSettingIsFatal) {
  // Stereo counts as enabled when either quadStereo or an anaglyph mode is set. The eye must then
  // be left or right, so 0 and 5 are both refused. With neither set, only eye 0 is accepted.
  struct Case {
    bool quadStereo;
    int anaglyph, eye;
    const char *message;
  };
  for (const Case &c : {Case{false, 0, 1, "RE_BeginFrame: Stereo is disabled, but stereoFrame was 1"},
                        Case{false, 0, 2, "RE_BeginFrame: Stereo is disabled, but stereoFrame was 2"},
                        Case{true, 0, 0, "RE_BeginFrame: Stereo is enabled, but stereoFrame was 0"},
                        Case{false, 3, 0, "RE_BeginFrame: Stereo is enabled, but stereoFrame was 0"},
                        Case{false, 3, 5, "RE_BeginFrame: Stereo is enabled, but stereoFrame was 5"}}) {
    SCOPED_TRACE(c.message);
    glConfig.stereoEnabled = c.quadStereo;
    Cvar_Set("r_anaglyphMode", std::to_string(c.anaglyph).c_str());
    fixtures::RefError e = refError([&] { re->BeginFrame(c.eye); });
    EXPECT_EQ(e.level, ERRLEVEL_FATAL);
    EXPECT_EQ(e.message, c.message);
  }
}

TEST_F(CmdsTest, QuadStereoSelectsTheBackBufferOfEachEye) {
  glConfig.stereoEnabled = 1;
  re->BeginFrame(STEREO_LEFT);
  re->BeginFrame(STEREO_RIGHT);
  EXPECT_EQ(queuedCommands(), (std::vector<int>{RC_DRAW_BUFFER, RC_DRAW_BUFFER}));
  EXPECT_EQ(reinterpret_cast<const drawBufferCommand_t *>(at(0))->buffer, GL_BACK_LEFT);
  // A draw-buffer record takes 8 bytes, its number and the buffer, so the second eye's record
  // starts at offset 8.
  EXPECT_EQ(reinterpret_cast<const drawBufferCommand_t *>(at(8))->buffer, GL_BACK_RIGHT);
  // The eye of the latest BeginFrame stays in tr.refdef, where the views that follow find it.
  EXPECT_EQ(tr.refdef.stereoFrame, STEREO_RIGHT);
}

// Which of red, green and blue each eye writes, by mode (the settings' table).
struct MaskCase {
  int mode;
  const char *left, *right;
};
// Modes 5 to 8 are modes 1 to 4 with the eyes exchanged: 2 is red and blue, 6 is blue and red. The
// modes tried above 8 give the same masks as 5, and 0 and -3 the same as 1.
const MaskCase masks[] = {{0, "r", "gb"}, {1, "r", "gb"}, {2, "r", "b"},  {3, "r", "g"}, {4, "g", "rb"},
                          {5, "gb", "r"}, {6, "b", "r"},  {7, "g", "r"},  {8, "rb", "g"}, {9, "gb", "r"},
                          {12, "gb", "r"}, {-3, "r", "gb"}};

// Alpha is left out of the text, so the tests that care about it check the fourth byte separately.
std::string maskText(const byte *rgba) {
  std::string s;
  if (rgba[0]) s += 'r';
  if (rgba[1]) s += 'g';
  if (rgba[2]) s += 'b';
  return s;
}

TEST_F(CmdsTest, AnaglyphMasksByModeAndEye) {
  for (const MaskCase &m : masks) {
    SCOPED_TRACE(m.mode);
    byte rgba[4];
    R_SetColorMode(rgba, STEREO_LEFT, m.mode);
    EXPECT_EQ(maskText(rgba), m.left);
    EXPECT_EQ(rgba[3], 1);
    R_SetColorMode(rgba, STEREO_RIGHT, m.mode);
    EXPECT_EQ(maskText(rgba), m.right);
    EXPECT_EQ(rgba[3], 1);
    // The centre view writes every colour whatever the mode, since it has no second eye to share
    // the buffer with.
    R_SetColorMode(rgba, STEREO_CENTER, m.mode);
    EXPECT_EQ(maskText(rgba), "rgb");
  }
}

TEST_F(CmdsTest, AnaglyphFrameQueuesMasksAndADepthClearForTheRightEye) {
  for (const MaskCase &m : masks) {
    // The lower modes are meant for R_SetColorMode alone. With mode 0 stereo is off, and beginning
    // a left eye would be fatal.
    if (m.mode < 1) continue;
    SCOPED_TRACE(m.mode);
    backEndData->commands.used = 0;
    Cvar_Set("r_anaglyphMode", std::to_string(m.mode).c_str());
    fixtures::clearGlCalls();
    re->BeginFrame(STEREO_LEFT);
    // Switching anaglyph on cleared both colour buffers with every channel written.
    EXPECT_EQ(glCallsNamed("glClear").size(), 2u);
    EXPECT_EQ(glCallsNamed("glDrawBuffer").size(), 2u);
    // BeginFrame has to take the flag down, or the right eye would clear the buffers again.
    EXPECT_FALSE(r_anaglyphMode->modified);
    re->BeginFrame(STEREO_RIGHT);
    // Both eyes draw into the same buffer, so there is one draw-buffer record for the pair. The
    // depth clear comes before the right eye's mask, because depths left by the first eye would
    // hide parts of the second.
    EXPECT_EQ(queuedCommands(), (std::vector<int>{RC_DRAW_BUFFER, RC_COLORMASK, RC_CLEARDEPTH, RC_COLORMASK}));
    const int db = R_CommandAlign(sizeof(drawBufferCommand_t)), cm = R_CommandAlign(sizeof(colorMaskCommand_t));
    // The left mask follows the draw-buffer record. The right one lies one mask and one depth
    // clear further on.
    EXPECT_EQ(maskText(reinterpret_cast<const colorMaskCommand_t *>(at(db))->rgba), m.left);
    EXPECT_EQ(maskText(reinterpret_cast<const colorMaskCommand_t *>(at(db + cm + R_CommandAlign(sizeof(clearDepthCommand_t))))->rgba), m.right);
  }
  // Switched off again: every channel is written before the next plain frame.
  Cvar_Set("r_anaglyphMode", "0");
  backEndData->commands.used = 0;
  fixtures::clearGlCalls();
  re->BeginFrame(STEREO_CENTER);
  ASSERT_EQ(glCallsNamed("glColorMask").size(), 1u);
  EXPECT_EQ(glCallsNamed("glColorMask")[0].args, "1,1,1,1");
  // The mask that restores all channels was sent directly, so the queue holds nothing but the
  // usual draw-buffer record.
  EXPECT_EQ(queuedCommands(), std::vector<int>{RC_DRAW_BUFFER});
}

TEST_F(CmdsTest, AnaglyphMasksReachGlInQueueOrder) {
  Cvar_Set("r_anaglyphMode", "2");
  re->BeginFrame(STEREO_LEFT);
  re->BeginFrame(STEREO_RIGHT);
  fixtures::clearGlCalls();
  re->EndFrame(nullptr, nullptr);
  std::vector<std::string> want = {"glDrawBuffer", "glColorMask", "glClear", "glColorMask", "glFinish"};
  std::vector<std::string> got;
  for (const auto &c : gl().calls) {
    // Error polls can fall between the drawing calls and are not part of the order being checked.
    if (c.name != "glGetError") got.push_back(c.name);
  }
  // Calls after the swap do not matter, so the list is cut to the expected length. The size check
  // comes first because resize would otherwise pad a short list with empty names.
  ASSERT_GE(got.size(), want.size());
  got.resize(want.size());
  EXPECT_EQ(got, want);
  EXPECT_EQ(glCallsNamed("glColorMask")[0].args, "1,0,0,1");
  EXPECT_EQ(glCallsNamed("glColorMask")[1].args, "0,0,1,1");
  EXPECT_EQ(glCallsNamed("glClear")[0].args, "0x100");
}

TEST_F(CmdsTest, DispatcherStopsAtAnUnknownNumber) {
  // Records as the queue lays them out: a depth clear, number 12, a draw-buffer record.
  alignas(8) byte list[64] = {};
  // An unknown number has no size of its own. The third record is put where it would be found if
  // number 12 were stepped over like a depth clear, so running it would show as a glDrawBuffer
  // call.
  const int clear = R_CommandAlign(sizeof(clearDepthCommand_t));
  const int32_t ids[] = {RC_CLEARDEPTH, 12, RC_DRAW_BUFFER};
  memcpy(list, &ids[0], 4);
  memcpy(list + clear, &ids[1], 4);
  memcpy(list + 2 * clear, &ids[2], 4);
  RB_ExecuteRenderCommands(list);
  EXPECT_EQ(glCallsNamed("glClear").size(), 1u);
  EXPECT_TRUE(glCallsNamed("glDrawBuffer").empty());
  // A negative number must end the list as well. It replaces the first record, so the count of
  // clears stays at 1.
  const int32_t negative = -1;
  memcpy(list, &negative, 4);
  RB_ExecuteRenderCommands(list);
  EXPECT_EQ(glCallsNamed("glClear").size(), 1u);
}

TEST_F(CmdsTest, DispatcherTimesTheExecution) {
  // The host clock moves by 7 between readings. The dispatcher reads it before and after the list,
  // one step apart, so even an empty list costs 7.
  refHost().clockStep = 7;
  int32_t words[] = {RC_END_OF_LIST};
  RB_ExecuteRenderCommands(words);
  EXPECT_EQ(backEnd.pc.msec, 7);
}

TEST_F(CmdsTest, SkipBackEndQueuesAndDiscards) {
  Cvar_Set("r_skipBackEnd", "1");
  refHost().clockStep = 5;
  re->BeginFrame(0);
  re->SetColor(nullptr);
  int be = -1;
  re->EndFrame(nullptr, &be);
  EXPECT_EQ(backEndData->commands.used, 0);
  EXPECT_TRUE(glCallsNamed("glDrawBuffer").empty());
  EXPECT_TRUE(glCallsNamed("glFinish").empty());
  // The clock moves by 5 per reading, yet the time is 0: the queue was emptied without running the
  // dispatcher, which is what measures it.
  EXPECT_EQ(be, 0);
}

TEST_F(CmdsTest, EndFrameResetsBothCountersWithoutPointers) {
  refHost().clockStep = 3;
  tr.frontEndMsec = 11;
  re->BeginFrame(0);
  re->EndFrame(nullptr, nullptr);
  EXPECT_EQ(tr.frontEndMsec, 0);
  EXPECT_EQ(backEnd.pc.msec, 0);
  // The second frame reports 4 and not 15, because the first EndFrame cleared the front-end time
  // although it had no pointer to store it through. The 3 for the back end is one clock step.
  tr.frontEndMsec = 4;
  re->BeginFrame(0);
  int fe = -1, be = -1;
  re->EndFrame(&fe, &be);
  EXPECT_EQ(fe, 4);
  EXPECT_EQ(be, 3);
  EXPECT_EQ(tr.frontEndMsec, 0);
  EXPECT_EQ(backEnd.pc.msec, 0);
}

TEST_F(CmdsTest, PendingIssueRestartsTheQueue) {
  re->SetColor(nullptr);
  R_IssuePendingRenderCommands();
  EXPECT_EQ(backEndData->commands.used, 0);
  re->BeginFrame(0);
  // The colour is gone from the list: issuing the commands set the queue back to offset 0, and the
  // new frame's record was written over it.
  EXPECT_EQ(queuedCommands(), std::vector<int>{RC_DRAW_BUFFER});
}

TEST_F(CmdsTest, VideoFrameRecord) {
  byte capture[4], encode[4];
  re->TakeVideoFrame(320, 200, capture, encode, 1);
  ASSERT_EQ(queuedCommands(), std::vector<int>{RC_VIDEOFRAME});
  const auto *cmd = reinterpret_cast<const videoFrameCommand_t *>(at(0));
  EXPECT_EQ(cmd->width, 320);
  EXPECT_EQ(cmd->height, 200);
  // The record holds the caller's pointers and not the pixels, so both buffers must stay valid
  // until the queue is executed.
  EXPECT_EQ(cmd->captureBuffer, capture);
  EXPECT_EQ(cmd->encodeBuffer, encode);
  EXPECT_EQ(cmd->motionJpeg, 1);
  backEndData->commands.used = 0;  // the buffers are too small for the frame to run
}

TEST_F(CmdsTest, FrameStartGlErrorIsFatalWhenNotIgnored) {
  Cvar_Set("r_ignoreGLErrors", "0");
  gl().answers.errors = {0x502};
  fixtures::RefError e = refError([&] { re->BeginFrame(0); });
  EXPECT_EQ(e.level, ERRLEVEL_FATAL);
  EXPECT_EQ(e.message, "RE_BeginFrame() - glGetError() failed (0x502)!");
  Cvar_Set("r_ignoreGLErrors", "1");
  // The error is supplied again for the second attempt. With errors ignored the same 0x502 passes,
  // and level -1 means that nothing was raised.
  gl().answers.errors = {0x502};
  EXPECT_EQ(refError([&] { re->BeginFrame(0); }).level, -1);
}

TEST_F(CmdsTest, OverdrawMeasurementNeedsStencilAndNoStencilShadows) {
  struct Case {
    int stencil;
    const char *shadows;
    const char *warning;  // null: measuring starts
  };
  for (const Case &c : {Case{2, "1", "Warning: not enough stencil bits to measure overdraw: 2\n"},
                        Case{8, "2", "Warning: stencil shadows and overdraw measurement are mutually exclusive\n"},
                        Case{8, "1", nullptr}}) {
    SCOPED_TRACE(c.stencil);
    glConfig.stencilBits = c.stencil;
    Cvar_Set("cg_shadows", c.shadows);
    Cvar_Set("r_measureOverdraw", "1");
    fixtures::resetRefHost();
    fixtures::clearGlCalls();
    backEndData->commands.used = 0;
    re->BeginFrame(0);
    // The flag is taken down in the refused cases too, otherwise the warning would be printed
    // again on every frame.
    EXPECT_FALSE(r_measureOverdraw->modified);
    if (c.warning) {
      EXPECT_EQ(refPrinted(), c.warning);
      // A refused request is turned off in the setting itself, so code that reads it later does
      // not measure.
      EXPECT_EQ(r_measureOverdraw->integer, 0);
    } else {
      EXPECT_EQ(r_measureOverdraw->integer, 1);
      EXPECT_TRUE(gl().state.enabled[GL_STENCIL_TEST]);
      ASSERT_EQ(glCallsNamed("glStencilOp").size(), 1u);
      // The arguments are for stencil failure, depth failure and depth pass: keep, increment,
      // increment. Hidden fragments are counted as well, which is what overdraw means.
      EXPECT_EQ(glCallsNamed("glStencilOp")[0].args, "0x1e00,0x1e02,0x1e02");
    }
  }
  // Switched off: the stencil test goes.
  Cvar_Set("r_measureOverdraw", "0");
  // The last case left measuring on, so this frame has a stencil test to switch off.
  re->BeginFrame(0);
  EXPECT_FALSE(gl().state.enabled[GL_STENCIL_TEST]);
}

TEST_F(CmdsTest, SpeedsReportByLevel) {
  struct Case {
    const char *level, *start;
  };
  for (const Case &c : {Case{"0", ""}, Case{"1", "9/0 shaders/surfs 0 leafs 0 verts 0/0 tris 0.00 mtex 0.00 dc\n"},
                        Case{"2", "(patch) 0 sin 0 sclip  0 sout 0 bin 0 bclip 0 bout\n(md3) "},
                        Case{"3", "viewcluster: -1\n"}, Case{"4", ""}, Case{"5", "zFar: 0\n"},
                        Case{"6", "flare adds:0 tests:0 renders:0\n"}}) {
    SCOPED_TRACE(c.level);
    Cvar_Set("r_speeds", c.level);
    fixtures::resetRefHost();
    // 9 appears in the report of level 1. At every level, including those that print nothing here,
    // the counter must be back at 0 afterwards, or counts would add up across frames.
    backEnd.pc.c_shaders = 9;
    tr.frameCount++;  // the images were bound in an earlier frame
    R_PerformanceCounters();
    // Only the start of each report is compared. The expected start is empty for levels 0 and 4,
    // so those two check the reset alone.
    EXPECT_EQ(refPrinted().substr(0, strlen(c.start)), c.start);
    EXPECT_EQ(backEnd.pc.c_shaders, 0);
  }
  Cvar_Set("r_speeds", "4");
  backEnd.pc.c_dlightVertexes = 6;
  backEnd.pc.c_dlightIndexes = 9;
  tr.pc.c_dlightSurfaces = 2;
  fixtures::resetRefHost();
  R_PerformanceCounters();
  // The surface count comes from the front end's counters and the rest from the back end's.
  // Triangles are indexes divided by three: 9 / 3 = 3.
  EXPECT_EQ(refPrinted(), "dlight srf:2  culled:0  verts:6  tris:3\n");
}

}  // namespace
}  // namespace rtest
