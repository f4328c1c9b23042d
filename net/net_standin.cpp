// Stand-ins until the socket layer and the channel are built: there is no network, no loopback
// traffic and nothing delayed; the network sleep only waits.
#include "net/net.h"

#include "core/platform/sys.h"

[[gnu::weak]] void NET_Init() {}
[[gnu::weak]] void NET_Sleep(int msec) {
  if (msec > 0) Sys_Sleep(msec);
}
[[gnu::weak]] void NET_Restart_f(void) {}
[[gnu::weak]] void Netchan_Init(int) {}
[[gnu::weak]] bool NET_GetLoopPacket(netsrc_t, netadr_t *, msg_t *) { return false; }
[[gnu::weak]] void NET_FlushPacketQueue() {}
