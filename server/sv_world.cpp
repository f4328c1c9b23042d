// The world sector tree that keeps the game module's linked entities, the clusters and areas
// recorded at link, and the queries over them: area lists, traces and point contents.
#include <cstring>

#include "server/server_local.h"

worldSector_t sv_worldSectors[MAX_WORLD_SECTORS];
int sv_numworldSectors;

// ---------------------------------------------------------------------------------------------
// The tree

static worldSector_t *SV_CreateworldSector(int depth, const vec3_t mins, const vec3_t maxs) {
  worldSector_t *anode = &sv_worldSectors[sv_numworldSectors++];
  if (depth == SECTOR_DEPTH) {
    anode->axis = -1;
    anode->children[0] = anode->children[1] = nullptr;
    return anode;
  }
  vec3_t size;
  VectorSubtract(maxs, mins, size);
  anode->axis = size[0] > size[1] ? 0 : 1;  // z is never split
  anode->dist = 0.5f * (maxs[anode->axis] + mins[anode->axis]);

  vec3_t mins1, maxs1, mins2, maxs2;
  VectorCopy(mins, mins1);
  VectorCopy(mins, mins2);
  VectorCopy(maxs, maxs1);
  VectorCopy(maxs, maxs2);
  mins1[anode->axis] = anode->dist;  // child 0: the upper half
  maxs2[anode->axis] = anode->dist;
  anode->children[0] = SV_CreateworldSector(depth + 1, mins1, maxs1);
  anode->children[1] = SV_CreateworldSector(depth + 1, mins2, maxs2);
  return anode;
}

void SV_ClearWorld(void) {
  // Every record leaves the tree with it, so that none points into a list that is gone. Until
  // an entity is linked it touches no area: 0 would name area 0 to the portal calls.
  for (svEntity_t &ent : sv.svEntities) {
    ent.worldSector = nullptr;
    ent.nextInSector = nullptr;
    ent.areanum = ent.areanum2 = -1;
  }
  std::memset(sv_worldSectors, 0, sizeof(sv_worldSectors));
  sv_numworldSectors = 0;
  vec3_t mins, maxs;
  CM_ModelBounds(CM_InlineModel(0), mins, maxs);
  SV_CreateworldSector(0, mins, maxs);
}

void SV_SectorList_f(void) {
  for (int i = 0; i < MAX_WORLD_SECTORS; i++) {
    int c = 0;
    for (const svEntity_t *ent = sv_worldSectors[i].entities; ent; ent = ent->nextInSector) c++;
    Com_Printf("sector %i: %i entities\n", i, c);
  }
}

// ---------------------------------------------------------------------------------------------
// Linking

void SV_UnlinkEntity(gentity_t *gEnt) {
  svEntity_t *ent = SV_SvEntityForGentity(gEnt);
  gEnt->r.isLinked = 0;
  worldSector_t *ws = ent->worldSector;
  if (!ws) return;
  ent->worldSector = nullptr;
  for (svEntity_t **link = &ws->entities; *link; link = &(*link)->nextInSector) {
    if (*link == ent) {
      *link = ent->nextInSector;
      ent->nextInSector = nullptr;
      return;
    }
  }
  Com_Printf("WARNING: SV_UnlinkEntity: not found in worldSector\n");
}

// One packed size: truncated toward zero and clamped to 1..255, tested before the conversion so
// that a huge or not-a-number size from the module never reaches an out-of-range float cast.
static int SV_PackSize(float v) {
  if (v >= 255.0f) return 255;
  if (v >= 1.0f) return static_cast<int>(v);
  return 1;
}

