// Mark fragments: the client game module's decal polygon, projected along a direction and
// clipped onto the world's faces, grids and (optionally) triangle soups.
#include <cstring>

#include "renderer/tr_local.h"

namespace {

// Gathers the world surfaces near a projected polygon and cuts their triangles down to what lies
// inside the polygon's prism. R_MarkFragments builds a search box and a set of inward planes, lets
// R_BoxSurfaces_r collect surfaces from the tree, then sends their triangles through
// R_MarkTriangle and R_AddMarkFragments to R_ChopPolyBehindPlane, one plane at a time. The results
// pile up in one markOutput_t, whose counters serve as write positions. tr.viewCount must be
// raised before the walk, because a surface stamped with the current value counts as already
// visited.
constexpr float kChopEpsilon = 0.5f;
// One side plane per polygon edge plus the near and far planes: 64 + 2 = 66.
constexpr int kMaxPlanes = MARK_MAX_VERTS_ON_POLY + 2;

// The values index counts[] in R_ChopPolyBehindPlane, so they must stay 0 to 2.
enum { SIDE_ON_PLANE = 0, SIDE_IN_FRONT = 1, SIDE_BEHIND = 2 };

// The limits act differently: a fragment that exceeds maxPoints is skipped and work goes on, while
// reaching maxFragments ends the whole query. pointBuffer takes three floats per point.
struct markOutput_t {
  int maxPoints;
  float *pointBuffer;
  int maxFragments;
  markFragment_t *fragmentBuffer;
  int returnedPoints;
  int returnedFragments;
};

// Walks down to the leaves the box touches, recursing into the front child and looping on the back
// one when the box straddles a plane. Stops adding once listSize surfaces are held.
void R_BoxSurfaces_r(worldNode_t *node, const vec3_t mins, const vec3_t maxs, worldSurface_t **list, int listSize,
                     int *listLength, const vec3_t dir) {
  // Contents of -1 mark an inner node; any other value is a leaf with a surface list.
  while (node->contents == -1) {
    const int side = BoxOnPlaneSide(mins, maxs, node->plane);
    if (side == SIDE_FRONT) {
      node = node->children[0];
    } else if (side == SIDE_BACK) {
      node = node->children[1];
    } else {
      R_BoxSurfaces_r(node->children[0], mins, maxs, list, listSize, listLength, dir);
      node = node->children[1];
    }
  }
  for (int i = 0; i < node->nummarksurfaces && *listLength < listSize; i++) {
    worldSurface_t *surf = node->firstmarksurface[i];
    const shaderRecord_t *shader = surf->shader;
    bool candidate;
    if ((shader->surfaceFlags & (SURFACEFLAG_NOIMPACT | SURFACEFLAG_NOMARKS)) ||
        (shader->contentFlags & CONTENTFLAG_FOG)) {
      candidate = false;
    } else if (*surf->data == SURFKIND_FACE) {
      const auto *face = reinterpret_cast<const faceSurface_t *>(surf->data);
      const int s = BoxOnPlaneSide(mins, maxs, &face->plane);
      // The plane must cut the box and the face must look against the projection, its normal at
      // least 120 degrees from dir (cosine -0.5).
      candidate = s != SIDE_FRONT && s != SIDE_BACK && DotProduct(face->plane.normal, dir) <= -0.5f;
    } else {
      candidate = *surf->data == SURFKIND_GRID || *surf->data == SURFKIND_TRIANGLES;
    }
    if (!candidate) {
      surf->viewCount = tr.viewCount;
    } else if (surf->viewCount != tr.viewCount) {
      // A surface can be listed in several leaves; the stamp lets it into the list once per query.
      surf->viewCount = tr.viewCount;
      list[(*listLength)++] = surf;
    }
  }
}

// Clips the polygon in clipPoints[0] against every plane and appends what is left.
void R_AddMarkFragments(int numClipPoints, vec3_t clipPoints[2][MARK_MAX_VERTS_ON_POLY], int numPlanes,
                        const vec3_t *normals, const float *dists, markOutput_t *out) {
  // Index of the buffer holding the current polygon. Each chop reads that one and writes the
  // other, so after the loop it points at the final result.
  int pingPong = 0;
  for (int i = 0; i < numPlanes; i++) {
    // The count goes in by value and comes back by address, so the callee can zero the output
    // without losing its input count.
    R_ChopPolyBehindPlane(numClipPoints, clipPoints[pingPong], &numClipPoints, clipPoints[!pingPong], normals[i],
                          dists[i], kChopEpsilon);
    pingPong ^= 1;
    if (numClipPoints == 0) return;
  }
  if (out->returnedPoints + numClipPoints > out->maxPoints) return;  // a smaller one may still fit
  markFragment_t *mf = &out->fragmentBuffer[out->returnedFragments];
  mf->firstPoint = out->returnedPoints;
  mf->numPoints = numClipPoints;
  memcpy(out->pointBuffer + 3 * out->returnedPoints, clipPoints[pingPong], sizeof(vec3_t) * numClipPoints);
  out->returnedPoints += numClipPoints;
  out->returnedFragments++;
}

// Clips one triangle; true once the caller's fragment buffer is full.
bool R_MarkTriangle(const float *a, const float *b, const float *c, int numPlanes, const vec3_t *normals,
                    const float *dists, markOutput_t *out) {
  vec3_t clipPoints[2][MARK_MAX_VERTS_ON_POLY];
  VectorCopy(a, clipPoints[0][0]);
  VectorCopy(b, clipPoints[0][1]);
  VectorCopy(c, clipPoints[0][2]);
  R_AddMarkFragments(3, clipPoints, numPlanes, normals, dists, out);
  // Equality is enough because a call adds at most one fragment and R_MarkFragments rejects a
  // limit of zero or less.
  return out->returnedFragments == out->maxFragments;
}

// Unit normal of (a - b) x (c - b), normalised the fast way as the side planes are.
void TriangleNormal(const float *a, const float *b, const float *c, vec3_t normal) {
  vec3_t v1, v2;
  VectorSubtract(a, b, v1);
  VectorSubtract(c, b, v2);
  CrossProduct(v1, v2, normal);
  RB_FastNormalize(normal);
}

}  // namespace

