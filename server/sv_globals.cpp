// The server's global records and the variables it keeps (registered by SV_Init).
#include "server/server_local.h"

// Defines the single copy of the state that the server code shares. sv describes the current level
// and is wiped at each spawn, svs lasts from level to level until shutdown, and gvm is null while
// no game module is loaded. The cvar pointers stay null until SV_Init has run.
server_t sv;
serverPersistent_t svs;
vm_t *gvm;
int bot_enable;

cvar_t *sv_gametype;
cvar_t *sv_mapname;
cvar_t *sv_privateClients;
cvar_t *sv_hostname;
cvar_t *sv_maxclients;
cvar_t *sv_minRate;
cvar_t *sv_maxRate;
cvar_t *sv_dlRate;
cvar_t *sv_minPing;
cvar_t *sv_maxPing;
cvar_t *sv_floodProtect;
cvar_t *sv_serverid;
cvar_t *sv_pure;
cvar_t *sv_voip;
cvar_t *sv_voipProtocol;
cvar_t *sv_rconPassword;
cvar_t *sv_privatePassword;
cvar_t *sv_fps;
cvar_t *sv_timeout;
cvar_t *sv_zombietime;
cvar_t *sv_allowDownload;
cvar_t *sv_master[MAX_MASTER_SERVERS];
cvar_t *sv_reconnectlimit;
cvar_t *sv_showloss;
cvar_t *sv_padPackets;
cvar_t *sv_killserver;
cvar_t *sv_mapChecksum;
cvar_t *sv_lanForceRate;
cvar_t *sv_banFile;

const cvar_t *SV_Timescale(void) {
  static cvarRef_t timescale = {"timescale"};
  return Cvar_Kept(&timescale);
}

bool SV_IsRunning(void) {
  static cvarRef_t running = {"sv_running"};
  return Cvar_KeptInteger(&running) != 0;
}

// Prints the refusal itself, so a caller only has to return on false.
bool SV_RequireRunning(void) {
  if (SV_IsRunning()) return true;
  Com_Printf("Server is not running.\n");
  return false;
}
