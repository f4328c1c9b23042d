// The map as the library sees it through the import table: traces, contents, visibility and
// brush model bounds; and the map's entities parsed into key/value pairs for queries by key.
#pragma once

#include "botlib/botlib.h"

#define MAX_BSPENTITIES 2048

struct bsp_epair_t {
  char *key;
  char *value;
  bsp_epair_t *next;  // the pair read before this one
};

struct bsp_world_t {
  int32_t loaded;
  int32_t entdatasize;  // with the terminating zero
  char *dentdata;       // the library's copy of the entity text
  int32_t numentities;  // one more than the entities parsed (entity 0 is unused)
  bsp_epair_t *entityepairs[MAX_BSPENTITIES];  // the pair read last at the head
};
extern bsp_world_t bspworld;

struct bsp_link_t;

// World queries through the import table.
bsp_trace_t AAS_Trace(const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end, int passent,
                      int contentmask);
// Traces against entity entnum only; a nearer hit than *trace replaces it (true).
bool AAS_EntityCollision(int entnum, const vec3_t start, const vec3_t boxmins, const vec3_t boxmaxs,
                         const vec3_t end, int contentmask, bsp_trace_t *trace);
int AAS_PointContents(const vec3_t point);  // CONTENTFLAG_*
int AAS_inPVS(const vec3_t p1, const vec3_t p2);
int AAS_inPHS(const vec3_t p1, const vec3_t p2);  // always true
// origin may be null.
void AAS_BSPModelMinsMaxsOrigin(int modelnum, const vec3_t angles, vec3_t mins, vec3_t maxs, vec3_t origin);
// Leaf linking does nothing: no links, no entities, no light.
bsp_link_t *AAS_BSPLinkEntity(const vec3_t absmins, const vec3_t absmaxs, int entnum, int modelnum);
void AAS_UnlinkFromBSPLeaves(bsp_link_t *leaves);
int AAS_BoxEntities(const vec3_t absmins, const vec3_t absmaxs, int *list, int maxcount);
int AAS_BSPTraceLight(const vec3_t start, const vec3_t end, vec3_t endpos, int *red, int *green, int *blue);

// Map entities.
int AAS_LoadBSPFile(void);  // 0; asks the import table for the entity text and parses it
void AAS_DumpBSPData(void);
void AAS_FreeBSPEntities(void);  // frees the pairs, keeps the text
void AAS_ParseBSPEntities(void);
int AAS_NextBSPEntity(int ent);  // 0 after the last
int AAS_BSPEntityInRange(int ent);
// value: size bytes (size at least 1); emptied first.
int AAS_ValueForBSPEpairKey(int ent, const char *key, char *value, int size);
int AAS_VectorForBSPEpairKey(int ent, const char *key, vec3_t v);
int AAS_FloatForBSPEpairKey(int ent, const char *key, float *value);
int AAS_IntForBSPEpairKey(int ent, const char *key, int *value);
