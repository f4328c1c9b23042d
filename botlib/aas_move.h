// Movement physics and movement prediction.
#pragma once

#include "botlib/aas_def.h"

int AAS_Swimming(const vec3_t origin);
int AAS_OnGround(const vec3_t origin, int presencetype, int passent);
int AAS_DropToFloor(vec3_t origin, const vec3_t mins, const vec3_t maxs);
int AAS_PredictClientMovement(aas_clientmove_t *move, int entnum, const vec3_t origin, int presencetype,
                              int onground, const vec3_t velocity, const vec3_t cmdmove, int cmdframes,
                              int maxframes, float frametime, int stopevent, int stopareanum, int visualize);
