// The least server frame and packet entry: no frames run and no packets are read yet.
#include "server/server.h"

#include <climits>

#include "core/common.h"

int time_game;

void SV_Frame(int) {}

// No server keeps a frame bank here: with sv_fps registered the whole frame length is left,
// else the next frame is due in 1 ms.
int SV_FrameMsec(void) {
  cvar_t *fps = Cvar_FindVar("sv_fps");
  if (!fps || fps->value <= 0) return 1;
  return static_cast<int>(1000.0f / fps->value);
}

int SV_SendQueuedPackets(void) { return INT_MAX; }
void SV_PacketEvent(netadr_t, msg_t *) {}

void BotDrawDebugPolygons(void (*)(int, int, float *), int) {}
