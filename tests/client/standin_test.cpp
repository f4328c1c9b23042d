/*
 * Drives the client's outer calls against a fake renderer that writes each operation it receives
 * into a shared list. The client obtains the fake through cl_hooks.getRefAPI, which has to be set
 * before CL_Init or CL_InitRef runs. The tests then compare the recorded order, look into the host
 * table handed to the renderer, and check the errors raised for a refused renderer, a bad axis and
 * bad trap numbers.
 */
#include <gtest/gtest.h>

#include "client/client.h"
#include "core/common.h"
#include "renderer/renderer.h"
#include "sound/sound.h"
#include "tests/fixtures/clock.h"
#include "tests/fixtures/console.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// A renderer that records the operations the client makes.
std::vector<std::string> refCalls;
int refVersionAsked;
// A copy of the host table, so a test can still inspect and call its entries after the start has
// returned.
refHost_t refHostGiven;
refApi_t fakeRef;

refApi_t *FakeGetRefAPI(int apiVersion, const refHost_t *host) {
  refVersionAsked = apiVersion;
  refHostGiven = *host;
  // Clearing the table leaves each operation not assigned below null, so a client that came to
  // call another one would crash here instead of passing unnoticed.
  fakeRef = refApi_t{};
  fakeRef.Shutdown = [](int destroyWindow) { refCalls.push_back("Shutdown " + std::to_string(destroyWindow)); };
  fakeRef.BeginRegistration = [](glConfig_t *config) {
    refCalls.push_back("BeginRegistration");
    // This width turns up again in cls_glconfig, which shows that the renderer's answer reaches
    // the client's configuration.
    config->vidWidth = 640;
  };
  fakeRef.RegisterShader = [](const char *name) {
    refCalls.push_back(std::string("RegisterShader ") + name);
    return 0;
  };
  fakeRef.BeginFrame = [](int eye) { refCalls.push_back("BeginFrame " + std::to_string(eye)); };
  fakeRef.EndFrame = [](int *fe, int *be) {
    refCalls.push_back("EndFrame");
    *fe = 3;
    *be = 4;
  };
  return &fakeRef;
}

// A null table is how a renderer refuses; CL_Init then ends the process.
refApi_t *RefusingGetRefAPI(int, const refHost_t *) { return nullptr; }

}  // namespace

// The least client starts the renderer, shows empty frames and stops it; everything else does
// nothing, returns nothing and never fails, except where the caller relies on a refusal.
TEST(ClientStandIn, RendererStartsShowsFramesAndStops) {
  fixtures::StartCommandSystem();
  Cvar_Get("cl_running", "0", CVAR_ROM);
  refCalls.clear();
  cl_hooks.getRefAPI = FakeGetRefAPI;
  CL_Init();
  EXPECT_EQ(refVersionAsked, REF_API_VERSION);
  EXPECT_EQ(Cvar_VariableIntegerValue("cl_running"), 1);
  CL_Frame(16);  // nothing registered yet: no frame
  CL_StartHunkUsers(false);
  CL_StartHunkUsers(false);  // started once
  CL_Frame(16);
  EXPECT_EQ(time_frontend, 3);
  EXPECT_EQ(time_backend, 4);
  EXPECT_EQ(cls_glconfig.vidWidth, 640);
  CL_ShutdownAll(false);  // the window stays
  // The shutdown above ended the registration, so this start registers again and accounts for the
  // second BeginRegistration and its three shaders in the list.
  CL_StartHunkUsers(false);
  // From here to CL_ConsolePrint no call may reach the renderer: the list has nothing between the
  // second registration and the final Shutdown 1.
  CL_MapLoading();
  CL_Disconnect(true);
  CL_FlushMemory();
  CL_ShutdownCGame();
  CL_ShutdownUI();
  CIN_CloseAllVideos();
  IN_Frame();
  IN_Restart();
  IN_Init(nullptr);
  IN_Shutdown();
  CL_KeyEvent(13, true, 100);
  CL_CharEvent('a');
  CL_MouseEvent(1, -1, 100);
  CL_JoystickEvent(15, 100, 100);
  CL_ConsolePrint("text\n");
  CL_Shutdown("Client quit", true, true);
  CL_Shutdown("Client quit", true, true);  // not running any more: nothing
  // The whole list is compared, so an extra, missing or reordered operation fails. The one
  // BeginFrame and EndFrame pair belongs to the second CL_Frame.
  EXPECT_EQ(refCalls, (std::vector<std::string>{"BeginRegistration", "RegisterShader gfx/2d/bigchars",
                                                "RegisterShader white", "RegisterShader console", "BeginFrame 0",
                                                "EndFrame", "Shutdown 0", "BeginRegistration",
                                                "RegisterShader gfx/2d/bigchars", "RegisterShader white",
                                                "RegisterShader console", "Shutdown 1"}));
  EXPECT_EQ(re.Shutdown, nullptr);
  EXPECT_EQ(Cvar_VariableIntegerValue("cl_running"), 0);
  S_ClearSoundBuffer();
  CL_ResetHooks();
}

