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
