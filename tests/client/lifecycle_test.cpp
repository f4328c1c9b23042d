// The client's start and stop, its variables and commands, and the users of level memory.
#include <gtest/gtest.h>

#include "tests/client/client_env.h"
#include "tests/fixtures/console.h"

using cltest::ClientTest;
using cltest::RefCalls;

// A start after the engine is up (a game-directory change) keeps the level and the connection
// state; the clock starts again.
TEST_F(ClientTest, InitTwiceKeepsTheConnectionOnceTheEngineIsUp) {
  EXPECT_EQ(clc.state, CONN_DISCONNECTED);
  EXPECT_EQ(Cvar_VariableIntegerValue("cl_running"), 1);
  CL_Frame(50);
  EXPECT_EQ(cls.realtime, 50);
  clc.state = CONN_ACTIVE;
  cl.serverId = 99;
  CL_Shutdown("Game directory changed", false, false);
  EXPECT_EQ(Cvar_VariableIntegerValue("cl_running"), 0);
  cl_hooks.engineStarted = [] { return true; };
  CL_Init();
  EXPECT_EQ(clc.state, CONN_ACTIVE);
  EXPECT_EQ(cl.serverId, 99);
  EXPECT_EQ(cls.realtime, 0);
  cl_hooks.engineStarted = [] { return false; };
  CL_Shutdown("again", false, false);
  CL_Init();
  EXPECT_EQ(clc.state, CONN_DISCONNECTED);
  EXPECT_EQ(cl.serverId, 0);
}

// Registered defaults, flags and ranges, and the variables module text must not change.
TEST_F(ClientTest, VariableTable) {
  struct Case {
    const char *name;
    const char *set;       // then set to this
    const char *expected;  // and read back
  };
  const Case cases[] = {
      {"j_pitch_axis", "20", "15"},  // held to 0..15, whole numbers
      {"j_up_axis", "2.5", "2"},
      {"j_side_axis", "15", "15"},
      {"cl_voip", "7", "1"},
      {"cl_mouseAccelOffset", "0", "0.001000"},
      {"cl_mouseAccelOffset", "12", "12"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Cvar_Set(c.name, c.set);
    EXPECT_STREQ(Cvar_VariableString(c.name), c.expected);
  }
  EXPECT_STREQ(Cvar_VariableString("cl_voipProtocol"), "opus");
  EXPECT_EQ(Cvar_Flags("cl_guid") & (CVAR_USERINFO | CVAR_ROM), CVAR_USERINFO | CVAR_ROM);
  EXPECT_EQ(Cvar_Flags("name") & (CVAR_USERINFO | CVAR_ARCHIVE), CVAR_USERINFO | CVAR_ARCHIVE);
  EXPECT_STREQ(Cvar_VariableString("model"), "grendo");
  EXPECT_THROW(Cvar_SetSafe("cl_cURLLib", "/tmp/evil.so"), ComErrorUnwind);
  EXPECT_STREQ(Cvar_VariableString("cl_cURLLib"), "libcurl.so.4");
}

// The menu's full-screen flag, set by the connection before the renderer starts, is the
// renderer's variable: its name and its default "0", registered once without a warning.
TEST_F(ClientTest, TheMenuFullScreenFlagHasOneNameAndOneDefault) {
  CL_Disconnect(false);  // sets it, as the engine's start does
  const cvar_t *v = Cvar_FindVar("r_uifullscreen");
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v->name, "r_uifullscreen");
  EXPECT_STREQ(v->defaultText, "0");
  EXPECT_EQ(v->integer, 1);
  Cvar_Set("developer", "1");
  fixtures::PrintCapture capture;
  Cvar_Get("r_uifullscreen", "0", 0);  // the renderer's registration
  EXPECT_EQ(capture.text().find("given initial values"), std::string::npos);
  Cvar_Set("developer", "0");
}

// The hunk users start once each; the renderer-only start leaves sound and the menu alone.
TEST_F(ClientTest, StartHunkUsersSteps) {
  RefCalls().clear();
  CL_StartHunkUsers(true);
  EXPECT_TRUE(cls.rendererStarted);
  EXPECT_FALSE(cls.soundStarted);
  EXPECT_FALSE(cls.uiStarted);
  CL_StartHunkUsers(true);
  std::vector<std::string> expected = {"BeginRegistration", "RegisterShader gfx/2d/bigchars", "RegisterShader white",
                                       "RegisterShader console"};
  EXPECT_EQ(RefCalls(), expected);
  EXPECT_EQ(cls.charSetShader, 1);
  EXPECT_EQ(cls.glconfig.vidWidth, 640);
  CL_StartHunkUsers(false);
  EXPECT_TRUE(cls.soundStarted);
  EXPECT_TRUE(cls.soundRegistered);
  EXPECT_TRUE(cls.uiStarted);
  CL_ShutdownAll(false);
  EXPECT_FALSE(cls.rendererStarted);
  EXPECT_FALSE(cls.uiStarted);
  EXPECT_FALSE(cls.soundRegistered);
  EXPECT_TRUE(cls.soundStarted);
}

