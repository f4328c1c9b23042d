// Route prediction, alternative route goals and area choices.
#pragma once

#include "botlib/aas_def.h"

// Route stop events: a prediction's result and the events a caller asks to stop at.
#define ROUTESTOPEVENT_NONE 0
#define ROUTESTOPEVENT_NOROUTE 1  // result only: no route from the current area
#define ROUTESTOPEVENT_USETRAVELTYPE 2
#define ROUTESTOPEVENT_ENTERCONTENTS 4
#define ROUTESTOPEVENT_ENTERAREA 8

// Candidates of the alternative route search.
#define ALTROUTETYPE_ALL 1
#define ALTROUTETYPE_CLUSTERPORTALS 2
#define ALTROUTETYPE_VIEWPORTALS 4

// The per-map tables of the alternative route and hide-area searches.
void AAS_InitAlternativeRouting(void);
void AAS_ShutdownAlternativeRouting(void);
// maxareas, maxtime 0: no limit. True when the goal or a requested event was reached.
int AAS_PredictRoute(aas_predictroute_t *route, int areanum, const vec3_t origin, int goalareanum, int travelflags,
                     int maxareas, int maxtime, int stopevent, int stopcontents, int stoptfl, int stopareanum);
// Writes at most maxaltroutegoals goals (none when it is 0 or less); gives the number written.
// goal is not used.
int AAS_AlternativeRouteGoals(const vec3_t start, int startareanum, const vec3_t goal, int goalareanum,
                              int travelflags, aas_altroutegoal_t *altroutegoals, int maxaltroutegoals, int type);
// Gathers the valid mid-range areas face-connected to areanum into the current group.
void AAS_AltRoutingFloodCluster_r(int areanum);
// A reachable goal area chosen from the C library's rand: true when one was found.
int AAS_RandomGoalArea(int areanum, int travelflags, int *goalareanum, vec3_t goalorigin);
// The nearest area reached away from the enemy, 0 when none; the entity numbers are not used.
int AAS_NearestHideArea(int srcnum, const vec3_t origin, int areanum, int enemynum, const vec3_t enemyorigin,
                        int enemyareanum, int travelflags);
// Distance from point to its foot on the line through p1 and p2.
float DistancePointToLine(const vec3_t p1, const vec3_t p2, const vec3_t point);
