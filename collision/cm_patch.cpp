// Curved patch collision: a patch's Bezier grid is subdivided until flat enough, each cell
// becomes one quad or two triangle facets bounded by border and bevel planes, and boxes,
// capsules and points are clipped against those facets like against thin brushes.
#include "collision/cm_patch.h"

#include <cmath>

#include "collision/cm_polylib.h"

// Compared with the distance between the middle of the curve and the middle of its chord, so it
// bounds how far a collision facet may stand off the true surface.
#define SUBDIVIDE_DISTANCE 16  // largest gap between the curve and its chord
#define PLANE_TRI_EPSILON 0.1f
#define WRAP_POINT_EPSILON 0.1f
#define POINT_EPSILON 0.1f
#define NORMAL_EPSILON 0.0001
#define DIST_EPSILON 0.02
#define EDGE_LIFT 4  // units above an edge for the third point of its border plane

// The patch and facet that last stopped a trace, recorded by DebugCapture for CM_DrawDebugSurface.
// They point into hunk memory of the level, so CM_ClearLevelPatches must reset them before that
// memory goes away.
const patchCollide_t *debugPatchCollide;
const patchFacet_t *debugFacet;
// Set by CM_SetBorderInward at the first cell whose border has corners on both sides. Later cells
// of that kind leave the four stored corners alone.
bool debugBlock;
vec3_t debugBlockPoints[4];

