// Edit fields (limits, control characters, editing keys, drawing with scroll and cursor) and the
// console line: submitting with con_autochat, the command history and its file.
#include <string>
#include <vector>

#include "client/client_local.h"
#include "core/common.h"
#include "filesystem/filesystem.h"
#include "tests/client/client_env.h"
#include "tests/fixtures/console.h"

namespace {

using cltest::Draws;
using cltest::DrawnText;
using cltest::Probed;

// The base fixture supplies the client. This one adds a private edit field ten characters wide for
// the Field_ functions, and helpers that drive the real console line, g_consoleField, and its
// history file. Overstrike mode, the held keys and the connection state are global, so TearDown
// puts them back for the next test.
struct FieldTest : cltest::ClientTest {
  void SetUp() override {
    ClientTest::SetUp();
    Com_ClearErrorRun();
    CL_StartHunkUsers(true);  // the character set
    // The probe command records its arguments in Probed(), joined with "|", which shows whether a
    // submitted line really ran.
    cltest::AddProbes();
    Field_Clear(&field);
    field.width = 10;
    Key_SetOverstrikeMode(false);
  }
  void TearDown() override {
    Key_SetOverstrikeMode(false);
    Key_ClearStates();
    clc.state = CONN_DISCONNECTED;
    ClientTest::TearDown();
  }
  void type(editField_t *f, const std::string &text) {
    // A plain char may be signed: byte 0xe9 would then arrive as a negative number, and the field
    // ignores those.
    for (char c : text) Field_CharEvent(f, static_cast<unsigned char>(c));
  }
  // Enter only queues a command. A test has to call Cbuf_Execute before it looks at Probed() or at
  // a cvar the line sets.
  void submit(const std::string &line) {
    for (char c : line) CL_CharEvent(static_cast<unsigned char>(c));
    Console_Key(KEY_ENTER);
  }
  std::string historyFile() {
    void *buffer = nullptr;
    int len = FS_ReadFile("x3history", &buffer);
    if (len < 0) return "<none>";
    // The text is copied out by its length before the buffer goes back to the file system.
    std::string text(static_cast<char *>(buffer), len);
    FS_FreeFile(buffer);
    return text;
  }
  // Replaces the whole file, and closes it so that a load right afterwards reads all of the text.
  void writeHistory(const std::string &text) {
    fileHandle_t f = FS_FOpenFileWrite("x3history");
    FS_Write(text.data(), static_cast<int>(text.size()), f);
    FS_FCloseFile(f);
  }
  editField_t field;
};

TEST_F(FieldTest, InsertAndOverstrikeLimits) {
  for (bool overstrike : {false, true}) {
    Field_Clear(&field);
    Key_SetOverstrikeMode(overstrike);
    // 300 characters overrun the field. Both modes must stop at the same 254, with the cursor
    // behind the last one.
    type(&field, std::string(300, 'q'));
    EXPECT_EQ(strlen(field.text), 254u) << overstrike;
    EXPECT_EQ(field.cursor, 254) << overstrike;
  }
  // Overstrike replaces in the middle; insert pushes the rest right.
  Key_SetOverstrikeMode(false);
  Field_Clear(&field);
  type(&field, "abcd");
  // Home and one step right put the cursor at 1, so X lands between a and b and leaves it at 2.
  // Overstriking YZW then replaces b, c and d, and the cursor reaches the end at 5.
  Field_KeyDownEvent(&field, KEY_HOME);
  Field_KeyDownEvent(&field, KEY_RIGHTARROW);
  type(&field, "X");
  EXPECT_STREQ(field.text, "aXbcd");
  Field_KeyDownEvent(&field, KEY_INS);  // toggles overstrike
  EXPECT_TRUE(Key_GetOverstrikeMode());
  type(&field, "YZW");
  EXPECT_STREQ(field.text, "aXYZW");
  type(&field, "V");  // at the end it appends
  EXPECT_STREQ(field.text, "aXYZWV");
}

TEST_F(FieldTest, ControlCharactersAndEditingKeys) {
  type(&field, "hello world");
  EXPECT_EQ(field.scroll, 2);  // two characters past the width of 10
  Field_CharEvent(&field, 1);  // ctrl-A
  EXPECT_EQ(field.cursor, 0);
  EXPECT_EQ(field.scroll, 0);
  // Typing scrolls to cursor - width + 1, here 11 - 10 + 1 = 2, while ctrl-E sets cursor - width,
  // here 1.
  Field_CharEvent(&field, 5);  // ctrl-E: scroll may go below what drawing needs
  EXPECT_EQ(field.cursor, 11);
  EXPECT_EQ(field.scroll, 1);
  Field_CharEvent(&field, 8);  // backspace
  EXPECT_STREQ(field.text, "hello worl");
  Field_KeyDownEvent(&field, KEY_HOME);
  Field_KeyDownEvent(&field, KEY_DEL);
  EXPECT_STREQ(field.text, "ello worl");
  Field_KeyDownEvent(&field, KEY_LEFTARROW);  // stays at 0
  EXPECT_EQ(field.cursor, 0);
  Field_KeyDownEvent(&field, KEY_END);
  EXPECT_EQ(field.cursor, 9);
  Field_KeyDownEvent(&field, KEY_RIGHTARROW);  // stays at the end
  EXPECT_EQ(field.cursor, 9);
  Field_KeyDownEvent(&field, KEY_DEL);  // nothing after the cursor
  EXPECT_STREQ(field.text, "ello worl");
  Field_CharEvent(&field, 9);  // other control characters are ignored
  EXPECT_STREQ(field.text, "ello worl");
  // Cut down to a byte, 8364 (0x20AC) would insert 0xAC and -1 would insert 0xFF, so the range has
  // to be checked on the full int.
  for (int ch : {256, 8364, -1, 1 << 20}) Field_CharEvent(&field, ch);  // no byte stands for these
  EXPECT_STREQ(field.text, "ello worl");
  Field_CharEvent(&field, 0xe9);  // a byte of the character set
  EXPECT_STREQ(field.text, "ello worl\xe9");
  Field_CharEvent(&field, 8);
  // 500 is pulled back to the length, 9, so the x is appended; below, -3 counts as 0 and DEL
  // removes the first letter.
  field.cursor = 500;  // a cursor from outside stays inside the text
  Field_CharEvent(&field, 'x');
  EXPECT_STREQ(field.text, "ello worlx");
  field.cursor = -3;
  Field_KeyDownEvent(&field, KEY_DEL);
  EXPECT_STREQ(field.text, "llo worlx");
  Field_CharEvent(&field, 3);  // ctrl-C
  EXPECT_STREQ(field.text, "");
  EXPECT_EQ(field.cursor, 0);
  // Clearing the text must keep the width, which the owner of the field set.
  EXPECT_EQ(field.width, 10);
}

// ctrl-E may leave the scroll negative; drawing puts it back into the text.
TEST_F(FieldTest, DrawingScrollsAndShowsTheCursor) {
  type(&field, "abc");
  Field_CharEvent(&field, 5);
  // The same sum as for a long text: cursor 3 - width 10 = -7.
  EXPECT_EQ(field.scroll, -7);
  cls.realtime = 0;  // cursor phase on
  Draws().clear();
  Field_Draw(&field, 16, 100, 0, true, true);
  EXPECT_EQ(DrawnText(), std::string("abc") + '\x0a');  // the insert cursor after the text
  // The cursor stands three 8-pixel characters right of x = 16, at 40. Character 10 is in column
  // 10 of the first row of a 16 by 16 grid, so it spans 10/16 = 0.625 to 0.6875.
  EXPECT_EQ(Draws().back(), "pic 40 100 8 16 0.625 0 0.6875 0.0625 1");
  // A long text shows its last width - 1 characters, the cursor at the end.
  type(&field, "defghijklm");
  Field_KeyDownEvent(&field, KEY_END);
  Draws().clear();
  cls.realtime = 256;  // cursor phase off
  Field_Draw(&field, 0, 0, 0, true, true);
  EXPECT_EQ(DrawnText(), "efghijklm");
  // 13 characters with 9 shown leave 4 scrolled off, and in the off phase no cursor character
  // follows the m.
  EXPECT_EQ(field.scroll, 4);
  // Overstrike shows character 11; big characters go through the shadowed string.
  Key_SetOverstrikeMode(true);
  cls.realtime = 0;
  Draws().clear();
  Field_BigDraw(&field, 0, 0, 0, true, true);
  std::string text = DrawnText();
  EXPECT_EQ(text, "efghijklm" "efghijklm" "\x0b" "\x0b");  // shadow and text of both
}

TEST_F(FieldTest, ConsoleLineWithAutochat) {
  struct Case {
    const char *name;
    connState_t state;
    const char *autochat;
    const char *typed;
    std::vector<std::string> probed;
    const char *said;  // reliable command, or null
    const char *printed;
  };
  // The printed text shows how each line was taken. With autochat outside a game a backslash is
  // put in front; in the other rows the line appears as it was typed.
  const Case cases[] = {
      {"outside a game a line is a command", CONN_DISCONNECTED, "1", "probe arena1", {"probe|arena1"}, nullptr,
       "]\\probe arena1\n"},
      {"in game it is chat", CONN_ACTIVE, "1", "probe arena1", {}, "say probe arena1", "]probe arena1\n"},
      {"a slash makes a command in game", CONN_ACTIVE, "1", "/probe x", {"probe|x"}, nullptr, "]/probe x\n"},
      {"without autochat the line runs", CONN_ACTIVE, "0", "probe y", {"probe|y"}, nullptr, "]probe y\n"},
      {"an empty line only prints", CONN_DISCONNECTED, "1", "", {}, nullptr, "]\n"},
  };
  for (const Case &c : cases) {
    Cvar_Set("con_autochat", c.autochat);
    clc.state = c.state;
    Key_SetCatcher(KEYCATCH_CONSOLE);
    int before = clc.reliableSequence;
    int lines = nextHistoryLine;
    fixtures::PrintCapture capture;
    submit(c.typed);
    Cbuf_Execute();
    std::string out = capture.text();
    // Only the start is compared, because the commands that ran may print more after the echoed
    // line.
    EXPECT_EQ(out.substr(0, strlen(c.printed)), c.printed) << c.name;
    EXPECT_EQ(Probed(), c.probed) << c.name;
    Probed().clear();
    if (c.said) {
      ASSERT_EQ(clc.reliableSequence, before + 1) << c.name;
      // The reliable commands form a ring, so the sequence number is masked to find its slot.
      EXPECT_STREQ(clc.reliableCommands[clc.reliableSequence & (MAX_RELIABLE_COMMANDS - 1)], c.said);
    } else {
      EXPECT_EQ(clc.reliableSequence, before) << c.name;
    }
    // An empty line must not take up a history slot.
    EXPECT_EQ(nextHistoryLine, lines + (c.typed[0] ? 1 : 0)) << c.name;
    EXPECT_STREQ(g_consoleField.text, "");
    Key_SetCatcher(0);
  }
}

TEST_F(FieldTest, HistoryBrowsing) {
  Cvar_Set("con_autochat", "0");
  for (const char *line : {"probe 1", "probe 2", "probe 3"}) submit(line);
  Cbuf_Execute();
  Console_Key(KEY_UPARROW);
  EXPECT_STREQ(g_consoleField.text, "probe 3");
  Console_Key(KEY_UPARROW);
  // Console_Key looks at the held CTRL, which stays down for both the P and the n below.
  CL_KeyEvent(KEY_CTRL, true, 1);
  Console_Key('P');  // ctrl-p, either case
  EXPECT_STREQ(g_consoleField.text, "probe 1");
  Console_Key(KEY_UPARROW);  // stops at the oldest
  EXPECT_STREQ(g_consoleField.text, "probe 1");
  Console_Key('n');
  EXPECT_STREQ(g_consoleField.text, "probe 2");
  CL_KeyEvent(KEY_CTRL, false, 2);
  Console_Key(KEY_DOWNARROW);
  Console_Key(KEY_DOWNARROW);  // past the newest: an empty line
  EXPECT_STREQ(g_consoleField.text, "");
  EXPECT_EQ(g_consoleField.width, g_console_field_width);
  // Back at the end of the history, the next UP starts from the newest line again.
  EXPECT_EQ(historyLine, nextHistoryLine);
}

// Only the 32 newest lines are kept, newest first in the file, oldest first after loading.
TEST_F(FieldTest, HistorySavedAndReloaded) {
  Cvar_Set("con_autochat", "0");
  for (int i = 0; i < 40; i++) submit("probe " + std::to_string(i));
  Cbuf_Execute();
  std::string expected;
  for (int i = 39; i >= 8; i--) {
    std::string text = "probe " + std::to_string(i);
    expected += std::to_string(text.size()) + " 0 " + std::to_string(text.size()) + " " + text + " ";
  }
  // Nothing here asks for a save: submitting a line already writes the file.
  EXPECT_EQ(historyFile(), expected);
  CL_LoadConsoleHistory();
  EXPECT_EQ(nextHistoryLine, 32);
  EXPECT_STREQ(historyEditLines[0].text, "probe 8");
  EXPECT_STREQ(historyEditLines[31].text, "probe 39");
  // Long lines: the 1023-character budget holds fewer.
  for (int i = 0; i < 10; i++) submit("probe " + std::string(200, 'a' + i));
  std::string text = historyFile();
  EXPECT_LT(text.size(), 1024u);
  CL_LoadConsoleHistory();
  EXPECT_EQ(nextHistoryLine, 4);
  EXPECT_EQ(std::string(historyEditLines[3].text), "probe " + std::string(200, 'j'));
  EXPECT_EQ(std::string(historyEditLines[0].text), "probe " + std::string(200, 'g'));
}

TEST_F(FieldTest, PasswordsNeverReachTheHistory) {
  Cvar_Set("con_autochat", "0");
  // The setting is recognised behind a slash, behind set and seta, in either case, as the second
  // command of a line, and even without a value.
  for (const char *line : {"probe kept", "\\rconPassword s3cret", "/set password s3cret", "seta RCONPASSWORD s3cret",
                           "probe a; password s3cret", "rconPassword"}) {
    submit(line);
  }
  Cbuf_Execute();
  // Only "probe kept" is stored.
  EXPECT_EQ(nextHistoryLine, 1);
  EXPECT_EQ(historyFile().find("s3cret"), std::string::npos) << historyFile();
  EXPECT_STREQ(Cvar_VariableString("rconPassword"), "s3cret");  // the lines still ran
}

TEST_F(FieldTest, MalformedHistoryFiles) {
  struct Case {
    const char *name;
    std::string file;
    std::vector<std::string> lines;  // oldest first
  };
  // Records are read by their stated length, so spaces inside a text survive. A bad record ends
  // the reading but keeps those before it: in the second case 50 runs past the end of the file and
  // "newer" remains. The 1100 digits exceed the file's 1023-character budget.
  const Case cases[] = {
      {"two records", "3 0 5 newer 0 0 5 older ", {"older", "newer"}},
      {"length beyond the text", "3 0 5 newer 0 0 50 older ", {"newer"}},
      {"negative length", "1 0 -3 abc ", {}},
      {"length above a field", "1 0 300 " + std::string(300, 'x') + " ", {}},
      {"cursor and scroll clamped", "900 -4 3 abc ", {"abc"}},
      {"garbage", "just words", {}},
      {"oversized", std::string(1100, '1'), {}},
      {"spaces kept", "0 0 7 a  b  c ", {"a  b  c"}},
  };
  for (const Case &c : cases) {
    writeHistory(c.file);
    // Wipes what the previous case loaded, so old lines cannot pass for new ones.
    for (editField_t &line : historyEditLines) Field_Clear(&line);
    CL_LoadConsoleHistory();
    ASSERT_EQ(nextHistoryLine, static_cast<int>(c.lines.size())) << c.name;
    EXPECT_EQ(historyLine, nextHistoryLine);
    for (size_t i = 0; i < c.lines.size(); i++) EXPECT_EQ(historyEditLines[i].text, c.lines[i]) << c.name;
    // Checks all slots, including those the file did not fill. For "900 -4 3 abc" both cursor and
    // scroll must end up within 0 to 3.
    for (int i = 0; i < COMMAND_HISTORY; i++) {
      int len = static_cast<int>(strlen(historyEditLines[i].text));
      EXPECT_GE(historyEditLines[i].cursor, 0);
      EXPECT_LE(historyEditLines[i].cursor, len) << c.name;
      EXPECT_GE(historyEditLines[i].scroll, 0);
      EXPECT_LE(historyEditLines[i].scroll, len) << c.name;
    }
  }
  FS_HomeRemove("x3history");
  fixtures::PrintCapture capture;
  CL_LoadConsoleHistory();
  EXPECT_NE(capture.text().find("Couldn't read x3history.\n"), std::string::npos);
  // The last case left one line loaded, so 0 shows that a missing file also empties the history.
  EXPECT_EQ(nextHistoryLine, 0);
}

// CTRL with the wheel scrolls three pages (of two lines) per notch; SHIFT browses the history.
TEST_F(FieldTest, ScrollKeys) {
  // Prints enough lines for the largest scroll below to have room.
  for (int i = 0; i < 60; i++) CL_ConsolePrint(va("line %d\n", i));
  Con_Bottom();
  int bottom = con.display;
  struct Case {
    int key;
    bool ctrl;
    int moved;
  };
  // The rows build on each other. From the bottom the offsets run -2, 0, -2, -8, -2, 0, so the
  // last notch down finds nothing left to scroll. Reordering them changes the expected moves.
  const Case cases[] = {
      {KEY_PGUP, false, -2}, {KEY_PGDN, false, 2}, {KEY_MWHEELUP, false, -2},
      {KEY_MWHEELUP, true, -6}, {KEY_MWHEELDOWN, true, 6}, {KEY_MWHEELDOWN, false, 2},
      {KEY_MWHEELDOWN, false, 0},
  };
  for (const Case &c : cases) {
    int before = con.display;
    if (c.ctrl) CL_KeyEvent(KEY_CTRL, true, 1);
    Console_Key(c.key);
    if (c.ctrl) CL_KeyEvent(KEY_CTRL, false, 2);
    EXPECT_EQ(con.display - before, c.moved) << c.key << " " << c.ctrl;
  }
  CL_KeyEvent(KEY_CTRL, true, 1);
  Console_Key(KEY_HOME);
  int oldest = con.current - con.totallines + 1;
  // With 100 total lines, a current line of 250 gives 151, the oldest still held; at 150 the
  // difference of 50 is below 100 and the display goes to 100.
  EXPECT_EQ(con.display, con.current - con.totallines >= con.totallines ? oldest : con.totallines);
  Console_Key(KEY_END);
  EXPECT_EQ(con.display, bottom);
  Console_Key('l');
  CL_KeyEvent(KEY_CTRL, false, 2);
  // ctrl-L takes effect through the command buffer, so that has to run before the text is checked.
  Cbuf_Execute();
  // The text is a ring of totallines rows, each linewidth cells long; this is the first cell of
  // the current row.
  EXPECT_EQ(con.text[(con.current % con.totallines) * con.linewidth], 0x0720) << "ctrl-L clears";
}

}  // namespace
