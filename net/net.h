// Network addresses, sockets and their configuration.
#pragma once

#include "core/shared.h"

// Console command net_restart: closes and reopens the network with the current variables.
void NET_Restart_f(void);
