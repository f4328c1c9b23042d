// The network layer's entry for packets that arrive from a socket.
#include "client/client.h"
#include "core/common.h"
#include "core/platform/sys.h"
#include "engine/engine.h"
#include "engine/mainloop.h"
#include "server/server.h"

// Passes each arriving packet to one side only, the server while sv_running is nonzero and
// otherwise the client, and can time the server's handling.
void Com_RunAndTimeServerPacket(const netadr_t *from, msg_t *msg) {
  int t1 = 0;
  bool timed = com_speeds && com_speeds->integer;
  if (timed) t1 = Sys_Milliseconds();
  sv_export.PacketEvent(*from, msg);
  // Without timed, a com_speeds raised from 0 to 3 while the packet is handled would print a span
  // counted from t1 = 0.
  if (timed && com_speeds->integer == 3) Com_Printf("SV_PacketEvent time: %i\n", Com_TimeDiff(Sys_Milliseconds(), t1));
}

void Com_PacketEvent(netadr_t from, msg_t *msg) {
  static cvarRef_t running = {"sv_running"};
  if (Cvar_KeptInteger(&running)) {
    Com_RunAndTimeServerPacket(&from, msg);
  } else {
    cl_export.PacketEvent(from, msg);
  }
}
