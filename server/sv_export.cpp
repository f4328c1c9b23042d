// The table through which the engine and the client reach the server, and the server's hooks
// into the engine.
#include "server/server.h"

#include "core/platform/sys.h"

static const serverExport_t sv_ownExport = {
    SV_Init,     SV_Frame,    SV_FrameMsec,          SV_SendQueuedPackets, SV_PacketEvent,
    SV_Shutdown, SV_ShutdownGameProgs, BotDrawDebugPolygons, SV_GameCommand,
};

serverExport_t sv_export = sv_ownExport;

void SV_ResetExport(void) { sv_export = sv_ownExport; }

namespace {
int NoFrameTime(void) { return 0; }
const serverHooks_t sv_defaultHooks = {Sys_Milliseconds, NoFrameTime};
}  // namespace

serverHooks_t sv_hooks = sv_defaultHooks;

void SV_ResetHooks(void) { sv_hooks = sv_defaultHooks; }
