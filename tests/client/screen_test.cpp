// Screen composition through the recording renderer: the frame brackets, the wide-screen sides,
// the shadowed strings, the meters and the debug graph, as exact quads.
#include <string>
#include <vector>

#include "client/client_local.h"
#include "core/common.h"
#include "core/mathlib.h"
#include "filesystem/filesystem.h"
#include "tests/client/client_env.h"

namespace {

using cltest::Draws;
using cltest::DrawnText;
using cltest::RefCalls;

struct ScreenTest : cltest::ClientTest {
  void SetUp() override {
    ClientTest::SetUp();
    CL_StartHunkUsers(true);
    Draws().clear();
    RefCalls().clear();
  }
  void TearDown() override {
    clc.state = CONN_DISCONNECTED;
    clc.demorecording = 0;
    if (clc.demofile) FS_FCloseFile(clc.demofile);
    clc.demofile = 0;
    ClientTest::TearDown();
  }
  std::vector<std::string> pics() {
    std::vector<std::string> out;
    for (const std::string &d : Draws()) {
      if (d.compare(0, 4, "pic ") == 0) out.push_back(d);
    }
    return out;
  }
};

// A dedicated instance draws only the console; stereo draws two fields and ends the frame once.
TEST_F(ScreenTest, FramesOfADedicatedInstance) {
  SCR_UpdateScreen();
  EXPECT_TRUE(RefCalls().empty()) << "no menu module, not dedicated: nothing";
  Cvar_Set("dedicated", "1");
  struct Case {
    const char *anaglyph;
    int stereoEnabled;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"0", 0, {"BeginFrame 0", "EndFrame"}},
      {"1", 0, {"BeginFrame 1", "BeginFrame 2", "EndFrame"}},
      {"0", 1, {"BeginFrame 1", "BeginFrame 2", "EndFrame"}},
  };
  for (const Case &c : cases) {
    Cvar_Set("r_anaglyphMode", c.anaglyph);
    cls.glconfig.stereoEnabled = c.stereoEnabled;
    RefCalls().clear();
    SCR_UpdateScreen();
    std::vector<std::string> frames;
    for (const std::string &call : RefCalls()) {
      if (call.compare(0, 10, "BeginFrame") == 0 || call == "EndFrame") frames.push_back(call);
    }
    EXPECT_EQ(frames, c.calls);
  }
  cls.glconfig.stereoEnabled = 0;
  Cvar_Set("r_anaglyphMode", "0");
  Draws().clear();
  SCR_UpdateScreen();
  EXPECT_EQ(Draws().front(), "pic 0 0 640 480 0 0 1 1 3") << "the full-screen console";
  Cvar_Set("dedicated", "0");
}

// A window showing only the console is drawn again only when what it shows changed.
TEST_F(ScreenTest, AConsoleOnlyWindowRedrawsOnlyOnChange) {
  Cvar_Set("dedicated", "1");
  auto framesDrawn = [] {
    RefCalls().clear();
    SCR_UpdateScreen();
    int frames = 0;
    for (const std::string &call : RefCalls()) frames += call == "EndFrame";
    return frames;
  };
  cls.realtime = 0;
  // What the first frame printed (a missing picture's warning) is drawn in the next.
  for (int i = 0; i < 3 && framesDrawn(); i++) {
  }
  struct Case {
    const char *what;
    void (*change)();
    int frames;
  };
  const Case cases[] = {
      {"nothing", [] {}, 0},
      {"time within the cursor's phase", [] { cls.realtime += 100; }, 0},
      {"a printed line", [] { CL_ConsolePrint("status\n"); }, 1},
      {"a carriage return", [] { CL_ConsolePrint("\r"); }, 1},
      {"the cursor's blink", [] { cls.realtime += 256; }, 1},
      {"a typed character", [] { Field_CharEvent(&g_consoleField, 'k'); }, 1},
      {"scrolling back", [] { Con_PageUp(); }, 1},
      {"the pane's fraction", [] { con.displayFrac = 0.5f; }, 1},
      {"the window's size", [] { cls.glconfig.vidWidth = 800; }, 1},
      {"the window exposed", [] { SCR_Invalidate(); }, 1},
      {"a clear", [] { Con_Clear_f(); }, 1},
      {"nothing again", [] {}, 0},
  };
  for (const Case &c : cases) {
    c.change();
    EXPECT_EQ(framesDrawn(), c.frames) << c.what;
  }
  // The debug graph moves on its own; so does a connected client's screen.
  Cvar_Set("debuggraph", "1");
  EXPECT_EQ(framesDrawn(), 1);
  EXPECT_EQ(framesDrawn(), 1);
  Cvar_Set("debuggraph", "0");
  clc.state = CONN_ACTIVE;
  EXPECT_EQ(framesDrawn(), 1);
  EXPECT_EQ(framesDrawn(), 1);
  clc.state = CONN_DISCONNECTED;
  cls.glconfig.vidWidth = 640;
  con.displayFrac = 0;
  Field_Clear(&g_consoleField);
  Con_Bottom();
  Cvar_Set("dedicated", "0");
}

