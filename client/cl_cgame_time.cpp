// The client game module's clock: cl.serverTime follows the server's snapshots on cls.realtime,
// nudged toward each new snapshot, and a demo in timedemo advances 50 ms per rendered frame.
#include <climits>
#include <cstdlib>

#include "client/client_local.h"
#include "core/common.h"
#include "core/platform/sys.h"

namespace {

// CL_SetCGameTime derives the game clock from the real clock plus cl.serverTimeDelta.
// CL_FirstSnapshot sets that delta and turns CONN_PRIMED into CONN_ACTIVE; from then on a frame
// that finds cl.newSnapshots set calls CL_AdjustTimeDelta, which corrects the delta for later
// frames. In a demo the same call then reads messages until the snapshot in cl.snap lies ahead of
// the clock.
constexpr int kResetTime = 500;  // deviation that resets the clock
constexpr int kFastAdjust = 100;  // deviation that halves the difference at once
constexpr int kTimeDemoFrameMsec = 50;

bool ShowTimeDelta(void) { return Cvar_VariableIntegerValue("cl_showTimeDelta") != 0; }

void TimeDemoFrame(void) {
  int now = Sys_Milliseconds();
  // The first frame has no predecessor to measure from, so it only sets the starting points;
  // INT_MAX lets the first measured duration become the minimum.
  if (clc.timeDemoFrames == 0) {
    clc.timeDemoStart = clc.timeDemoLastFrame = now;
    clc.timeDemoMinDuration = INT_MAX;
    clc.timeDemoMaxDuration = 0;
  } else {
    int duration = now - clc.timeDemoLastFrame;
    clc.timeDemoLastFrame = now;
    if (duration < clc.timeDemoMinDuration) clc.timeDemoMinDuration = duration;
    if (duration > clc.timeDemoMaxDuration) clc.timeDemoMaxDuration = duration;
    // A ring of 4096 bytes: the second frame fills slot 0, and a duration of 300 ms is stored as
    // 255.
    clc.timeDemoDurations[(clc.timeDemoFrames - 1) & 4095] = static_cast<byte>(duration > 255 ? 255 : duration);
  }
  clc.timeDemoFrames++;
  cl.serverTime = clc.timeDemoBaseTime + clc.timeDemoFrames * kTimeDemoFrameMsec;
}

}  // namespace

void CL_AdjustTimeDelta(void) {
  cl.newSnapshots = 0;
  if (clc.demoplaying) return;

  int newDelta = cl.snap.serverTime - cls.realtime;
  int deltaDelta = abs(newDelta - cl.serverTimeDelta);
  if (deltaDelta > kResetTime) {
    cl.serverTimeDelta = newDelta;
    // Without this the clamp in CL_SetCGameTime would hold the clock at the old, later time after
    // a reset backwards.
    cl.oldServerTime = cl.snap.serverTime;
    cl.serverTime = cl.snap.serverTime;
    if (ShowTimeDelta()) Com_Printf("<RESET> ");
  } else if (deltaDelta > kFastAdjust) {
    if (ShowTimeDelta()) Com_Printf("<FAST> ");
    // A delta of 6000 against a measured 6200 is off by 200 and becomes 6100.
    cl.serverTimeDelta = (cl.serverTimeDelta + newDelta) >> 1;
  } else {
    // Small drift corrections only at normal speed: a scaled clock would hunt.
    float timescale = Cvar_VariableValue("timescale");
    if (timescale == 0.0f || timescale == 1.0f) {
      // The flag says the clock came within 5 ms of the newest snapshot: step back 2 ms, otherwise
      // creep forward 1 ms, so the clock hovers near the snapshots.
      if (cl.extrapolatedSnapshot) {
        cl.extrapolatedSnapshot = 0;
        cl.serverTimeDelta -= 2;
      } else {
        cl.serverTimeDelta++;
      }
    }
  }
  if (ShowTimeDelta()) Com_Printf("%i ", cl.serverTimeDelta);
}

void CL_FirstSnapshot(void) {
  // Such a snapshot leaves the state at CONN_PRIMED, and the next new one tries again.
  if (cl.snap.snapFlags & SNAPBIT_NOTACTIVE) return;
  clc.state = CONN_ACTIVE;
  cl.serverTimeDelta = cl.snap.serverTime - cls.realtime;
  cl.oldServerTime = cl.snap.serverTime;
  clc.timeDemoBaseTime = cl.snap.serverTime;

  // activeAction runs once.
  const char *action = Cvar_VariableString("activeAction");
  if (action[0]) {
    Cbuf_AddText(action);
    Cvar_Set("activeAction", "");
  }
  CL_VoipCreateCodecs();
}

void CL_SetCGameTime(void) {
  if (clc.state != CONN_ACTIVE) {
    if (clc.state != CONN_PRIMED) return;
    if (clc.demoplaying) {
      if (!clc.firstDemoFrameSkipped) {
        clc.firstDemoFrameSkipped = 1;
        return;
      }
      CL_ReadDemoMessage();
    }
    if (cl.newSnapshots) {
      cl.newSnapshots = 0;
      CL_FirstSnapshot();
    }
    if (clc.state != CONN_ACTIVE) return;
  }

  if (!cl.snap.valid) Com_Error(ERRLEVEL_DROP, "CL_SetCGameTime: !cl.snap.valid");

  if (Cvar_VariableIntegerValue("sv_paused") && CL_CheckPaused() && Cvar_VariableIntegerValue("sv_running")) return;

  if (cl.snap.serverTime < cl.oldFrameServerTime)
    Com_Error(ERRLEVEL_DROP, "cl.snap.serverTime < cl.oldFrameServerTime");
  cl.oldFrameServerTime = cl.snap.serverTime;

  if (!clc.demoplaying || !Cvar_VariableIntegerValue("cl_freezeDemo")) {
    int nudge = Cvar_VariableIntegerValue("cl_timeNudge");
    if (nudge < -30) nudge = -30;
    if (nudge > 30) nudge = 30;
    // A positive nudge holds the clock further back: 4000 + 6000 - 20 gives 9980.
    cl.serverTime = cls.realtime + cl.serverTimeDelta - nudge;
    // The clock never runs backwards, even when the delta shrinks.
    if (cl.serverTime < cl.oldServerTime) cl.serverTime = cl.oldServerTime;
    cl.oldServerTime = cl.serverTime;
    if (cls.realtime + cl.serverTimeDelta >= cl.snap.serverTime - 5) cl.extrapolatedSnapshot = 1;
  }

  // Runs after the clock was computed, so a corrected delta counts from the next frame; only a
  // reset changes cl.serverTime at once.
  if (cl.newSnapshots) CL_AdjustTimeDelta();

  if (!clc.demoplaying) return;

  if (cl_timedemo->integer) TimeDemoFrame();

  // One message need not bring a later snapshot, hence the loop; the state test lets it end when a
  // read leaves CONN_ACTIVE.
  while (cl.serverTime >= cl.snap.serverTime) {
    CL_ReadDemoMessage();
    if (clc.state != CONN_ACTIVE) return;
  }
}