void R_ChopPolyBehindPlane(int numInPoints, const vec3_t *inPoints, int *numOutPoints, vec3_t *outPoints,
                           const vec3_t normal, float dist, float epsilon) {
  // One entry past the last point is used, to repeat the first point for the closing edge.
  float dists[MARK_MAX_VERTS_ON_POLY + 4];
  int sides[MARK_MAX_VERTS_ON_POLY + 4];
  *numOutPoints = 0;
  if (numInPoints >= MARK_MAX_VERTS_ON_POLY - 2 || numInPoints <= 0) return;
  int counts[3] = {0, 0, 0};
  for (int i = 0; i < numInPoints; i++) {
    const float d = DotProduct(inPoints[i], normal) - dist;
    dists[i] = d;
    sides[i] = d > epsilon ? SIDE_IN_FRONT : d < -epsilon ? SIDE_BEHIND : SIDE_ON_PLANE;
    counts[sides[i]]++;
  }
  sides[numInPoints] = sides[0];
  dists[numInPoints] = dists[0];
  // Without a point clearly in front nothing is kept, so a polygon lying wholly within epsilon of
  // the plane vanishes too.
  if (!counts[SIDE_IN_FRONT]) return;
  if (!counts[SIDE_BEHIND]) {
    *numOutPoints = numInPoints;
    memcpy(outPoints, inPoints, sizeof(vec3_t) * numInPoints);
    return;
  }
  // Walks the edges, keeping points in front or on the plane and adding a point where an edge
  // crosses it. A triangle with one corner behind keeps two points and gains two, giving four.
  int n = 0;
  for (int i = 0; i < numInPoints && n < MARK_MAX_VERTS_ON_POLY; i++) {
    const float *p1 = inPoints[i];
    if (sides[i] == SIDE_ON_PLANE) {
      VectorCopy(p1, outPoints[n++]);
      continue;
    }
    if (sides[i] == SIDE_IN_FRONT) VectorCopy(p1, outPoints[n++]);
    // Only an edge running from clearly in front to clearly behind, or back, needs a new point; an
    // end on the plane is itself the crossing.
    if (sides[i + 1] == SIDE_ON_PLANE || sides[i + 1] == sides[i] || n == MARK_MAX_VERTS_ON_POLY) continue;
    const float *p2 = inPoints[(i + 1) % numInPoints];
    const float d = dists[i] - dists[i + 1];
    // Distances 3 and -1 give d = 4 and t = 0.75, so the new point lies three quarters of the way
    // to p2.
    const float t = d == 0 ? 0 : dists[i] / d;
    for (int j = 0; j < 3; j++) outPoints[n][j] = p1[j] + t * (p2[j] - p1[j]);
    n++;
  }
  *numOutPoints = n;
}

