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
float AAS_AreaGroundFaceArea(int) { return 0; }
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

