// The menu module host with the bytecode test module: versions, entry calls, the console-text
// rewrite, configuration strings, the catcher, and the module image bounds.
#include <cstring>

#include "tests/client/module_env.h"
#include "tests/fixtures/client_modules.h"

namespace cltest {
namespace {

using Lines = std::vector<std::string>;

enum {
  T_CVAR_RESET = 7, T_CMD_EXECUTETEXT = 12, T_FS_FOPENFILE = 13, T_KEY_GETBINDINGBUF = 34, T_KEY_SETCATCHER = 41,
  T_GETGLCONFIG = 43, T_GETCLIENTSTATE = 44, T_GETCONFIGSTRING = 45, T_CVAR_REGISTER = 50, T_STRNCPY = 102,
};

// The length comes from cursize, so setting cursize to 0 is enough to empty the queue between
// cases.
std::string Queued() { return std::string(reinterpret_cast<char *>(cmd_text.data), cmd_text.cursize); }

// Traps take offsets into the module's image, not host pointers, so the tests place their strings
// and buffers in the module's scratch room and read results back through scratchPtr.
class Ui : public ModuleTest {
 protected:
  void startUi() {
    CL_StartHunkUsers(false);
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_NE(uivm, nullptr);
  }
  // Writes a module text into the scratch room at offset; its image offset.
  int put(const std::string &text, int offset = 0) {
    // The extra byte copies the terminator. Texts used in one call need separate offsets: "a" at 0
    // fills bytes 0 and 1, so "b" at 8 stays clear of it.
    memcpy(scratchPtr(uivm) + offset, text.c_str(), text.size() + 1);
    return scratch() + offset;
  }
};

TEST_F(Ui, StartsWithTheHunkUsersAndStops) {
  startUi();
  EXPECT_EQ(lines("ui: "), Lines{"ui: init 0"});
  EXPECT_TRUE(CL_UIActive());
  // With both bits set, the shutdown must clear the menu's and leave the console's.
  Key_SetCatcher(KEYCATCH_UI | KEYCATCH_CONSOLE);
  CL_ShutdownUI();
  EXPECT_EQ(uivm, nullptr);
  EXPECT_EQ(Key_GetCatcher(), KEYCATCH_CONSOLE);
  EXPECT_FALSE(cls.uiStarted);
  EXPECT_EQ(lines("ui: "), Lines{"ui: shutdown"});
  CL_ShutdownUI();  // harmless without a module
  EXPECT_EQ(UI_GameCommand(), 0);
  Key_SetCatcher(0);
}

TEST_F(Ui, InGameLoadFlagFollowsTheConnectionState) {
  // The flag is 1 only while a connection is under way; a running game, like no connection, gives
  // 0.
  const struct {
    connState_t state;
    int flag;
  } cases[] = {{CONN_DISCONNECTED, 0}, {CONN_CONNECTING, 1}, {CONN_PRIMED, 1}, {CONN_ACTIVE, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.state);
    clc.state = c.state;
    CL_InitUI();
    EXPECT_EQ(lines("ui: init"), Lines{"ui: init " + std::to_string(c.flag)});
    CL_ShutdownUI();
  }
  clc.state = CONN_DISCONNECTED;
}

// Versions 4 and 6 are accepted; any other frees the module with a drop error.
TEST_F(Ui, ApiVersions) {
  for (int version : {4, 5, 6, 7}) {
    SCOPED_TRACE(version);
    // The module reports the version built into it, so the file is replaced before each start.
    tree.file(fixtures::Root::Base, "basex3", "vm/ui.xvm", fixtures::UiModuleXvm(version));
    std::string error = dropError([] { CL_InitUI(); });
    if (version == 4 || version == 6) {
      EXPECT_EQ(error, "");
      EXPECT_NE(uivm, nullptr);
      CL_ShutdownUI();
    } else {
      // The message names 6 alone, although 4 is accepted as well.
      EXPECT_EQ(error, "User Interface is version " + std::to_string(version) + ", expected 6");
      EXPECT_EQ(uivm, nullptr);
    }
  }
}

TEST_F(Ui, ModuleModeOnAPureServer) {
  // The mode a pure server gives each vm_ui value; the bytecode module loads in every one.
  cl_connectedToPureServer = true;
  for (const char *mode : {"0", "1", "2", "3"}) {
    SCOPED_TRACE(mode);
    Cvar_Set("vm_ui", mode);
    CL_InitUI();
    ASSERT_NE(uivm, nullptr);
    EXPECT_EQ(uivm->entryPoint, nullptr);  // never native
    CL_ShutdownUI();
  }
  cl_connectedToPureServer = false;
}

TEST_F(Ui, EntryCallsReachTheModule) {
  startUi();
  // Reading the lines also uses them up; this discards the start's output so that the next check
  // sees only the menu's.
  lines("");
  CL_UISetActiveMenu(UIMENU_MAIN);
  EXPECT_EQ(lines("ui: "), (Lines{"ui: menu 1", "ui: servers 0 ping 0"}));
  EXPECT_EQ(Key_GetCatcher(), KEYCATCH_UI);
  CL_UISetActiveMenu(UIMENU_NONE);
  EXPECT_EQ(Key_GetCatcher(), 0);
  lines("");
  // The character flag is combined with the key code: 97 for 'a' plus 1024 gives the 1121 the
  // module prints.
  VM_Call(uivm, UI_KEY_EVENT, 'a' | KEYCHAR_FLAG, 1);
  EXPECT_EQ(lines("ui: "), Lines{"ui: key 1121 1"});
  // UI_GameCommand takes the command from the tokenizer, so the text must be tokenized first. Both
  // commands reach the module, and its answer tells whether it handled them.
  Cmd_TokenizeString("uitest 1 2");
  EXPECT_EQ(UI_GameCommand(), 1);
  Cmd_TokenizeString("other");
  EXPECT_EQ(UI_GameCommand(), 0);
  EXPECT_EQ(lines("ui: command"), (Lines{"ui: command uitest", "ui: command other"}));
}

// The menu's console text: restarts and quit wait in the buffer; everything else passes.
TEST_F(Ui, ConsoleTextRewrite) {
  startUi();
  struct Case {
    const char *text;
    int mode;
    bool rewritten;
  };
  // The match ignores case and leading blanks and allows arguments, but needs the whole word, so
  // "quitter" passes. It applies only to EXEC_NOW; the same "vid_restart" under EXEC_ADD is left
  // alone.
  const Case cases[] = {
      {"vid_restart now please", EXEC_NOW, true}, {"snd_restart", EXEC_NOW, true}, {"quit", EXEC_NOW, true},
      {"quitter", EXEC_NOW, false},              {"vid_restart", EXEC_ADD, false},
      {"  VID_RESTART", EXEC_NOW, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    cmd_text.cursize = 0;
    lines("");
    // The test module picks up this variable and its mode on refresh, runs the text through the
    // trap and then empties the variable.
    Cvar_Set("ui_run", c.text);
    Cvar_Set("ui_runMode", std::to_string(c.mode).c_str());
    VM_Call(uivm, UI_REFRESH, cls.realtime);
    EXPECT_STREQ(Cvar_VariableString("ui_run"), "");
    Lines notice = lines("^3turning");
    if (c.rewritten) {
      // The notice quotes at most 11 characters of the raw text, blanks included: "vid_restart now
      // please" shows as "vid_restart", and "  VID_RESTART" as "  VID_RESTA".
      EXPECT_EQ(notice, Lines{"^3turning EXEC_NOW '" + std::string(c.text).substr(0, 11) + "' into EXEC_INSERT"});
      // The queued text keeps its arguments, blanks and case; inserting adds a newline after it.
      EXPECT_EQ(Queued(), std::string(c.text) + "\n");
    } else {
      EXPECT_EQ(notice, Lines{});
      // Text run at once leaves the queue empty, while added text follows a newline and gets none
      // of its own.
      EXPECT_EQ(Queued(), c.mode == EXEC_NOW ? "" : std::string("\n") + c.text);
    }
  }
  cmd_text.cursize = 0;
  // A mode outside the three is the module's error, not a fatal one.
  EXPECT_NE(dropError([&] { trap(uivm, T_CMD_EXECUTETEXT, {7, put("echo")}); }).find("bad execution mode 7"),
            std::string::npos);
  // Protected variables stay out of reach, also at once.
  EXPECT_EQ(trap(uivm, T_CMD_EXECUTETEXT, {EXEC_NOW, put("set cl_cURLLib /tmp/x.so")}), 0);
  EXPECT_STREQ(Cvar_VariableString("cl_cURLLib"), "libcurl.so.4");
  EXPECT_NE(dropError([&] { trap(uivm, T_CVAR_RESET, {put("cl_cURLLib")}); }).find("Restricted source"),
            std::string::npos);
}

TEST_F(Ui, ConfigurationStrings) {
  startUi();
  // Index 6 stays unset, which the checks below use as the empty string within range.
  setConfigStrings({{0, "\\mapname\\arena1"}, {5, "five"}});
  const int buf = scratch() + 100;
  char *out = scratchPtr(uivm) + 100;
  memset(out, 'x', 16);
  // An index outside 0 to 1023 is refused before the buffer is touched, unlike the unset string
  // below, which also answers 0 but writes an empty text.
  EXPECT_EQ(trap(uivm, T_GETCONFIGSTRING, {1024, buf, 16}), 0);
  EXPECT_EQ(trap(uivm, T_GETCONFIGSTRING, {-1, buf, 16}), 0);
  EXPECT_EQ(out[0], 'x');  // untouched
  EXPECT_EQ(trap(uivm, T_GETCONFIGSTRING, {6, buf, 16}), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(trap(uivm, T_GETCONFIGSTRING, {5, buf, 16}), 1);
  EXPECT_STREQ(out, "five");
  // Three bytes hold two characters and the terminator, so "five" is cut to "fi" and still counts
  // as found.
  EXPECT_EQ(trap(uivm, T_GETCONFIGSTRING, {5, buf, 3}), 1);
  EXPECT_STREQ(out, "fi");
  out[0] = 'x';
  EXPECT_EQ(trap(uivm, T_GETCONFIGSTRING, {6, buf, 0}), 0);
  EXPECT_EQ(out[0], 'x');  // no room, nothing written
  // The buffer starts inside the image but its 16 bytes run 14 past the end, so checking the start
  // alone would not catch it.
  EXPECT_NE(dropError([&] { trap(uivm, T_GETCONFIGSTRING, {5, imageSize(uivm) - 2, 16}); }).find("outside its image"),
            std::string::npos);
}

TEST_F(Ui, ClientState) {
  startUi();
  clc.state = CONN_CHALLENGING;
  clc.connectPacketCount = 3;
  X_strncpyz(clc.servername, "10.0.0.1:27960", sizeof(clc.servername));
  X_strncpyz(clc.serverMessage, "Server is full.", sizeof(clc.serverMessage));
  // The client number is taken from the snapshot's player state, not from the connection.
  cl.snap.ps.clientNum = 9;
  trap(uivm, T_GETCLIENTSTATE, {scratch()});
  uiClientState_t state;
  memcpy(&state, scratchPtr(uivm), sizeof(state));
  EXPECT_EQ(state.connState, CONN_CHALLENGING);
  EXPECT_EQ(state.connectPacketCount, 3);
  EXPECT_EQ(state.clientNum, 9);
  EXPECT_STREQ(state.servername, "10.0.0.1:27960");
  EXPECT_STREQ(state.messageString, "Server is full.");
  EXPECT_STREQ(state.updateInfoString, "");
  clc.state = CONN_DISCONNECTED;
  // These three offsets lie inside the image, but the structure written there would not fit, so
  // the trap must check its full size.
  EXPECT_NE(dropError([&] { trap(uivm, T_GETCLIENTSTATE, {imageSize(uivm) - 3000}); }).find("outside its image"),
            std::string::npos);
  EXPECT_NE(dropError([&] { trap(uivm, T_GETGLCONFIG, {imageSize(uivm) - 11000}); }).find("outside its image"),
            std::string::npos);
  EXPECT_NE(dropError([&] { trap(uivm, T_CVAR_REGISTER, {imageSize(uivm) - 100, put("a"), put("b", 8)}); })
                .find("outside its image"),
            std::string::npos);
}

TEST_F(Ui, SetCatcherKeepsTheConsoleBitAsItWas) {
  startUi();
  // The module can neither clear the console bit, tried here with 0, nor set it, tried below with
  // both bits.
  Key_SetCatcher(KEYCATCH_CONSOLE);
  trap(uivm, T_KEY_SETCATCHER, {0});
  EXPECT_EQ(Key_GetCatcher(), KEYCATCH_CONSOLE);
  Key_SetCatcher(0);
  trap(uivm, T_KEY_SETCATCHER, {KEYCATCH_UI | KEYCATCH_CONSOLE});
  EXPECT_EQ(Key_GetCatcher(), KEYCATCH_UI);
  Key_SetCatcher(0);
}

TEST_F(Ui, StrncpyAnswersTheModulesAddress) {
  startUi();
  const int src = put("menu", 200);
  // The answer is the module's own offset; a host pointer would mean nothing to the bytecode.
  EXPECT_EQ(trap(uivm, T_STRNCPY, {scratch(), src, 8}), scratch());
  EXPECT_STREQ(scratchPtr(uivm), "menu");
}

TEST_F(Ui, UnboundKeyGivesAnEmptyBinding) {
  startUi();
  // The filler proves that the trap wrote the terminator itself.
  memset(scratchPtr(uivm), 'x', 8);
  trap(uivm, T_KEY_GETBINDINGBUF, {13, scratch(), 8});
  EXPECT_STREQ(scratchPtr(uivm), "");
}

TEST_F(Ui, NoConfigurationFileForWriting) {
  startUi();
  EXPECT_EQ(trap(uivm, T_FS_FOPENFILE, {put("autoexec.cfg"), scratch() + 100, FSMODE_WRITE}), -1);
  // A refused open also zeroes the handle, so the module is not left with a stale one.
  EXPECT_EQ(*reinterpret_cast<int32_t *>(scratchPtr(uivm) + 100), 0);
}

TEST_F(Ui, BadTrapNumbers) {
  startUi();
  // Gaps inside the range must be refused like numbers beyond its end.
  for (int n : {30, 53, 54, 81, 88, 99, 109}) {
    EXPECT_EQ(dropError([&] { trap(uivm, n, {}); }), "Bad UI system trap: " + std::to_string(n));
  }
  EXPECT_EQ(trap(uivm, 87, {1, 2}), 0);  // accepted and ignored
  intptr_t args[16] = {-3};
  EXPECT_EQ(dropError([&] { CL_UISystemCalls(args); }), "Bad UI system trap: -3");
}

}  // namespace
}  // namespace cltest