namespace {

// Scratch tables of the patch being built.
int numPlanes;
// Filled from index 0 for each patch and copied out at the end of CM_PatchCollideFromGrid. Facets
// refer to planes by index, so entries must not move or be removed while a patch is being built.
facetPlane_t planes[MAX_PATCH_PLANES];
int numFacets;
patchFacet_t facets[MAX_FACETS];

patchGrid_t grid;  // 200 KB: kept out of the stack
// Plane number of each cell's two triangles, -1 for a triangle without area. With corners A (i,
// j), B (i+1, j), C (i+1, j+1) and D (i, j+1), entry 0 is A, B, C and holds the top and right
// edges; entry 1 is C, D, A and holds the bottom and left edges.
int gridPlanes[MAX_GRID_SIZE][MAX_GRID_SIZE][2];

enum { EN_TOP, EN_RIGHT, EN_BOTTOM, EN_LEFT };

// Compares the quadratic curve's midpoint, a/4 + b/2 + c/4, with the middle of the chord a to c.
// For a = (0,0,0), b = (32,0,40), c = (64,0,0) these are (32,0,20) and (32,0,0): the gap of 20
// reaches 16, so the span is split.
bool CM_NeedsSubdivision(const vec3_t a, const vec3_t b, const vec3_t c) {
  vec3_t cmid, lmid, delta;
  for (int i = 0; i < 3; i++) {
    cmid[i] = static_cast<float>(0.5 * (0.5 * (a[i] + b[i]) + 0.5 * (b[i] + c[i])));
    lmid[i] = static_cast<float>(0.5 * (a[i] + c[i]));
  }
  VectorSubtract(cmid, lmid, delta);
  return VectorLength(delta) >= SUBDIVIDE_DISTANCE;
}

// Turns columns of alternating curve and control points into columns that all lie on the curve. A
// span is halved until every row of it is flat enough; then its control column goes and i steps to
// the next curve column. One bent row splits the span for all rows, which keeps the grid
// rectangular.
void CM_SubdivideGridColumns(patchGrid_t *g) {
  for (int i = 0; i < g->width - 2;) {
    // column i and i + 2 lie on the curve, i + 1 is the control point between them
    int j;
    for (j = 0; j < g->height; j++) {
      if (CM_NeedsSubdivision(g->points[i][j], g->points[i + 1][j], g->points[i + 2][j])) {
        break;
      }
    }
    if (j == g->height) {
      // flat enough: drop the control column
      for (j = 0; j < g->height; j++) {
        // Closes the gap by moving every later column one place left, so the end of the span lands
        // at i + 1 and becomes the start of the next one.
        for (int k = i + 2; k < g->width; k++) {
          VectorCopy(g->points[k][j], g->points[k - 1][j]);
        }
      }
      g->width--;
      i++;
      continue;
    }
    // Downloaded maps may hold patches that would never get flat enough within the grid.
    if (g->width + 2 > MAX_GRID_SIZE) {
      Com_Error(ERRLEVEL_DROP, "CM_SubdivideGridColumns: subdivision exceeds MAX_GRID_SIZE");
    }
    for (j = 0; j < g->height; j++) {
      vec3_t prev, mid, next;
      VectorCopy(g->points[i][j], prev);
      VectorCopy(g->points[i + 1][j], mid);
      VectorCopy(g->points[i + 2][j], next);
      // Runs from the right end down so that no column is overwritten before it has been moved. It
      // makes room for two more columns after i + 1.
      for (int k = g->width - 1; k > i + 1; k--) {
        VectorCopy(g->points[k][j], g->points[k + 2][j]);
      }
      // Splits the quadratic at its middle. The order matters: mid is computed from the already
      // halved prev and next. With the z values 0, 40, 0 prev and next become 20 and mid 20,
      // giving 0, 20, 20, 20, 0; the gap of each half is then 5 instead of 20.
      for (int k = 0; k < 3; k++) {
        prev[k] = 0.5f * (prev[k] + mid[k]);
        next[k] = 0.5f * (next[k] + mid[k]);
        mid[k] = 0.5f * (prev[k] + next[k]);
      }
      VectorCopy(prev, g->points[i + 1][j]);
      VectorCopy(mid, g->points[i + 2][j]);
      VectorCopy(next, g->points[i + 3][j]);
    }
    g->width += 2;  // test the new pair again
  }
}

// Tests each axis on its own, so points count as equal within a cube of 0.1 around each other, not
// within a sphere.
bool CM_ComparePoints(const float *a, const float *b) {
  for (int i = 0; i < 3; i++) {
    float d = a[i] - b[i];
    if (d > POINT_EPSILON || d < -POINT_EPSILON) {
      return false;
    }
  }
  return true;
}

// Merges neighbouring columns that coincide in every row, since cells between them would have no
// area. A column that coincides in only some rows stays, as where a patch narrows to a point; the
// cells there yield a single triangle or none.
void CM_RemoveDegenerateColumns(patchGrid_t *g) {
  for (int i = 0; i < g->width - 1; i++) {
    int j;
    for (j = 0; j < g->height; j++) {
      if (!CM_ComparePoints(g->points[i][j], g->points[i + 1][j])) {
        break;
      }
    }
    if (j != g->height) {
      continue;
    }
    for (j = 0; j < g->height; j++) {
      for (int k = i + 2; k < g->width; k++) {
        VectorCopy(g->points[k][j], g->points[k - 1][j]);
      }
    }
    g->width--;
    i--;  // test column i against its new neighbour
  }
}

// Swaps the two directions so that the column functions can also work on the rows. It swaps the
// full square of the larger side, because a grid that is not square has points beyond one of its
// old limits. The wrap flags move along with their directions.
void CM_TransposeGrid(patchGrid_t *g) {
  int n = std::max(g->width, g->height);
  for (int i = 0; i < n; i++) {
    for (int j = i + 1; j < n; j++) {
      vec3_t temp;
      VectorCopy(g->points[i][j], temp);
      VectorCopy(g->points[j][i], g->points[i][j]);
      VectorCopy(temp, g->points[j][i]);
    }
  }
  std::swap(g->width, g->height);
  std::swap(g->wrapWidth, g->wrapHeight);
}

// The grid wraps when its first and last column meet within 0.1 on every axis in every row, as in
// a closed cylinder. Cells at the two ends then use each other as neighbours when their borders
// are chosen.
void CM_SetGridWrapWidth(patchGrid_t *g) {
  int i;
  for (i = 0; i < g->height; i++) {
    int j;
    for (j = 0; j < 3; j++) {
      float d = g->points[0][i][j] - g->points[g->width - 1][i][j];
      if (d < -WRAP_POINT_EPSILON || d > WRAP_POINT_EPSILON) {
        break;
      }
    }
    if (j != 3) {
      break;
    }
  }
  g->wrapWidth = i == g->height;
}

// ---------------------------------------------------------------------------------------------
// Planes of the scratch table.

int CM_SignbitsForNormal(const float *normal) {
  int bits = 0;
  for (int j = 0; j < 3; j++) {
    if (normal[j] < 0) {
      bits |= 1 << j;
    }
  }
  return bits;
}

// Adds the plane without looking for an equal one and returns its index. The sign bits are stored
// with it so that a trace can pick the matching box corner from tw->offsets without testing the
// normal again.
int AppendPlane(const float plane[4]) {
  if (numPlanes == MAX_PATCH_PLANES) {
    Com_Error(ERRLEVEL_DROP, "MAX_PATCH_PLANES");
  }
  CM_Vector4Copy(plane, planes[numPlanes].plane);
  planes[numPlanes].signbits = CM_SignbitsForNormal(plane);
  return numPlanes++;
}

// With sign -1 all four numbers of b are negated, which is the same surface facing the other way:
// (0,0,1,64) matches (0,0,-1,-64).
bool PlaneMatches(const float *a, const float *b, float sign) {
  return std::fabs(static_cast<double>(a[0] - sign * b[0])) < NORMAL_EPSILON &&
         std::fabs(static_cast<double>(a[1] - sign * b[1])) < NORMAL_EPSILON &&
         std::fabs(static_cast<double>(a[2] - sign * b[2])) < NORMAL_EPSILON &&
         std::fabs(static_cast<double>(a[3] - sign * b[3])) < DIST_EPSILON;
}

// Equal (flipped false) or opposite (flipped true) within the tolerances.
bool CM_PlaneEqual(const facetPlane_t *p, const float plane[4], bool *flipped) {
  // The same direction is tried first. On false, flipped is left unset, so callers may read it
  // only after a match.
  if (PlaneMatches(p->plane, plane, 1)) {
    *flipped = false;
    return true;
  }
  if (PlaneMatches(p->plane, plane, -1)) {
    *flipped = true;
    return true;
  }
  return false;
}

// Used for bevels, which may share a plane in either direction. The caller stores flipped as
// borderInward, and this turns a reversed shared plane back to the wanted direction when it is
// used.
int CM_FindPlane2(const float plane[4], bool *flipped) {
  for (int i = 0; i < numPlanes; i++) {
    if (CM_PlaneEqual(&planes[i], plane, flipped)) {
      return i;
    }
  }
  *flipped = false;
  return AppendPlane(plane);
}

// Finds or adds the plane through three points; -1 when they span no plane. It matches by the
// distance of the points from a stored plane, not by the numbers of the plane, so nearly flat
// neighbours end up with one index. Later code relies on this: equal indices mean coplanar.
int CM_FindPlane(const float *p1, const float *p2, const float *p3) {
  vec4_t plane;
  if (!PlaneFromPoints(plane, p1, p2, p3)) {
    return -1;
  }
  for (int i = 0; i < numPlanes; i++) {
    const float *q = planes[i].plane;
    if (DotProduct(plane, q) < 0) {
      continue;  // opposite facing planes are not shared
    }
    float d1 = DotProduct(p1, q) - q[3];
    float d2 = DotProduct(p2, q) - q[3];
    float d3 = DotProduct(p3, q) - q[3];
    if (d1 < -PLANE_TRI_EPSILON || d1 > PLANE_TRI_EPSILON || d2 < -PLANE_TRI_EPSILON ||
        d2 > PLANE_TRI_EPSILON || d3 < -PLANE_TRI_EPSILON || d3 > PLANE_TRI_EPSILON) {
      continue;
    }
    return i;
  }
  return AppendPlane(plane);
}

// A missing plane (-1) reports every point as on it, so CM_SetBorderInward keeps such a border at
// -1 and CM_ValidateFacet then rejects the facet.
int CM_PointOnPlaneSide(const float *p, int planeNum) {
  if (planeNum == -1) {
    return WINDING_ON;
  }
  const float *plane = planes[planeNum].plane;
  float d = DotProduct(p, plane) - plane[3];
  if (d > PLANE_TRI_EPSILON) {
    return WINDING_FRONT;
  }
  if (d < -PLANE_TRI_EPSILON) {
    return WINDING_BACK;
  }
  return WINDING_ON;
}

// Gives the plane of the wanted triangle or, when that triangle has no area, the plane of the
// other one in the cell. It returns -1 only when both are missing.
int CM_GridPlane(int i, int j, int tri) {
  int p = gridPlanes[i][j][tri];
  if (p != -1) {
    return p;
  }
  p = gridPlanes[i][j][!tri];
  if (p != -1) {
    return p;
  }
  Com_Printf("WARNING: CM_GridPlane unresolvable\n");
  return -1;
}

// Plane standing on one edge of cell (i, j): k is EN_TOP .. EN_LEFT, or 4 / 5 for the
// diagonal seen from the first / second triangle.
int CM_EdgePlaneNum(const patchGrid_t *g, int i, int j, int k) {
  const float *p1, *p2, *base;
  int tri;
  switch (k) {
    case EN_TOP:
      p1 = g->points[i][j], p2 = g->points[i + 1][j], base = p1, tri = 0;
      break;
    case EN_BOTTOM:
      p1 = g->points[i + 1][j + 1], p2 = g->points[i][j + 1], base = p2, tri = 1;
      break;
    case EN_LEFT:
      p1 = g->points[i][j + 1], p2 = g->points[i][j], base = p2, tri = 1;
      break;
    case EN_RIGHT:
      p1 = g->points[i + 1][j], p2 = g->points[i + 1][j + 1], base = p1, tri = 0;
      break;
    case 4:
      p1 = g->points[i + 1][j + 1], p2 = g->points[i][j], base = p1, tri = 0;
      break;
    default:
      p1 = g->points[i][j], p2 = g->points[i + 1][j + 1], base = p1, tri = 1;
      break;
  }
  int p = CM_GridPlane(i, j, tri);
  if (p == -1) {
    return -1;
  }
  // The third point lies 4 units off the edge along the cell's normal, so the plane stands upright
  // on the surface. For an edge on a floor at z = 0 the point is at height 4 and the plane is
  // vertical. Which way it faces is settled later by CM_SetBorderInward.
  vec3_t up;
  VectorMA(base, EDGE_LIFT, planes[p].plane, up);
  return CM_FindPlane(p1, p2, up);
}

// which: -1 the quad, 0 the first triangle (A, B, C), 1 the second (C, D, A).
void CM_SetBorderInward(patchFacet_t *facet, const patchGrid_t *g, int i, int j, int which) {
  const float *points[4];
  int numPoints;
  const float *A = g->points[i][j], *B = g->points[i + 1][j];
  const float *C = g->points[i + 1][j + 1], *D = g->points[i][j + 1];
  if (which == -1) {
    points[0] = A, points[1] = B, points[2] = C, points[3] = D, numPoints = 4;
  } else if (which == 0) {
    points[0] = A, points[1] = B, points[2] = C, numPoints = 3;
  } else {
    points[0] = C, points[1] = D, points[2] = A, numPoints = 3;
  }

  // Decides the direction of each border from the facet's own corners: 1 when they lie in front of
  // the stored plane, 0 when behind. Corners within 0.1 of the plane do not count, so those of the
  // shared edge have no say.
  for (int k = 0; k < facet->numBorders; k++) {
    int front = 0, back = 0;
    for (int l = 0; l < numPoints; l++) {
      int side = CM_PointOnPlaneSide(points[l], facet->borderPlanes[k]);
      if (side == WINDING_FRONT) front++;
      if (side == WINDING_BACK) back++;
    }
    if (front && !back) {
      facet->borderInward[k] = 1;
    } else if (back && !front) {
      facet->borderInward[k] = 0;
    } else if (!front && !back) {
      facet->borderPlanes[k] = -1;  // flat side border
    } else {
      Com_DPrintf("WARNING: CM_SetBorderInward: mixed plane sides\n");
      facet->borderInward[k] = 0;
      if (!debugBlock) {
        debugBlock = true;
        VectorCopy(A, debugBlockPoints[0]);
        VectorCopy(B, debugBlockPoints[1]);
        VectorCopy(C, debugBlockPoints[2]);
        VectorCopy(D, debugBlockPoints[3]);
      }
    }
  }
}

// Border plane j of a facet as it bounds the facet (its front side outside).
void BorderPlane(const patchFacet_t *facet, int j, float out[4]) {
  // Border planes are shared between facets, so only the copy is turned. Afterwards the facet lies
  // in front of the plane, the side that the winding chops here keep: a border with borderInward 0
  // has the facet behind it and is negated.
  CM_Vector4Copy(planes[facet->borderPlanes[j]].plane, out);
  if (!facet->borderInward[j]) {
    VectorNegate(out, out);
    out[3] = -out[3];
  }
}

// Cuts a huge polygon on the surface plane down with every border and accepts the facet only if a
// bounded piece remains. It must run before CM_AddFacetBevels, which uses the border indices
// without checking for -1.
bool CM_ValidateFacet(const patchFacet_t *facet) {
  if (facet->surfacePlane == -1) {
    return false;
  }
  float plane[4];
  CM_Vector4Copy(planes[facet->surfacePlane].plane, plane);
  windingHolder_t w(BaseWindingForPlane(plane, plane[3]));
  for (int j = 0; j < facet->numBorders && w.w; j++) {
    if (facet->borderPlanes[j] == -1) {
      return false;
    }
    BorderPlane(facet, j, plane);
    ChopWindingInPlace(&w.w, plane, plane[3], 0.1f);
  }
  if (!w.w) {
    return false;  // chopped away
  }
  vec3_t bounds[2];
  WindingBounds(w.w, bounds[0], bounds[1]);
  for (int j = 0; j < 3; j++) {
    if (bounds[1][j] - bounds[0][j] > MAX_MAP_BOUNDS) return false;  // a plane is missing
    if (bounds[0][j] >= MAX_MAP_BOUNDS) return false;
    if (bounds[1][j] <= -MAX_MAP_BOUNDS) return false;
  }
  return true;
}

// Accepts a match in either direction, since a second plane on the same surface would add nothing
// to the facet. Needs valid indices for the surface and all borders.
bool AlreadyBounds(const patchFacet_t *facet, const float plane[4]) {
  bool flipped;
  if (CM_PlaneEqual(&planes[facet->surfacePlane], plane, &flipped)) {
    return true;
  }
  for (int i = 0; i < facet->numBorders; i++) {
    if (CM_PlaneEqual(&planes[facet->borderPlanes[i]], plane, &flipped)) {
      return true;
    }
  }
  return false;
}

// Makes a nearly axial direction exactly axial. The caller compares components with exactly 1 and
// -1 and would otherwise treat such an edge as slanted.
void CM_SnapVector(vec3_t normal) {
  for (int i = 0; i < 3; i++) {
    if (std::fabs(static_cast<double>(normal[i] - 1)) < NORMAL_EPSILON) {
      VectorClear(normal);
      normal[i] = 1;
      break;
    }
    if (std::fabs(static_cast<double>(normal[i] + 1)) < NORMAL_EPSILON) {
      VectorClear(normal);
      normal[i] = -1;
      break;
    }
  }
}

// Adds planes that cut off the corners a moving box would otherwise hit too early. Pushing slanted
// planes out by the box's extent leaves long spikes where they meet at sharp angles; the axial and
// edge planes trim these. The outline of the facet comes from the same chopping as in
// CM_ValidateFacet.
void CM_AddFacetBevels(patchFacet_t *facet) {
  float plane[4];
  CM_Vector4Copy(planes[facet->surfacePlane].plane, plane);
  windingHolder_t held(BaseWindingForPlane(plane, plane[3]));
  for (int j = 0; j < facet->numBorders && held.w; j++) {
    if (facet->borderPlanes[j] == facet->surfacePlane) {
      continue;
    }
    BorderPlane(facet, j, plane);
    ChopWindingInPlace(&held.w, plane, plane[3], 0.1f);
  }
  if (!held.w) {
    return;
  }
  const winding_t *w = held.w;

  vec3_t mins, maxs;
  WindingBounds(w, mins, maxs);
  bool flipped;

  // axial bevels
  for (int axis = 0; axis < 3; axis++) {
    for (int dir = -1; dir <= 1; dir += 2) {
      VectorClear(plane);
      plane[axis] = static_cast<float>(dir);
      // The distance is measured along the plane's own normal, so the low side is negated. A facet
      // from x = 16 to x = 64 gets the planes (1,0,0) at 64 and (-1,0,0) at -16.
      plane[3] = dir == 1 ? maxs[axis] : -mins[axis];
      if (AlreadyBounds(facet, plane)) {
        continue;
      }
      if (facet->numBorders >= MAX_FACET_BORDERS) {
        Com_Printf("ERROR: too many bevels\n");
        continue;
      }
      // The plane was built facing out of the facet, so borderInward is 1 only when the table
      // already held it facing the other way.
      facet->borderPlanes[facet->numBorders] = CM_FindPlane2(plane, &flipped);
      facet->borderNoAdjust[facet->numBorders] = 0;
      facet->borderInward[facet->numBorders] = flipped;
      facet->numBorders++;
    }
  }

  // edge bevels along the non-axial edges
  for (int j = 0; j < w->numpoints; j++) {
    vec3_t vec;
    // Edges come from the chopped outline, not from the cell's corners, so they include the
    // corners that the borders really form.
    VectorSubtract(w->p[j], w->p[(j + 1) % w->numpoints], vec);
    if (VectorNormalize(vec) < 0.5f) {
      continue;  // degenerate edge
    }
    CM_SnapVector(vec);
    int k;
    for (k = 0; k < 3; k++) {
      if (vec[k] == -1 || vec[k] == 1) {
        break;
      }
    }
    // The planes through an axial edge and another axis are axial themselves, and the loop above
    // has dealt with those.
    if (k < 3) {
      continue;  // axial
    }
    for (int axis = 0; axis < 3; axis++) {
      for (int dir = -1; dir <= 1; dir += 2) {
        vec3_t vec2 = {0, 0, 0};
        vec2[axis] = static_cast<float>(dir);
        // Gives a plane that holds both the edge and the direction of one axis, as an edge of the
        // box slides along an edge of the facet. The two directions of an axis give the two
        // facings of one plane; the test of the outline's points below picks the usable one.
        CrossProduct(vec, vec2, plane);
        // The length of the cross product is the sine of the angle between edge and axis. Below
        // 0.5, an angle under 30 degrees, the axis is skipped.
        if (VectorNormalize(plane) < 0.5f) {
          continue;
        }
        plane[3] = DotProduct(w->p[j], plane);
        int l;
        for (l = 0; l < w->numpoints; l++) {
          if (DotProduct(w->p[l], plane) - plane[3] > 0.1f) {
            break;  // a point in front: not a proper edge bevel
          }
        }
        if (l < w->numpoints) {
          continue;
        }
        if (AlreadyBounds(facet, plane)) {
          continue;
        }
        if (facet->numBorders >= MAX_FACET_BORDERS) {
          Com_Printf("ERROR: too many bevels\n");
          continue;
        }
        int n = facet->numBorders;
        // The plane goes into the next free slot, but numBorders grows only after the last test. A
        // rejected bevel is thus overwritten by the next plane added.
        facet->borderPlanes[n] = CM_FindPlane2(plane, &flipped);
        for (k = 0; k < n; k++) {
          if (facet->borderPlanes[n] == facet->borderPlanes[k]) {
            Com_Printf("WARNING: bevel plane already used\n");
          }
        }
        facet->borderNoAdjust[n] = 0;
        facet->borderInward[n] = flipped;
        // Chops a copy, because the outline is still needed for the other edges. If the bevel
        // leaves nothing of the facet, it faces the wrong way or misses the facet and is not kept.
        windingHolder_t w2(CopyWinding(w));
        float newplane[4];
        BorderPlane(facet, n, newplane);
        ChopWindingInPlace(&w2.w, newplane, newplane[3], 0.1f);
        if (!w2.w) {
          Com_DPrintf("WARNING: CM_AddFacetBevels... invalid bevel\n");
          continue;
        }
        facet->numBorders++;
      }
    }
  }

  // the back side
  if (facet->numBorders >= MAX_FACET_BORDERS) {
    Com_Printf("ERROR: too many bevels\n");
    return;
  }
  // The reversed surface plane closes the facet into a slab with no thickness of its own; pushing
  // both planes out gives it the depth of the moving shape. It has to be the last border, since
  // CM_TraceThroughPatchCollide recognises the back side by that position.
  facet->borderPlanes[facet->numBorders] = facet->surfacePlane;
  facet->borderNoAdjust[facet->numBorders] = 0;
  facet->borderInward[facet->numBorders] = 1;
  facet->numBorders++;
}

// Hands out the next slot, cleared, without counting it. Until KeepFacet accepts the facet,
// another call returns the same slot, so facets given up halfway need no cleanup.
patchFacet_t *NewFacet() {
  if (numFacets == MAX_FACETS) {
    Com_Error(ERRLEVEL_DROP, "MAX_FACETS");
  }
  patchFacet_t *facet = &facets[numFacets];
  memset(facet, 0, sizeof(*facet));
  return facet;
}

void KeepFacet(patchFacet_t *facet) {
  if (CM_ValidateFacet(facet)) {
    CM_AddFacetBevels(facet);
    numFacets++;
  }
}

void CM_PatchCollideFromGrid(const patchGrid_t *g, patchCollide_t *pf) {
  numPlanes = 0;
  numFacets = 0;

  // All cell planes are found before any facet is built, because a cell takes its borders from
  // neighbours on all four sides, including cells that come later and, on wrapped grids, those at
  // the far end.
  for (int i = 0; i < g->width - 1; i++) {
    for (int j = 0; j < g->height - 1; j++) {
      gridPlanes[i][j][0] = CM_FindPlane(g->points[i][j], g->points[i + 1][j], g->points[i + 1][j + 1]);
      gridPlanes[i][j][1] = CM_FindPlane(g->points[i + 1][j + 1], g->points[i][j + 1], g->points[i][j]);
    }
  }

  for (int i = 0; i < g->width - 1; i++) {
    for (int j = 0; j < g->height - 1; j++) {
      int borders[4];
      int noAdjust[4];

      borders[EN_TOP] = -1;
      // The top edge is the bottom edge of the cell above, which belongs to that cell's second
      // triangle. Using the neighbour's surface plane as border lets the two facets meet exactly
      // along the fold.
      if (j > 0) {
        borders[EN_TOP] = gridPlanes[i][j - 1][1];
      } else if (g->wrapHeight) {
        borders[EN_TOP] = gridPlanes[i][g->height - 2][1];
      }
      // A neighbour in the same plane cannot bound this cell, since all the corners would lie on
      // its plane. An upright plane on the edge takes its place, as it does at an open edge of the
      // patch.
      noAdjust[EN_TOP] = borders[EN_TOP] == gridPlanes[i][j][0];
      if (borders[EN_TOP] == -1 || noAdjust[EN_TOP]) {
        borders[EN_TOP] = CM_EdgePlaneNum(g, i, j, EN_TOP);
      }

      borders[EN_BOTTOM] = -1;
      if (j < g->height - 2) {
        borders[EN_BOTTOM] = gridPlanes[i][j + 1][0];
      } else if (g->wrapHeight) {
        borders[EN_BOTTOM] = gridPlanes[i][0][0];
      }
      noAdjust[EN_BOTTOM] = borders[EN_BOTTOM] == gridPlanes[i][j][1];
      if (borders[EN_BOTTOM] == -1 || noAdjust[EN_BOTTOM]) {
        borders[EN_BOTTOM] = CM_EdgePlaneNum(g, i, j, EN_BOTTOM);
      }

      borders[EN_LEFT] = -1;
      if (i > 0) {
        borders[EN_LEFT] = gridPlanes[i - 1][j][0];
      } else if (g->wrapWidth) {
        borders[EN_LEFT] = gridPlanes[g->width - 2][j][0];
      }
      noAdjust[EN_LEFT] = borders[EN_LEFT] == gridPlanes[i][j][1];
      if (borders[EN_LEFT] == -1 || noAdjust[EN_LEFT]) {
        borders[EN_LEFT] = CM_EdgePlaneNum(g, i, j, EN_LEFT);
      }

      borders[EN_RIGHT] = -1;
      if (i < g->width - 2) {
        borders[EN_RIGHT] = gridPlanes[i + 1][j][1];
      } else if (g->wrapWidth) {
        borders[EN_RIGHT] = gridPlanes[0][j][1];
      }
      noAdjust[EN_RIGHT] = borders[EN_RIGHT] == gridPlanes[i][j][0];
      if (borders[EN_RIGHT] == -1 || noAdjust[EN_RIGHT]) {
        borders[EN_RIGHT] = CM_EdgePlaneNum(g, i, j, EN_RIGHT);
      }

      patchFacet_t *facet = NewFacet();
      // Equal indices mean that both triangles are flat to each other, so one facet with four
      // borders covers the cell.
      if (gridPlanes[i][j][0] == gridPlanes[i][j][1]) {
        if (gridPlanes[i][j][0] == -1) {
          continue;  // degenerate cell
        }
        // The borders are stored in order around the cell. The surface plane is tested before them
        // in a trace, and the bevels follow from slot 4.
        facet->surfacePlane = gridPlanes[i][j][0];
        facet->numBorders = 4;
        static const int order[4] = {EN_TOP, EN_RIGHT, EN_BOTTOM, EN_LEFT};
        for (int k = 0; k < 4; k++) {
          facet->borderPlanes[k] = borders[order[k]];
          facet->borderNoAdjust[k] = noAdjust[order[k]];
        }
        CM_SetBorderInward(facet, g, i, j, -1);
        KeepFacet(facet);
      } else {
        // two separate triangles
        facet->surfacePlane = gridPlanes[i][j][0];
        // Each triangle is bounded by its two outer edges and, along the diagonal, by the other
        // triangle's plane. A triangle without area has surfacePlane -1 and is dropped by
        // KeepFacet, so a cell may yield just one facet.
        facet->numBorders = 3;
        facet->borderPlanes[0] = borders[EN_TOP];
        facet->borderNoAdjust[0] = noAdjust[EN_TOP];
        facet->borderPlanes[1] = borders[EN_RIGHT];
        facet->borderNoAdjust[1] = noAdjust[EN_RIGHT];
        facet->borderPlanes[2] = gridPlanes[i][j][1];
        // The other triangle has no area here and gives no plane. The bottom border is used
        // instead or, without one, an upright plane on the diagonal.
        if (facet->borderPlanes[2] == -1) {
          facet->borderPlanes[2] = borders[EN_BOTTOM];
          if (facet->borderPlanes[2] == -1) {
            facet->borderPlanes[2] = CM_EdgePlaneNum(g, i, j, 4);
          }
        }
        CM_SetBorderInward(facet, g, i, j, 0);
        KeepFacet(facet);

        facet = NewFacet();
        facet->surfacePlane = gridPlanes[i][j][1];
        facet->numBorders = 3;
        facet->borderPlanes[0] = borders[EN_BOTTOM];
        facet->borderNoAdjust[0] = noAdjust[EN_BOTTOM];
        facet->borderPlanes[1] = borders[EN_LEFT];
        facet->borderNoAdjust[1] = noAdjust[EN_LEFT];
        facet->borderPlanes[2] = gridPlanes[i][j][0];
        if (facet->borderPlanes[2] == -1) {
          facet->borderPlanes[2] = borders[EN_TOP];
          if (facet->borderPlanes[2] == -1) {
            facet->borderPlanes[2] = CM_EdgePlaneNum(g, i, j, 5);
          }
        }
        CM_SetBorderInward(facet, g, i, j, 1);
        KeepFacet(facet);
      }
    }
  }

  pf->numPlanes = numPlanes;
  pf->numFacets = numFacets;
  // Copies just the used part of the scratch tables, which the next patch overwrites. Planes are
  // copied whole and in order, so the indices in the facets stay valid.
  pf->facets = static_cast<patchFacet_t *>(
      Hunk_Alloc(static_cast<int>(numFacets * sizeof(patchFacet_t)), HUNK_PREF_HIGH));
  memcpy(pf->facets, facets, numFacets * sizeof(patchFacet_t));
  pf->planes = static_cast<facetPlane_t *>(
      Hunk_Alloc(static_cast<int>(numPlanes * sizeof(facetPlane_t)), HUNK_PREF_HIGH));
  memcpy(pf->planes, planes, numPlanes * sizeof(facetPlane_t));
}

// ---------------------------------------------------------------------------------------------
// Traces and position tests.

bool CM_CheckFacetPlane(const float *plane, const vec3_t start, const vec3_t end, float *enterFrac,
                        float *leaveFrac, bool *hit) {
  *hit = false;
  // Signed distances of both ends of the sweep from the plane, positive on the outside. The plane
  // has already been pushed out by the moving shape, so the shape counts as a point here.
  float d1 = DotProduct(start, plane) - plane[3];
  float d2 = DotProduct(end, plane) - plane[3];
  if (d1 > 0 && (d2 >= TRACE_SURFACE_EPSILON || d2 >= d1)) {
    return false;  // wholly in front of this plane: misses the facet
  }
  if (d1 <= 0 && d2 <= 0) {
    return true;  // never crosses it: the plane does not matter
  }
  if (d1 > d2) {  // entering
    // Stops 0.125 in front of the plane. From d1 = 8 to d2 = -8 this gives 7.875 / 16 = 0.492
    // instead of 0.5. A start closer than 0.125 would give a negative fraction and is held at 0.
    float f = static_cast<float>((d1 - TRACE_SURFACE_EPSILON) / (d1 - d2));
    if (f < 0) {
      f = 0;
    }
    if (f > *enterFrac) {  // earlier plane hits (the surface plane first) win ties
      *enterFrac = f;
      *hit = true;
    }
  } else {  // leaving
    // Here d1 <= 0 < d2, so the divisor is never zero. From -8 to 8 the fraction is 0.492: the
    // sweep counts as leaving 0.125 before it reaches the plane.
    float f = static_cast<float>((d1 + TRACE_SURFACE_EPSILON) / (d1 - d2));
    if (f > 1) {
      f = 1;
    }
    if (f < *leaveFrac) {
      *leaveFrac = f;
    }
  }
  return true;
}

void DebugCapture(const patchCollide_t *pc, const patchFacet_t *facet) {
  // The variable is looked up once and kept. Setting it to 0 freezes the debug view on the facet
  // hit last.
  static cvar_t *cv;
  if (!cv) {
    cv = Cvar_Get("r_debugSurfaceUpdate", "1", 0);
  }
  if (cv && cv->integer) {
    debugPatchCollide = pc;
    debugFacet = facet;
  }
}

// Test points of the capsule for a plane: the end of the capsule nearest to it.
void CapsulePoints(const traceState_t *tw, const float *plane, vec3_t startp, vec3_t endp) {
  // When the offset to the upper sphere points along the normal, the lower sphere is the one
  // nearer to the facet, and the other way round. With the radius added to the plane, testing that
  // centre as a point is enough.
  float t = DotProduct(plane, tw->sphere.offset);
  if (t > 0.0f) {
    VectorSubtract(tw->start, tw->sphere.offset, startp);
    VectorSubtract(tw->end, tw->sphere.offset, endp);
  } else {
    VectorAdd(tw->start, tw->sphere.offset, startp);
    VectorAdd(tw->end, tw->sphere.offset, endp);
  }
}

// Facet plane p as seen by the moving shape; inward planes are negated first. surface:
// the facet's own plane, whose box offset is subtracted rather than added as a magnitude.
void AdjustPlane(const traceState_t *tw, const facetPlane_t *p, bool negate, bool surface,
                 float plane[4], vec3_t startp, vec3_t endp) {
  CM_Vector4Copy(p->plane, plane);
  if (negate) {
    VectorNegate(plane, plane);
    plane[3] = -plane[3];
  }
  if (tw->sphere.use) {
    plane[3] += tw->sphere.radius;
    CapsulePoints(tw, plane, startp, endp);
    return;
  }
  // signbits describes the stored plane, while the dot product uses the possibly negated copy, so
  // the sign of offset depends on the direction. For a box reaching 28 up and down and a
  // horizontal plane, the magnitude is 28 either way.
  float offset = DotProduct(tw->offsets[p->signbits], plane);
  if (surface) {
    plane[3] -= offset;
  } else {
    plane[3] += std::fabs(offset);  // right for flipped planes too: the box is centred
  }
  VectorCopy(tw->start, startp);
  VectorCopy(tw->end, endp);
}

void CM_TracePointThroughPatchCollide(traceState_t *tw, const patchCollide_t *pc) {
  // Per-plane results of the current call, worked out once because facets share planes. Being
  // static they are shared by all calls, so two traces may not run here at the same time.
  static bool frontFacing[MAX_PATCH_PLANES];
  static float intersection[MAX_PATCH_PLANES];

  // Unless the variable is set, points pass through curves without a hit.
  if (!cm_playerCurveClip || !cm_playerCurveClip->integer || !tw->isPoint) {
    return;
  }
  for (int i = 0; i < pc->numPlanes; i++) {
    const facetPlane_t *p = &pc->planes[i];
    float offset = DotProduct(tw->offsets[p->signbits], p->plane);
    float d1 = DotProduct(tw->start, p->plane) - p->plane[3] + offset;
    float d2 = DotProduct(tw->end, p->plane) - p->plane[3] + offset;
    frontFacing[i] = d1 > 0;
    // 99999 stands for no crossing ahead of the start: the path runs parallel to the plane or
    // crosses it at or behind the start. It lies beyond any trace fraction, so the comparisons
    // below need no special case.
    if (d1 == d2) {
      intersection[i] = 99999;
    } else {
      intersection[i] = d1 / (d1 - d2);
      if (intersection[i] <= 0) {
        intersection[i] = 99999;
      }
    }
  }

  for (int i = 0; i < pc->numFacets; i++) {
    const patchFacet_t *facet = &pc->facets[i];
    // Facets stop a point from the front only; one that starts on or behind the surface plane
    // passes.
    if (!frontFacing[facet->surfacePlane]) {
      continue;
    }
    float intersect = intersection[facet->surfacePlane];
    if (intersect < 0 || intersect > tw->trace.fraction) {
      continue;  // behind the start, or something closer was hit already
    }
    int j;
    for (j = 0; j < facet->numBorders; j++) {
      int k = facet->borderPlanes[j];
      // The path must be inside every border when it reaches the surface. If the start is outside
      // a border, the crossing has to come no later than intersect; if it is inside, no earlier.
      // The back side has the same plane index as the surface, so its crossing is equal and
      // passes.
      if (frontFacing[k] != static_cast<bool>(facet->borderInward[j])) {
        if (intersection[k] > intersect) break;
      } else {
        if (intersection[k] < intersect) break;
      }
    }
    if (j < facet->numBorders) {
      continue;
    }
    DebugCapture(pc, facet);
    const facetPlane_t *p = &pc->planes[facet->surfacePlane];
    float offset = DotProduct(tw->offsets[p->signbits], p->plane);
    float d1 = DotProduct(tw->start, p->plane) - p->plane[3] + offset;
    float d2 = DotProduct(tw->end, p->plane) - p->plane[3] + offset;
    // The facet is chosen by the exact crossing, but the stored fraction is pulled back by 0.125
    // along the normal. Being lowered at each hit, it makes later facets compete with the nearest
    // one so far.
    tw->trace.fraction = static_cast<float>((d1 - TRACE_SURFACE_EPSILON) / (d1 - d2));
    if (tw->trace.fraction < 0) {
      tw->trace.fraction = 0;
    }
    VectorCopy(p->plane, tw->trace.plane.normal);
    tw->trace.plane.dist = p->plane[3];
  }
}

}  // namespace

