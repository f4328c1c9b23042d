// The navigation entities: the library's copy of every entity the server game module reports
// each frame, relinked into the areas its box touches when it moves or changes shape.
#include "botlib/aas_entity.h"

#include <cmath>
#include <cstring>

#include "botlib/aas_bspq.h"
#include "botlib/aas_main.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_sample.h"
#include "botlib/bl_local.h"

namespace {

// The two solid values that AAS_UpdateEntity tells apart. With any other value the stored mins,
// maxs and angles keep what an earlier update left there.
constexpr int kSolidBBox = 2, kSolidBsp = 3;
constexpr int kTypeMover = 4;

// Also false when there is no entity array, so a true result is enough to index aasworld.entities.
bool InRange(int entnum) { return entnum >= 0 && entnum < aasworld.maxentities && aasworld.entities; }

// An exact comparison without tolerance: the smallest change of one component counts as a move.
bool Differ(const vec3_t a, const vec3_t b) { return a[0] != b[0] || a[1] != b[1] || a[2] != b[2]; }

}  // namespace

// Compares the new state with the stored copy while copying it, and relinks the entity only when
// its box may have changed. Order matters throughout: each old value has to be used before it is
// overwritten.
int AAS_UpdateEntity(int entnum, const bot_entityupdate_t *state) {
  if (!aasworld.loaded) {
    botimport.Print(BOTPRINT_MESSAGE, "AAS_UpdateEntity: not loaded\n");
    return BOTRESULT_NO_AAS;
  }
  if (!InRange(entnum)) return BOTRESULT_INVALID_ENTITY;
  aas_entity_t *ent = &aasworld.entities[entnum];
  // Only the links go. The copied fields, the valid flag among them, stay until
  // AAS_InvalidateEntities or the next update changes them.
  if (!state) {
    AAS_UnlinkFromAreas(ent->areaLinks);
    AAS_UnlinkFromBSPLeaves(ent->leafLinks);
    ent->areaLinks = nullptr;
    ent->leafLinks = nullptr;
    return BOTRESULT_OK;
  }
  aas_entityinfo_t &i = ent->i;
  // Needs the old localTime, so it comes before the assignment below: last report at 10.0, now
  // 10.05, gives 0.05.
  i.updateTime = AAS_Time() - i.localTime;
  i.type = state->type;
  i.flags = state->flags;
  i.localTime = AAS_Time();
  // i.origin still holds the previous report's position here; the new one is stored further down.
  VectorCopy(i.origin, i.lastVisOrigin);
  VectorCopy(state->oldOrigin, i.oldOrigin);
  i.solid = state->solid;
  i.groundEntityNum = state->groundEntityNum;
  i.modelindex = state->modelindex;
  i.modelindex2 = state->modelindex2;
  i.frame = state->frame;
  i.event = state->event;
  i.eventParm = state->eventParm;
  i.powerups = state->powerups;
  i.weapon = state->weapon;
  i.legsAnim = state->legsAnim;
  i.torsoAnim = state->torsoAnim;
  i.number = entnum;
  i.valid = 1;
  // In frame 1 a reported entity is linked even if its state equals the stored copy and no
  // comparison below asks for it.
  bool relink = aasworld.numframes == 1;
  if (i.solid == kSolidBsp) {
    if (Differ(state->angles, i.angles)) {
      VectorCopy(state->angles, i.angles);
      relink = true;
    }
    // The box is derived from the model and the angles just stored, so the angles must be copied
    // first. The mins and maxs in state are not used for this kind.
    AAS_BSPModelMinsMaxsOrigin(i.modelindex, i.angles, i.mins, i.maxs, nullptr);
  } else if (i.solid == kSolidBBox) {
    if (Differ(state->mins, i.mins) || Differ(state->maxs, i.maxs)) {
      VectorCopy(state->mins, i.mins);
      VectorCopy(state->maxs, i.maxs);
      relink = true;
    }
    // Copied without asking for a relink, because the angles play no part in this kind's absolute
    // box.
    VectorCopy(state->angles, i.angles);
  }
  if (Differ(state->origin, i.origin)) {
    VectorCopy(state->origin, i.origin);
    relink = true;
  }
  // The world entity still gets its fields updated above; it just never gets links.
  if (!relink || entnum == AAS_WORLDENTITY) return BOTRESULT_OK;
  vec3_t absmins, absmaxs;
  // The absolute box: origin x 100 with mins x -15 and maxs x 15 spans 85 to 115.
  VectorAdd(i.origin, i.mins, absmins);
  VectorAdd(i.origin, i.maxs, absmaxs);
  // The old list must be released before areaLinks is overwritten, since that pointer is the
  // entity's only hold on it.
  AAS_UnlinkFromAreas(ent->areaLinks);
  ent->areaLinks = AAS_LinkEntityClientBBox(absmins, absmaxs, entnum, PRESENCETYPE_NORMAL);
  AAS_UnlinkFromBSPLeaves(ent->leafLinks);
  ent->leafLinks = AAS_BSPLinkEntity(absmins, absmaxs, entnum, 0);
  return BOTRESULT_OK;
}