// The renderer's start sizes the console line to the screen: 8 pixels a character, one spare
// at each end.
TEST_F(ClientTest, RendererStartSizesTheConsoleLine) {
  CL_StartHunkUsers(true);
  EXPECT_EQ(g_console_field_width, 78);
  re.BeginRegistration = [](glConfig_t *config) {
    config->vidWidth = 1284;
    config->vidHeight = 720;
  };
  CL_InitRenderer();
  EXPECT_EQ(g_console_field_width, 158);
  EXPECT_EQ(g_consoleField.width, 158);
  g_console_field_width = 78;
  g_consoleField.width = 78;
}

// vid_restart while disconnected restarts the renderer and the hunk users only.
TEST_F(ClientTest, VidRestartWhileDisconnected) {
  CL_StartHunkUsers(false);
  RefCalls().clear();
  run("vid_restart");
  ASSERT_FALSE(RefCalls().empty());
  EXPECT_EQ(RefCalls()[0], "Shutdown 1");
  EXPECT_EQ(RefCalls()[1], "GetRefAPI");
  EXPECT_EQ(RefCalls()[2], "BeginRegistration");
  EXPECT_TRUE(cls.rendererStarted);
  EXPECT_FALSE(cls.cgameStarted);
  EXPECT_EQ(clc.reliableSequence, 1);  // "vdr" is queued whatever the state
}

// While active, vid_restart starts the client game module again and resends the pure checksums.
TEST_F(ClientTest, VidRestartWhileActive) {
  clc.state = CONN_ACTIVE;
  cl.serverId = 42;
  run("vid_restart");
  EXPECT_TRUE(cls.cgameStarted);
  ASSERT_EQ(clc.reliableSequence, 2);
  EXPECT_STREQ(clc.reliableCommands[1], "vdr");
  EXPECT_EQ(std::string(clc.reliableCommands[2]).compare(0, 6, "cp 42 "), 0) << clc.reliableCommands[2];
}

// "clientinfo" shows that a password is set, never the password.
TEST_F(ClientTest, ClientinfoMasksThePassword) {
  Cvar_Set("password", "hunter2");
  std::string printed = run("clientinfo");
  EXPECT_EQ(printed.find("hunter2"), std::string::npos) << printed;
  EXPECT_NE(printed.find("password"), std::string::npos) << printed;
  EXPECT_NE(printed.find("--------- Client Information ---------"), std::string::npos);
}

// "model" sets both models, or prints the current one.
TEST_F(ClientTest, ModelCommand) {
  run("model visor");
  EXPECT_STREQ(Cvar_VariableString("headmodel"), "visor");
  EXPECT_NE(run("model").find("model is set to visor\n"), std::string::npos);
}

namespace {

// Puts the configuration strings into the client's game state.
void SetConfigStrings(const std::vector<std::pair<int, std::string>> &strings) {
  memset(&cl.gameState, 0, sizeof(cl.gameState));
  int at = 1;
  for (const auto &[index, text] : strings) {
    cl.gameState.stringOffsets[index] = at;
    memcpy(cl.gameState.stringData + at, text.c_str(), text.size() + 1);
    at += static_cast<int>(text.size()) + 1;
  }
  cl.gameState.dataCount = at;
}

}  // namespace

// "sayto" finds the player by cleaned name among the server's slots, at most 64 of them
// whatever the server info claims.
TEST_F(ClientTest, SaytoFindsPlayersWithinTheSlots) {
  clc.state = CONN_ACTIVE;
  SetConfigStrings({{CS_SERVERINFO, "\\sv_maxclients\\1000"},
                    {CS_PLAYERS + 3, "\\n\\^1Vi^7per"},
                    {CS_PLAYERS + 63, "\\n\\Last"}});
  run("sayto viper \"hello there\"");
  ASSERT_EQ(clc.reliableSequence, 1);
  EXPECT_STREQ(clc.reliableCommands[1], "tell 3 \"hello there\"");
  run("sayto Last hi");
  EXPECT_STREQ(clc.reliableCommands[2], "tell 63 \"hi\"");
  EXPECT_NE(run("sayto nobody hi").find("No such player name: nobody.\n"), std::string::npos);
  EXPECT_NE(run("sayto").find("sayto <player name> <text>\n"), std::string::npos);
}

TEST_F(ClientTest, SaytoAbsentOnADedicatedServer) {
  CL_Shutdown("dedicated", false, false);
  Cvar_Set("dedicated", "1");
  CL_Init();
  EXPECT_EQ(Cmd_FindCommand("sayto"), nullptr);
  Cvar_Set("dedicated", "0");
}

// A shutdown stops what the client started and removes its commands.
TEST_F(ClientTest, ShutdownRemovesCommandsAndClearsStatic) {
  CL_StartHunkUsers(true);
  RefCalls().clear();
  CL_Shutdown("bye", false, false);
  EXPECT_EQ(Cvar_VariableIntegerValue("cl_running"), 0);
  EXPECT_EQ(Cmd_FindCommand("connect"), nullptr);
  EXPECT_FALSE(cls.rendererStarted);
  ASSERT_FALSE(RefCalls().empty());
  EXPECT_EQ(RefCalls()[0], "Shutdown 1");
  CL_Init();
}
