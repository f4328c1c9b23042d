// The same client-side module behaviour from the bytecode modules and the native ones: what
// each logs, draws and runs through the hosts' entry and system calls.
#include <filesystem>

#include "tests/client/module_env.h"
#include "tests/fixtures/client_modules.h"

namespace cltest {
namespace {

using Lines = std::vector<std::string>;

enum class Kind { Bytecode, Native };

// Each TEST_P body runs once per Kind, so an expectation holds for both forms of a module unless
// the test branches on GetParam().
class ModuleKinds : public ModuleTest, public testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    if (GetParam() == Kind::Native) {
#if defined(VDL_CGAME_MODULE) && defined(VDL_UI_MODULE)
      // The libraries have to be in the test tree before a test body starts a host, so the copy
      // belongs in SetUp.
      std::filesystem::copy_file(VDL_CGAME_MODULE, tree.path(fixtures::Root::Base, "basex3", "cgamepowerpc.so"));
      std::filesystem::copy_file(VDL_UI_MODULE, tree.path(fixtures::Root::Base, "basex3", "uipowerpc.so"));
#else
      GTEST_SKIP() << "native modules are built for the host only";
#endif
    }
    const char *mode = GetParam() == Kind::Native ? "0" : "1";
    Cvar_Set("vm_cgame", mode);
    Cvar_Set("vm_ui", mode);
  }
  void expectKind(vm_t *vm) {
    ASSERT_NE(vm, nullptr);
    // Checks the form that was really loaded: a native module has an entry point and a bytecode
    // one has none, so a fallback to the other kind fails here.
    EXPECT_EQ(vm->entryPoint != nullptr, GetParam() == Kind::Native);
  }
};

TEST_P(ModuleKinds, CgameLogsSnapshotsCommandsAndUserCommands) {
  startCgame();
  expectKind(cgvm);
  EXPECT_EQ(lines("cgame: "), Lines{"cgame: init 7 2 3"});
  // The command text, the snapshot and user command 9 must all be in place before
  // CL_CGameRendering, because the module fetches them during that call.
  X_strncpyz(clc.serverCommands[3], "cp \"hello\"", MAX_STRING_CHARS);
  clc.serverCommandSequence = 3;
  addSnapshot(4, 800, 12, 3);
  cl.cmdNumber = 9;
  cl.cmds[9].serverTime = 790;
  RefCalls().clear();
  CL_CGameRendering(0);
  // lines() returns what was logged since its previous call, so the init line is not expected
  // again.
  EXPECT_EQ(lines("cgame: "), (Lines{"cgame: snapshot 4 time 800 entities 12", "cgame: command cp",
                                     "cgame: usercmd 9 time 790"}));
  char colour[128];
  snprintf(colour, sizeof(colour), "SetColor %g %g %g 1", 4 / 255.0f, 12 / 255.0f, 3 / 255.0f);
  EXPECT_EQ(RefCalls(), (std::vector<std::string>{colour, "DrawStretchPic 0 0 640 480 0 0 1 1 2", "SetColor null"}));
  CL_ShutdownCGame();
  EXPECT_EQ(lines("cgame: "), Lines{"cgame: shutdown"});
}

// The loading screen drawn inside the init call enters the module again.
TEST_P(ModuleKinds, ScreenUpdateInsideInitNestsTheDrawCall) {
  cls.rendererStarted = 1;
  Cvar_Set("dedicated", "1");  // without a menu module only a dedicated instance draws frames
  // Static because the lambda becomes a plain function pointer in re and so cannot capture a
  // local.
  static int nested;
  nested = 0;
  refApi_t saved = re;
  re.BeginFrame = [](int) {
    RefCalls().push_back("BeginFrame");
    if (cgvm) {
      // Read before the nested call raises it: 1 means that only the init call is active.
      nested = cgvm->callLevel;
      CL_CGameRendering(0);
    }
  };
  RefCalls().clear();
  startCgame();
  // Put back before the first ASSERT, which can leave the test early with the replaced function
  // still installed.
  re = saved;
  Cvar_Set("dedicated", "0");
  EXPECT_EQ(nested, 1);  // inside the init call
  EXPECT_EQ(cgvm->callLevel, 0);
  ASSERT_GE(RefCalls().size(), 3u);
  EXPECT_EQ(RefCalls()[0], "RegisterShader white");
  EXPECT_EQ(RefCalls()[1], "BeginFrame");
  EXPECT_EQ(RefCalls()[3], "DrawStretchPic 0 0 640 480 0 0 1 1 2");
  EXPECT_EQ(RefCalls().back(), "EndRegistration");
  EXPECT_EQ(clc.state, CONN_PRIMED);
}

TEST_P(ModuleKinds, UiLogsKeysMenusAndCommands) {
  CL_StartHunkUsers(false);
  expectKind(uivm);
  EXPECT_EQ(lines("ui: "), Lines{"ui: init 0"});
  VM_Call(uivm, UI_KEY_EVENT, 13, 1);
  CL_UISetActiveMenu(UIMENU_INGAME);
  EXPECT_EQ(Key_GetCatcher(), KEYCATCH_UI);
  // UI_GameCommand works on the tokenized command, so this has to come first.
  Cmd_TokenizeString("ustats");
  EXPECT_EQ(UI_GameCommand(), 1);
  EXPECT_EQ(lines("ui: "), (Lines{"ui: key 13 1", "ui: menu 2", "ui: servers 0 ping 0", "ui: command ustats"}));
  Key_SetCatcher(0);
}

TEST_P(ModuleKinds, UiRunsConsoleTextFromAVariable) {
  CL_StartHunkUsers(false);
  // Emptied so that the buffer afterwards holds just what the module added.
  cmd_text.cursize = 0;
  Cvar_Set("ui_run", "vid_restart");
  Cvar_Set("ui_runMode", "0");
  VM_Call(uivm, UI_REFRESH, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(cmd_text.data), cmd_text.cursize), "vid_restart\n");
  cmd_text.cursize = 0;
  // The mode is still 0, yet this command has taken effect when the call returns, while
  // vid_restart was left in the buffer.
  Cvar_Set("ui_run", "set ui_seen yes");
  VM_Call(uivm, UI_REFRESH, 0);
  EXPECT_STREQ(Cvar_VariableString("ui_seen"), "yes");
}

TEST_P(ModuleKinds, UiVersionFive) {
  if (GetParam() == Kind::Bytecode) {
    tree.file(fixtures::Root::Base, "basex3", "vm/ui.xvm", fixtures::UiModuleXvm(5));
  } else {
    // The native library is fixed at build time, so a variable makes it report version 5; the
    // bytecode file is simply rebuilt with that number.
    Cvar_Set("ui_apiVersion", "5");
  }
  EXPECT_EQ(dropError([] { CL_InitUI(); }), "User Interface is version 5, expected 6");
  EXPECT_EQ(uivm, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ModuleKinds, testing::Values(Kind::Bytecode, Kind::Native),
                         [](const testing::TestParamInfo<Kind> &info) {
                           return std::string(info.param == Kind::Native ? "Native" : "Bytecode");
                         });

}  // namespace
}  // namespace cltest