// A screen wider than 4:3 gets black sides before loading; in game it does not.
TEST_F(ScreenTest, WideScreenIsClearedOnlyBeforeLoading) {
  Cvar_Set("dedicated", "1");
  cls.glconfig.vidWidth = 1280;
  cls.glconfig.vidHeight = 720;
  SCR_DrawScreenField(0);
  ASSERT_GE(Draws().size(), 3u);
  EXPECT_EQ(Draws()[0], "color 0 0 0 1");
  EXPECT_EQ(Draws()[1], "pic 0 0 1280 720 0 0 0 0 2");
  EXPECT_EQ(Draws()[2], "color none");
  clc.state = CONN_ACTIVE;
  Draws().clear();
  SCR_DrawScreenField(0);
  for (const std::string &p : pics()) EXPECT_NE(p, "pic 0 0 1280 720 0 0 0 0 2");
  // 4:3 is not cleared.
  clc.state = CONN_DISCONNECTED;
  cls.glconfig.vidWidth = 640;
  cls.glconfig.vidHeight = 480;
  Draws().clear();
  SCR_DrawScreenField(0);
  EXPECT_NE(Draws()[0], "color 0 0 0 1");
  Cvar_Set("dedicated", "0");
}

TEST_F(ScreenTest, BigStringWithShadowAndColours) {
  SCR_DrawBigString(10, 20, "^1abc", 0.5f, false);
  // 'a' is cell 0x61: column 1, row 6.
  const std::vector<std::string> expected = {
      "color 0 0 0 0.5",
      "pic 12 22 16 16 0.0625 0.375 0.125 0.4375 1",
      "pic 28 22 16 16 0.125 0.375 0.1875 0.4375 1",
      "pic 44 22 16 16 0.1875 0.375 0.25 0.4375 1",
      "color 1 1 1 0.5",
      "color 1 0 0 0.5",
      "pic 10 20 16 16 0.0625 0.375 0.125 0.4375 1",
      "pic 26 20 16 16 0.125 0.375 0.1875 0.4375 1",
      "pic 42 20 16 16 0.1875 0.375 0.25 0.4375 1",
      "color none",
  };
  EXPECT_EQ(Draws(), expected);
  // Escapes disabled: all five characters, shadow and text.
  Draws().clear();
  SCR_DrawBigString(10, 20, "^1abc", 1.0f, true);
  EXPECT_EQ(DrawnText(), "^1abc^1abc");
  // Above the top edge nothing is drawn.
  Draws().clear();
  SCR_DrawBigString(0, -20, "abc", 1.0f, false);
  EXPECT_TRUE(pics().empty());
  // Virtual units scale with the window, each axis on its own.
  cls.glconfig.vidWidth = 1280;
  cls.glconfig.vidHeight = 720;
  Draws().clear();
  SCR_DrawPic(10, 20, 100, 40, 7);
  SCR_FillRect(0, 0, 320, 240, g_color_table[2]);
  EXPECT_EQ(Draws(), (std::vector<std::string>{"pic 20 30 200 60 0 0 1 1 7", "color 0 1 0 1",
                                               "pic 0 0 640 360 0 0 0 0 2", "color none"}));
}

TEST_F(ScreenTest, SmallStringsAndCharacters) {
  float yellow[4] = {1, 1, 0, 1};
  SCR_DrawSmallStringExt(8, 16, "a ^2b", yellow, true, false);  // forced: the escape changes nothing
  EXPECT_EQ(Draws(), (std::vector<std::string>{"color 1 1 0 1", "pic 8 16 8 16 0.0625 0.375 0.125 0.4375 1",
                                               "pic 24 16 8 16 0.125 0.375 0.1875 0.4375 1", "color none"}));
  Draws().clear();
  SCR_DrawSmallChar(0, -17, 'a');
  SCR_DrawSmallChar(0, 0, ' ');
  SCR_DrawSmallChar(0, 0, 0x1ff);  // a character is a byte
  EXPECT_EQ(pics(), (std::vector<std::string>{"pic 0 0 8 16 0.9375 0.9375 1 1 1"}));
}

