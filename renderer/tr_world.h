// Queries on the loaded world. Least stand-ins (tr_world_standin.cpp) until traversal, lighting
// and marks exist.
#pragma once

#include "renderer/tr_public.h"

int R_inPVS(const vec3_t p1, const vec3_t p2);
int R_LightForPoint(vec3_t point, vec3_t ambientLight, vec3_t directedLight, vec3_t lightDir);
int R_MarkFragments(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints,
                    vec3_t pointBuffer, int maxFragments, markFragment_t *fragmentBuffer);