static int SV_PackedSolid(const gentity_t *gEnt) {
  if (gEnt->r.isBrushModel) return SOLID_BRUSH_MODEL;
  if (!(gEnt->r.contents & (CONTENTFLAG_SOLID | CONTENTFLAG_BODY))) return 0;
  // x and y are assumed symmetric and equal; z is kept apart below and above the origin.
  int x = SV_PackSize(gEnt->r.maxs[0]);
  int zd = SV_PackSize(-gEnt->r.mins[2]);
  int zu = SV_PackSize(gEnt->r.maxs[2] + 32.0f);
  return x | (zd << 8) | (zu << 16);
}

void SV_LinkEntity(gentity_t *gEnt) {
  svEntity_t *ent = SV_SvEntityForGentity(gEnt);
  if (ent->worldSector) SV_UnlinkEntity(gEnt);

  gEnt->s.solid = SV_PackedSolid(gEnt);

  const float *origin = gEnt->r.linkOrigin;
  const float *angles = gEnt->r.linkAngles;
  if (gEnt->r.isBrushModel && (angles[0] || angles[1] || angles[2])) {
    // A rotated brush model: a cube that holds it at any rotation.
    float max = RadiusFromBounds(gEnt->r.mins, gEnt->r.maxs);
    for (int i = 0; i < 3; i++) {
      gEnt->r.absMins[i] = origin[i] - max;
      gEnt->r.absMaxs[i] = origin[i] + max;
    }
  } else {
    VectorAdd(origin, gEnt->r.mins, gEnt->r.absMins);
    VectorAdd(origin, gEnt->r.maxs, gEnt->r.absMaxs);
  }
  // Widened so that entities touching face to face count as touching.
  for (int i = 0; i < 3; i++) {
    gEnt->r.absMins[i] -= 1;
    gEnt->r.absMaxs[i] += 1;
  }

  ent->numClusters = 0;
  ent->lastCluster = 0;
  ent->areanum = -1;
  ent->areanum2 = -1;

  int leafs[MAX_LINK_LEAFS];
  int lastLeaf;
  int num_leafs = CM_BoxLeafnums(gEnt->r.absMins, gEnt->r.absMaxs, leafs, MAX_LINK_LEAFS, &lastLeaf);
  if (!num_leafs) return;  // outside the world

  for (int i = 0; i < num_leafs; i++) {
    int area = CM_LeafArea(leafs[i]);
    if (area == -1) continue;
    if (ent->areanum != -1 && ent->areanum != area) {
      if (ent->areanum2 != -1 && ent->areanum2 != area && sv.state == SVSTATE_LOADING) {
        Com_DPrintf("Object %i touching 3 areas at %f %f %f\n", gEnt->s.number,
                    gEnt->r.absMins[0], gEnt->r.absMins[1], gEnt->r.absMins[2]);
      }
      ent->areanum2 = area;
    } else {
      ent->areanum = area;
    }
  }

  int i;
  for (i = 0; i < num_leafs; i++) {
    int cluster = CM_LeafCluster(leafs[i]);
    if (cluster == -1) continue;
    ent->clusternums[ent->numClusters++] = cluster;
    if (ent->numClusters == MAX_SVENT_CLUSTERS) break;
  }
  // Leaves left unread: the snapshot code tests the clusters up to the last one reached.
  if (i < num_leafs - 1) ent->lastCluster = CM_LeafCluster(lastLeaf);

  gEnt->r.linkCount++;

  // The deepest node that wholly holds the box; a box touching a split stays above it.
  worldSector_t *node = sv_worldSectors;
  while (node->axis != -1 && node->children[0]) {
    if (gEnt->r.absMins[node->axis] > node->dist) {
      node = node->children[0];
    } else if (gEnt->r.absMaxs[node->axis] < node->dist) {
      node = node->children[1];
    } else {
      break;
    }
  }
  ent->worldSector = node;
  ent->nextInSector = node->entities;
  node->entities = ent;
  gEnt->r.isLinked = 1;
}

// ---------------------------------------------------------------------------------------------
// Area queries

namespace {

struct areaQuery_t {
  const float *mins;
  const float *maxs;
  int *list;
  int count;
  int maxcount;
};

}  // namespace

