// The network layer's entry for packets that arrive from a socket while a server runs.
// Its own file, so a test program can take its place with a recording version.
#include "core/common.h"
#include "core/events.h"
#include "core/mainloop.h"
#include "core/platform/sys.h"
#include "server/server.h"

void Com_RunAndTimeServerPacket(const netadr_t *from, msg_t *msg) {
  int t1 = 0;
  bool timed = com_speeds && com_speeds->integer;
  if (timed) t1 = Sys_Milliseconds();
  SV_PacketEvent(*from, msg);
  if (timed && com_speeds->integer == 3) Com_Printf("SV_PacketEvent time: %i\n", Sys_Milliseconds() - t1);
}
