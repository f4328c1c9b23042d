// Button commands and user commands: press and release times, two keys on one button,
// console holds, run and speed, frame length limits, pitch limit, angle quantisation, the
// mouse filter and acceleration, joystick axes and the button bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "client/client_local.h"
#include "core/mathlib.h"
#include "tests/client/client_env.h"
#include "tests/fixtures/console.h"

using cltest::ClientTest;

namespace {

int frameTime;

class UserCmdTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    cl_hooks.frameTime = [] { return frameTime; };
    clc.state = CONN_PRIMED;
    cl.cgameSensitivity = 1;
    cls.frametime = 100;
    restart();
  }
  // Two frames so that the next one, at 1100, is 100 ms long.
  void restart() {
    at(900);
    at(1000);
  }
  // The user command built in the frame at time t.
  usercmd_t at(int t) {
    frameTime = t;
    CL_CreateNewCommands();
    return cl.cmds[cl.cmdNumber & (CMD_BACKUP - 1)];
  }
};

TEST_F(UserCmdTest, PressAndReleaseTimes) {
  struct Case {
    const char *name;
    const char *commands;  // run before the frame at 1100
    int forward;           // its forward move
    int nextForward;       // and the one of the frame at 1200
  } cases[] = {
      {"pressed halfway", "+forward 30 1050", 63, 127},
      {"pressed and released within the frame", "+forward 30 1020; -forward 30 1040", 25, 0},
      {"released without a time: half a frame", "+forward 30 1000; -forward 30 0", 63, 0},
      {"released by a key that never pressed it", "+forward 30 1050; -forward 31 1060", 63, 127},
      {"typed at the console", "+forward", 127, 127},
      {"typed release adds nothing", "+forward 30 1050; -forward", 0, 0},
      {"two keys, one released", "+forward 30 1000; +forward 31 1000; -forward 30 1050", 127, 127},
      {"key repeat", "+forward 30 1050; +forward 30 1070", 63, 127},
      {"back against forward", "+forward 30 1000; +back 31 1050", 64, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    run(c.commands);
    EXPECT_EQ(at(1100).forwardmove, c.forward);
    EXPECT_EQ(at(1200).forwardmove, c.nextForward);
    run("-forward; -back");
    restart();
  }
}

TEST_F(UserCmdTest, TwoKeysHoldOneButtonAndAThirdIsRefused) {
  run("+forward 30 1000; +forward 31 1000");
  EXPECT_NE(run("+forward 32 1000").find("Three keys down for a button!\n"), std::string::npos);
  run("-forward 30 1050");
  EXPECT_EQ(at(1100).forwardmove, 127);
  run("-forward 31 1150");
  EXPECT_EQ(at(1200).forwardmove, 63);
  EXPECT_EQ(at(1300).forwardmove, 0);
  run("-forward 32 1310");  // the refused key holds nothing
  EXPECT_EQ(at(1400).forwardmove, 0);
}

TEST_F(UserCmdTest, RunAndSpeed) {
  struct Case {
    int run;
    bool speed;
    int move;
    bool walking;
  } cases[] = {{1, false, 127, false}, {1, true, 64, true}, {0, false, 64, true}, {0, true, 127, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.run) + (c.speed ? " speed" : ""));
    Cvar_Set("cl_run", std::to_string(c.run).c_str());
    run(std::string("+moveright 40 0") + (c.speed ? "; +speed 41 0" : ""));
    usercmd_t cmd = at(1100);
    EXPECT_EQ(cmd.rightmove, c.move);
    EXPECT_EQ((cmd.buttons & BUTTONBIT_WALKING) != 0, c.walking);
    run("-moveright 40 1100; -speed 41 1100");
    at(1200);
  }
}

TEST_F(UserCmdTest, FrameLengthLimits) {
  // A frame of 500 ms counts as 200: a press 100 ms before its end is half of it.
  run("+forward 30 1400");
  EXPECT_EQ(at(1500).forwardmove, 63);
  run("-forward 30 1500");
  // Two commands in one millisecond: a whole frame of 1 ms.
  at(1600);
  run("+forward 30 1599");
  EXPECT_EQ(at(1600).forwardmove, 127);
}

