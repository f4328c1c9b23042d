// Queries on the loaded world. Least stand-ins (tr_world_standin.cpp) until traversal and marks
// exist.
#pragma once

#include "renderer/tr_public.h"

int R_inPVS(const vec3_t p1, const vec3_t p2);
int R_MarkFragments(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints,
                    vec3_t pointBuffer, int maxFragments, markFragment_t *fragmentBuffer);