int R_MarkFragments(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints,
                    vec3_t pointBuffer, int maxFragments, markFragment_t *fragmentBuffer) {
  // A fragment limit of zero must stop here, since R_MarkTriangle tests the limit only after a
  // fragment has been written.
  if (numPoints <= 0 || !tr.world || maxFragments <= 0) return 0;
  tr.viewCount++;

  vec3_t dir;
  VectorNormalize2(projection, dir);
  vec3_t mins, maxs, p;
  ClearBounds(mins, maxs);
  // The box takes in each point, its projected end and a spot 20 units back along the direction.
  // It covers all points, even those dropped below.
  for (int i = 0; i < numPoints; i++) {
    AddPointToBounds(points[i], mins, maxs);
    VectorAdd(points[i], projection, p);
    AddPointToBounds(p, mins, maxs);
    VectorMA(points[i], -20, dir, p);
    AddPointToBounds(p, mins, maxs);
  }
  if (numPoints > MARK_MAX_VERTS_ON_POLY) numPoints = MARK_MAX_VERTS_ON_POLY;

  // Side planes through each edge along the projection, then a near and a far plane.
  vec3_t normals[kMaxPlanes];
  float dists[kMaxPlanes];
  for (int i = 0; i < numPoints; i++) {
    vec3_t edge;
    VectorSubtract(points[(i + 1) % numPoints], points[i], edge);
    // For points clockwise along the projection this normal faces into the polygon, the side the
    // chop keeps. Unit length makes the epsilon a distance in world units.
    CrossProduct(projection, edge, normals[i]);
    RB_FastNormalize(normals[i]);
    dists[i] = DotProduct(normals[i], points[i]);
  }
  VectorCopy(dir, normals[numPoints]);
  // Together the two planes keep a slab from 32 units before the first point to 20 beyond it.
  // Projecting straight down from z = 100 keeps z from 80 to 132.
  dists[numPoints] = DotProduct(dir, points[0]) - 32;
  VectorNegate(dir, normals[numPoints + 1]);
  dists[numPoints + 1] = -DotProduct(dir, points[0]) - 20;
  const int numPlanes = numPoints + 2;

  worldSurface_t *surfaces[MARK_MAX_SURFACES];
  int numSurfaces = 0;
  R_BoxSurfaces_r(tr.world->nodes, mins, maxs, surfaces, MARK_MAX_SURFACES, &numSurfaces, dir);

  markOutput_t out = {maxPoints, pointBuffer, maxFragments, fragmentBuffer, 0, 0};
  for (int s = 0; s < numSurfaces; s++) {
    surfaceKind_t *data = surfaces[s]->data;
    if (*data == SURFKIND_GRID) {
      auto *grid = reinterpret_cast<gridSurface_t *>(data);
      const worldVertex_t *v = R_GridVerts(grid);
      const int w = grid->width;
      for (int r = 0; r < grid->height - 1; r++) {
        for (int c = 0; c < w - 1; c++) {
          // Each grid cell splits along B-C into A, B, C and C, B, D. The halves are tested for
          // facing separately, since a curved cell need not be flat.
          const float *A = v[r * w + c].xyz, *B = v[(r + 1) * w + c].xyz;
          const float *C = v[r * w + c + 1].xyz, *D = v[(r + 1) * w + c + 1].xyz;
          vec3_t normal;
          TriangleNormal(A, B, C, normal);
          if (DotProduct(normal, dir) < -0.1f && R_MarkTriangle(A, B, C, numPlanes, normals, dists, &out)) {
            return out.returnedFragments;
          }
          TriangleNormal(C, B, D, normal);
          if (DotProduct(normal, dir) < -0.05f && R_MarkTriangle(C, B, D, numPlanes, normals, dists, &out)) {
            return out.returnedFragments;
          }
        }
      }
    } else if (*data == SURFKIND_FACE) {
      auto *face = reinterpret_cast<faceSurface_t *>(data);
      if (DotProduct(face->plane.normal, dir) > -0.5f) continue;
      const float *pts = R_FacePoints(face);
      const int32_t *idx = R_FaceIndexes(face);
      // Indices come in threes; the k + 2 test ignores an incomplete last triple.
      for (int k = 0; k + 2 < face->numIndices; k += 3) {
        if (R_MarkTriangle(pts + FACE_POINT_FLOATS * idx[k], pts + FACE_POINT_FLOATS * idx[k + 1],
                           pts + FACE_POINT_FLOATS * idx[k + 2], numPlanes, normals, dists, &out)) {
          return out.returnedFragments;
        }
      }
    } else if (*data == SURFKIND_TRIANGLES && r_marksOnTriangleMeshes->integer) {
      auto *soup = reinterpret_cast<triangleSurface_t *>(data);
      // No facing test is made here, unlike for faces and grids.
      for (int k = 0; k + 2 < soup->numIndexes; k += 3) {
        if (R_MarkTriangle(soup->verts[soup->indexes[k]].xyz, soup->verts[soup->indexes[k + 1]].xyz,
                           soup->verts[soup->indexes[k + 2]].xyz, numPlanes, normals, dists, &out)) {
          return out.returnedFragments;
        }
      }
    }
  }
  return out.returnedFragments;
}
