// The least event loop for the network layer: no server takes packets.
#include "net/net_local.h"

[[gnu::weak]] void Com_RunAndTimeServerPacket(const netadr_t *, msg_t *) {}
