// Convex windings: polygons kept as their corners in order, used to validate patch facets,
// choose their bevels and draw them for debugging.
#pragma once

#include "core/shared.h"
#include "core/mathlib.h"

#define MAX_POINTS_ON_WINDING 64
#define MAX_MAP_BOUNDS 65535  // half side of a base winding; start of WindingBounds

// Sides of a point against a plane, within an epsilon.
#define WINDING_FRONT 0
#define WINDING_BACK 1
#define WINDING_ON 2

struct winding_t {
  int32_t numpoints;
  vec3_t p[];  // numpoints entries, allocated with the winding
};

// A zero-filled winding with room for points points (<= MAX_POINTS_ON_WINDING), numpoints 0.
winding_t *AllocWinding(int points);
// Releases a winding; a winding freed twice is a fatal error.
void FreeWinding(winding_t *w);
winding_t *CopyWinding(const winding_t *w);
// Bounds of the points; an empty winding leaves (65535...) and (-65535...).
void WindingBounds(const winding_t *w, vec3_t mins, vec3_t maxs);
// A square of half side 65535 on the plane (unit normal, distance), centred at normal * dist.
winding_t *BaseWindingForPlane(const vec3_t normal, float dist);
// Keeps the part of *inout in front of the plane (points within epsilon count as on it);
// frees it and stores null when nothing lies in front.
void ChopWindingInPlace(winding_t **inout, const vec3_t normal, float dist, float epsilon);

// Holds a winding for a scope: a drop error raised while it is held (by a chop or by the
// patch tables) frees it on the way out.
struct windingHolder_t {
  winding_t *w;
  explicit windingHolder_t(winding_t *in) : w(in) {}
  ~windingHolder_t() {
    if (w) {
      FreeWinding(w);
    }
  }
  windingHolder_t(const windingHolder_t &) = delete;
  windingHolder_t &operator=(const windingHolder_t &) = delete;
};
