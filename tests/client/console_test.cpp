// The console ring: word wrap, colours, notify lines, scroll-back, the dump, and the pane as
// the recording renderer draws it.
#include <string>
#include <vector>

#include "client/client_local.h"
#include "core/common.h"
#include "filesystem/filesystem.h"
#include "tests/client/client_env.h"

namespace {

using cltest::Draws;
using cltest::DrawnText;

struct ConsoleTest : cltest::ClientTest {
  void SetUp() override {
    ClientTest::SetUp();
    CL_StartHunkUsers(true);
    Con_Clear_f();
    CL_ConsolePrint("\n");  // a fresh, empty current line
    Con_ClearNotify();
    con.displayFrac = con.finalFrac = 0;
  }
  void TearDown() override {
    Key_SetCatcher(0);
    clc.state = CONN_DISCONNECTED;
    ClientTest::TearDown();
  }
  // The text of a line (offset from the current one), trailing spaces dropped.
  std::string line(int offset = 0) {
    const uint16_t *cells = con.text + ((con.current + offset) % con.totallines) * con.linewidth;
    std::string s;
    for (int x = 0; x < con.linewidth; x++) s += static_cast<char>(cells[x] & 0xff);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  uint16_t cell(int offset, int x) { return con.text[((con.current + offset) % con.totallines) * con.linewidth + x]; }
};

TEST_F(ConsoleTest, WordWrap) {
  EXPECT_EQ(con.linewidth, 78);
  EXPECT_EQ(con.totallines, 420);
  // A word that does not fit moves to the next line.
  CL_ConsolePrint((std::string(70, 'a') + " bbbbbbbbbbbb\n").c_str());
  EXPECT_EQ(line(-2), std::string(70, 'a'));
  EXPECT_EQ(line(-1), "bbbbbbbbbbbb");
  // A word as long as a line is broken where the line ends.
  CL_ConsolePrint((std::string(100, 'c') + "\n").c_str());
  EXPECT_EQ(line(-2), std::string(78, 'c'));
  EXPECT_EQ(line(-1), std::string(22, 'c'));
  // A carriage return writes over the line's start.
  CL_ConsolePrint("xxxxx\ryy\n");
  EXPECT_EQ(line(-1), "yyxxx");
}

TEST_F(ConsoleTest, ColoursAndBytesInCells) {
  CL_ConsolePrint("^1red ^ x^7w\xe9\n");
  EXPECT_EQ(line(-1), "red ^ xw\xe9");
  EXPECT_EQ(cell(-1, 0), (1 << 8) | 'r');
  EXPECT_EQ(cell(-1, 4), (1 << 8) | '^');  // '^' before a space is a character
  EXPECT_EQ(cell(-1, 7), (7 << 8) | 'w');
  EXPECT_EQ(cell(-1, 8), (7 << 8) | 0xe9) << "a high byte stays in the character";
  CL_ConsolePrint("^9nine^Zzed\n");  // the escape's character & 7
  EXPECT_EQ(cell(-1, 0) >> 8, '9' & 7);
  EXPECT_EQ(cell(-1, 4) >> 8, 'Z' & 7);
}

TEST_F(ConsoleTest, NotifyLinesAndSkipNotify) {
  clc.state = CONN_ACTIVE;
  cls.realtime = 10000;
  CL_ConsolePrint("first\n");
  CL_ConsolePrint("second\n");
  Draws().clear();
  Con_DrawConsole();
  EXPECT_EQ(DrawnText(), "firstsecond");
  // Skip-notify text never shows.
  CL_ConsolePrint("third\n");
  CL_ConsolePrint("[skipnotify]hidden\n");
  Draws().clear();
  Con_DrawConsole();
  EXPECT_EQ(DrawnText(), "secondthird");
  EXPECT_EQ(line(-1), "hidden");
  // Text printed without a line break is the current line; skip-notify text after it hides it.
  CL_ConsolePrint("partial ");
  CL_ConsolePrint("[skipnotify]rest\n");
  Draws().clear();
  Con_DrawConsole();
  EXPECT_EQ(DrawnText(), "third");
  // Only the last four lines (the current one among them), each for con_notifytime seconds.
  for (const char *l : {"l1\n", "l2\n", "l3\n", "l4\n", "l5\n"}) CL_ConsolePrint(l);
  Draws().clear();
  Con_DrawConsole();
  EXPECT_EQ(DrawnText(), "l3l4l5");
  cls.realtime += 3001;
  Draws().clear();
  Con_DrawConsole();
  EXPECT_EQ(DrawnText(), "");
  // A menu over the game hides them.
  cls.realtime = 20000;
  CL_ConsolePrint("menu\n");
  Key_SetCatcher(KEYCATCH_UI);
  Draws().clear();
  Con_DrawConsole();
  EXPECT_EQ(DrawnText(), "");
}

TEST_F(ConsoleTest, ScrollBackStopsAtTheOldestLine) {
  for (int i = 0; i < 500; i++) CL_ConsolePrint(va("line %d\n", i));
  EXPECT_EQ(con.display, con.current);
  Con_Top();
  EXPECT_EQ(con.display, con.current - con.totallines + 1);
  Con_PageUp();
  EXPECT_EQ(con.display, con.current - con.totallines + 1);
  // Lines finished while scrolled back do not move the view.
  int view = con.display;
  CL_ConsolePrint("more\n");
  EXPECT_EQ(con.display, view);
  Con_PageDown();
  EXPECT_EQ(con.display, view + 2);
  Con_Bottom();
  CL_ConsolePrint("follow\n");
  EXPECT_EQ(con.display, con.current);
}

TEST_F(ConsoleTest, Condump) {
  CL_ConsolePrint("alpha   \n^2beta\n");
  struct Case {
    const char *command;
    const char *printed;
  };
  const Case cases[] = {
      {"condump", "usage: condump <filename>\n"},
      {"condump log.cfg", "Con_Dump_f: Only the \".txt\" extension is supported by this command!\n"},
      {"condump log", "Dumped console text to log.txt.\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(run(c.command), c.printed) << c.command;
  void *buffer = nullptr;
  int len = FS_ReadFile("log.txt", &buffer);
  ASSERT_GT(len, 0);
  std::string text(static_cast<char *>(buffer), len);
  FS_FreeFile(buffer);
  // The empty lines before the first text are skipped; the current (empty) line ends it.
  EXPECT_EQ(text, "alpha\nbeta\n\n");
  EXPECT_EQ(FS_ReadFile("log.cfg", nullptr), -1);
}

TEST_F(ConsoleTest, NoPrintKeepsTheRingUnchanged) {
  int current = con.current;
  Cvar_Set("cl_noprint", "1");
  CL_ConsolePrint("unseen\n");
  Cvar_Set("cl_noprint", "0");
  EXPECT_EQ(con.current, current);
}

// The full-screen console of a disconnected client: background, red line, version, text, input.
TEST_F(ConsoleTest, SolidConsoleQuads) {
  CL_ConsolePrint("hi\n");
  strcpy(g_consoleField.text, "ab");
  g_consoleField.cursor = 2;
  cls.realtime = 256;  // cursor hidden
  Draws().clear();
  Con_DrawConsole();
  const std::vector<std::string> &d = Draws();
  ASSERT_GE(d.size(), 6u);
  EXPECT_EQ(d[0], "pic 0 0 640 480 0 0 1 1 3");  // the console shader
  EXPECT_EQ(d[1], "color 1 0 0 1");
  EXPECT_EQ(d[2], "pic 0 480 640 2 0 0 0 0 2");
  EXPECT_EQ(d[3], "color none");
  EXPECT_EQ(d[4], "color 1 0 0 1");
  EXPECT_EQ(d[5], "pic 568 464 8 16 0.375 0.4375 0.4375 0.5 1");  // 'v' of the version, 9 cells from the right
  EXPECT_EQ(DrawnText(), "vdl1.36" "hi" "]ab");
  // The text line above the input line, one character cell in.
  bool found = false;
  for (const std::string &s : d) found |= s == "pic 8 432 8 16 0.5 0.375 0.5625 0.4375 1";  // 'h'
  EXPECT_TRUE(found);
  // Scrolled back: marks in place of the newest row.
  Con_PageUp();
  Draws().clear();
  Con_DrawConsole();
  std::string text = DrawnText();
  EXPECT_EQ(text.substr(0, 7 + 20), "vdl1.36" + std::string(20, '^'));
}

TEST_F(ConsoleTest, PaneSlidesAndCloses) {
  clc.state = CONN_ACTIVE;
  cls.realFrametime = 100;
  run("toggleconsole");
  EXPECT_EQ(Key_GetCatcher(), KEYCATCH_CONSOLE);
  Con_RunConsole();
  EXPECT_FLOAT_EQ(con.displayFrac, 0.3f);
  Con_RunConsole();
  EXPECT_FLOAT_EQ(con.displayFrac, 0.5f);
  Con_RunConsole();
  EXPECT_FLOAT_EQ(con.displayFrac, 0.5f);
  Draws().clear();
  Con_DrawConsole();
  EXPECT_EQ(Draws()[0], "pic 0 0 640 240 0 0 1 1 3");
  run("toggleconsole");
  Con_RunConsole();
  EXPECT_FLOAT_EQ(con.displayFrac, 0.2f);
  run("toggleconsole");
  Con_Close();
  EXPECT_EQ(con.displayFrac, 0.0f);
  EXPECT_EQ(Key_GetCatcher(), 0);
}

}  // namespace
