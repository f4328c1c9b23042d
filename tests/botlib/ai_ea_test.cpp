// Elementary actions: the input record's rules and the client commands, through the export table.
#include <cstring>
#include <string>
#include <vector>

#include "botlib/ai_ea.h"
#include "botlib/bl_local.h"
#include "tests/botlib/bl_env.h"

namespace bltest {
namespace {

// Each test has four clients with input records, numbers 0 to 3. The inherited be is the library's
// export table; prints and client commands are collected by the base fixture, so a test can check
// what a call sent out.
class ElementaryActions : public BotLibTest {
 protected:
  void SetUp() override {
    BotLibTest::SetUp();
    // The count has to be in place before EA_Setup, since it bounds the client numbers accepted
    // later: 4 is already refused.
    botlibglobals.maxclients = 4;
    ASSERT_EQ(EA_Setup(), BOTRESULT_OK);
  }
  void TearDown() override {
    // Taken down in reverse order, while the base fixture's environment is still there.
    EA_Shutdown();
    botlibglobals.maxclients = 0;
    BotLibTest::TearDown();
  }
  bot_input_t Input(int client, float thinktime = 0.5f) {
    bot_input_t in;
    // Filled with a pattern, so that a field EA_GetInput leaves unwritten shows up as garbage and
    // not as a believable zero.
    memset(&in, 0x5A, sizeof(in));
    be->EA_GetInput(client, thinktime, &in);
    return in;
  }
};

TEST_F(ElementaryActions, EachKeySetsItsFlag) {
  struct Case {
    // The export table holds function pointers, so a case names one of its members and the loop
    // calls it through be.
    void (*botlib_export_t::*op)(int);
    int flag;
  };
  const Case cases[] = {
      {&botlib_export_t::EA_Gesture, EAFLAG_GESTURE},         {&botlib_export_t::EA_Talk, EAFLAG_TALK},
      {&botlib_export_t::EA_Attack, EAFLAG_ATTACK},           {&botlib_export_t::EA_Use, EAFLAG_USE},
      {&botlib_export_t::EA_Respawn, EAFLAG_RESPAWN},         {&botlib_export_t::EA_MoveUp, EAFLAG_MOVEUP},
      {&botlib_export_t::EA_MoveDown, EAFLAG_MOVEDOWN},       {&botlib_export_t::EA_MoveForward, EAFLAG_MOVEFORWARD},
      {&botlib_export_t::EA_MoveBack, EAFLAG_MOVEBACK},       {&botlib_export_t::EA_MoveLeft, EAFLAG_MOVELEFT},
      {&botlib_export_t::EA_MoveRight, EAFLAG_MOVERIGHT},     {&botlib_export_t::EA_Crouch, EAFLAG_CROUCH},
      {&botlib_export_t::EA_Jump, EAFLAG_JUMP},               {&botlib_export_t::EA_DelayedJump, EAFLAG_DELAYEDJUMP},
  };
  for (const Case &c : cases) {
    (be->*c.op)(2);
    EXPECT_EQ(Input(2).actionflags, c.flag) << c.flag;
    EXPECT_EQ(Input(1).actionflags, 0) << "another client's record changed";
    // After EA_Jump the first reset leaves the mark of a jump in the last frame. Without the
    // second reset that mark would turn up among the flags of the next case.
    be->EA_ResetInput(2);
    be->EA_ResetInput(2);  // clears a jump's mark too
  }
  EA_Walk(3);
  // The raw bits are added to the flags already set, so the walk flag survives.
  be->EA_Action(3, 0x40000004);
  EXPECT_EQ(Input(3).actionflags, EAFLAG_WALK | 0x40000004);
}

TEST_F(ElementaryActions, MoveClampsTheSpeedAndKeepsTheDirection) {
  // This direction has length 5 and must come back as given, neither normalized nor scaled by the
  // speed. Speeds are held within 400 both ways: -1000 reads back as -400 and 401 as 400.
  const vec3_t dir = {3, 4, 0};
  for (float speed : {-1000.0f, -400.0f, 123.5f, 400.0f, 401.0f}) {
    be->EA_Move(0, dir, speed);
    const bot_input_t in = Input(0);
    EXPECT_EQ(in.speed, speed < -400 ? -400 : speed > 400 ? 400 : speed);
    EXPECT_EQ(in.dir[0], 3);
    EXPECT_EQ(in.dir[1], 4);
  }
}

TEST_F(ElementaryActions, JumpFramesAreAlwaysApart) {
  be->EA_Jump(1);
  be->EA_Jump(1);  // twice in one frame: still set
  EXPECT_EQ(Input(1).actionflags, EAFLAG_JUMP);
  // A reset begins the next frame. It turns the jump flag into the last-frame mark, and while that
  // mark stands EA_Jump sets nothing. The following reset drops the mark, after which a jump is
  // accepted again.
  be->EA_ResetInput(1);
  EXPECT_EQ(Input(1).actionflags, EAFLAG_JUMPEDLASTFRAME);
  be->EA_Jump(1);
  EXPECT_EQ(Input(1).actionflags & EAFLAG_JUMP, 0) << "jumped in the frame after a jump";
  be->EA_ResetInput(1);
  EXPECT_EQ(Input(1).actionflags, 0);
  be->EA_Jump(1);
  EXPECT_EQ(Input(1).actionflags, EAFLAG_JUMP);

  be->EA_DelayedJump(2);
  be->EA_ResetInput(2);
  EXPECT_EQ(Input(2).actionflags, 0) << "a delayed jump alone marks no jump";
}

TEST_F(ElementaryActions, ResetKeepsViewAndWeaponAndGetInputStoresTheThinkTime) {
  const vec3_t dir = {0, 1, 0}, angles = {10, 20, 30};
  be->EA_Move(0, dir, 300);
  be->EA_View(0, angles);
  be->EA_SelectWeapon(0, 7);
  be->EA_Attack(0);
  be->EA_EndRegular(0, 0.1f);
  // The reset clears the direction, the speed and the action flags, which have to be asked for
  // again in each frame. The view angles and the weapon stay until they are set anew.
  be->EA_ResetInput(0);
  const bot_input_t in = Input(0, 0.25f);
  // The think time is the one passed to EA_GetInput, not the 0.1 passed to EA_EndRegular.
  EXPECT_EQ(in.thinktime, 0.25f);
  EXPECT_EQ(in.dir[1], 0);
  EXPECT_EQ(in.speed, 0);
  EXPECT_EQ(in.actionflags, 0);
  EXPECT_EQ(in.viewangles[0], 10);
  EXPECT_EQ(in.viewangles[2], 30);
  EXPECT_EQ(in.weapon, 7);
}

TEST_F(ElementaryActions, ClientCommandsLeaveAtOnce) {
  be->EA_Command(1, "vote yes");
  be->EA_Say(1, "hello");
  be->EA_SayTeam(2, "go");
  EA_Tell(3, 2, "hi");
  EA_UseItem(0, "medkit");
  EA_DropItem(0, "flag");
  EA_UseInv(0, "a");
  EA_DropInv(0, "b");
  // An entry is the client number, a colon and the command text, in the order of the calls. The
  // commands go out without waiting for EA_GetInput, and the last check shows that they leave no
  // flag in the input record.
  const std::vector<std::string> want = {"1:vote yes", "1:say hello", "2:say_team go", "3:tell 2, hi",
                                         "0:use medkit", "0:drop flag", "0:invuse a",   "0:invdrop b"};
  EXPECT_EQ(clientCommands(), want);
  EXPECT_EQ(Input(1).actionflags, 0);
}

// Client numbers come from the game module: one outside the records is refused, not followed.
TEST_F(ElementaryActions, ABadClientNumberDoesNothing) {
  const vec3_t v = {1, 2, 3};
  // One number just below the range, one just past its end and one far outside.
  for (int bad : {-1, 4, 1 << 30}) {
    clearPrints();
    be->EA_Attack(bad);
    be->EA_Jump(bad);
    be->EA_Move(bad, v, 10);
    be->EA_View(bad, v);
    be->EA_SelectWeapon(bad, 3);
    be->EA_ResetInput(bad);
    be->EA_Command(bad, "kill");
    be->EA_Say(bad, "x");
    bot_input_t in{};
    // A marker: a refused EA_GetInput must leave the caller's record as it was.
    in.weapon = 99;
    be->EA_GetInput(bad, 1, &in);
    EXPECT_EQ(in.weapon, 99) << bad;
    // One message for each of the nine calls above. The prints are cleared for each bad number, so
    // the count starts from zero.
    EXPECT_EQ(prints().size(), 9u) << bad;
    EXPECT_NE(printedText().find("EA_Move: invalid client number"), std::string::npos);
  }
  EXPECT_TRUE(clientCommands().empty());
  for (int c = 0; c < 4; c++) EXPECT_EQ(Input(c).actionflags, 0);
}

TEST_F(ElementaryActions, NothingBeforeSetUp) {
  // Without records the calls must report this and return, even for client 0, which is valid once
  // the setup has run.
  EA_Shutdown();
  be->EA_Attack(0);
  be->EA_Command(0, "kill");
  EXPECT_TRUE(clientCommands().empty());
  EXPECT_NE(printedText().find("EA_Attack: elementary actions not set up"), std::string::npos);
  // Set up again, so that TearDown has something to shut down.
  ASSERT_EQ(EA_Setup(), BOTRESULT_OK);
}

}  // namespace
}  // namespace bltest
