// Marks: a polygon projected onto the world, returned clipped to every surface it lands on.
#pragma once

#include <cstdint>

#include "core/shared.h"

// One returned fragment: its points are consecutive in the caller's point buffer (8 bytes,
// host order, shared with the client game module).
struct markFragment_t {
  int32_t firstPoint;
  int32_t numPoints;
};
static_assert(sizeof(markFragment_t) == 8, "markFragment_t is shared with the game modules");

#define MARK_MAX_VERTS_ON_POLY 64
#define MARK_MAX_SURFACES 64

// Projects the polygon (numPoints points, clockwise seen along projection; only the first 64
// shape it) along projection (its length widens the search) and fills pointBuffer (at most
// maxPoints points) and fragmentBuffer (at most maxFragments); the number of fragments.
int R_MarkFragments(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints,
                    vec3_t pointBuffer, int maxFragments, markFragment_t *fragmentBuffer);
// Keeps the part of the polygon in front of the plane (points within epsilon count as on it);
// a polygon of 62 points or more yields nothing. out has room for MARK_MAX_VERTS_ON_POLY points.
void R_ChopPolyBehindPlane(int numInPoints, const vec3_t *inPoints, int *numOutPoints, vec3_t *outPoints,
                           const vec3_t normal, float dist, float epsilon);