TEST(ClientStandIn, HostServicesOfTheClient) {
  fixtures::StartCommandSystem();
  Cvar_Get("cl_running", "0", CVAR_ROM);
  cl_hooks.getRefAPI = FakeGetRefAPI;
  CL_InitRef();
  EXPECT_EQ(refHostGiven.Printf, CL_RefPrintf);
  EXPECT_EQ(refHostGiven.Milliseconds, CL_ScaledMilliseconds);
  EXPECT_EQ(refHostGiven.Malloc, CL_RefMalloc);
  EXPECT_EQ(refHostGiven.Cvar_Get, Cvar_Get);
  EXPECT_EQ(refHostGiven.Sys_LowPhysicalMemory(), false);
  // Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4, where truncation would give 3
  // for the second.
  EXPECT_EQ(refHostGiven.ftol(2.5f), 2);
  EXPECT_EQ(refHostGiven.ftol(3.5f), 4);
  // Reads the host table as a row of pointers to find entries left unset; this holds only while
  // its first 40 members are pointer-sized.
  void *const *slots = reinterpret_cast<void *const *>(&refHostGiven);
  for (int i = 0; i < 40; i++) EXPECT_NE(slots[i], nullptr) << "slot " << i;
  fixtures::PrintCapture capture;
  CL_RefPrintf(REFPRINT_ALL, "all %d\n", 1);
  CL_RefPrintf(REFPRINT_WARNING, "warn\n");
  CL_RefPrintf(REFPRINT_DEVELOPER, "dev\n");  // developer is 0
  // A level that is none of the three known ones prints nothing.
  CL_RefPrintf(7, "none\n");
  std::string out = capture.text();
  EXPECT_NE(out.find("all 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("warn\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("dev"), std::string::npos) << out;
  EXPECT_EQ(out.find("none"), std::string::npos) << out;
  // CL_Shutdown does not run in this test, so the renderer table is emptied by hand.
  memset(&re, 0, sizeof(re));
  CL_ResetHooks();
}

TEST(ClientStandIn, RefusedRendererIsFatal) {
  // The statement runs in a child process, so the hook set inside it needs no reset here.
  EXPECT_EXIT(
      {
        fixtures::StartCommandSystem();
        cl_hooks.getRefAPI = RefusingGetRefAPI;
        CL_Init();
      },
      testing::ExitedWithCode(3), "Couldn't initialize refresh");
}

TEST(ClientStandIn, JoystickAxisAboveFifteenIsADropError) {
  fixtures::StartCommandSystem();
  fixtures::useSteppingClock();  // repeated drop errors must never count as a quick run
  EXPECT_THROW(CL_JoystickEvent(16, 0, 0), ComErrorUnwind);
  EXPECT_STREQ(com_errorMessage, "CL_JoystickEvent: bad axis 16");
}

TEST(ClientStandIn, SystemCallNumbersAreBounded) {
  fixtures::StartCommandSystem();
  fixtures::useSteppingClock();
  // The first element is the trap number and the rest are zero. Each module has its own limit: 111
  // passes and 112 drops for cgame, 108 passes and 109 drops for the menu.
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
