// What the engine and the client call of the server, reached through the table sv_export (at the
// end), which a test may point at recorders. The frame and the packet entry are still stand-ins
// with the least behaviour (server/server_standin.cpp).
#pragma once

#include "net/net.h"

// Creates the server's variables and commands (and binds the bot library).
void SV_Init(void);
// Runs the game frames that msec (milliseconds since the last engine frame) makes due.
void SV_Frame(int msec);
// Milliseconds until the next game frame is due; 1 before sv_fps exists.
int SV_FrameMsec(void);
// Sends due fragments and download blocks; milliseconds until it wants to be called again.
int SV_SendQueuedPackets(void);
// A packet from a client (or a connectionless request) that arrived from `from`.
void SV_PacketEvent(netadr_t from, msg_t *msg);

// Milliseconds the server game module took in the last server frame.
extern int time_game;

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

// What the server calls of the engine above it; engine/ fills the table at start-up, a test may
// point entries at recorders. Each entry starts as the default described.
struct serverHooks_t {
  // The engine's event clock (Com_Milliseconds). Default: Sys_Milliseconds.
  int (*milliseconds)(void);
  // Milliseconds at the start of the current engine frame (com_frameTime). Default: 0.
  int (*frameTime)(void);
};
extern serverHooks_t sv_hooks;
// Puts every entry back to its default.
void SV_ResetHooks(void);

// The server's calls as the engine and the client make them: every entry starts as the server's
// own function of the same name.
struct serverExport_t {
  void (*Init)(void);
  void (*Frame)(int msec);
  int (*FrameMsec)(void);
  int (*SendQueuedPackets)(void);
  void (*PacketEvent)(netadr_t from, msg_t *msg);
  void (*Shutdown)(const char *finalmsg);
  void (*ShutdownGameProgs)(void);
  void (*BotDrawDebugPolygons)(void (*drawPoly)(int color, int numPoints, float *points), int value);
  bool (*GameCommand)(void);
};

extern serverExport_t sv_export;
// Puts every entry of sv_export back to the server's own function.
void SV_ResetExport(void);