TEST_F(ScreenTest, RecordingAndVoiceMeters) {
  clc.state = CONN_ACTIVE;
  clc.demorecording = 1;
  X_strncpyz(clc.demoName, "^1my", sizeof(clc.demoName));
  clc.demofile = FS_FOpenFileWrite("demos/meter.dm_71");
  std::string bytes(5000, 'd');
  FS_Write(bytes.data(), static_cast<int>(bytes.size()), clc.demofile);
  SCR_DrawDemoRecording();
  EXPECT_EQ(DrawnText(), "RECORDINGmy:4k" "RECORDINGmy:4k");
  // Centred on the text with its escape: 320 - 4 * 18; the colour is forced white.
  EXPECT_EQ(pics()[0], "pic 250 22 8 8 0.125 0.3125 0.1875 0.375 1");
  for (const std::string &d : Draws()) EXPECT_NE(d, "color 1 0 0 1");
  clc.spDemoRecording = 1;
  Draws().clear();
  SCR_DrawDemoRecording();
  EXPECT_TRUE(Draws().empty());
  clc.spDemoRecording = 0;

  struct Case {
    float power;
    const char *text;
  };
  const Case cases[] = {{0.35f, "VoIP:[***]"}, {0.0f, "VoIP:[]"}, {2.0f, "VoIP:[**********]"}, {-1.0f, "VoIP:[]"}};
  Cvar_Set("cl_voipSend", "1");
  clc.voipEnabled = 1;
  for (const Case &c : cases) {
    clc.voipPower = c.power;
    Draws().clear();
    SCR_DrawVoipMeter();
    EXPECT_EQ(DrawnText(), std::string(c.text) + c.text) << c.power;
  }
  EXPECT_EQ(pics()[0], "pic 250 12 8 8 0.375 0.3125 0.4375 0.375 1");  // 'V' at 320 - 4 * 18
  clc.demoplaying = 1;
  Draws().clear();
  SCR_DrawVoipMeter();
  EXPECT_TRUE(Draws().empty());
  clc.demoplaying = 0;
  clc.voipEnabled = 0;
  Cvar_Set("cl_voipSend", "0");
}

TEST_F(ScreenTest, DebugGraph) {
  struct Case {
    const char *height, *scale, *shift;
    float value;
    int bar;  // height of the newest bar, -1: no bars at all
  };
  const Case cases[] = {
      {"32", "1", "0", 40, 8},   {"32", "1", "0", -5, 27}, {"32", "2", "3", 10, 23},
      {"32", "1", "0", -32, 0},  {"0", "1", "0", 40, -1},  {"-4", "1", "0", 40, -1},
  };
  for (const Case &c : cases) {
    Cvar_Set("graphheight", c.height);
    Cvar_Set("graphscale", c.scale);
    Cvar_Set("graphshift", c.shift);
    SCR_DebugGraph(c.value);
    Draws().clear();
    SCR_DrawDebugGraph();
    std::vector<std::string> p = pics();
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p[0], "pic 0 " + std::to_string(480 - atoi(c.height)) + " 640 " + c.height + " 0 0 0 0 2");
    if (c.bar < 0) {
      EXPECT_EQ(p.size(), 1u) << c.height;
    } else {
      ASSERT_EQ(p.size(), 641u);
      EXPECT_EQ(p[1], "pic 639 " + std::to_string(480 - c.bar) + " 1 " + std::to_string(c.bar) + " 0 0 0 0 2")
          << c.value;
    }
  }
  Cvar_Set("graphheight", "32");
  Cvar_Set("graphscale", "1");
  Cvar_Set("graphshift", "0");
}

}  // namespace

namespace {

// `timegraph` both shows the graph and feeds it: a quarter of each frame's milliseconds.
TEST_F(ScreenTest, TheTimeGraphTakesAQuarterOfEachFrame) {
  auto newestBar = [&] {
    Draws().clear();
    SCR_DrawDebugGraph();
    const std::vector<std::string> p = pics();
    return p.size() > 1 ? p[1] : std::string("none");
  };
  Cvar_Set("timegraph", "1");
  CL_Frame(44);
  EXPECT_EQ(newestBar(), "pic 639 469 1 11 0 0 0 0 2");
  Cvar_Set("timegraph", "0");
  CL_Frame(60);
  EXPECT_EQ(newestBar(), "pic 639 469 1 11 0 0 0 0 2");  // off: nothing added
}

}  // namespace
