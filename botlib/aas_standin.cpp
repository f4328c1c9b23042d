// Least stand-ins of the navigation steps that are not built yet: each answers "nothing" (0,
// none, no work left) and changes nothing. Each line goes when its real function lands.
#include "botlib/aas_bspq.h"
#include "botlib/aas_cluster.h"
#include "botlib/aas_debug.h"
#include "botlib/aas_entity.h"
#include "botlib/aas_file.h"
#include "botlib/aas_main.h"
#include "botlib/aas_move.h"
#include "botlib/aas_optimize.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_reach_compute.h"
#include "botlib/aas_route.h"
#include "botlib/aas_routealt.h"
#include "botlib/aas_sample.h"

// Reachability helpers and area queries.
int AAS_AreaCrouch(int) { return 0; }
int AAS_AreaSwim(int) { return 0; }
int AAS_AreaLiquid(int) { return 0; }
int AAS_AreaGrounded(int) { return 0; }
int AAS_AreaLadder(int) { return 0; }
int AAS_AreaLava(int) { return 0; }
int AAS_AreaSlime(int) { return 0; }
int AAS_AreaJumpPad(int) { return 0; }
int AAS_AreaTeleporter(int) { return 0; }
int AAS_AreaClusterPortal(int) { return 0; }
int AAS_AreaDoNotEnter(int) { return 0; }
int AAS_BestReachableLinkArea(aas_link_t *) { return 0; }
int AAS_BestReachableArea(const vec3_t, const vec3_t, const vec3_t, vec3_t) { return 0; }

// Reachability computation: nothing to compute.
void AAS_InitReachability(void) {}
int AAS_ContinueInitReachability(float) { return 0; }

// Movement.
int AAS_Swimming(const vec3_t) { return 0; }
int AAS_OnGround(const vec3_t, int, int) { return 0; }
int AAS_DropToFloor(vec3_t, const vec3_t, const vec3_t) { return 0; }
int AAS_PredictClientMovement(aas_clientmove_t *, int, const vec3_t, int, int, const vec3_t, const vec3_t, int, int,
                              float, int, int, int) {
  return 0;
}

// Optimiser and debug drawing.
void AAS_Optimize(void) {}
void AAS_ClearShownDebugLines(void) {}
void AAS_ClearShownPolygons(void) {}
void AAS_DebugLine(const vec3_t, const vec3_t, int) {}

// Clustering.
void AAS_InitClustering(void) {}

// Routing.
void AAS_InitRouting(void) {}
void AAS_FreeRoutingCaches(void) {}
void AAS_WriteRouteCache(void) {}
void AAS_RoutingInfo(void) {}
int AAS_TravelFlagForType(int) { return TRAVELFLAG_INVALID; }
int AAS_AreaContentsTravelFlags(int) { return 0; }
int AAS_EnableRoutingArea(int, int) { return 0; }
int AAS_AreaTravelTimeToGoalArea(int, const vec3_t, int, int) { return 0; }
int AAS_AreaRouteToGoalArea(int, const vec3_t, int, int, int *, int *) { return 0; }
void AAS_ReachabilityFromNum(int, aas_reachability_t *reach) { *reach = aas_reachability_t{}; }
int AAS_NextAreaReachability(int, int) { return 0; }
int AAS_NextModelReachability(int, int) { return 0; }
void AAS_InitAlternativeRouting(void) {}
void AAS_ShutdownAlternativeRouting(void) {}
int AAS_PredictRoute(aas_predictroute_t *, int, const vec3_t, int, int, int, int, int, int, int, int) { return 0; }
int AAS_AlternativeRouteGoals(const vec3_t, int, const vec3_t, int, int, aas_altroutegoal_t *, int, int) {
  return 0;
}

// ---------------------------------------------------------------------------------------------
// This file family's own operations until their files land.

// Life cycle.
int AAS_Setup(void) { return BOTRESULT_OK; }
int AAS_LoadMap(const char *) { return BOTRESULT_OK; }
int AAS_LoadFiles(const char *) { return BOTRESULT_OK; }
int AAS_StartFrame(float) { return BOTRESULT_OK; }
void AAS_Shutdown(void) {}
void AAS_ContinueInit(float) {}

// Navigation file.
int AAS_LoadAASFile(const char *) { return BOTRESULT_AAS_OPEN_FAILED; }
bool AAS_WriteAASFile(const char *) { return false; }
void AAS_DumpAASData(void) {}
void AAS_SwapAASData(void) {}
void AAS_HeaderScramble(uint8_t *, int) {}