static void SV_AreaEntities_r(const worldSector_t *node, areaQuery_t *ap) {
  for (const svEntity_t *check = node->entities; check; check = check->nextInSector) {
    const gentity_t *gcheck = SV_GEntityForSvEntity(check);
    const float *amin = gcheck->r.absMins, *amax = gcheck->r.absMaxs;
    if (amin[0] > ap->maxs[0] || amin[1] > ap->maxs[1] || amin[2] > ap->maxs[2] ||
        amax[0] < ap->mins[0] || amax[1] < ap->mins[1] || amax[2] < ap->mins[2]) {
      continue;
    }
    if (ap->count >= ap->maxcount) {
      Com_Printf("SV_AreaEntities: MAXCOUNT\n");
      return;
    }
    ap->list[ap->count++] = static_cast<int>(check - sv.svEntities);
  }
  if (node->axis == -1) return;
  if (ap->maxs[node->axis] > node->dist && node->children[0]) SV_AreaEntities_r(node->children[0], ap);
  if (ap->mins[node->axis] < node->dist && node->children[1]) SV_AreaEntities_r(node->children[1], ap);
}

int SV_AreaEntities(const vec3_t mins, const vec3_t maxs, int *list, int maxcount) {
  areaQuery_t ap = {mins, maxs, list, 0, maxcount};
  SV_AreaEntities_r(sv_worldSectors, &ap);
  return ap.count;
}

// ---------------------------------------------------------------------------------------------
// Traces

clipHandle_t SV_ClipHandleForEntity(const gentity_t *ent) {
  if (ent->r.isBrushModel) return CM_InlineModel(ent->s.modelindex);
  return CM_TempBoxModel(ent->r.mins, ent->r.maxs, (ent->r.serverFlags & SVF_CAPSULE) != 0);
}

namespace {

// One SV_Trace in progress.
struct traceMove_t {
  vec3_t boxmins, boxmaxs;  // the whole move's box
  const float *mins;
  const float *maxs;
  const float *start;
  vec3_t end;
  trace_t trace;  // the running result
  int passEntityNum;
  int contentmask;
  bool capsule;
};

}  // namespace

static void SV_TraceEntity(trace_t *trace, const traceMove_t *clip, const gentity_t *touch) {
  const float *angles = touch->r.isBrushModel ? touch->r.linkAngles : vec3_origin;
  CM_TransformedBoxTrace(trace, clip->start, clip->end, clip->mins, clip->maxs,
                         SV_ClipHandleForEntity(touch), clip->contentmask, touch->r.linkOrigin,
                         angles, clip->capsule);
}

void SV_ClipToEntity(trace_t *trace, const vec3_t start, const vec3_t mins, const vec3_t maxs,
                     const vec3_t end, int entityNum, int contentmask, bool capsule) {
  std::memset(trace, 0, sizeof(*trace));
  // The number comes from outside the server (the bot library): never read past the entities.
  if (entityNum < 0 || entityNum >= sv.numEntities || !sv.gentities) {
    trace->fraction = 1.0f;
    return;
  }
  const gentity_t *touch = SV_GentityNum(entityNum);
  if (!(contentmask & touch->r.contents)) {
    trace->fraction = 1.0f;
    return;
  }
  traceMove_t clip;
  clip.mins = mins ? mins : vec3_origin;
  clip.maxs = maxs ? maxs : vec3_origin;
  clip.start = start;
  VectorCopy(end, clip.end);
  clip.contentmask = contentmask;
  clip.capsule = capsule;
  SV_TraceEntity(trace, &clip, touch);
  if (trace->fraction < 1) trace->entityNum = touch->s.number;
}

