// The server frame: game frames in fixed steps of 1000 / sv_fps milliseconds out of the engine's
// uneven frames, then pings, time-outs, the clients' messages and the heartbeat.
#include <cstdint>

#include "core/platform/sys.h"
#include "server/server_local.h"

// Turns the engine's milliseconds into game time: SV_Frame adds them to sv.timeResidual, then
// spends that in whole steps, moving svs.time and sv.time together and running the game module, if
// loaded, at each step. A kill request, a pause, a nearly exhausted counter or a due map restart
// ends the call before any step. Pings are worked out before the steps, while time-outs, client
// messages and the heartbeat come after them and so see the advanced clock.
int time_game;

int SV_Fps(void) {
  // Found by name until the server's start-up keeps the pointer: a kept lookup would outlive a
  // variable table made afresh.
  cvar_t *fps = sv_fps ? sv_fps : Cvar_FindVar("sv_fps");
  if (!fps) return 20;
  // Keeping the rate within 1 to 1000 means 1000 / SV_Fps() neither divides by zero nor comes out
  // as 0. The return reads the variable again to pick up the corrected value.
  if (fps->integer <= 0) {
    Cvar_Set("sv_fps", "10");
  } else if (fps->integer > 1000) {
    Cvar_Set("sv_fps", "1000");
  }
  return fps->integer;
}

int SV_ClientSlots(void) { return svs.clients && sv_maxclients ? sv_maxclients->integer : 0; }

int SV_FrameMsec(void) {
  if (!sv_fps && !Cvar_FindVar("sv_fps")) return 1;
  const int frameMsec = 1000 / SV_Fps();
  // At 20 fps a step is 50 ms: with 30 ms in hand 20 remain, and with 50 or more the answer is 0
  // because a step is due.
  return sv.timeResidual < frameMsec ? frameMsec - sv.timeResidual : 0;
}

// While the local client pauses: true (nothing runs) unless more than one human is connected.
static bool SV_CheckPaused(void) {
  int count = 0;
  for (int i = 0; i < SV_ClientSlots(); i++) {
    const client_t *cl = &svs.clients[i];
    if (cl->state >= CS_CONNECTED && cl->netchan.remote.type != ADDR_BOT) count++;
  }
  if (count > 1) {
    if (Cvar_VariableIntegerValue("sv_paused")) Cvar_Set("sv_paused", "0");
    return false;
  }
  if (!Cvar_VariableIntegerValue("sv_paused")) Cvar_Set("sv_paused", "1");
  return true;
}

void SV_CalcPings(void) {
  for (int i = 0; i < SV_ClientSlots(); i++) {
    client_t *cl = &svs.clients[i];
    if (cl->state != CS_ACTIVE || !cl->gentity) {
      cl->ping = 999;
      continue;
    }
    if (cl->gentity->r.serverFlags & SVF_BOT) {
      cl->ping = 0;
      continue;
    }
    int total = 0, count = 0;
    for (int j = 0; j < PACKET_BACKUP; j++) {
      // Unacknowledged frames stay out of the average: round trips of 40, 50 and 61 ms give 151 /
      // 3 = 50, however many other frames are still open.
      if (cl->frames[j].messageAcked <= 0) continue;
      count++;
      total += Com_TimeDiff(cl->frames[j].messageAcked, cl->frames[j].messageSent);
    }
    if (!count) {
      cl->ping = 999;
    } else {
      cl->ping = total / count;
      if (cl->ping > 999) cl->ping = 999;
    }
    if (sv.gameClients) SV_GameClientNum(i)->ping = cl->ping;
  }
}

void SV_CheckTimeouts(void) {
  // Variables are seconds from the operator: the products are kept in 64 bits.
  const int64_t droppoint = static_cast<int64_t>(svs.time) - 1000LL * (sv_timeout ? sv_timeout->integer : 200);
  const int64_t zombiepoint = static_cast<int64_t>(svs.time) - 1000LL * (sv_zombietime ? sv_zombietime->integer : 2);
  for (int i = 0; i < SV_ClientSlots(); i++) {
    client_t *cl = &svs.clients[i];
    // A packet time ahead of the clock would postpone both limits, so it is pulled back to now.
    if (cl->lastPacketTime > svs.time) cl->lastPacketTime = svs.time;
    if (cl->state == CS_ZOMBIE && cl->lastPacketTime < zombiepoint) {
      Com_DPrintf("Going from CS_ZOMBIE to CS_FREE for client %d\n", i);
      cl->state = CS_FREE;
      continue;
    }
    if (cl->state >= CS_CONNECTED && cl->lastPacketTime < droppoint) {
      // The drop takes six late checks in a row, and a check that finds a recent packet starts the
      // count again, so one long stall is not enough.
      if (++cl->timeoutCount > 5) {
        SV_DropClient(cl, "timed out");
        cl->state = CS_FREE;
      }
    } else {
      cl->timeoutCount = 0;
    }
  }
}

