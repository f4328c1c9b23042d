// The least server: none runs.
#include "server/server.h"

#include <climits>

#include "core/common.h"

int time_game;

void SV_Init(void) {}
void SV_Frame(int) {}

// No server keeps a frame bank here: with sv_fps registered (by a real server) the whole frame
// length is left, else the next frame is due in 1 ms.
int SV_FrameMsec(void) {
  cvar_t *fps = Cvar_FindVar("sv_fps");
  if (!fps || fps->value <= 0) return 1;
  return static_cast<int>(1000.0f / fps->value);
}

int SV_SendQueuedPackets(void) { return INT_MAX; }
void SV_PacketEvent(netadr_t, msg_t *) {}

void SV_Shutdown(const char *) {}
void SV_ShutdownGameProgs(void) {}
void BotDrawDebugPolygons(void (*)(int, int, float *), int) {}
bool SV_GameCommand(void) { return false; }
