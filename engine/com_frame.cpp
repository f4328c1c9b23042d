// One frame of the engine: pacing, events and commands, the server frame, the client frame.
#include <algorithm>

#include "client/client.h"
#include "collision/cm.h"
#include "core/common.h"
#include "core/platform/sys.h"
#include "engine/config.h"
#include "engine/engine.h"
#include "engine/mainloop.h"
#include "net/net.h"
#include "server/server.h"

// Frame pacing, kept across frames (and across frames an error ended).
static int lastTime;
static int bias;

void Com_ResetFrameState(void) {
  lastTime = 0;
  bias = 0;
  com_frameTime = 0;
  com_frameNumber = 0;
  Com_ResetAltivecCache();
}

int Com_ModifyMsec(int msec) {
  if (com_fixedtime->integer) {
    msec = com_fixedtime->integer;
  } else if (com_timescale->value) {
    msec = static_cast<int>(static_cast<float>(msec) * com_timescale->value);
  } else if (com_cameraMode->integer) {
    msec = 0;
  }
  if (msec < 1 && com_timescale->value) msec = 1;

  int clampTime;
  if (com_dedicated->integer) {
    // A dedicated server's frame time only matters for the map running on it.
    if (com_sv_running->integer && msec > 500) Com_Printf("Hitch warning: %i msec frame time\n", msec);
    clampTime = 5000;
  } else if (!com_sv_running->integer) {
    // A client of a remote server tolerates long frames: the snapshots carry the time.
    clampTime = 5000;
  } else {
    clampTime = 200;
  }
  return std::min(msec, clampTime);
}

// Com_TimeVal at the millisecond clock's reading now.
static int Com_TimeValAt(int minMsec, int now) {
  int timeVal = Com_TimeDiff(now, com_frameTime);
  return timeVal >= minMsec ? 0 : minMsec - timeVal;
}

int Com_TimeVal(int minMsec) { return Com_TimeValAt(minMsec, Sys_Milliseconds()); }

// The frame-rate cap that applies now, in milliseconds per frame.
static int Com_TargetMsec(void) {
  if (com_minimized->integer && com_maxfpsMinimized->integer > 0) return 1000 / com_maxfpsMinimized->integer;
  if (com_unfocused->integer && com_maxfpsUnfocused->integer > 0) return 1000 / com_maxfpsUnfocused->integer;
  if (com_maxfps->integer > 0) return 1000 / com_maxfps->integer;
  return 1;
}

int Com_AdvanceFrameTime(int frameTime) {
  lastTime = com_frameTime;
  com_frameTime = frameTime;
  return Com_TimeDiff(com_frameTime, lastTime);
}

int Com_MinFrameMsec(void) {
  if (com_timedemo->integer) return 1;
  if (com_dedicated->integer) return sv_export.FrameMsec();
  int target = Com_TargetMsec();
  // Frames that overran shorten the following waits, by at most one whole frame.
  bias += Com_TimeDiff(com_frameTime, lastTime) - target;
  if (bias > target) bias = target;
  return target - bias;
}

// Waits out the frame in the network sleep, which delivers datagrams meanwhile and wakes for
// the server's queued fragments and download blocks. Both are due on a tick of the millisecond
// clock, so each sleep ends on that tick, timed in microseconds: a sleep one millisecond short
// would leave the last millisecond to be spun through in zero-time polls.
void Com_WaitForFrame(int minMsec) {
  do {
    const int64_t now = Sys_Microseconds();
    int timeVal = Com_TimeValAt(minMsec, static_cast<int>(static_cast<uint32_t>(now / 1000)));
    if (com_sv_running->integer) timeVal = std::min(sv_export.SendQueuedPackets(), timeVal);
    int64_t usec = 0;
    if (!com_busyWait->integer && timeVal > 0) {
      const int64_t due = now - now % 1000 + static_cast<int64_t>(timeVal) * 1000;
      usec = due - Sys_Microseconds();
    }
    NET_SleepMicroseconds(usec);
  } while (Com_TimeVal(minMsec));
}

// The collision model's query counts of the frame, then a fresh count.
static void Com_ReportTraces(void) {
  Com_Printf("%4i traces  (%ib %ip) %4i points\n", c_traces, c_brush_traces, c_patch_traces, c_pointcontents);
  c_traces = 0;
  c_brush_traces = 0;
  c_patch_traces = 0;
  c_pointcontents = 0;
}

static void Com_RunFrame(void) {
  int timeBeforeFirstEvents = 0, timeBeforeServer = 0, timeBeforeEvents = 0, timeBeforeClient = 0, timeAfter = 0;

  Com_WriteConfiguration();
  if (com_speeds->integer) timeBeforeFirstEvents = Sys_Milliseconds();

  Com_WaitForFrame(Com_MinFrameMsec());

  cl_export.InputFrame();

  int msec = Com_AdvanceFrameTime(Com_EventLoop());

  Cbuf_Execute();

  if (com_altivec->modified) {
    if (com_altivec->integer) Com_CheckAltivec();
    com_altivec->modified = false;
  }

  msec = Com_ModifyMsec(msec);

  if (com_speeds->integer) timeBeforeServer = Sys_Milliseconds();
  sv_export.Frame(msec);

  if (com_dedicated->modified) {
    // Takes over the latched value.
    Cvar_Get("dedicated", "0", 0);
    com_dedicated->modified = false;
    if (!com_dedicated->integer) {
      sv_export.Shutdown("dedicated set to 0");
      cl_export.FlushMemory();
    }
  }

  // Packets the local server sent in this frame reach the client in the same frame.
  if (com_speeds->integer) timeBeforeEvents = Sys_Milliseconds();
  Com_EventLoop();
  Cbuf_Execute();

  if (com_speeds->integer) timeBeforeClient = Sys_Milliseconds();
  cl_export.Frame(msec);
  if (com_speeds->integer) timeAfter = Sys_Milliseconds();

  NET_FlushPacketQueue();

  if (com_speeds->integer) {
    int all = Com_TimeDiff(timeAfter, timeBeforeServer);
    int sv = Com_TimeDiff(timeBeforeEvents, timeBeforeServer) - time_game;
    int ev = Com_TimeDiff(timeBeforeServer, timeBeforeFirstEvents) + Com_TimeDiff(timeBeforeClient, timeBeforeEvents);
    int cl = Com_TimeDiff(timeAfter, timeBeforeClient) - (time_frontend + time_backend);
    Com_Printf("frame:%i all:%3i sv:%3i ev:%3i cl:%3i gm:%3i rf:%3i bk:%3i\n", com_frameNumber, all, sv, ev, cl,
               time_game, time_frontend, time_backend);
  }

  if (com_showtrace->integer) Com_ReportTraces();

  if (com_pipefileHandle) Com_ReadFromPipe();

  com_frameNumber++;
}

void Com_Frame(void) {
  try {
    Com_RunFrame();
  } catch (const ComErrorUnwind &) {
    // Com_Error has shut down what its level needs; the next frame starts afresh.
  }
}
