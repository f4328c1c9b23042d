// The server game module's host: its start, restart and end, the console commands offered to
// it, and the small services its system calls reach (sv_syscalls.cpp dispatches them).
#include <cstdlib>
#include <cstring>

#include "collision/cm.h"
#include "server/server_local.h"

// ---------------------------------------------------------------------------------------------
// Services.

void SV_LocateGameData(gentity_t *gEnts, int numGEntities, int sizeofGEntity, playerState_t *clients,
                       int sizeofGameClient) {
  // The module's records may be larger than the types known here, so the strides are kept beside
  // the addresses and entities are found by stride, not by array index.
  sv.gentities = gEnts;
  sv.gentitySize = sizeofGEntity;
  sv.numEntities = numGEntities;
  sv.gameClients = clients;
  sv.gameClientSize = sizeofGameClient;
}

void SV_GameSendServerCommand(int clientNum, const char *text) {
  // -1 addresses everyone: a null client makes SV_SendServerCommand broadcast. Other numbers out
  // of range are ignored.
  if (clientNum == -1) {
    SV_SendServerCommand(nullptr, "%s", text);
    return;
  }
  if (clientNum < 0 || clientNum >= sv_maxclients->integer || !svs.clients) return;
  // The text goes through "%s" so that a percent sign in it is not read as a format.
  SV_SendServerCommand(&svs.clients[clientNum], "%s", text);
}

void SV_GameDropClient(int clientNum, const char *reason) {
  if (clientNum < 0 || clientNum >= sv_maxclients->integer || !svs.clients) return;
  SV_DropClient(&svs.clients[clientNum], reason);
}

void SV_SetBrushModel(gentity_t *ent, const char *name) {
  if (!name) Com_Error(ERRLEVEL_DROP, "SV_SetBrushModel: NULL");
  if (name[0] != '*') Com_Error(ERRLEVEL_DROP, "SV_SetBrushModel: %s isn't a brush model", name);
  // "*3" selects inline model 3 of the map.
  ent->s.modelindex = atoi(name + 1);
  clipHandle_t h = CM_InlineModel(ent->s.modelindex);  // drop error for a model the map lacks
  CM_ModelBounds(h, ent->r.mins, ent->r.maxs);
  ent->r.isBrushModel = 1;
  // -1 sets every contents bit, so any non-zero contents mask matches.
  ent->r.contents = -1;
  SV_LinkEntity(ent);
}

namespace {

// A point in no cluster (inside solid or outside the map) sees nothing and is seen by nothing:
// its cluster has no row and no bit.
bool ClusterVisible(const vec3_t p1, const vec3_t p2, int *area1, int *area2) {
  int leaf1 = CM_PointLeafnum(p1);
  int cluster1 = CM_LeafCluster(leaf1);
  *area1 = CM_LeafArea(leaf1);
  int leaf2 = CM_PointLeafnum(p2);
  int cluster2 = CM_LeafCluster(leaf2);
  *area2 = CM_LeafArea(leaf2);
  if (cluster1 < 0 || cluster2 < 0) return false;
  const byte *row = CM_ClusterPVS(cluster1);
  // One bit per cluster: cluster 13 is bit 5 of byte 1. Without a row, everything counts as
  // visible.
  return !row || (row[cluster2 >> 3] & (1 << (cluster2 & 7)));
}

}  // namespace

bool SV_inPVS(const vec3_t p1, const vec3_t p2) {
  int area1, area2;
  if (!ClusterVisible(p1, p2, &area1, &area2)) return false;
  // Visibility alone is not enough here; the two areas must also be connected, which the state of
  // the area portals decides.
  return CM_AreasConnected(area1, area2);
}

bool SV_inPVSIgnorePortals(const vec3_t p1, const vec3_t p2) {
  int area1, area2;
  return ClusterVisible(p1, p2, &area1, &area2);
}

