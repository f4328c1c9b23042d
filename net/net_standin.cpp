// Stand-in until the socket layer is built: there is no network to restart.
#include "net/net.h"

void NET_Restart_f(void) {}
