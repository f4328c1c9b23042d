// What the rest of the engine uses of the game server.
#pragma once

#include "core/shared.h"

// The server game module's console-command entry call; true when it took the line last
// tokenized. False when no game module runs.
bool SV_GameCommand(void);
// Shuts the running server down, telling the clients finalmsg.
void SV_Shutdown(const char *finalmsg);