TEST_F(UserCmdTest, KeyTurningAndPitchLimit) {
  run("+left 20 1000");
  at(1100);
  EXPECT_NEAR(cl.viewangles[YAW], 14.0f, 1e-3);  // 140 degrees a second for 100 ms
  run("-left 20 1100; +speed 21 1100; +lookdown 22 1100");
  at(1200);
  EXPECT_NEAR(cl.viewangles[PITCH], 21.0f, 1e-3);  // 1.5 times faster
  run("-speed 21 1200; -lookdown 22 1200");
  at(1300);

  // However fast the joystick, one command changes the pitch by 90 degrees at most.
  cl.viewangles[PITCH] = 0;
  Cvar_Set("j_pitch", "1");
  CL_JoystickEvent(3, 5000, 0);
  at(1400);
  EXPECT_FLOAT_EQ(cl.viewangles[PITCH], 90.0f);
  CL_JoystickEvent(3, -5000, 0);
  at(1500);
  EXPECT_FLOAT_EQ(cl.viewangles[PITCH], 0.0f);
  CL_JoystickEvent(3, 0, 0);
}

TEST_F(UserCmdTest, AngleQuantisation) {
  struct Case {
    float degrees;
    int expected;
  } cases[] = {{0, 0},          {45, 8192},        {90, 16384}, {-90, 49152},
               {360, 0},        {180.5f, 32859},   {-0.01f, 65535}, {720.25f, 45},
               {1e9f, 49152}};  // a yaw turned up over a long game still converts
  for (const Case &c : cases) {
    SCOPED_TRACE(c.degrees);
    cl.viewangles[PITCH] = 0;
    cl.viewangles[YAW] = c.degrees;
    cl.viewangles[ROLL] = -c.degrees;
    usercmd_t cmd = at(1100);
    EXPECT_EQ(cmd.angles[YAW], c.expected);
    EXPECT_EQ(cmd.angles[ROLL], (65536 - c.expected) & 0xFFFF);
    at(1000);
  }
}