void SV_AdjustAreaPortalState(gentity_t *ent, bool open) {
  svEntity_t *svEnt = SV_SvEntityForGentity(ent);
  // Without a second area the entity separates nothing, so there is no portal state to change.
  if (svEnt->areanum2 == -1) return;
  CM_AdjustAreaPortalState(svEnt->areanum, svEnt->areanum2, open);
}

bool SV_EntityContact(const vec3_t mins, const vec3_t maxs, const gentity_t *gEnt, bool capsule) {
  clipHandle_t ch = SV_ClipHandleForEntity(gEnt);
  trace_t trace;
  // Start and end are the same point, so the box does not move and startsolid tells whether it
  // overlaps the entity where it stands.
  CM_TransformedBoxTrace(&trace, vec3_origin, vec3_origin, mins, maxs, ch, -1, gEnt->r.linkOrigin,
                         gEnt->r.linkAngles, capsule);
  return trace.startsolid != 0;
}

void SV_GetServerinfo(char *buffer, int bufferSize) {
  if (bufferSize < 1) Com_Error(ERRLEVEL_DROP, "SV_GetServerinfo: bufferSize == %i", bufferSize);
  X_strncpyz(buffer, Cvar_InfoString(CVAR_SERVERINFO), bufferSize);
}

void SV_GetUsercmd(int clientNum, usercmd_t *cmd) {
  // Unlike the drop and command services, a bad number is an error here, since the caller expects
  // a filled command.
  if (clientNum < 0 || clientNum >= sv_maxclients->integer || !svs.clients)
    Com_Error(ERRLEVEL_DROP, "SV_GetUsercmd: bad clientNum:%i", clientNum);
  *cmd = svs.clients[clientNum].lastUsercmd;
}

bool SV_GetEntityToken(char *buffer, int bufferSize) {
  const char *token = COM_Parse(&sv.entityParsePoint);
  X_strncpyz(buffer, token, bufferSize);
  // False only once the text has run out and the last token was empty, so a final token is still
  // delivered.
  return sv.entityParsePoint || token[0];
}

// ---------------------------------------------------------------------------------------------
// The module's life.

namespace {

void SV_StartGame(bool restart) {
  // Rewinds the entity text, so that SV_GetEntityToken hands it out from the beginning on a start
  // and on a restart.
  sv.entityParsePoint = CM_EntityString();
  if (svs.clients) {
    // These pointers led into the previous module's memory.
    for (int i = 0; i < sv_maxclients->integer; i++) svs.clients[i].gentity = nullptr;
  }
  VM_Call(gvm, GAME_INIT, sv.time, sv_hooks.milliseconds(), restart ? 1 : 0);
}

}  // namespace

void SV_InitGameProgs(void) {
  cvar_t *var = Cvar_Get("bot_enable", "1", CVAR_LATCH);
  bot_enable = var ? var->integer : 0;

  gvm = VM_Create("xagame", SV_GameSystemCalls, static_cast<vmMode_t>(Cvar_VariableIntegerValue("vm_game")));
  if (!gvm) Com_Error(ERRLEVEL_FATAL, "VM_Create on game failed");
  SV_StartGame(false);
}

void SV_RestartGameProgs(void) {
  if (!gvm) return;
  // The module is told 1 for a restart and 0 for its final end.
  VM_Call(gvm, GAME_SHUTDOWN, 1);
  // The restart may return another handle, so gvm must be replaced before SV_StartGame uses it.
  gvm = VM_Restart(gvm, true);
  if (!gvm) Com_Error(ERRLEVEL_FATAL, "VM_Restart on game failed");
  SV_StartGame(true);
}

void SV_ShutdownGameProgs(void) {
  if (!gvm) return;
  VM_Call(gvm, GAME_SHUTDOWN, 0);
  VM_Free(gvm);
  // A null gvm makes a repeated shutdown, a restart and SV_GameCommand return early.
  gvm = nullptr;
}

bool SV_GameCommand(void) {
  if (sv.state != SVSTATE_RUNNING || !gvm) return false;
  return VM_Call(gvm, GAME_CONSOLE_COMMAND) != 0;
}