// Builds the collision data of one patch from its control points, given row by row with width
// points in each. Bad sizes drop the level. The result lives on the hunk, and the static grid and
// tables allow only one patch to be built at a time.
patchCollide_t *CM_GeneratePatchCollide(int width, int height, const vec3_t *points) {
  if (width <= 2 || height <= 2 || !points) {
    Com_Error(ERRLEVEL_DROP, "CM_GeneratePatchFacets: bad parameters: (%i, %i, %p)", width, height,
              static_cast<const void *>(points));
  }
  // Curve points and control points alternate, and each row and column begins and ends with a
  // curve point, so both counts must be odd: 3, 5, 7 and so on.
  if (!(width & 1) || !(height & 1)) {
    Com_Error(ERRLEVEL_DROP, "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes");
  }
  if (width > MAX_GRID_SIZE || height > MAX_GRID_SIZE) {
    Com_Error(ERRLEVEL_DROP, "CM_GeneratePatchFacets: source is > MAX_GRID_SIZE");
  }

  grid.width = width;
  grid.height = height;
  grid.wrapWidth = 0;
  grid.wrapHeight = 0;
  for (int i = 0; i < width; i++) {
    for (int j = 0; j < height; j++) {
      VectorCopy(points[j * width + i], grid.points[i][j]);
    }
  }

  // subdivide the grid
  CM_SetGridWrapWidth(&grid);
  CM_SubdivideGridColumns(&grid);
  CM_RemoveDegenerateColumns(&grid);

  // The second pass treats the other direction through the same functions. The grid is not turned
  // back afterwards; the facets need only the positions and the wrap flags, which were swapped
  // along.
  CM_TransposeGrid(&grid);

  CM_SetGridWrapWidth(&grid);
  CM_SubdivideGridColumns(&grid);
  CM_RemoveDegenerateColumns(&grid);

  // the grid now holds points on the curve
  patchCollide_t *pf = static_cast<patchCollide_t *>(Hunk_Alloc(sizeof(*pf), HUNK_PREF_HIGH));
  // Taken from the final grid, not from the control points, which may lie well off the curve.
  ClearBounds(pf->bounds[0], pf->bounds[1]);
  for (int i = 0; i < grid.width; i++) {
    for (int j = 0; j < grid.height; j++) {
      AddPointToBounds(grid.points[i][j], pf->bounds[0], pf->bounds[1]);
    }
  }

  CM_PatchCollideFromGrid(&grid, pf);

  // One unit of margin keeps a flat patch from having bounds without thickness and lets sweeps
  // that end just in front of the surface past the quick bounds test.
  for (int i = 0; i < 3; i++) {
    pf->bounds[0][i] -= 1;
    pf->bounds[1][i] += 1;
  }
  return pf;
}

