// What the engine core calls of the server. Until the server exists these are stand-ins with the
// least behaviour (server/server_standin.cpp): no server runs, so there is nothing to shut down.
#pragma once

// Shuts a running server down, sending finalmsg to its clients.
void SV_Shutdown(const char *finalmsg);

// Draws the bot library's debug polygons through the renderer's polygon callback; value is
// r_debugSurface. Stand-in: no bot library runs, so nothing is drawn.
void BotDrawDebugPolygons(void (*drawPoly)(int color, int numPoints, float *points), int value);

// Shuts the server game module down (shutdown call, then the module is freed); nothing when
// none is loaded.
void SV_ShutdownGameProgs(void);

// The server game module's console-command entry call; true when it took the line last
// tokenized, false when it did not or no game module runs.
bool SV_GameCommand(void);
