// Collision form of curved patches: convex facets with border and bevel planes.
#pragma once

#include "collision/cm_local.h"

#define MAX_FACETS 1024
#define MAX_PATCH_PLANES 2048
#define MAX_GRID_SIZE 129
#define MAX_FACET_BORDERS (4 + 6 + 16)  // four edges, six axial bevels, sixteen edge bevels

struct facetPlane_t {
  float plane[4];  // normal and distance: in front when normal . p - distance > 0
  int signbits;
};

struct patchFacet_t {
  int surfacePlane;  // plane index; -1 for none
  int numBorders;
  int borderPlanes[MAX_FACET_BORDERS];
  int borderInward[MAX_FACET_BORDERS];    // 1: the negated border plane bounds the facet
  int borderNoAdjust[MAX_FACET_BORDERS];  // set while building, not used afterwards
};

struct patchCollide_t {
  vec3_t bounds[2];  // grid bounds widened by 1 unit
  int numPlanes;
  facetPlane_t *planes;
  int numFacets;
  patchFacet_t *facets;
};

// The grid a patch is subdivided on, indexed [column][row].
struct patchGrid_t {
  int width;
  int height;
  int wrapWidth;
  int wrapHeight;
  vec3_t points[MAX_GRID_SIZE][MAX_GRID_SIZE];
};

// Debug state of the patch view (read by tests).
extern const patchCollide_t *debugPatchCollide;
extern const patchFacet_t *debugFacet;
extern bool debugBlock;
extern vec3_t debugBlockPoints[4];