void CM_ClearLevelPatches() {
  debugPatchCollide = nullptr;
  debugFacet = nullptr;
}

// Clips the sweep against each facet as a small convex solid: the latest entry must come before
// the earliest exit. trace.fraction and the plane change only for a hit nearer than the one
// already stored, so patches may be tried in any order.
void CM_TraceThroughPatchCollide(traceState_t *tw, const patchCollide_t *pc) {
  if (!CM_BoundsIntersect(tw->bounds[0], tw->bounds[1], pc->bounds[0], pc->bounds[1])) {
    return;
  }
  if (tw->isPoint) {
    CM_TracePointThroughPatchCollide(tw, pc);
    return;
  }

  for (int i = 0; i < pc->numFacets; i++) {
    const patchFacet_t *facet = &pc->facets[i];
    // enterFrac starts below 0 so that an entry clamped to 0 still counts as a hit. If it stays at
    // -1, the sweep began behind every plane of the facet, and the test at the end leaves the
    // trace unchanged.
    float enterFrac = -1.0f, leaveFrac = 1.0f;
    int hitnum = -1;
    float plane[4], bestplane[4] = {0, 0, 0, 0};
    vec3_t startp, endp;
    bool hit;

    // The surface plane goes first, so that it wins when a border is entered at the same fraction;
    // a border must be entered strictly later to replace it.
    AdjustPlane(tw, &pc->planes[facet->surfacePlane], false, true, plane, startp, endp);
    if (!CM_CheckFacetPlane(plane, startp, endp, &enterFrac, &leaveFrac, &hit)) {
      continue;
    }
    if (hit) {
      CM_Vector4Copy(plane, bestplane);
    }

    int j;
    for (j = 0; j < facet->numBorders; j++) {
      AdjustPlane(tw, &pc->planes[facet->borderPlanes[j]], facet->borderInward[j] != 0, false,
                  plane, startp, endp);
      if (!CM_CheckFacetPlane(plane, startp, endp, &enterFrac, &leaveFrac, &hit)) {
        break;
      }
      if (hit) {
        hitnum = j;
        CM_Vector4Copy(plane, bestplane);
      }
    }
    // The loop ended early: the sweep stays in front of one border and misses the facet.
    if (j < facet->numBorders) {
      continue;
    }
    // The back side was entered last, so the shape comes from behind and is let through.
    if (hitnum == facet->numBorders - 1) {
      continue;  // never clip against the back side
    }
    if (enterFrac < leaveFrac && enterFrac >= 0 && enterFrac < tw->trace.fraction) {
      DebugCapture(pc, facet);
      tw->trace.fraction = enterFrac;
      VectorCopy(bestplane, tw->trace.plane.normal);
      tw->trace.plane.dist = bestplane[3];
    }
  }
}

