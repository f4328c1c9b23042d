// The client's part of each engine frame, in its fixed order.
#include <ctime>

#include "client/client_local.h"
#include "core/common.h"
#include "sound/sound.h"

namespace {

// Video capture paces the frame: each frame is one video frame long, the fraction carried.
int CL_CaptureFrameMsec(void) {
  // At 30 frames per second and timescale 1 a frame lasts 33.33 ms: this returns 33 and carries
  // 0.33, and the carried parts add up until a frame of 34 evens them out.
  float fps = cl_aviFrameRate->value * Cvar_VariableValue("timescale");
  if (fps > 1000.0f) fps = 1000.0f;
  float frameDuration = 1000.0f / fps;
  // A frame is at least 1 ms long, so client time keeps advancing during a capture.
  if (frameDuration < 1.0f) frameDuration = 1.0f;
  frameDuration += clc.aviVideoFrameRemainder;
  CL_TakeVideoFrame();
  int whole = static_cast<int>(frameDuration);
  clc.aviVideoFrameRemainder = frameDuration - whole;
  return whole;
}

void CL_AutoRecordDemo(void) {
  // Called every frame: recording starts on the first active frame without a demo, and stops on
  // the first one that is no longer active.
  if (clc.state != CONN_ACTIVE) {
    if (clc.demorecording) CL_StopRecord();
    return;
  }
  if (clc.demorecording || clc.demoplaying) return;
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char stamp[32];
  snprintf(stamp, sizeof(stamp), "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
           local.tm_hour, local.tm_min, local.tm_sec);
  char server[MAX_STRING_CHARS];
  X_strncpyz(server, clc.servername, sizeof(server));
  // The port's colon would not suit a file name, so "host:27960" becomes "host.27960".
  if (char *colon = strchr(server, ':')) *colon = '.';
  char map[MAX_QPATH];
  COM_StripExtension(COM_SkipPath(cl.mapname), map, sizeof(map));
  Cbuf_ExecuteText(EXEC_NOW, va("record %s-%s-%s", stamp, server, map));
}

}  // namespace

void CL_Frame(int msec) {
  static cvarRef_t running = {"cl_running"}, serverRunning = {"sv_running"}, timegraph = {"timegraph"};
  if (!Cvar_KeptInteger(&running)) return;

  // While a transfer runs without a server, the frame ends early: time, screen, sound and console
  // go on, but no command is sent and no timeout is checked.
  if (CL_HTTPDownloadRunning()) {
    CL_HTTPDownloadFrame();
    if (CL_HTTPDownloadWithoutServer()) {
      cls.realFrametime = cls.frametime = msec;
      cls.realtime += msec;
      SCR_UpdateScreen();
      S_Update();
      Con_RunConsole();
      cls.framecount++;
      return;
    }
  }

  if (clc.state == CONN_DISCONNECTED && !(Key_GetCatcher() & KEYCATCH_UI) &&
      !Cvar_KeptInteger(&serverRunning) && CL_UIActive()) {
    S_StopAllSounds();
    CL_UISetActiveMenu(1);
  }

  // From here on the video step replaces the real msec, so everything below runs at the pace of
  // the capture. A frame of zero msec stays zero.
  if (CL_VideoRecording() && cl_aviFrameRate->integer && msec &&
      (clc.state == CONN_ACTIVE || cl_forceavidemo->integer)) {
    msec = CL_CaptureFrameMsec();
  }

  if (cl_autoRecordDemo->integer) CL_AutoRecordDemo();

  // The clocks move before the steps below, which then work with this frame's time.
  cls.realFrametime = cls.frametime = msec;
  cls.realtime += msec;

  if (Cvar_KeptInteger(&timegraph)) SCR_DebugGraph(msec * 0.25f);
  CL_CheckUserinfo();
  CL_CheckTimeout();
  CL_SendCmd();
  CL_CheckForResend();
  // Set before the screen is drawn, so that the picture shows the current game time.
  CL_SetCGameTime();
  SCR_UpdateScreen();
  S_Update();
  CL_CaptureVoip();
  SCR_RunCinematic();
  Con_RunConsole();
  cls.framecount++;
  // A pause change holds back time-outs and user info for the frame it happened in only.
  Cvar_Get("cl_paused", "0", CVAR_ROM)->modified = false;
}
