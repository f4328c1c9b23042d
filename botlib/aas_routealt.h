// Route prediction, alternative route goals and area choices.
#pragma once

#include "botlib/aas_def.h"

// The per-map tables of the alternative route search.
void AAS_InitAlternativeRouting(void);
void AAS_ShutdownAlternativeRouting(void);
int AAS_PredictRoute(aas_predictroute_t *route, int areanum, const vec3_t origin, int goalareanum, int travelflags,
                     int maxareas, int maxtime, int stopevent, int stopcontents, int stoptfl, int stopareanum);
int AAS_AlternativeRouteGoals(const vec3_t start, int startareanum, const vec3_t goal, int goalareanum,
                              int travelflags, aas_altroutegoal_t *altroutegoals, int maxaltroutegoals, int type);