// True when the shape at its start position overlaps a facet. It uses the same pushed-out planes
// as the sweep but without the 0.125 margin. A point never overlaps, as a facet has no thickness
// of its own.
bool CM_PositionTestInPatchCollide(traceState_t *tw, const patchCollide_t *pc) {
  if (tw->isPoint) {
    return false;
  }
  for (int i = 0; i < pc->numFacets; i++) {
    const patchFacet_t *facet = &pc->facets[i];
    float plane[4];
    vec3_t startp, endp;
    AdjustPlane(tw, &pc->planes[facet->surfacePlane], false, true, plane, startp, endp);
    // Only a position strictly in front of the plane rules the facet out; exact contact counts as
    // inside.
    if (DotProduct(plane, startp) - plane[3] > 0.0f) {
      continue;
    }
    int j;
    for (j = 0; j < facet->numBorders; j++) {
      AdjustPlane(tw, &pc->planes[facet->borderPlanes[j]], facet->borderInward[j] != 0, false,
                  plane, startp, endp);
      if (DotProduct(plane, startp) - plane[3] > 0.0f) {
        break;
      }
    }
    if (j == facet->numBorders) {
      return true;  // inside this facet
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Debug view.

namespace {

// Plane k of a facet for drawing (k == numBorders: the surface plane, not inward), as the
// front side of the region, pushed out by the debug size and the player box's extent.
int DebugPlane(const patchCollide_t *pc, const patchFacet_t *facet, int k, bool flipInward,
               float sign, float size, float plane[4]) {
  static const vec3_t mins = {-15, -15, -28}, maxs = {15, 15, 28};
  int planenum = k < facet->numBorders ? facet->borderPlanes[k] : facet->surfacePlane;
  int inward = k < facet->numBorders ? facet->borderInward[k] : 0;
  CM_Vector4Copy(pc->planes[planenum].plane, plane);
  // With flipInward the plane faces out of the facet, without it into the facet. The caller pairs
  // these with sign 1 and -1, so both forms move outward by the same amount.
  if (flipInward ? inward : !inward) {
    VectorNegate(plane, plane);
    plane[3] = -plane[3];
  }
  plane[3] += sign * size;
  vec3_t v1, v2;
  // Picks the player box's corner farthest along the normal. An upward surface at 100 with size 2
  // moves to 100 + 2 + 28 = 130; the inward form becomes (0,0,-1) at -130, the same place facing
  // the other way.
  for (int n = 0; n < 3; n++) {
    v1[n] = plane[n] > 0 ? maxs[n] : mins[n];
  }
  VectorNegate(plane, v2);
  plane[3] += sign * std::fabs(DotProduct(v1, v2));
  return planenum;
}

}  // namespace

void CM_DrawDebugSurface(cmDebugPolygon_t drawPoly) {
  static cvar_t *cv, *cv2;
  if (!cv2) {
    cv2 = Cvar_Get("r_debugSurface", "0", 0);
  }
  // Values other than 1 hand the drawing over to the bot debug hook.
  if (cv2->integer != 1) {
    cm_hooks.drawBotDebugPolygons(drawPoly, cv2->integer);
    return;
  }
  if (!debugPatchCollide) {
    return;
  }
  if (!cv) {
    cv = Cvar_Get("cm_debugSize", "2", 0);
  }
  const patchCollide_t *pc = debugPatchCollide;
  for (int i = 0; i < pc->numFacets; i++) {
    const patchFacet_t *facet = &pc->facets[i];
    // One face per plane: each border, bevels and back side included, and then the surface plane.
    // Every face starts as a huge polygon and is chopped by the facet's other planes.
    for (int k = 0; k < facet->numBorders + 1; k++) {
      float plane[4];
      int planenum = DebugPlane(pc, facet, k, true, 1, cv->value, plane);
      windingHolder_t w(BaseWindingForPlane(plane, plane[3]));
      for (int j = 0; j < facet->numBorders + 1 && w.w; j++) {
        int cur = j < facet->numBorders ? facet->borderPlanes[j] : facet->surfacePlane;
        // A plane must not chop its own face. As the back side has the surface's index, those two
        // also leave each other alone.
        if (cur == planenum) {
          continue;
        }
        DebugPlane(pc, facet, j, false, -1, cv->value, plane);
        ChopWindingInPlace(&w.w, plane, plane[3], 0.1f);
      }
      if (w.w) {
        drawPoly(facet == debugFacet ? 4 : 1, w.w->numpoints, w.w->p[0]);
      } else {
        Com_Printf("winding chopped away by border planes\n");
      }
    }
  }
  // the debug block
  vec3_t v[3];
  // Draws the stored cell as the triangles 0, 1, 2 and 2, 3, 0. Until CM_SetBorderInward has
  // recorded a cell all four corners are zero, and the triangles have no area.
  VectorCopy(debugBlockPoints[0], v[0]);
  VectorCopy(debugBlockPoints[1], v[1]);
  VectorCopy(debugBlockPoints[2], v[2]);
  drawPoly(2, 3, v[0]);
  VectorCopy(debugBlockPoints[2], v[0]);
  VectorCopy(debugBlockPoints[3], v[1]);
  VectorCopy(debugBlockPoints[0], v[2]);
  drawPoly(2, 3, v[0]);
}
