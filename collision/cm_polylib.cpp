// Convex windings for the patch facets.
#include "collision/cm_polylib.h"

#include <cmath>

#include "core/common.h"

// Builds and cuts convex polygons that lie on planes. A polygon starts as a huge square from
// BaseWindingForPlane, and repeated ChopWindingInPlace calls trim it to the part in front of each
// plane, until it is bounded or nothing is left. WindingBounds then measures the result. Each
// winding is a single Z_Malloc block owned by the caller, who hands it to FreeWinding or lets a
// chop consume it.
static const int32_t kFreedWinding = static_cast<int32_t>(0xdeaddeadu);

// The point count takes 4 bytes and each point three floats, so 4 points need 52 bytes.
static size_t WindingBytes(int points) { return 4 + 12 * static_cast<size_t>(points); }

// Leaves numpoints unset; ChopWindingInPlace appends from that count, so it relies on Z_Malloc
// returning zeroed memory.
winding_t *AllocWinding(int points) {
  return static_cast<winding_t *>(Z_Malloc(static_cast<int>(WindingBytes(points))));
}

void FreeWinding(winding_t *w) {
  if (w->numpoints == kFreedWinding) {
    Com_Error(ERRLEVEL_FATAL, "FreeWinding: freed a freed winding");
  }
  w->numpoints = kFreedWinding;
  Z_Free(w);
}

winding_t *CopyWinding(const winding_t *w) {
  winding_t *c = AllocWinding(w->numpoints);
  memcpy(c, w, WindingBytes(w->numpoints));
  return c;
}

void WindingBounds(const winding_t *w, vec3_t mins, vec3_t maxs) {
  // Starts inverted, so a winding without points yields mins above maxs.
  mins[0] = mins[1] = mins[2] = MAX_MAP_BOUNDS;
  maxs[0] = maxs[1] = maxs[2] = -MAX_MAP_BOUNDS;
  for (int i = 0; i < w->numpoints; i++) {
    for (int j = 0; j < 3; j++) {
      float v = w->p[i][j];
      if (v < mins[j]) mins[j] = v;
      if (v > maxs[j]) maxs[j] = v;
    }
  }
}

// Expects a unit normal: dist scales it to reach the plane, and the projection of vup relies on
// it.
winding_t *BaseWindingForPlane(const vec3_t normal, float dist) {
  float max = -MAX_MAP_BOUNDS;
  int x = -1;
  for (int i = 0; i < 3; i++) {
    float v = std::fabs(normal[i]);
    if (v > max) {
      x = i;
      max = v;
    }
  }
  if (x == -1) {
    Com_Error(ERRLEVEL_DROP, "BaseWindingForPlane: no axis found");
  }

  vec3_t vup = {0, 0, 0};
  // The up vector must not be parallel to the normal, or the projection below would leave nothing
  // to normalize.
  if (x == 2) {
    vup[0] = 1;
  } else {
    vup[2] = 1;
  }
  float v = DotProduct(vup, normal);
  VectorMA(vup, -v, normal, vup);
  VectorNormalize2(vup, vup);

  vec3_t org, vright;
  VectorScale(normal, dist, org);
  CrossProduct(vup, normal, vright);
  VectorScale(vup, MAX_MAP_BOUNDS, vup);
  VectorScale(vright, MAX_MAP_BOUNDS, vright);

  winding_t *w = AllocWinding(4);
  VectorSubtract(org, vright, w->p[0]);
  VectorAdd(w->p[0], vup, w->p[0]);
  VectorAdd(org, vright, w->p[1]);
  VectorAdd(w->p[1], vup, w->p[1]);
  VectorAdd(org, vright, w->p[2]);
  VectorSubtract(w->p[2], vup, w->p[2]);
  VectorSubtract(org, vright, w->p[3]);
  VectorSubtract(w->p[3], vup, w->p[3]);
  w->numpoints = 4;
  return w;
}

// May free the winding passed in, so other pointers to it must not be used afterwards.
void ChopWindingInPlace(winding_t **inout, const vec3_t normal, float dist, float epsilon) {
  winding_t *in = *inout;
  float dists[MAX_POINTS_ON_WINDING + 4] = {};
  int sides[MAX_POINTS_ON_WINDING + 4] = {};
  int counts[3] = {0, 0, 0};

  for (int i = 0; i < in->numpoints; i++) {
    float dot = DotProduct(in->p[i], normal) - dist;
    dists[i] = dot;
    if (dot > epsilon) {
      sides[i] = WINDING_FRONT;
    } else if (dot < -epsilon) {
      sides[i] = WINDING_BACK;
    } else {
      sides[i] = WINDING_ON;
    }
    counts[sides[i]]++;
  }
  // Repeats the first point's entry so the last edge can read i + 1 without wrapping.
  sides[in->numpoints] = sides[0];
  dists[in->numpoints] = dists[0];

  // A winding lying wholly within epsilon of the plane also ends here and becomes null.
  if (!counts[WINDING_FRONT]) {
    FreeWinding(in);
    *inout = nullptr;
    return;
  }
  if (!counts[WINDING_BACK]) {
    return;
  }

  int maxpts = in->numpoints + 4;  // cannot use counts[0] + 2 because of fp grouping errors
  winding_t *f = AllocWinding(maxpts);
  // Checked before each point is written, so the room is never overrun.
  auto append = [&](const float *pt) {
    if (f->numpoints >= maxpts) {
      Z_Free(f);
      Com_Error(ERRLEVEL_DROP, "ClipWinding: points exceeded estimate");
    }
    VectorCopy(pt, f->p[f->numpoints]);
    f->numpoints++;
  };

  for (int i = 0; i < in->numpoints; i++) {
    const float *p1 = in->p[i];
    if (sides[i] == WINDING_ON) {
      append(p1);
      continue;
    }
    if (sides[i] == WINDING_FRONT) {
      append(p1);
    }
    // Only an edge running strictly from front to back, or back to front, needs a new point.
    if (sides[i + 1] == WINDING_ON || sides[i + 1] == sides[i]) {
      continue;
    }
    // The split point; exact on axial planes.
    const float *p2 = in->p[(i + 1) % in->numpoints];
    // Distances 6 and -2 give 6 / 8 = 0.75 of the way to p2. The signs differ, so the divisor is
    // not zero.
    float dot = dists[i] / (dists[i] - dists[i + 1]);
    vec3_t mid;
    for (int j = 0; j < 3; j++) {
      if (normal[j] == 1) {
        mid[j] = dist;
      } else if (normal[j] == -1) {
        mid[j] = -dist;
      } else {
        mid[j] = p1[j] + dot * (p2[j] - p1[j]);
      }
    }
    append(mid);
  }

  if (f->numpoints > MAX_POINTS_ON_WINDING) {
    Z_Free(f);
    Com_Error(ERRLEVEL_DROP, "ClipWinding: MAX_POINTS_ON_WINDING");
  }
  FreeWinding(in);
  *inout = f;
}
