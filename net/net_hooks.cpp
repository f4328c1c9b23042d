// The defaults of the network layer's upward calls.
#include "net/net.h"

static void NET_NoPacketEvent(netadr_t, msg_t *) {}

static const netHooks_t net_defaultHooks = {NET_NoPacketEvent};

netHooks_t net_hooks = net_defaultHooks;

void NET_ResetHooks(void) { net_hooks = net_defaultHooks; }
