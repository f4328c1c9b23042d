// Key names, bindings and their commands, the configuration round trip, and the key routing:
// bound commands by catcher and state, the ESCAPE cascade, ALT+ENTER, the console toggle, the
// chat field.
#include <string>
#include <vector>

#include "client/client_local.h"
#include "core/common.h"
#include "core/hooks.h"
#include "filesystem/filesystem.h"
#include "tests/client/client_env.h"

namespace {

using cltest::Probed;

// Key events go in through CL_KeyEvent or CL_CharEvent, bound text ends up in the command buffer,
// and the probe commands record what actually ran. A test then checks that record, the catcher
// bits and the connection state. Those are globals shared with the next test, so the set-up
// registers the probes on a fresh client and the tear-down puts the keys, catcher and state back.
struct KeysTest : cltest::ClientTest {
  void SetUp() override {
    ClientTest::SetUp();
    Com_ClearErrorRun();
    CL_InitKeyCommands();
    cltest::AddProbes();
  }
  // The key, catcher and connection state must be reset before the base class stops the client, or
  // a key left held or a demo flag left set would carry over into the next test.
  void TearDown() override {
    Key_ClearStates();
    Key_SetCatcher(0);
    clc.state = CONN_DISCONNECTED;
    clc.demoplaying = 0;
    ClientTest::TearDown();
  }
  // Bound commands wait in the command buffer, so it has to run before the record is read. The
  // record is copied and then emptied, so a call returns just what ran since the previous one.
  std::vector<std::string> executed() {
    Cbuf_Execute();
    std::vector<std::string> lines = Probed();
    Probed().clear();
    return lines;
  }
};

TEST_F(KeysTest, NamesBothWays) {
  struct Case {
    const char *text;
    int key;
  };
  // Names ignore case and a single letter gives its lower-case key, so "A" is 97. The hexadecimal
  // form is taken as the number itself, so "0x41" is 65, the upper-case key. Empty, unknown and
  // malformed text gives -1.
  const Case toKey[] = {
      {"ENTER", 13},          {"enter", 13},     {"A", 97},        {"a", 97},       {"0x41", 65},
      {"0x22", 34},           {"", -1},          {"nokey", -1},    {"F15", 159},    {"WORLD_95", 328},
      {"MWHEELUP", 184},      {"KP_5", 164},     {"SEMICOLON", 59}, {"0xzz", -1},   {"PAD0_RIGHTTRIGGER", 364},
      {"pad0_dpad_up", 351},  {"JOY32", 216},    {"AUX16", 232},   {"MOUSE5", 182}, {"POWER", 130},
  };
  for (const Case &c : toKey) EXPECT_EQ(Key_StringToKeynum(c.text), c.key) << c.text;
  EXPECT_EQ(Key_StringToKeynum(nullptr), -1);

  // The quote and semicolon have special meaning in command text, so they print as "0x22" and
  // "SEMICOLON" instead of as themselves. KEY_CONSOLE has no name and prints as 0x16d, which is
  // 365, so 366 is the first number out of range. -1 gets a text of its own, apart from the other
  // bad numbers.
  const Case toName[] = {
      {"0x22", 34},  {"SEMICOLON", 59},       {"A", 65},         {"SPACE", 32},         {"<KEY NOT FOUND>", -1},
      {"<OUT OF RANGE>", 366}, {"<OUT OF RANGE>", -2}, {"0x01", 1}, {"MWHEELDOWN", 183}, {"0x16d", KEY_CONSOLE},
      {"BACKSPACE", 127}, {"~", 126}, {"!", 33},
  };
  for (const Case &c : toName) EXPECT_STREQ(Key_KeynumToString(c.key), c.text) << c.key;

  // Every key but the upper-case letters (shown as themselves, read as lower case) and the
  // console key reads back as itself.
  for (int k = 0; k < KEY_CONSOLE; k++) {
    if (k >= 'A' && k <= 'Z') continue;
    EXPECT_EQ(Key_StringToKeynum(Key_KeynumToString(k)), k) << Key_KeynumToString(k);
  }
  std::vector<std::string> names;
  // The callback captures nothing, so it can serve as a plain function pointer. It reaches the
  // local vector through this static pointer, which must be set before the call.
  static std::vector<std::string> *sink;
  sink = &names;
  Key_KeynameCompletion([](const char *s) { sink->push_back(s); });
  // Stops the test here on a wrong count, since the lines below index the list. Adding or removing
  // a key name changes this number.
  ASSERT_EQ(names.size(), 243u);
  EXPECT_EQ(names.front(), "TAB");
  EXPECT_EQ(names[12], "COMMAND");
  EXPECT_EQ(names.back(), "PAD0_RIGHTTRIGGER");
}

TEST_F(KeysTest, BindCommandsAndTheirMessages) {
  struct Case {
    const char *command;
    const char *printed;
  };
  // The rows run in order and depend on the bindings left by earlier rows. The words after the key
  // are joined with single spaces, so "one   two" loses its extra blanks. "bind X" finds the
  // binding of x but prints the name as typed. A binding of two commands needs quotes, or the
  // semicolon would end the bind command.
  const Case cases[] = {
      {"bind", "bind <key> [command] : attach a command to a key\n"},
      {"bind nokey probe", "\"nokey\" isn't a valid key\n"},
      {"bind x", "\"x\" is not bound\n"},
      {"bind x probe one   two", ""},
      {"bind X", "\"X\" = \"probe one two\"\n"},
      {"unbind", "unbind <key> : remove commands from a key\n"},
      {"unbind nokey", "\"nokey\" isn't a valid key\n"},
      {"bind ENTER \"+probe; +probe2\"", ""},
      {"bindlist", "ENTER \"+probe; +probe2\"\nx \"probe one two\"\n"},
      {"unbind x", ""},
      {"bind x", "\"x\" is not bound\n"},
      {"unbindall", ""},
      {"bindlist", ""},
  };
  for (const Case &c : cases) {
    std::string out = run(c.command);
    EXPECT_EQ(out, c.printed) << c.command;
  }
  // A key whose binding was removed gives an empty string, as does a number out of range, but a
  // key that was not bound gives null. Callers have to allow for both.
  EXPECT_STREQ(Key_GetBinding(KEY_ENTER), "");
  EXPECT_STREQ(Key_GetBinding(MAX_KEYS), "");
  EXPECT_EQ(Key_GetBinding(KEY_F1), nullptr);
}

// No binding can add lines to the configuration file.
TEST_F(KeysTest, BindingsWithQuotesOrLineBreaksAreRefused) {
  // A good binding goes in first, so a refusal shows as the old text still being there. A quote
  // would end the quoted text in the written bind line, and a line break would start a new line
  // that runs as its own command.
  Key_SetBinding('k', "probe ok");
  for (const char *bad : {"say \"hi\"", "probe\nquit", "probe\rquit"}) {
    Key_SetBinding('k', bad);
    EXPECT_STREQ(Key_GetBinding('k'), "probe ok") << bad;
  }
  Key_SetBinding(-1, "probe");
  Key_SetBinding(MAX_KEYS, "probe");
  EXPECT_FALSE(Key_IsDown(-1));
  EXPECT_FALSE(Key_IsDown(MAX_KEYS));
}

TEST_F(KeysTest, BindingsRoundTripThroughTheConfigurationFile) {
  // Cleared first, so the archive bit checked below can come only from the bind command.
  cvar_modifiedFlags = 0;
  run("bind x \"+probe; +probe2\"");
  EXPECT_TRUE(cvar_modifiedFlags & CVAR_ARCHIVE);
  run("bind 0x22 probe quote");
  run("bind SEMICOLON probe semi");
  run("bind MOUSE1 probe fire");
  run("bind F1 \"\"");  // empty bindings are not written
  fileHandle_t f = FS_FOpenFileWrite("x3config.cfg");
  ASSERT_NE(f, 0);
  Key_WriteBindings(f);
  FS_FCloseFile(f);
  void *buffer = nullptr;
  int len = FS_ReadFile("x3config.cfg", &buffer);
  // Stops before the buffer is used if the read failed. The text is then copied into a string, so
  // the buffer can be freed at once.
  ASSERT_GT(len, 0);
  std::string text(static_cast<char *>(buffer), len);
  FS_FreeFile(buffer);
  // Lines follow the key number, not the order of binding: x was bound first, but 120 comes after
  // 34 and 59. The leading unbindall makes running the file replace the current bindings instead
  // of adding to them.
  EXPECT_EQ(text,
            "unbindall\n"
            "bind 0x22 \"probe quote\"\n"
            "bind SEMICOLON \"probe semi\"\n"
            "bind x \"+probe; +probe2\"\n"
            "bind MOUSE1 \"probe fire\"\n");
  // With all bindings emptied, whatever is found after the exec must have come from the file. The
  // exec command reads through com_hooks, so the hooks have to be set before it runs.
  run("unbindall");
  com_hooks.readFile = FS_ReadFile;
  com_hooks.freeFile = FS_FreeFile;
  run("exec x3config.cfg");
  EXPECT_STREQ(Key_GetBinding('x'), "+probe; +probe2");
  EXPECT_STREQ(Key_GetBinding('"'), "probe quote");
  EXPECT_STREQ(Key_GetBinding(';'), "probe semi");
  EXPECT_STREQ(Key_GetBinding(KEY_MOUSE1), "probe fire");
  // The lookup from command to key ignores case, and gives -1 for an unbound command or null.
  EXPECT_EQ(Key_GetKey("PROBE FIRE"), KEY_MOUSE1);
  EXPECT_EQ(Key_GetKey("nothing"), -1);
  EXPECT_EQ(Key_GetKey(nullptr), -1);
}

// '+' commands carry the key number and time; with a catcher only their releases pass, and none
// while disconnected.
TEST_F(KeysTest, BoundCommandsByCatcherAndState) {
  struct Case {
    const char *name;
    connState_t state;
    int catcher;
    std::vector<std::string> onPress, onRelease;
  };
  // A probe records its name and arguments joined by bars: x is key 120 and the press came at 250.
  // The release turns each "+" into "-" and carries its own time. The key number lets a button
  // tell apart two keys that hold it.
  const std::vector<std::string> pressed = {"+probe|120|250", "+probe2|120|250"};
  const std::vector<std::string> released = {"-probe|120|300", "-probe2|120|300"};
  // Releases must pass a catcher, or a button held while the console or menu opens would stay down
  // after its key came up.
  const Case cases[] = {
      {"active, no catcher", CONN_ACTIVE, 0, pressed, released},
      {"active, console", CONN_ACTIVE, KEYCATCH_CONSOLE, {}, released},
      {"active, menu", CONN_ACTIVE, KEYCATCH_UI, {}, released},
      {"active, chat", CONN_ACTIVE, KEYCATCH_MESSAGE, {}, released},
      {"disconnected, no catcher", CONN_DISCONNECTED, 0, {}, {}},
      {"disconnected, console", CONN_DISCONNECTED, KEYCATCH_CONSOLE, {}, {}},
  };
  Key_SetBinding('x', "+probe; +probe2");
  for (const Case &c : cases) {
    clc.state = c.state;
    Key_SetCatcher(c.catcher);
    CL_KeyEvent('x', true, 250);
    EXPECT_EQ(executed(), c.onPress) << c.name;
    CL_KeyEvent('x', false, 300);
    EXPECT_EQ(executed(), c.onRelease) << c.name;
    Key_SetCatcher(0);
  }
}

// Other commands run on press only; a catcher other than the console lets the toggles through.
TEST_F(KeysTest, PlainCommandsAndTheToggles) {
  clc.state = CONN_ACTIVE;
  Key_SetBinding('t', "probe hi; toggleconsole");
  CL_KeyEvent('t', true, 10);
  EXPECT_EQ(executed(), (std::vector<std::string>{"probe|hi"}));
  // The toggle is itself a queued command, so the catcher changes only once executed() has run the
  // buffer.
  EXPECT_EQ(Key_GetCatcher(), KEYCATCH_CONSOLE);
  CL_KeyEvent('t', false, 20);
  EXPECT_TRUE(executed().empty());
  // The console catches: nothing passes.
  CL_KeyEvent('t', true, 30);
  EXPECT_TRUE(executed().empty());
  EXPECT_EQ(Key_GetCatcher(), KEYCATCH_CONSOLE);
  CL_KeyEvent('t', false, 40);
  // The menu catches: only the toggle.
  Key_SetCatcher(KEYCATCH_UI);
  CL_KeyEvent('t', true, 50);
  EXPECT_TRUE(executed().empty());
  // The console bit is added and the menu bit stays. The probe in the same binding was dropped, so
  // the filter works on single commands, not on the whole binding.
  EXPECT_EQ(Key_GetCatcher(), KEYCATCH_UI | KEYCATCH_CONSOLE);
}

TEST_F(KeysTest, AutoRepeatCountsAndAltEnterTogglesOnce) {
  Cvar_Set("r_fullscreen", "0");
  CL_KeyEvent(KEY_ALT, true, 1);
  // Four presses without a release stand for auto-repeat. The count of held keys rises once per
  // key, giving 2 with ALT. Had every repeat toggled the screen mode, four toggles would have
  // brought it back to 0 instead of 1.
  for (int i = 0; i < 4; i++) CL_KeyEvent(KEY_ENTER, true, 2 + i);
  EXPECT_EQ(keys[KEY_ENTER].repeats, 4);
  EXPECT_EQ(anykeydown, 2);
  EXPECT_EQ(Cvar_VariableIntegerValue("r_fullscreen"), 1);
  CL_KeyEvent(KEY_ENTER, false, 10);
  CL_KeyEvent(KEY_ENTER, true, 11);
  EXPECT_EQ(Cvar_VariableIntegerValue("r_fullscreen"), 0);
  CL_KeyEvent(KEY_ENTER, false, 12);
  CL_KeyEvent(KEY_ALT, false, 13);
  CL_KeyEvent(KEY_ALT, false, 14);  // a stray release never takes the count below 0
  EXPECT_EQ(anykeydown, 0);
  EXPECT_EQ(keys[KEY_ENTER].repeats, 0);
}

// SHIFT+ESCAPE (like the console key) toggles the console and releases every held key.
TEST_F(KeysTest, ConsoleToggleReleasesHeldKeys) {
  for (int toggle : {int(KEY_CONSOLE), int(KEY_ESCAPE)}) {
    clc.state = CONN_ACTIVE;
    Key_SetBinding('w', "+probe");
    CL_KeyEvent('w', true, 5);
    EXPECT_EQ(executed(), (std::vector<std::string>{"+probe|119|5"}));
    // ESCAPE toggles the console only with SHIFT held. SHIFT gets no release event here, so the
    // zero count below also shows that the toggle let it go.
    if (toggle == KEY_ESCAPE) CL_KeyEvent(KEY_SHIFT, true, 6);
    CL_KeyEvent(toggle, true, 7);
    // The releases made by the toggle carry time 0, as no key event of their own caused them.
    EXPECT_EQ(executed(), (std::vector<std::string>{"-probe|119|0"})) << toggle;
    EXPECT_EQ(Key_GetCatcher(), KEYCATCH_CONSOLE);
    EXPECT_FALSE(keys['w'].down);
    EXPECT_EQ(anykeydown, 0);
    CL_KeyEvent(toggle, false, 8);
    CL_KeyEvent('w', false, 9);
    // Releases pass every catcher; the button commands ignore one they did not see pressed.
    EXPECT_EQ(executed(), (std::vector<std::string>{"-probe|119|9"}));
    // The console must stop catching before the second round, or the press of w would not run its
    // binding.
    Key_SetCatcher(0);
  }
}

// While disconnected with only the console catching, the console stays.
TEST_F(KeysTest, ToggleConsoleInTheFullScreenConsoleDoesNothing) {
  Key_SetCatcher(KEYCATCH_CONSOLE);
  run("toggleconsole");
  EXPECT_EQ(Key_GetCatcher(), KEYCATCH_CONSOLE);
  clc.state = CONN_ACTIVE;
  // Text is put in the field so that clearing it on the toggle can be seen.
  strcpy(g_consoleField.text, "typed");
  run("toggleconsole");
  EXPECT_EQ(Key_GetCatcher(), 0);
  EXPECT_STREQ(g_consoleField.text, "");  // con_autoclear
}

TEST_F(KeysTest, EscapeCascade) {
  struct Case {
    const char *name;
    connState_t state;
    int catcher;
    int catcherAfter;
    bool unwinds;
  };
  // One press takes one step, and the first match wins: chat field, client game catcher, menu,
  // then the connection state. In the first row only the chat bit goes, and in the second the menu
  // bit stays for a later press.
  const Case cases[] = {
      {"chat field closes", CONN_ACTIVE, KEYCATCH_MESSAGE | KEYCATCH_CGAME, KEYCATCH_CGAME, false},
      {"client game catcher drops", CONN_ACTIVE, KEYCATCH_CGAME | KEYCATCH_UI, KEYCATCH_UI, false},
      {"menu gets the key", CONN_ACTIVE, KEYCATCH_UI, KEYCATCH_UI, false},
      {"in game: the in-game menu", CONN_ACTIVE, 0, 0, false},
      {"connecting: disconnect", CONN_CONNECTING, 0, 0, true},
      {"cinematic: no unwind", CONN_CINEMATIC, 0, 0, false},
      {"disconnected: nothing", CONN_DISCONNECTED, 0, 0, false},
  };
  Key_SetBinding(KEY_ESCAPE, "probe never");
  for (const Case &c : cases) {
    clc.state = c.state;
    Key_SetCatcher(c.catcher);
    if (c.unwinds) {
      EXPECT_THROW(CL_KeyEvent(KEY_ESCAPE, true, 1), ComErrorUnwind) << c.name;
    } else {
      CL_KeyEvent(KEY_ESCAPE, true, 1);
    }
    EXPECT_EQ(Key_GetCatcher(), c.catcherAfter) << c.name;
    // The release is sent even after an unwind, so the next row starts with the key up.
    CL_KeyEvent(KEY_ESCAPE, false, 2);
    Key_SetCatcher(0);
  }
  EXPECT_TRUE(executed().empty()) << "ESCAPE never runs its binding on press";
}

// Any key stops a demo as ESCAPE would, unless the camera mode is on.
TEST_F(KeysTest, AnyKeyStopsADemo) {
  Key_SetBinding('q', "probe q");
  // Given a value beforehand, so that stopping the demo can be seen to clear it.
  Cvar_Set("nextdemo", "demo2");
  clc.state = CONN_ACTIVE;
  clc.demoplaying = 1;
  EXPECT_THROW(CL_KeyEvent('q', true, 1), ComErrorUnwind);
  EXPECT_STREQ(Cvar_VariableString("nextdemo"), "");
  CL_KeyEvent('q', false, 2);
  // Throws away whatever the first half queued, so the next check sees only the second press.
  executed();
  clc.state = CONN_ACTIVE;
  Cvar_Set("com_cameraMode", "1");
  CL_KeyEvent('q', true, 3);
  EXPECT_EQ(executed(), (std::vector<std::string>{"probe|q"}));
  Cvar_Set("com_cameraMode", "0");
}

TEST_F(KeysTest, ChatField) {
  struct Case {
    const char *command;
    connState_t state;
    const char *sent;  // null: nothing
  };
  // In the last row the client is connected but not yet active: the text can be typed and the
  // field closes on ENTER, but no command is queued.
  const Case cases[] = {
      {"messagemode", CONN_ACTIVE, "say \"hi there\"\n"},
      {"messagemode2", CONN_ACTIVE, "say_team \"hi there\"\n"},
      {"messagemode", CONN_CONNECTED, nullptr},
  };
  for (const Case &c : cases) {
    clc.state = c.state;
    int before = clc.reliableSequence;
    run(c.command);
    ASSERT_EQ(Key_GetCatcher(), KEYCATCH_MESSAGE) << c.command;
    for (const char *p = "hi there"; *p; p++) CL_CharEvent(*p);
    EXPECT_STREQ(chatField.text, "hi there");
    CL_KeyEvent(KEY_ENTER, true, 1);
    CL_KeyEvent(KEY_ENTER, false, 2);
    EXPECT_EQ(Key_GetCatcher(), 0);
    EXPECT_STREQ(chatField.text, "");
    if (c.sent) {
      ASSERT_EQ(clc.reliableSequence, before + 1);
      // The commands sit in a ring indexed by the low bits of the sequence, so the newest is found
      // at the current sequence after masking.
      EXPECT_STREQ(clc.reliableCommands[clc.reliableSequence & (MAX_RELIABLE_COMMANDS - 1)], c.sent);
    } else {
      EXPECT_EQ(clc.reliableSequence, before);
    }
  }
  // Without a client game module there is no player to talk to.
  clc.state = CONN_ACTIVE;
  run("messagemode3");
  run("messagemode4");
  EXPECT_EQ(Key_GetCatcher(), 0);
  EXPECT_EQ(chat_playerNum, -1);
  // ESCAPE closes the field.
  run("messagemode");
  // A character is typed first, so the empty field below proves that ESCAPE discards the text.
  CL_CharEvent('z');
  CL_KeyEvent(KEY_ESCAPE, true, 3);
  EXPECT_EQ(Key_GetCatcher(), 0);
  EXPECT_STREQ(chatField.text, "");
}

// A replayed journal may carry any number as a key.
TEST_F(KeysTest, OutOfRangeKeysAreDropped) {
  // -1 and MAX_KEYS are the nearest numbers outside the range, and the two large ones lie far
  // beyond it on either side.
  for (int key : {-1, int(MAX_KEYS), 1 << 30, -(1 << 30)}) {
    CL_KeyEvent(key, true, 1);
    CL_KeyEvent(key, false, 2);
  }
  EXPECT_EQ(anykeydown, 0);
}

TEST_F(KeysTest, CharactersGoToTheCatchingField) {
  // The console field is a global and may still hold text from before.
  Field_Clear(&g_consoleField);
  CL_CharEvent('a');  // disconnected: the console line
  CL_CharEvent(127);  // delete comes as a key, not as a character
  EXPECT_STREQ(g_consoleField.text, "a");
  clc.state = CONN_ACTIVE;
  CL_CharEvent('b');  // in game without a catcher: nowhere
  EXPECT_STREQ(g_consoleField.text, "a");
  Key_SetCatcher(KEYCATCH_CONSOLE);
  CL_CharEvent('c');
  // The result "ac" shows that the character typed in game was dropped, not held back for the
  // console.
  EXPECT_STREQ(g_consoleField.text, "ac");
}

}  // namespace