TEST_F(UserCmdTest, MouseScalingFilterAndAcceleration) {
  struct Case {
    const char *name;
    const char *settings;
    int dx, dy;
    float yaw, pitch;  // changes of the first command
    float yaw2;        // change of the second
  } cases[] = {
      {"plain", "", 10, 0, -1.1f, 0, 0},
      {"filtered over two commands", "m_filter 1", 10, 0, -0.55f, 0, -0.55f},
      {"linear acceleration", "cl_mouseAccel 2", 30, 40, -3.96f, 5.28f, 0},
      {"power acceleration", "cl_mouseAccel 2; cl_mouseAccelStyle 1", 20, 0, -2.20088f, 0, 0},
      {"no module sensitivity yet", "", 10, 10, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    run(std::string("m_filter 0; cl_mouseAccel 0; cl_mouseAccelStyle 0; ") + c.settings);
    cl.cgameSensitivity = std::string(c.name) == "no module sensitivity yet" ? 0.0f : 1.0f;
    cl.viewangles[YAW] = cl.viewangles[PITCH] = 0;
    CL_MouseEvent(c.dx, c.dy, 0);
    at(1100);
    EXPECT_NEAR(cl.viewangles[YAW], c.yaw, 1e-4);
    EXPECT_NEAR(cl.viewangles[PITCH], c.pitch, 1e-4);
    const float yaw = cl.viewangles[YAW];
    at(1200);
    EXPECT_NEAR(cl.viewangles[YAW] - yaw, c.yaw2, 1e-4);
    at(1300);  // both slots are empty again
  }
  // Strafing turns mouse x into side moves; without free look mouse y moves.
  cl.cgameSensitivity = 1;
  restart();
  run("m_filter 0; cl_mouseAccel 0; cl_freelook 0; +strafe 50 1000");
  CL_MouseEvent(20, 8, 0);
  usercmd_t cmd = at(1100);
  EXPECT_EQ(cmd.rightmove, 25);    // 0.25 * 20 * 5
  EXPECT_EQ(cmd.forwardmove, -10);  // -0.25 * 8 * 5
  run("-strafe 50 1100; cl_freelook 1");
}

// Motion from outside adds up and scales without overflowing anything.
TEST_F(UserCmdTest, ExtremeMotionStaysInRange) {
  CL_MouseEvent(INT32_MAX, INT32_MIN, 0);
  CL_MouseEvent(INT32_MAX, INT32_MIN, 0);
  EXPECT_EQ(cl.mouseDx[cl.mouseIndex], INT32_MAX);
  EXPECT_EQ(cl.mouseDy[cl.mouseIndex], INT32_MIN);
  run("m_filter 1; j_side 1000; cl_freelook 0");
  CL_JoystickEvent(0, INT32_MAX, 0);
  usercmd_t cmd = at(1100);
  EXPECT_EQ(cmd.rightmove, 127);
  EXPECT_EQ(cmd.forwardmove, 127);  // mouse y moves without free look
  CL_JoystickEvent(0, 0, 0);
  run("m_filter 0; j_side 0.25; cl_freelook 1");
}

TEST_F(UserCmdTest, JoystickAxes) {
  struct Case {
    const char *name;
    const char *commands;
    int axis, value;
    int forward, right, up;
    float yaw, pitch;
  } cases[] = {
      {"forward axis", "", 1, 100, -25, 0, 0, 0, 0},
      {"side axis", "", 0, 100, 0, 25, 0, 0, 0},
      {"yaw axis", "", 2, 100, 0, 0, 0, -0.22f, 0},
      {"pitch axis", "", 3, 100, 0, 0, 0, 0, 0.22f},
      {"up axis", "j_up 0.5", 4, 100, 0, 0, 50, 0, 0},
      {"yaw axis strafes", "+strafe 50 1000", 2, 100, 0, -2, 0, 0, 0},
      {"side axis turns while strafing", "+strafe 50 1000", 0, 100, 0, 0, 0, 2.5f, 0},
      {"pitch axis moves with mouse look", "+mlook", 3, 100, 2, 0, 0, 0, 0},
      {"forward axis looks with mouse look", "+mlook", 1, 100, 0, 0, 0, 0, -2.5f},
      {"axes renumbered", "j_forward_axis 7", 7, 100, -25, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    run(c.commands);
    cl.viewangles[YAW] = cl.viewangles[PITCH] = 0;
    CL_JoystickEvent(c.axis, c.value, 0);
    usercmd_t cmd = at(1100);
    EXPECT_EQ(cmd.forwardmove, c.forward);
    EXPECT_EQ(cmd.rightmove, c.right);
    EXPECT_EQ(cmd.upmove, c.up);
    EXPECT_NEAR(cl.viewangles[YAW], c.yaw, 1e-4);
    EXPECT_NEAR(cl.viewangles[PITCH], c.pitch, 1e-4);
    CL_JoystickEvent(c.axis, 0, 0);
    run("-strafe 50 1100; -mlook; j_up 0; j_forward_axis 1");
    at(1000);
  }
  for (int axis : {16, -1}) EXPECT_THROW(CL_JoystickEvent(axis, 0, 0), ComErrorUnwind);
}

TEST_F(UserCmdTest, ButtonBits) {
  // A press released within one frame still reaches the next command, once.
  run("+attack 5 1010; -attack 5 1020");
  EXPECT_EQ(at(1100).buttons & BUTTONBIT_ATTACK, BUTTONBIT_ATTACK);
  EXPECT_EQ(at(1200).buttons & BUTTONBIT_ATTACK, 0);
  run("+button14 6 1200");
  EXPECT_EQ(at(1300).buttons & (1 << 14), 1 << 14);
  run("-button14 6 1300");
  EXPECT_NE(run("+button15").find("Unknown command"), std::string::npos);  // no sixteenth button

  Key_SetCatcher(KEYCATCH_CONSOLE);
  anykeydown = 1;
  usercmd_t cmd = at(1400);
  EXPECT_EQ(cmd.buttons & BUTTONBIT_TALK, BUTTONBIT_TALK);
  EXPECT_EQ(cmd.buttons & BUTTONBIT_ANY, 0);
  Key_SetCatcher(0);  // which releases every held key
  anykeydown = 1;
  cmd = at(1500);
  EXPECT_EQ(cmd.buttons & (BUTTONBIT_TALK | BUTTONBIT_ANY), BUTTONBIT_ANY);
  anykeydown = 0;

  cl.cgameUserCmdValue = 0x1207;
  cl.serverTime = 4321;
  cmd = at(1600);
  EXPECT_EQ(cmd.weapon, 7);
  EXPECT_EQ(cmd.serverTime, 4321);
}

TEST_F(UserCmdTest, CenterViewMouseLookAndVoice) {
  cl.snap.ps.delta_angles[PITCH] = 16384;
  run("centerview");
  EXPECT_FLOAT_EQ(cl.viewangles[PITCH], -90.0f);
  cl.viewangles[PITCH] = 10;
  run("cl_freelook 0; +mlook; -mlook");  // releasing mouse look without free look centres
  EXPECT_FLOAT_EQ(cl.viewangles[PITCH], -90.0f);
  run("+voiprecord 9 1000");
  EXPECT_STREQ(Cvar_VariableString("cl_voipSend"), "1");
  run("-voiprecord 9 1010");
  EXPECT_STREQ(Cvar_VariableString("cl_voipSend"), "0");
}

TEST_F(UserCmdTest, NoCommandsBeforeTheLevelIsPrimed) {
  clc.state = CONN_LOADING;
  const int before = cl.cmdNumber;
  at(1100);
  EXPECT_EQ(cl.cmdNumber, before);
}

}  // namespace
