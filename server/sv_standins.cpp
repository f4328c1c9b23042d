// Least stand-ins for the server functions of files still to come: each does the least its
// callers need, and goes when its file lands.
#include <cstring>

#include "server/server_local.h"

// Snapshots: nothing is sent.
void SV_SendClientSnapshot(client_t *) {}
// Snapshots: nothing is sent.
void SV_SendClientMessages(void) {}

// World: no sectors to clear.
void SV_ClearWorld(void) {}
// World: the entity is marked linked, in no sector.
void SV_LinkEntity(gentity_t *ent) {
  SV_SvEntityForGentity(ent);
  ent->r.isLinked = 1;
  ent->r.linkCount++;
}
// World: the entity is marked unlinked.
void SV_UnlinkEntity(gentity_t *ent) {
  SV_SvEntityForGentity(ent);
  ent->r.isLinked = 0;
}
// World: no entity is found.
int SV_AreaEntities(const vec3_t, const vec3_t, int *, int) { return 0; }
// World: the inline model, or a box of the entity's bounds.
clipHandle_t SV_ClipHandleForEntity(const gentity_t *ent) {
  if (ent->r.isBrushModel) return CM_InlineModel(ent->s.modelindex);
  return CM_TempBoxModel(ent->r.mins, ent->r.maxs, (ent->r.serverFlags & SVF_CAPSULE) != 0);
}
// World: the world alone is traced.
void SV_Trace(trace_t *results, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end, int,
              int contentmask, bool capsule) {
  CM_BoxTrace(results, start, end, mins ? mins : vec3_origin, maxs ? maxs : vec3_origin, 0, contentmask, capsule);
  results->entityNum = results->fraction == 1.0f ? ENTNUM_NONE : ENTNUM_WORLD;
}
// World: the world's contents alone.
int SV_PointContents(const vec3_t p, int) { return CM_PointContents(p, 0); }

// World: no sectors to list.
void SV_SectorList_f(void) {}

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

