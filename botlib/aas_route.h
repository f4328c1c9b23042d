// Routing: start-up and its tables, the lazily built routing caches, the route cache file and
// the route queries.
#pragma once

#include "botlib/aas_def.h"

void AAS_InitRouting(void);
// Frees every routing cache and table and sets each to none (safe when none exist).
void AAS_FreeRoutingCaches(void);
void AAS_WriteRouteCache(void);  // "maps/<mapname>.rcd"
void AAS_RoutingInfo(void);      // the cache report
int AAS_TravelFlagForType(int traveltype);
int AAS_AreaContentsTravelFlags(int areanum);
// 1 when the area was enabled before the call; enable -1 only asks.
int AAS_EnableRoutingArea(int areanum, int enable);
int AAS_AreaTravelTimeToGoalArea(int areanum, const vec3_t origin, int goalareanum, int travelflags);
int AAS_AreaRouteToGoalArea(int areanum, const vec3_t origin, int goalareanum, int travelflags, int *traveltime,
                            int *reachnum);
void AAS_ReachabilityFromNum(int num, aas_reachability_t *reach);
int AAS_NextAreaReachability(int areanum, int reachnum);
int AAS_NextModelReachability(int num, int modelnum);
