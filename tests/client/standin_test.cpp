#include <gtest/gtest.h>

#include "client/client.h"
#include "core/common.h"
#include "renderer/renderer.h"
#include "sound/sound.h"
#include "tests/fixtures/console.h"

// The stand-ins do nothing, return nothing and never fail, except where the caller relies on a
// refusal.
TEST(ClientStandIn, QuietCallsDoNothing) {
  CL_Init();
  CL_Frame(16);
  CL_StartHunkUsers(false);
  CL_MapLoading();
  CL_Disconnect(true);
  CL_FlushMemory();
  CL_ShutdownAll(false);
  CL_ShutdownCGame();
  CL_ShutdownUI();
  CIN_CloseAllVideos();
  IN_Frame();
  IN_Restart();
  CL_KeyEvent(13, true, 100);
  CL_CharEvent('a');
  CL_MouseEvent(1, -1, 100);
  CL_JoystickEvent(15, 100, 100);
  CL_ConsolePrint("text\n");
  CL_Shutdown("Client quit", true, true);
  EXPECT_EQ(time_frontend, 0);
  EXPECT_EQ(time_backend, 0);
  float points[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  R_DebugPolygon(1, 3, points);
  S_ClearSoundBuffer();
}

TEST(ClientStandIn, JoystickAxisAboveFifteenIsADropError) {
  fixtures::StartCommandSystem();
  EXPECT_THROW(CL_JoystickEvent(16, 0, 0), ComErrorUnwind);
  EXPECT_STREQ(com_errorMessage, "CL_JoystickEvent: bad axis 16");
}

TEST(ClientStandIn, SystemCallNumbersAreBounded) {
  fixtures::StartCommandSystem();
  intptr_t args[16] = {111};
  EXPECT_EQ(CL_CgameSystemCalls(args), 0);
  args[0] = 112;
  EXPECT_THROW(CL_CgameSystemCalls(args), ComErrorUnwind);
  EXPECT_STREQ(com_errorMessage, "Bad cgame system trap: 112");
  args[0] = 108;
  EXPECT_EQ(CL_UISystemCalls(args), 0);
  args[0] = 109;
  EXPECT_THROW(CL_UISystemCalls(args), ComErrorUnwind);
  EXPECT_STREQ(com_errorMessage, "Bad UI system trap: 109");
}
