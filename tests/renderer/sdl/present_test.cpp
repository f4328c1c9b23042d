// How frames reach the window: frames of pictures that differ from the last one in a small
// region are drawn there and copied to the front; everything else is drawn whole and swapped.
#include <cstring>
#include <string>
#include <vector>

#include "renderer/tr_present.h"
#include "tests/fixtures/renderer/sdl/sdl_script.h"
#include "tests/renderer/shader_env.h"

namespace rtest {
namespace {

using fixtures::glCallsNamed;

struct Pic {
  float x, y, w, h;
  const char *shader = "still";
  float red = 1;  // the colour set before it
};

struct PresentTest : ShaderTest {
  void SetUp() override {
    ShaderTest::SetUp();
    startWith({{"p.shader",
                "still\n{\n{\nmap textures/a.tga\nrgbGen identity\n}\n}\n"
                "pulsing\n{\n{\nmap textures/a.tga\nrgbGen wave sin 0.5 0.5 0 1\n}\n}\n"}});
    glConfig.vidWidth = 640;
    glConfig.vidHeight = 480;
  }
  // Draws a frame of a full-window background and the pictures; what it did to the window:
  // "swap", "copy whole", "copy x,y,w,h" (GL's window coordinates, the scissor the pictures
  // were drawn in) or "neither" (drawn in the front buffer).
  std::string frame(const std::vector<Pic> &pics) {
    fixtures::clearGlCalls();
    const int swaps = fixtures::sdl().swaps;
    re->BeginFrame(0);
    re->SetColor(nullptr);
    re->DrawStretchPic(0, 0, 640, 480, 0, 0, 1, 1, re->RegisterShaderNoMip("still"));
    for (const Pic &p : pics) {
      const float color[4] = {p.red, 1, 1, 1};
      re->SetColor(color);
      re->DrawStretchPic(p.x, p.y, p.w, p.h, 0, 0, 1, 1, re->RegisterShaderNoMip(p.shader));
    }
    re->EndFrame(nullptr, nullptr);
    std::vector<fixtures::GlCall> copies = glCallsNamed("glCopyPixels");
    std::vector<fixtures::GlCall> scissors = glCallsNamed("glScissor");
    if (copies.empty()) return fixtures::sdl().swaps != swaps ? "swap" : "neither";
    EXPECT_EQ(fixtures::sdl().swaps, swaps);
    EXPECT_EQ(copies.size(), 1u);
    if (scissors.empty()) return "no scissor";
    // The first scissor is the drawing's, the copy's own repeats it.
    EXPECT_EQ(scissors[0].args + ",0x1800", copies[0].args);
    if (copies[0].args == "0,0,640,480,0x1800") return "copy whole";
    return "copy " + scissors[0].args;
  }
};

const Pic cursor = {100, 440, 8, 16};

TEST_F(PresentTest, ABlinkingCursorIsCopiedInItsCellOnce) {
  EXPECT_EQ(frame({}), "swap");  // nothing known yet
  EXPECT_EQ(frame({cursor}), "copy whole");  // the back buffer was swapped away
  // From now on the back buffer holds the last frame: a pixel of margin around the 8 x 16 cell,
  // 480 - 457 = 23 from the bottom.
  EXPECT_EQ(frame({}), "copy 99,23,10,18");
  EXPECT_EQ(frame({cursor}), "copy 99,23,10,18");
  EXPECT_EQ(frame({cursor}), "swap");  // drawn again as asked: whole
  EXPECT_EQ(frame({}), "copy whole");
}

TEST_F(PresentTest, OnlyTheChangedRunOfPicturesCounts) {
  const Pic a = {10, 10, 20, 20}, b = {300, 200, 10, 10}, c = {600, 400, 30, 30};
  frame({a, b, c});
  frame({a, b, c, cursor});
  // b moved: its old and new places; a and c stay out of it.
  EXPECT_EQ(frame({a, {310, 210, 10, 10}, c, cursor}), "copy 299,259,22,22");
  // A colour change of b alone changes b alone.
  Pic redder = {310, 210, 10, 10};
  redder.red = 0.5f;
  EXPECT_EQ(frame({a, redder, c, cursor}), "copy 309,259,12,12");
  // A large change swaps.
  EXPECT_EQ(frame({{0, 0, 640, 300}, c, cursor}), "swap");
}

// The indexes a frame drew, over all its draws.
int drawnIndexes() {
  int total = 0;
  for (const fixtures::GlCall &call : glCallsNamed("glDrawElements")) {
    total += std::stoi(call.args.substr(call.args.find(',') + 1));  // mode, count, type, indexes
  }
  return total;
}

TEST_F(PresentTest, PicturesOutsideTheCopiedRegionAreNotDrawn) {
  ri.Cvar_Set("r_primitives", "2");  // every draw one glDrawElements
  const Pic a = {10, 10, 20, 20}, b = {300, 200, 10, 10}, nearCursor = {108, 440, 8, 16};
  frame({a, b, nearCursor});
  // Drawn whole: the background and all four pictures.
  ASSERT_EQ(frame({a, b, nearCursor, cursor}), "copy whole");
  EXPECT_EQ(drawnIndexes(), 5 * 6);
  // Drawn in the cursor's cell: the background and the picture whose margin reaches into it.
  ASSERT_EQ(frame({a, b, nearCursor}), "copy 99,23,10,18");
  EXPECT_EQ(drawnIndexes(), 2 * 6);
  ASSERT_EQ(frame({a, b, nearCursor, cursor}), "copy 99,23,10,18");
  EXPECT_EQ(drawnIndexes(), 3 * 6);
  // Swapped frames draw everything.
  ASSERT_EQ(frame({a, b, nearCursor, cursor}), "swap");
  EXPECT_EQ(drawnIndexes(), 5 * 6);
  ri.Cvar_Set("r_primitives", "0");
}

TEST_F(PresentTest, WhatCannotBeComparedIsSwapped) {
  const Pic pulsing = {200, 200, 8, 8, "pulsing"};
  frame({});
  frame({cursor});
  frame({});
  // A picture whose look moves with time anywhere in the frame.
  EXPECT_EQ(frame({cursor, pulsing}), "swap");
  EXPECT_EQ(frame({pulsing}), "swap");
  frame({});
  frame({cursor});
  ASSERT_EQ(frame({}), "copy 99,23,10,18");
  // A picture changed its look since.
  R_PicturesChanged();
  EXPECT_EQ(frame({cursor}), "swap");
  frame({});
  ASSERT_EQ(frame({cursor}), "copy 99,23,10,18");
  // The window's size changed.
  glConfig.vidWidth = 800;
  EXPECT_EQ(frame({}), "swap");
  glConfig.vidWidth = 640;
  frame({});
  frame({cursor});
  ASSERT_EQ(frame({}), "copy 99,23,10,18");
  // Drawing queued and run before the frame's end is not in the frame's list.
  re->BeginFrame(0);
  re->SetColor(nullptr);
  R_IssuePendingRenderCommands();
  EXPECT_EQ(frame({cursor}), "swap");
  // Buffers the copy cannot serve: drawing to the front, the loud clear.
  frame({});
  ri.Cvar_Set("r_clear", "1");
  EXPECT_EQ(frame({cursor}), "swap");
  ri.Cvar_Set("r_clear", "0");
  frame({});
  ri.Cvar_Set("r_drawBuffer", "GL_FRONT");
  EXPECT_EQ(frame({cursor}), "neither");
  ri.Cvar_Set("r_drawBuffer", "GL_BACK");
}

TEST_F(PresentTest, PicturesOutsideTheWindowAreCutToIt) {
  frame({});
  frame({cursor});
  frame({});
  EXPECT_EQ(frame({{630, -5, 40, 12}}), "copy 629,472,11,8");
  const float inf = 1e30f * 1e30f;
  EXPECT_EQ(frame({{inf, 0, 4, 4}}), "swap");  // a picture of no known place covers the window
}

TEST_F(PresentTest, OtherCommandsMakeAFrameOfItsOwn) {
  frame({});
  frame({cursor});
  // A list that holds anything but pictures is not a frame of pictures.
  std::vector<byte> list(64, 0);
  drawBufferCommand_t draw = {RC_DRAW_BUFFER, GL_BACK};
  clearDepthCommand_t clear = {RC_CLEARDEPTH};
  swapBuffersCommand_t swap = {RC_SWAP_BUFFERS};
  memcpy(list.data(), &draw, sizeof(draw));
  memcpy(list.data() + 8, &clear, sizeof(clear));
  memcpy(list.data() + 8 + R_CommandAlign(sizeof(clear)), &swap, sizeof(swap));
  R_PlanPresent(list.data(), 8 + R_CommandAlign(sizeof(clear)) + 4);
  EXPECT_EQ(rb_present.mode, PRESENT_SWAP);
  EXPECT_EQ(frame({cursor}), "swap");
}

}  // namespace
}  // namespace rtest
