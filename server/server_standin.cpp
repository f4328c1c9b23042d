// The least server: none runs.
#include "server/server.h"

#include <climits>

#include "core/common.h"

int time_game;

[[gnu::weak]] void SV_Init(void) {}
[[gnu::weak]] void SV_Frame(int) {}

// No server keeps a frame bank here: with sv_fps registered (by a real server) the whole frame
// length is left, else the next frame is due in 1 ms.
[[gnu::weak]] int SV_FrameMsec(void) {
  cvar_t *fps = Cvar_FindVar("sv_fps");
  if (!fps || fps->value <= 0) return 1;
  return static_cast<int>(1000.0f / fps->value);
}

[[gnu::weak]] int SV_SendQueuedPackets(void) { return INT_MAX; }
[[gnu::weak]] void SV_PacketEvent(netadr_t, msg_t *) {}

[[gnu::weak]] void SV_Shutdown(const char *) {}
[[gnu::weak]] void SV_ShutdownGameProgs(void) {}
[[gnu::weak]] void BotDrawDebugPolygons(void (*)(int, int, float *), int) {}
[[gnu::weak]] bool SV_GameCommand(void) { return false; }
