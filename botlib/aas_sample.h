// Geometric queries on the navigation world: the area of a point, the areas along a line or in
// a box, a player box's trace through the areas, faces containing a point; and the heap of
// links that keeps each area's list of entities.
#pragma once

#include "botlib/aas_def.h"

// Free links left in the heap.
extern int numaaslinks;

void AAS_PresenceTypeBoundingBox(int presencetype, vec3_t mins, vec3_t maxs);
int AAS_PointAreaNum(const vec3_t point);  // 0 in solid space
int AAS_PointPresenceType(const vec3_t point);
int AAS_AreaPresenceType(int areanum);
int AAS_AreaCluster(int areanum);
int AAS_PointReachabilityAreaIndex(const vec3_t point);  // point may be null
int AAS_AreaInfo(int areanum, aas_areainfo_t *info);     // 52, or 0
int AAS_AreaReachability(int areanum);                   // reachabilities leaving the area
aas_plane_t *AAS_PlaneFromNum(int planenum);
void AAS_FacePlane(int facenum, vec3_t normal, float *dist);
// passent < 0: linked entities are not tested.
aas_trace_t AAS_TraceClientBBox(const vec3_t start, const vec3_t end, int presencetype, int passent);
// areas (and points, may be null): maxareas entries. The number of areas (an area may repeat).
int AAS_TraceAreas(const vec3_t start, const vec3_t end, int *areas, vec3_t *points, int maxareas);
bool AAS_AreaEntityCollision(int areanum, const vec3_t start, const vec3_t end, int presencetype, int passent,
                             aas_trace_t *trace);
bool AAS_InsideFace(const aas_face_t *face, const vec3_t pnormal, const vec3_t point, float epsilon);
bool AAS_PointInsideFace(int facenum, const vec3_t point, float epsilon);
aas_face_t *AAS_AreaGroundFace(int areanum, const vec3_t point);
aas_face_t *AAS_TraceEndFace(const aas_trace_t *trace);
int AAS_BoxOnPlaneSide2(const vec3_t absmins, const vec3_t absmaxs, const aas_plane_t *p);  // 1, 2 or 3
float AAS_BoxOriginDistanceFromPlane(const vec3_t normal, const vec3_t mins, const vec3_t maxs, int side);

void AAS_InitAASLinkHeap(void);
void AAS_FreeAASLinkHeap(void);
aas_link_t *AAS_AllocAASLink(void);  // null when the heap is empty
void AAS_DeAllocAASLink(aas_link_t *link);
void AAS_InitAASLinkedEntities(void);
void AAS_FreeAASLinkedEntities(void);
// The entity's new area list, newest link first.
aas_link_t *AAS_AASLinkEntity(const vec3_t absmins, const vec3_t absmaxs, int entnum);
aas_link_t *AAS_LinkEntityClientBBox(const vec3_t absmins, const vec3_t absmaxs, int entnum, int presencetype);
void AAS_UnlinkFromAreas(aas_link_t *areas);
int AAS_BBoxAreas(const vec3_t absmins, const vec3_t absmaxs, int *areas, int maxareas);
