// Stand-ins for the game server until it is built: no server runs.
#include "server/server.h"

bool SV_GameCommand(void) { return false; }

void SV_Shutdown(const char *finalmsg) { (void)finalmsg; }