// On failure the record is zeroed, so the caller sees valid 0 and not leftover contents.
void AAS_EntityInfo(int entnum, aas_entityinfo_t *info) {
  if (!info) return;
  if (!aasworld.initialized) {
    botimport.Print(BOTPRINT_FATAL, "AAS_EntityInfo: aasworld not initialized\n");
    memset(info, 0, sizeof(*info));
    return;
  }
  if (!InRange(entnum)) {
    botimport.Print(BOTPRINT_FATAL, "AAS_EntityInfo: entnum %d out of range\n", entnum);
    memset(info, 0, sizeof(*info));
    return;
  }
  *info = aasworld.entities[entnum].i;
}

void AAS_EntityOrigin(int entnum, vec3_t origin) {
  if (!InRange(entnum)) {
    botimport.Print(BOTPRINT_FATAL, "AAS_EntityOrigin: entnum %d out of range\n", entnum);
    VectorClear(origin);
    return;
  }
  VectorCopy(aasworld.entities[entnum].i.origin, origin);
}

int AAS_EntityModelindex(int entnum) {
  if (!InRange(entnum)) {
    botimport.Print(BOTPRINT_FATAL, "AAS_EntityModelindex: entnum %d out of range\n", entnum);
    return 0;
  }
  return aasworld.entities[entnum].i.modelindex;
}

// Silent 0 before the world is initialized; a bad number after that is reported.
int AAS_EntityType(int entnum) {
  if (!aasworld.initialized) return 0;
  if (!InRange(entnum)) {
    botimport.Print(BOTPRINT_FATAL, "AAS_EntityType: entnum %d out of range\n", entnum);
    return 0;
  }
  return aasworld.entities[entnum].i.type;
}

int AAS_EntityModelNum(int entnum) {
  if (!aasworld.initialized) return 0;
  if (!InRange(entnum)) {
    botimport.Print(BOTPRINT_FATAL, "AAS_EntityModelNum: entnum %d out of range\n", entnum);
    return 0;
  }
  return aasworld.entities[entnum].i.modelindex;
}

// On either early return mins and maxs are left untouched, so callers should preset them.
void AAS_EntitySize(int entnum, vec3_t mins, vec3_t maxs) {
  if (!aasworld.initialized) return;
  if (!InRange(entnum)) {
    botimport.Print(BOTPRINT_FATAL, "AAS_EntitySize: entnum %d out of range\n", entnum);
    return;
  }
  VectorCopy(aasworld.entities[entnum].i.mins, mins);
  VectorCopy(aasworld.entities[entnum].i.maxs, maxs);
}