static void SV_ClipMoveToEntities(traceMove_t *clip) {
  int touchlist[MAX_GENTITIES];
  int num = SV_AreaEntities(clip->boxmins, clip->boxmaxs, touchlist, MAX_GENTITIES);

  int passOwnerNum = -1;
  // Only a located entity's owner is read; any other skip number has no owner.
  if (clip->passEntityNum != ENTNUM_NONE && clip->passEntityNum >= 0 &&
      clip->passEntityNum < sv.numEntities) {
    passOwnerNum = SV_GentityNum(clip->passEntityNum)->r.ownerEntityNum;
    if (passOwnerNum == ENTNUM_NONE) passOwnerNum = -1;
  }

  for (int i = 0; i < num; i++) {
    if (clip->trace.allsolid) return;
    const gentity_t *touch = SV_GentityNum(touchlist[i]);
    if (clip->passEntityNum != ENTNUM_NONE) {
      if (touchlist[i] == clip->passEntityNum) continue;
      if (touch->r.ownerEntityNum == clip->passEntityNum) continue;  // its own missiles
      if (touch->r.ownerEntityNum == passOwnerNum) continue;         // its owner's others
    }
    if (!(clip->contentmask & touch->r.contents)) continue;

    trace_t trace;
    SV_TraceEntity(&trace, clip, touch);
    if (trace.allsolid) {
      clip->trace.allsolid = 1;
      trace.entityNum = touch->s.number;
    } else if (trace.startsolid) {
      clip->trace.startsolid = 1;
      trace.entityNum = touch->s.number;
    }
    if (trace.fraction < clip->trace.fraction) {
      int oldStart = clip->trace.startsolid;
      trace.entityNum = touch->s.number;
      clip->trace = trace;
      clip->trace.startsolid |= oldStart;
    }
  }
}

void SV_Trace(trace_t *results, const vec3_t start, const vec3_t mins, const vec3_t maxs,
              const vec3_t end, int passEntityNum, int contentmask, bool capsule) {
  if (!mins) mins = vec3_origin;
  if (!maxs) maxs = vec3_origin;
  traceMove_t clip;
  std::memset(&clip, 0, sizeof(clip));

  CM_BoxTrace(&clip.trace, start, end, mins, maxs, 0, contentmask, capsule);
  clip.trace.entityNum = clip.trace.fraction != 1.0f ? ENTNUM_WORLD : ENTNUM_NONE;
  if (clip.trace.fraction == 0) {  // blocked at once by the world
    *results = clip.trace;
    return;
  }

  clip.contentmask = contentmask;
  clip.start = start;
  VectorCopy(end, clip.end);
  clip.mins = mins;
  clip.maxs = maxs;
  clip.passEntityNum = passEntityNum;
  clip.capsule = capsule;

  // The box of the whole requested move, not only of the part the world left.
  for (int i = 0; i < 3; i++) {
    if (end[i] > start[i]) {
      clip.boxmins[i] = clip.start[i] + clip.mins[i] - 1;
      clip.boxmaxs[i] = clip.end[i] + clip.maxs[i] + 1;
    } else {
      clip.boxmins[i] = clip.end[i] + clip.mins[i] - 1;
      clip.boxmaxs[i] = clip.start[i] + clip.maxs[i] + 1;
    }
  }

  SV_ClipMoveToEntities(&clip);
  *results = clip.trace;
}

int SV_PointContents(const vec3_t p, int passEntityNum) {
  int contents = CM_PointContents(p, 0);
  int touch[MAX_GENTITIES];
  int num = SV_AreaEntities(p, p, touch, MAX_GENTITIES);
  for (int i = 0; i < num; i++) {
    if (touch[i] == passEntityNum) continue;
    const gentity_t *hit = SV_GentityNum(touch[i]);
    // The entity's contents field is not consulted: its collision model decides.
    const float *angles = hit->r.isBrushModel ? hit->r.linkAngles : vec3_origin;
    contents |= CM_TransformedPointContents(p, SV_ClipHandleForEntity(hit), hit->r.linkOrigin, angles);
  }
  return contents;
}
