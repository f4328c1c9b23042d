// Least stand-ins for the server functions of files still to come: each does the least its
// callers need, and goes when its file lands.
#include <cstring>

#include "server/server_local.h"

// Bot glue: no bot library is bound.
botlib_export_t *botlib_export;
// Bot glue: no bot variables yet.
void SV_BotInitCvars(void) {}
// Bot glue: no bot library is bound.
void SV_BotInitBotLib(void) {}
// Bot glue: no bot thinks.
void SV_BotFrame(int) {}
// Bot glue: the library cannot be set up.
int SV_BotLibSetup(void) { return -1; }
// Bot glue: nothing to shut down.
int SV_BotLibShutdown(void) { return -1; }
// Bot glue: no slot for a bot.
int SV_BotAllocateClient(void) { return -1; }
// Bot glue: no bot to free.
void SV_BotFreeClient(int) {}
// Bot glue: no debug polygons.
int BotImport_DebugPolygonCreate(int, int, vec3_t *) { return 0; }
// Bot glue: no debug polygons.
void BotImport_DebugPolygonDelete(int) {}
// Bot glue: a bot sees no entities.
int SV_BotGetSnapshotEntity(int, int) { return -1; }
// Bot glue: no console messages.
int SV_BotGetConsoleMessage(int, char *, int) { return 0; }

