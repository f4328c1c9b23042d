// The native test server module: loaded as a shared object from the game directory, it spawns
// the map's entities, refuses connects by a user-info key, moves its player with traces and
// answers console commands.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/fixtures/console.h"
#include "tests/server/server_test.h"

#ifdef VDL_SERVER_GAME_MODULE

namespace {

class NativeModule : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    std::filesystem::copy_file(VDL_SERVER_GAME_MODULE, tree.path(fixtures::Root::Base, "basex3", "xagamepowerpc.so"));
    Cvar_Set("vm_game", "0");
  }
  gentity_t *Entity(int n) { return SV_GentityNum(n); }
};

TEST_F(NativeModule, SpawnsTheMapsEntities) {
  fixtures::PrintCapture print;
  Spawn();
  std::string text = print.text();
  ASSERT_NE(gvm, nullptr);
  EXPECT_NE(gvm->entryPoint, nullptr);
  EXPECT_NE(text.find("game: 0 0 "), std::string::npos) << text;  // init with level time 0
  EXPECT_NE(text.find("game: 8 300 "), std::string::npos);       // the third settling frame
  EXPECT_EQ(sv.numEntities, 67);
  EXPECT_GE(sv.gentitySize, static_cast<int>(sizeof(gentity_t)));
  EXPECT_EQ(Entity(66)->s.modelindex, 1);
  EXPECT_EQ(Entity(66)->r.isBrushModel, 1);
  EXPECT_EQ(sv.svEntities[66].baseline.number, 66);
  EXPECT_EQ(Entity(64)->r.linkOrigin[0], -256.0f);  // the first spawn point's origin
  EXPECT_EQ(Entity(64)->r.serverFlags, 0);
  EXPECT_EQ(Entity(65)->r.serverFlags, SVF_NOCLIENT);  // its visibility flags
}

TEST_F(NativeModule, RestartMakesTheShutdownAndInitCallsWithTheRestartFlag) {
  Spawn();
  vm_t *before = gvm;
  fixtures::PrintCapture print;
  SV_RestartGameProgs();
  std::string text = print.text();
  size_t shutdown = text.find("game: 1 1 ");
  size_t init = text.find("game: 0 400 ");
  ASSERT_NE(shutdown, std::string::npos) << text;
  ASSERT_NE(init, std::string::npos) << text;
  EXPECT_LT(shutdown, init);
  EXPECT_EQ(text.substr(text.find('\n', init) - 2, 2), " 1");  // the init call's restart flag
  EXPECT_EQ(gvm, before);  // the same slot
  EXPECT_EQ(sv.numEntities, 67);  // the entity text was read again from its start
  EXPECT_EQ(Entity(66)->s.modelindex, 1);

  SV_ShutdownGameProgs();
  EXPECT_EQ(gvm, nullptr);
  SV_RestartGameProgs();  // nothing without a module
  EXPECT_EQ(gvm, nullptr);
}

TEST_F(NativeModule, RefusesConnectsByUserInfoKey) {
  Spawn();
  client_t *welcome = Occupy(0, CS_CONNECTED);
  X_strncpyz(welcome->userinfo, "\\name\\a", sizeof(welcome->userinfo));
  client_t *refused = Occupy(1, CS_CONNECTED);
  X_strncpyz(refused->userinfo, "\\name\\b\\refuse\\full", sizeof(refused->userinfo));
  Spawn();
  EXPECT_EQ(welcome->state, CS_CONNECTED);
  EXPECT_LE(refused->state, CS_ZOMBIE);  // dropped
}

TEST_F(NativeModule, ThinkMovesThePlayerUntilAWallStopsIt) {
  Spawn();
  client_t *cl = Occupy(0, CS_ACTIVE);
  VM_Call(gvm, GAME_CLIENT_BEGIN, 0);
  EXPECT_EQ(Entity(0)->r.isLinked, 1);
  usercmd_t cmd{};
  cmd.rightmove = 127;  // -y, towards the room's side wall at y -256
  for (int i = 0; i < 40; i++) SV_ClientThink(cl, &cmd);
  const float *origin = Entity(0)->r.linkOrigin;
  EXPECT_EQ(origin[0], -256.0f);
  EXPECT_GE(origin[1], -256.0f + 15.0f);  // the box's half width short of the wall
  EXPECT_LT(origin[1], -256.0f + 16.0f);
}

TEST_F(NativeModule, AnswersItsConsoleCommands) {
  Spawn();
  client_t *cl = Occupy(0, CS_ACTIVE);
  int before = cl->reliableSequence;
  Cmd_TokenizeString("say hello");
  EXPECT_TRUE(SV_GameCommand());
  EXPECT_STREQ(cl->reliableCommands[(before + 1) & (MAX_RELIABLE_COMMANDS - 1)], "print \"hello\n\"");

  Cmd_TokenizeString("setcs 5 \"warm up\"");
  EXPECT_TRUE(SV_GameCommand());
  EXPECT_STREQ(sv.configstrings[5], "warm up");

  fixtures::PrintCapture print;
  Cmd_TokenizeString("trace -256 0 40 -256 -400 40");
  EXPECT_TRUE(SV_GameCommand());
  Cmd_TokenizeString("addbot");
  EXPECT_TRUE(SV_GameCommand());
  std::string text = print.text();
  EXPECT_NE(text.find("entity 1022"), std::string::npos) << text;  // the side wall
  EXPECT_NE(text.find("game: addbot -1"), std::string::npos) << text;

  Cmd_TokenizeString("portal 1");
  EXPECT_TRUE(SV_GameCommand());
  Cmd_TokenizeString("portal 0");
  EXPECT_TRUE(SV_GameCommand());
  Cmd_TokenizeString("nosuchcommand");
  EXPECT_FALSE(SV_GameCommand());
}

}  // namespace

#endif
