// The world map and the queries on it. Least stand-ins (tr_world_standin.cpp) until maps load.
#pragma once

#include "renderer/tr_public.h"

void RE_LoadWorldMap(const char *name);
void RE_SetWorldVisData(const byte *vis);
int R_GetEntityToken(char *buffer, int size);
int R_inPVS(const vec3_t p1, const vec3_t p2);
int R_LightForPoint(vec3_t point, vec3_t ambientLight, vec3_t directedLight, vec3_t lightDir);
int R_MarkFragments(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints,
                    vec3_t pointBuffer, int maxFragments, markFragment_t *fragmentBuffer);