void AAS_EntityBSPData(int entnum, bsp_entdata_t *entdata) {
  memset(entdata, 0, sizeof(*entdata));
  if (!InRange(entnum)) return;
  const aas_entityinfo_t &i = aasworld.entities[entnum].i;
  VectorCopy(i.origin, entdata->origin);
  VectorCopy(i.angles, entdata->angles);
  VectorAdd(i.origin, i.mins, entdata->absmins);
  VectorAdd(i.origin, i.maxs, entdata->absmaxs);
  entdata->solid = i.solid;
  // Entity model indices run one higher than the numbers given here: index 5 becomes 4, and an
  // entity with model index 0 gets -1.
  entdata->modelnum = i.modelindex - 1;
}

// The lowest-numbered match wins. modelnum is compared with modelindex as it is, without the minus
// 1 of AAS_EntityBSPData; origin is written only on success.
bool AAS_OriginOfMoverWithModelNum(int modelnum, vec3_t origin) {
  for (int i = 0; i < aasworld.maxentities && aasworld.entities; i++) {
    const aas_entityinfo_t &info = aasworld.entities[i].i;
    if (info.type == kTypeMover && info.modelindex == modelnum) {
      VectorCopy(info.origin, origin);
      return true;
    }
  }
  return false;
}

int AAS_NearestEntity(const vec3_t origin, int modelindex) {
  float bestdist = 99999;
  int bestentnum = 0;
  for (int i = 0; i < aasworld.maxentities && aasworld.entities; i++) {
    const aas_entityinfo_t &info = aasworld.entities[i].i;
    if (info.modelindex != modelindex) continue;
    vec3_t dir;
    VectorSubtract(info.origin, origin, dir);
    // The window applies to x and y only. An offset of (30, 30, 100) qualifies with distance about
    // 108.6, while (45, 0, 0) is skipped although it is nearer.
    if (std::fabs(dir[0]) < 40 && std::fabs(dir[1]) < 40) {
      float dist = VectorLength(dir);
      if (dist < bestdist) {
        bestdist = dist;
        bestentnum = i;
      }
    }
  }
  return bestentnum;
}

int AAS_BestReachableEntityArea(int entnum) {
  if (!InRange(entnum)) return 0;
  return AAS_BestReachableLinkArea(aasworld.entities[entnum].areaLinks);
}

// Iterates over the valid entities: start with a negative number and pass each result back in
// until 0 comes back.
int AAS_NextEntity(int entnum) {
  if (!aasworld.loaded || !aasworld.entities) return 0;
  if (entnum < 0) entnum = -1;
  while (++entnum < aasworld.maxentities) {
    if (aasworld.entities[entnum].i.valid) return entnum;
  }
  return 0;
}

// Forgets the lists without taking the links off the areas or returning them to the free list, so
// it fits only where the link storage itself starts afresh.
void AAS_ResetEntityLinks(void) {
  for (int i = 0; i < aasworld.maxentities && aasworld.entities; i++) {
    aasworld.entities[i].areaLinks = nullptr;
    aasworld.entities[i].leafLinks = nullptr;
  }
}

// First step of a refresh: AAS_UpdateEntity sets valid again for what is reported, and
// AAS_UnlinkInvalidEntities then drops the links of the rest.
void AAS_InvalidateEntities(void) {
  for (int i = 0; i < aasworld.maxentities && aasworld.entities; i++) {
    aasworld.entities[i].i.valid = 0;
    aasworld.entities[i].i.number = i;
  }
}

void AAS_UnlinkInvalidEntities(void) {
  for (int i = 0; i < aasworld.maxentities && aasworld.entities; i++) {
    aas_entity_t *ent = &aasworld.entities[i];
    if (ent->i.valid) continue;
    AAS_UnlinkFromAreas(ent->areaLinks);
    // Cleared so that a later pass over a still invalid entity does not release the same links
    // twice.
    ent->areaLinks = nullptr;
    AAS_UnlinkFromBSPLeaves(ent->leafLinks);
    ent->leafLinks = nullptr;
  }
}
