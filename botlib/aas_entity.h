// The library's copy of every game entity the server game module reports each frame, with the
// areas its box is linked into.
#pragma once

#include "botlib/aas_def.h"

struct bsp_entdata_t {
  vec3_t origin;
  vec3_t angles;
  vec3_t absmins;
  vec3_t absmaxs;
  int32_t solid;
  int32_t modelnum;  // the brush model number minus 1
};

// state null: the entity is gone. A BOTRESULT_*.
int AAS_UpdateEntity(int entnum, const bot_entityupdate_t *state);
void AAS_EntityInfo(int entnum, aas_entityinfo_t *info);
void AAS_EntityOrigin(int entnum, vec3_t origin);
int AAS_EntityModelindex(int entnum);
int AAS_EntityType(int entnum);
int AAS_EntityModelNum(int entnum);
void AAS_EntitySize(int entnum, vec3_t mins, vec3_t maxs);
void AAS_EntityBSPData(int entnum, bsp_entdata_t *entdata);  // entnum must be valid
bool AAS_OriginOfMoverWithModelNum(int modelnum, vec3_t origin);
int AAS_NearestEntity(const vec3_t origin, int modelindex);
int AAS_BestReachableEntityArea(int entnum);
int AAS_NextEntity(int entnum);  // 0 when none is left
void AAS_ResetEntityLinks(void);
void AAS_InvalidateEntities(void);
void AAS_UnlinkInvalidEntities(void);
