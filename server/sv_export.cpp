// The table through which the engine and the client reach the server.
#include "server/server.h"

static const serverExport_t sv_ownExport = {
    SV_Init,     SV_Frame,    SV_FrameMsec,          SV_SendQueuedPackets, SV_PacketEvent,
    SV_Shutdown, SV_ShutdownGameProgs, BotDrawDebugPolygons, SV_GameCommand,
};

serverExport_t sv_export = sv_ownExport;

void SV_ResetExport(void) { sv_export = sv_ownExport; }
