// Heartbeats that make a public server known to the master servers.
#include <cstring>

#include "server/server_local.h"

#define HEARTBEAT_MSEC (300 * 1000)
#define MASTER_RESOLVE_MSEC (24 * 60 * 60 * 1000)
#define PORT_MASTER 27950

// Resolved once per run per slot (again after a day or when the variable changes), so a
// forced heartbeat never waits on a name lookup.
static netadr_t sv_masterAdr[MAX_MASTER_SERVERS][2];  // [0] IPv4, [1] IPv6

static void ResolveMaster(int slot, int enabled) {
  cvar_t *var = sv_master[slot];
  var->modified = false;
  svs.masterResolveTime[slot] = svs.time + MASTER_RESOLVE_MSEC;
  const struct {
    int bit;
    netadrtype_t family;
    const char *name;
  } families[2] = {{1, ADDR_IP, "IPv4"}, {2, ADDR_IP6, "IPv6"}};
  for (int f = 0; f < 2; f++) {
    netadr_t &adr = sv_masterAdr[slot][f];
    adr = {};
    if (!(enabled & families[f].bit)) continue;
    Com_Printf("Resolving %s (%s)\n", var->text, families[f].name);
    const int res = NET_StringToAdr(var->text, &adr, families[f].family);
    if (res && adr.type == (f ? ADDR_IP6 : ADDR_IP)) {
      if (res == 2) adr.port = BigShort(PORT_MASTER);
      Com_Printf("%s resolved to %s\n", var->text, NET_AdrToStringwPort(adr));
    } else {
      adr = {};
      Com_Printf("%s has no %s address.\n", var->text, families[f].name);
    }
  }
}

void SV_MasterHeartbeat(const char *message) {
  static cvarRef_t netEnabled = {"net_enabled"}, dedicated = {"dedicated"};
  const int enabled = Cvar_KeptInteger(&netEnabled);
  if (Cvar_KeptInteger(&dedicated) != 2 || !(enabled & 3)) return;
  if (svs.time < svs.nextHeartbeatTime) return;
  if (!X_stricmp(Cvar_VariableString("com_gamename"), "Xarvon3Arena")) message = "XarvonArena-1";
  svs.nextHeartbeatTime = svs.time + HEARTBEAT_MSEC;

  for (int i = 0; i < MAX_MASTER_SERVERS; i++) {
    if (!sv_master[i] || !sv_master[i]->text[0]) continue;
    if (sv_master[i]->modified || svs.time >= svs.masterResolveTime[i]) ResolveMaster(i, enabled);
    netadr_t *adr = sv_masterAdr[i];
    if (adr[0].type == ADDR_BAD && adr[1].type == ADDR_BAD) continue;
    Com_Printf("Sending heartbeat to %s\n", sv_master[i]->text);
    for (int f = 0; f < 2; f++)
      if (adr[f].type != ADDR_BAD) NET_OutOfBandPrint(NETSRC_SERVER, adr[f], "heartbeat %s\n", message);
  }
}

void SV_MasterShutdown(void) {
  // Two back to back, so a master that misses one still drops the server quickly.
  for (int i = 0; i < 2; i++) {
    svs.nextHeartbeatTime = -9999;
    SV_MasterHeartbeat(HEARTBEAT_TAG);
  }
}
