// Least stand-ins of the navigation steps that are not built yet: each answers "nothing" (0,
// none, no work left) and changes nothing. Each line goes when its real function lands.
#include "botlib/aas_cluster.h"
#include "botlib/aas_debug.h"
#include "botlib/aas_move.h"
#include "botlib/aas_optimize.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_reach_compute.h"
#include "botlib/aas_route.h"
#include "botlib/aas_routealt.h"

// Reachability computation: nothing to compute.
void AAS_InitReachability(void) {}
int AAS_ContinueInitReachability(void) { return 0; }