// Map queries and entities.
bsp_world_t bspworld;
bsp_trace_t AAS_Trace(const vec3_t, const vec3_t, const vec3_t, const vec3_t end, int, int) {
  bsp_trace_t t{};
  t.fraction = 1;
  VectorCopy(end, t.endPos);
  return t;
}
bool AAS_EntityCollision(int, const vec3_t, const vec3_t, const vec3_t, const vec3_t, int, bsp_trace_t *) {
  return false;
}
int AAS_PointContents(const vec3_t) { return 0; }
int AAS_inPVS(const vec3_t, const vec3_t) { return 1; }
int AAS_inPHS(const vec3_t, const vec3_t) { return 1; }
void AAS_BSPModelMinsMaxsOrigin(int, const vec3_t, vec3_t, vec3_t, vec3_t) {}
bsp_link_t *AAS_BSPLinkEntity(const vec3_t, const vec3_t, int, int) { return nullptr; }
void AAS_UnlinkFromBSPLeaves(bsp_link_t *) {}
int AAS_BoxEntities(const vec3_t, const vec3_t, int *, int) { return 0; }
int AAS_BSPTraceLight(const vec3_t, const vec3_t, vec3_t, int *, int *, int *) { return 0; }
int AAS_LoadBSPFile(void) { return 0; }
void AAS_DumpBSPData(void) {}
void AAS_FreeBSPEntities(void) {}
void AAS_ParseBSPEntities(void) {}
int AAS_NextBSPEntity(int) { return 0; }
int AAS_BSPEntityInRange(int) { return 0; }
int AAS_ValueForBSPEpairKey(int, const char *, char *value, int size) {
  if (value && size > 0) value[0] = 0;
  return 0;
}
int AAS_VectorForBSPEpairKey(int, const char *, vec3_t v) {
  VectorClear(v);
  return 0;
}
int AAS_FloatForBSPEpairKey(int, const char *, float *value) {
  *value = 0;
  return 0;
}
int AAS_IntForBSPEpairKey(int, const char *, int *value) {
  *value = 0;
  return 0;
}

// Sampling and links.
int numaaslinks;
void AAS_PresenceTypeBoundingBox(int, vec3_t mins, vec3_t maxs) {
  VectorClear(mins);
  VectorClear(maxs);
}
int AAS_PointAreaNum(const vec3_t) { return 0; }
int AAS_PointPresenceType(const vec3_t) { return 0; }
int AAS_AreaPresenceType(int) { return 0; }
int AAS_AreaCluster(int) { return 0; }
int AAS_PointReachabilityAreaIndex(const vec3_t) { return 0; }
int AAS_AreaInfo(int, aas_areainfo_t *) { return 0; }
int AAS_AreaReachability(int) { return 0; }
aas_plane_t *AAS_PlaneFromNum(int) { return nullptr; }
void AAS_FacePlane(int, vec3_t normal, float *dist) {
  VectorClear(normal);
  *dist = 0;
}
aas_trace_t AAS_TraceClientBBox(const vec3_t, const vec3_t end, int, int) {
  aas_trace_t t{};
  t.fraction = 1;
  VectorCopy(end, t.endpos);
  return t;
}
int AAS_TraceAreas(const vec3_t, const vec3_t, int *areas, vec3_t *, int) {
  areas[0] = 0;
  return 0;
}
bool AAS_AreaEntityCollision(int, const vec3_t, const vec3_t, int, int, aas_trace_t *) { return false; }
bool AAS_InsideFace(const aas_face_t *, const vec3_t, const vec3_t, float) { return false; }
bool AAS_PointInsideFace(int, const vec3_t, float) { return false; }
aas_face_t *AAS_AreaGroundFace(int, const vec3_t) { return nullptr; }
aas_face_t *AAS_TraceEndFace(const aas_trace_t *) { return nullptr; }
int AAS_BoxOnPlaneSide2(const vec3_t, const vec3_t, const aas_plane_t *) { return 3; }
float AAS_BoxOriginDistanceFromPlane(const vec3_t, const vec3_t, const vec3_t, int) { return 0; }
void AAS_InitAASLinkHeap(void) {}
void AAS_FreeAASLinkHeap(void) {}
aas_link_t *AAS_AllocAASLink(void) { return nullptr; }
void AAS_DeAllocAASLink(aas_link_t *) {}
void AAS_InitAASLinkedEntities(void) {}
void AAS_FreeAASLinkedEntities(void) {}
aas_link_t *AAS_AASLinkEntity(const vec3_t, const vec3_t, int) { return nullptr; }
aas_link_t *AAS_LinkEntityClientBBox(const vec3_t, const vec3_t, int, int) { return nullptr; }
void AAS_UnlinkFromAreas(aas_link_t *) {}
int AAS_BBoxAreas(const vec3_t, const vec3_t, int *, int) { return 0; }

// Entities.
int AAS_UpdateEntity(int, const bot_entityupdate_t *) { return BOTRESULT_OK; }
void AAS_EntityInfo(int, aas_entityinfo_t *info) { *info = aas_entityinfo_t{}; }
void AAS_EntityOrigin(int, vec3_t origin) { VectorClear(origin); }
int AAS_EntityModelindex(int) { return 0; }
int AAS_EntityType(int) { return 0; }
int AAS_EntityModelNum(int) { return 0; }
void AAS_EntitySize(int, vec3_t, vec3_t) {}
void AAS_EntityBSPData(int, bsp_entdata_t *entdata) { *entdata = bsp_entdata_t{}; }
bool AAS_OriginOfMoverWithModelNum(int, vec3_t) { return false; }
int AAS_NearestEntity(const vec3_t, int) { return 0; }
int AAS_BestReachableEntityArea(int) { return 0; }
int AAS_NextEntity(int) { return 0; }
void AAS_ResetEntityLinks(void) {}
void AAS_InvalidateEntities(void) {}
void AAS_UnlinkInvalidEntities(void) {}
