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

// World: no entity but the world is known, so nothing is hit.
void SV_ClipToEntity(trace_t *trace, const vec3_t, const vec3_t, const vec3_t, const vec3_t end, int, int, bool) {
  *trace = trace_t{};
  trace->fraction = 1.0f;
  VectorCopy(end, trace->endpos);
  trace->entityNum = ENTNUM_NONE;
}