void SV_Frame(int msec) {
  if (sv_killserver && sv_killserver->integer) {
    SV_Shutdown("Server was killed");
    Cvar_Set("sv_killserver", "0");
    return;
  }
  if (!SV_IsRunning()) return;
  static cvarRef_t paused = {"cl_paused"}, dedicatedVar = {"dedicated"}, speedsVar = {"com_speeds"};
  // Leaving before msec is added keeps paused time out of the residual, so no burst of steps
  // follows when the pause ends.
  if (Cvar_KeptInteger(&paused) && SV_CheckPaused()) return;

  // A time scale that makes frames shorter than 1 ms gives 1 ms frames; the engine-wide scale
  // is left as the operator set it.
  const cvar_t *timescale = SV_Timescale();
  const float scale = timescale ? timescale->value : 1.0f;
  // At 20 fps a scale of 0.5 gives 25 ms steps, twice as many for the same real time.
  int frameMsec = static_cast<int>(static_cast<float>(1000 / SV_Fps()) * scale);
  if (frameMsec <= 0) frameMsec = 1;

  sv.timeResidual += msec;
  const bool dedicated = Cvar_KeptInteger(&dedicatedVar) != 0;
  if (!dedicated) SV_BotFrame(sv.time + sv.timeResidual);

  const char *wrapReason = nullptr;
  if (svs.time > 0x70000000) {
    wrapReason = "Restarting server due to time wrapping";
  } else if (static_cast<int64_t>(svs.nextSnapshotEntities) >= 0x7FFFFFFELL - svs.numSnapshotEntities) {
    wrapReason = "Restarting server due to numSnapshotEntities wrapping";
  }
  if (wrapReason) {
    char mapname[MAX_QPATH];
    // The name is copied before the shutdown, so the map command does not depend on what that does
    // to the variable.
    X_strncpyz(mapname, Cvar_VariableString("mapname"), sizeof(mapname));
    SV_Shutdown(wrapReason);
    Cbuf_AddText(va("map %s\n", mapname));
    return;
  }

  if (sv.restartTime && sv.restartTime <= sv.time) {
    // Cleared first so that the restart is queued once, not again on the next frame.
    sv.restartTime = 0;
    Cbuf_AddText("map_restart 0\n");
    return;
  }

  if (cvar_modifiedFlags & CVAR_SERVERINFO) {
    SV_SetConfigstring(CONFIGSTR_SERVERINFO, Cvar_InfoString(CVAR_SERVERINFO));
    cvar_modifiedFlags &= ~CVAR_SERVERINFO;
  }
  if (cvar_modifiedFlags & CVAR_SYSTEMINFO) {
    SV_SetConfigstring(CONFIGSTR_SYSTEMINFO, Cvar_InfoString_Big(CVAR_SYSTEMINFO));
    cvar_modifiedFlags &= ~CVAR_SYSTEMINFO;
  }

  const bool speeds = Cvar_KeptInteger(&speedsVar) != 0;
  const int startTime = speeds ? Sys_Milliseconds() : 0;

  SV_CalcPings();
  if (dedicated) SV_BotFrame(sv.time);

  // With 50 ms steps, a residual of 120 runs two and carries 20 over to the next call.
  while (sv.timeResidual >= frameMsec) {
    sv.timeResidual -= frameMsec;
    svs.time += frameMsec;
    sv.time += frameMsec;
    if (gvm) VM_Call(gvm, GAME_RUN_FRAME, sv.time);
  }

  if (speeds) time_game = Com_TimeDiff(Sys_Milliseconds(), startTime);

  SV_CheckTimeouts();
  SV_SendClientMessages();
  SV_MasterHeartbeat(HEARTBEAT_TAG);
}
