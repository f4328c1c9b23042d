// Box and capsule traces through the clip map, and position tests (start == end).
#include <cmath>
#include <cstring>
#include <limits>

#include "collision/cm_local.h"

int c_traces;
int c_brush_traces;
int c_patch_traces;

namespace {

// Floats in their order as integers (both zeros 0, -inf -0x7f800000, +inf 0x7f800000), and back.
int64_t CM_FloatKey(float x) {
  uint32_t bits;
  memcpy(&bits, &x, 4);
  return bits >> 31 ? -static_cast<int64_t>(bits & 0x7fffffff) : static_cast<int64_t>(bits);
}
float CM_KeyFloat(int64_t key) {
  uint32_t bits = key < 0 ? 0x80000000u | static_cast<uint32_t>(-key) : static_cast<uint32_t>(key);
  float x;
  memcpy(&x, &bits, 4);
  return x;
}

// CM_LowReach away from the magnitudes where epsilon is exact: a binary search over the floats.
__attribute__((noinline)) float CM_LowReachSearch(float limit) {
  auto beyond = [limit](float lo) { return lo - static_cast<double>(TRACE_SURFACE_EPSILON) > limit; };
  int64_t low = CM_FloatKey(-INFINITY), high = CM_FloatKey(INFINITY);
  if (limit != limit || !beyond(INFINITY)) {
    return std::numeric_limits<float>::quiet_NaN();
  }
  while (low < high) {  // a binary search over the floats in order: beyond grows with lo
    int64_t mid = (low + high) >> 1;
    if (beyond(CM_KeyFloat(mid))) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return CM_KeyFloat(low);
}

// The least float lo with lo - epsilon (in double, as CM_BoundsTouch computes it) above
// limit, or NaN when there is none: lo - epsilon grows with lo, so a brush's low bound lies
// beyond limit exactly when it is at least this.
inline float CM_LowReach(float limit) {
  // Where limit and every float near limit + epsilon take epsilon exactly (magnitudes from 1 to
  // 2^40, and 0), lo - epsilon > limit is lo > limit + epsilon: the float nearest that sum if
  // above it, else the next one away from it. Elsewhere the general search.
  const float size = std::fabs(limit);
  if (__builtin_expect((size >= 1 && size <= 0x1p40f) || size == 0, 1)) {
    const double sum = limit + static_cast<double>(TRACE_SURFACE_EPSILON);
    // without a branch: the sign and the rounding's direction are anyone's guess
    float x = static_cast<float>(sum);
    uint32_t bits;
    memcpy(&bits, &x, 4);
    const uint32_t next = bits + 2 * static_cast<uint32_t>(sum > 0) - 1;  // sum is never 0 here
    const uint32_t keep = -static_cast<uint32_t>(x > sum);
    bits = (bits & keep) | (next & ~keep);
    memcpy(&x, &bits, 4);
    return x;
  }
  return CM_LowReachSearch(limit);
}

// The greatest float hi with hi + epsilon (in double) below limit, or NaN.
inline float CM_HighReach(float limit) { return -CM_LowReach(-limit); }

// a where cond holds, else b, without a branch
inline float CM_PickFloat(bool cond, float a, float b) {
  uint32_t ua, ub;
  memcpy(&ua, &a, 4);
  memcpy(&ub, &b, 4);
  const uint32_t m = -static_cast<uint32_t>(cond);
  ua = (ua & m) | (ub & ~m);
  float out;
  memcpy(&out, &ua, 4);
  return out;
}

// The box enclosing the whole sweep of the moving box or capsule.
void CM_SetSweepBounds(traceState_t *tw) {
  for (int i = 0; i < 3; i++) {
    const float s = tw->start[i], e = tw->end[i];
    const bool rising = s < e;  // anyone's guess: picked without a branch
    const float lo = CM_PickFloat(rising, s, e), hi = CM_PickFloat(rising, e, s);
    if (tw->sphere.use) {
      tw->bounds[0][i] = lo - std::fabs(tw->sphere.offset[i]) - tw->sphere.radius;
      tw->bounds[1][i] = hi + std::fabs(tw->sphere.offset[i]) + tw->sphere.radius;
    } else {
      tw->bounds[0][i] = lo + tw->size[0][i];
      tw->bounds[1][i] = hi + tw->size[1][i];
    }
    tw->reach[0][i] = CM_LowReach(tw->bounds[1][i]);
    tw->reach[1][i] = CM_HighReach(tw->bounds[0][i]);
  }
  tw->reach[0][3] = tw->reach[1][3] = std::numeric_limits<float>::quiet_NaN();
}

// ---------------------------------------------------------------------------------------------
// Position tests.

// Whether the sweep bounds lie apart from a brush's bounds (no margin): the axial test of a
// position test.
bool CM_ApartFromBrush(const traceState_t *tw, const vec3_t bounds[2]) {
  return tw->bounds[0][0] > bounds[1][0] || tw->bounds[0][1] > bounds[1][1] ||
         tw->bounds[0][2] > bounds[1][2] || tw->bounds[1][0] < bounds[0][0] ||
         tw->bounds[1][1] < bounds[0][1] || tw->bounds[1][2] < bounds[0][2];
}

// The box in a brush whose bounds it reaches (the caller tests them).
void CM_TestBoxInBrush(traceState_t *tw, const clipLeafBrush_t *record) {
  const clipBrush_t *brush = &cm.brushes[CM_RecordBrush(*record)];
  if (!brush->numsides) {
    return;
  }
  const clipBrushSide_t *sides = brush->sides;
  // the first six sides are the bounds
  for (int i = 6; i < brush->numsides; i++) {
    const plane_t *plane = &sides[i].plane;
    float dist;
    vec3_t startp;
    if (tw->sphere.use) {
      dist = plane->dist + tw->sphere.radius;
      float t = DotProduct(plane->normal, tw->sphere.offset);
      if (t > 0) {
        VectorSubtract(tw->start, tw->sphere.offset, startp);
      } else {
        VectorAdd(tw->start, tw->sphere.offset, startp);
      }
    } else {
      dist = plane->dist - DotProduct(tw->offsets[plane->signbits], plane->normal);
      VectorCopy(tw->start, startp);
    }
    if (DotProduct(startp, plane->normal) - dist > 0) {
      return;  // outside this side
    }
  }
  tw->trace.startsolid = tw->trace.allsolid = 1;
  tw->trace.fraction = 0;
  tw->trace.contents = record->contents;
}

// The leaf loops test contents and bounds from the leaf's records before the check count:
// what they reject is rejected in every leaf of the query, so only the brushes that carry the
// count differ, never the brushes tested nor their order.
void CM_TestInLeaf(traceState_t *tw, const clipLeaf_t *leaf) {
  const clipLeafBrush_t *records = &cm.leafBrushRecords[leaf->firstLeafBrush];
  for (int k = 0; k < leaf->numLeafBrushes; k++) {
    const clipLeafBrush_t &r = records[k];
    if (!(r.contents & tw->contents) || CM_ApartFromBrush(tw, r.bounds)) {
      continue;
    }
    int32_t &check = cm.brushCheckcounts[CM_RecordBrush(r)];
    if (check == cm.checkcount) {
      continue;  // already checked this brush in another leaf
    }
    check = cm.checkcount;
    CM_TestBoxInBrush(tw, &r);
    if (tw->trace.allsolid) {
      return;
    }
  }
  if (cm_noCurves && cm_noCurves->integer) {
    return;
  }
  for (int k = 0; k < leaf->numLeafSurfaces; k++) {
    clipPatch_t *patch = cm.surfaces[cm.leafsurfaces[leaf->firstLeafSurface + k]];
    if (!patch || patch->checkcount == cm.checkcount) {
      continue;
    }
    patch->checkcount = cm.checkcount;
    if (!(patch->contents & tw->contents)) {
      continue;
    }
    if (CM_PositionTestInPatchCollide(tw, patch->pc)) {
      tw->trace.startsolid = tw->trace.allsolid = 1;
      tw->trace.fraction = 0;
      tw->trace.contents = patch->contents;
      return;
    }
  }
}

// Capsule geometry of the temporary capsule model from its bounds.
struct modelCapsule_t {
  vec3_t top, bottom;  // upper and lower sphere centres
  float radius, halfheight, halfwidth;
};

void CapsuleFromModel(clipHandle_t model, modelCapsule_t *c) {
  vec3_t mins, maxs, offset;
  CM_ModelBounds(model, mins, maxs);
  VectorAdd(mins, maxs, offset);
  VectorScale(offset, 0.5f, offset);
  c->halfwidth = maxs[0] - offset[0];
  c->halfheight = maxs[2] - offset[2];
  c->radius = c->halfwidth > c->halfheight ? c->halfheight : c->halfwidth;
  float offs = c->halfheight - c->radius;
  VectorCopy(offset, c->top);
  c->top[2] += offs;
  VectorCopy(offset, c->bottom);
  c->bottom[2] -= offs;
}

void CM_TestCapsuleInCapsule(traceState_t *tw, clipHandle_t model) {
  modelCapsule_t c;
  CapsuleFromModel(model, &c);
  vec3_t top, bottom, tmp;
  VectorAdd(tw->start, tw->sphere.offset, top);
  VectorSubtract(tw->start, tw->sphere.offset, bottom);
  float r = CM_Square(tw->sphere.radius + c.radius);
  const float *pairs[4][2] = {{c.top, top}, {c.top, bottom}, {c.bottom, top}, {c.bottom, bottom}};
  for (auto &pair : pairs) {
    VectorSubtract(pair[0], pair[1], tmp);
    if (VectorLengthSquared(tmp) < r) {
      tw->trace.startsolid = tw->trace.allsolid = 1;
      tw->trace.fraction = 0;
    }
  }
  // between the two sphere centres the capsule is a cylinder
  if ((top[2] >= c.bottom[2] && top[2] <= c.top[2]) ||
      (bottom[2] >= c.bottom[2] && bottom[2] <= c.top[2])) {
    VectorSubtract(c.top, top, tmp);
    tmp[2] = 0;
    if (VectorLengthSquared(tmp) < r) {
      tw->trace.startsolid = tw->trace.allsolid = 1;
      tw->trace.fraction = 0;
    }
  }
}

// The roles of box and capsule swap: the capsule moves against the box, centred at zero. The
// sweep bounds are those of the capsule's move, so that the box brush is tested where it is.
void SwapBoxAndCapsule(traceState_t *tw, clipHandle_t model, clipHandle_t *boxHandle) {
  vec3_t mins, maxs, offset, size[2];
  CM_ModelBounds(model, mins, maxs);
  for (int i = 0; i < 3; i++) {
    offset[i] = (mins[i] + maxs[i]) * 0.5f;
    size[0][i] = mins[i] - offset[i];
    size[1][i] = maxs[i] - offset[i];
    tw->start[i] -= offset[i];
    tw->end[i] -= offset[i];
  }
  tw->sphere.use = 1;
  tw->sphere.radius = size[1][0] > size[1][2] ? size[1][2] : size[1][0];
  tw->sphere.halfheight = size[1][2];
  VectorSet(tw->sphere.offset, 0, 0, size[1][2] - tw->sphere.radius);
  CM_SetSweepBounds(tw);
  *boxHandle = CM_TempBoxModel(tw->size[0], tw->size[1], false);
}

void CM_TestBoundingBoxInCapsule(traceState_t *tw, clipHandle_t model) {
  clipHandle_t h;
  SwapBoxAndCapsule(tw, model, &h);
  CM_TestInLeaf(tw, &CM_ClipHandleToModel(h)->leaf);
}

void CM_PositionTest(traceState_t *tw) {
  int leafs[POSITION_TEST_MAX_LEAVES];
  // the box can be slightly off of the leaf edges
  vec3_t mins, maxs;
  for (int i = 0; i < 3; i++) {
    mins[i] = tw->start[i] + tw->size[0][i] - 1;
    maxs[i] = tw->start[i] + tw->size[1][i] + 1;
  }
  clipLeafList_t ll;
  CM_InitLeafList(&ll, mins, maxs, leafs, POSITION_TEST_MAX_LEAVES);

  cm.checkcount++;
  CM_BoxLeafnums_r(&ll, 0);
  cm.checkcount++;

  for (int i = 0; i < ll.count; i++) {
    CM_TestInLeaf(tw, &cm.leafs[leafs[i]]);
    if (tw->trace.allsolid) {
      break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Sweeps.

// What a clip found: the start inside the brush, or a hit nearer than the trace's (the plane
// and surface flags of the leading side).
void CM_EndClip(traceState_t *tw, const clipLeafBrush_t *record, bool startout, bool getout,
                float enterFrac, float leaveFrac, int lead) {
  if (!startout) {  // the start lies inside this brush
    tw->trace.startsolid = 1;
    if (!getout) {
      tw->trace.allsolid = 1;
      tw->trace.fraction = 0;
      tw->trace.contents = record->contents;
    }
    return;
  }
  if (enterFrac < leaveFrac && enterFrac > -1 && enterFrac < tw->trace.fraction) {
    if (enterFrac < 0) {
      enterFrac = 0;
    }
    tw->trace.fraction = enterFrac;
    if (lead >= 0) {
      const clipBrushSide_t *leadside = &cm.brushes[CM_RecordBrush(*record)].sides[lead];
      tw->trace.plane = leadside->plane;
      tw->trace.surfaceFlags = leadside->surfaceFlags;
    }
    tw->trace.contents = record->contents;
  }
}

// The sweep against the planes planeAt(0 .. numSides - 1) of a brush, in that order; the
// plane and surface flags of a hit are the leading side's own.
template <typename PlaneAt>
void CM_ClipSweep(traceState_t *tw, const clipLeafBrush_t *record, int numSides, PlaneAt planeAt) {
  float enterFrac = -1.0f, leaveFrac = 1.0f;
  int lead = -1;
  bool getout = false, startout = false;

  for (int i = 0; i < numSides; i++) {
    const plane_t *plane = planeAt(i);
    float d1, d2;
    if (tw->sphere.use) {
      // the capsule end nearest to the plane
      float dist = plane->dist + tw->sphere.radius;
      float t = DotProduct(plane->normal, tw->sphere.offset);
      vec3_t startp, endp;
      if (t > 0) {
        VectorSubtract(tw->start, tw->sphere.offset, startp);
        VectorSubtract(tw->end, tw->sphere.offset, endp);
      } else {
        VectorAdd(tw->start, tw->sphere.offset, startp);
        VectorAdd(tw->end, tw->sphere.offset, endp);
      }
      d1 = DotProduct(startp, plane->normal) - dist;
      d2 = DotProduct(endp, plane->normal) - dist;
    } else {
      // the box corner furthest along the negative normal
      float dist = plane->dist - DotProduct(tw->offsets[plane->signbits], plane->normal);
      d1 = DotProduct(tw->start, plane->normal) - dist;
      d2 = DotProduct(tw->end, plane->normal) - dist;
    }

    if (d2 > 0) {
      getout = true;  // the endpoint is not in solid
    }
    if (d1 > 0) {
      startout = true;
    }
    // completely in front of this face: no intersection with the brush
    if (d1 > 0 && (d2 >= TRACE_SURFACE_EPSILON || d2 >= d1)) {
      return;
    }
    // never crosses this plane
    if (d1 <= 0 && d2 <= 0) {
      continue;
    }
    if (d1 > d2) {  // entering the brush
      float f = static_cast<float>((d1 - TRACE_SURFACE_EPSILON) / (d1 - d2));
      if (f < 0) {
        f = 0;
      }
      if (f > enterFrac) {
        enterFrac = f;
        lead = i;
      }
    } else {  // leaving it
      float f = static_cast<float>((d1 + TRACE_SURFACE_EPSILON) / (d1 - d2));
      if (f > 1) {
        f = 1;
      }
      if (f < leaveFrac) {
        leaveFrac = f;
      }
    }
  }

  CM_EndClip(tw, record, startout, getout, enterFrac, leaveFrac, lead);
}

// Four lanes: one per axis and a fourth that never crosses. Vectors stay local to one function
// (passing them by value has no fixed ABI without vector registers).
typedef float cmLanes_t __attribute__((vector_size(16)));
typedef int32_t cmMask_t __attribute__((vector_size(16)));
typedef double cmWide_t __attribute__((vector_size(32)));

// a where the mask is set, else b
inline void CM_Pick(cmLanes_t *out, const cmMask_t &m, const cmLanes_t &a, const cmLanes_t &b) {
  *out = reinterpret_cast<cmLanes_t>((m & reinterpret_cast<cmMask_t>(a)) | (~m & reinterpret_cast<cmMask_t>(b)));
}
inline bool CM_Any(const cmMask_t &m) {
  uint64_t w[2];
  memcpy(w, &m, sizeof(w));
  return (w[0] | w[1]) != 0;
}

// A brush whose sides are its bounds (checked at load), against a sweep whose values are all
// finite: the distances from its six axial planes are the ones the sides give (a dot product
// with an axial normal is the one coordinate, less zeros), made from the record alone. The
// planes are taken all at once, in two sets of lanes (sides 0, 2, 4 facing down the axes and
// 1, 3, 5 facing up), with the arithmetic of the loop over the sides: the loop has no effect
// before its end, so deciding at the end is the same, and what the sweep hits cannot be
// foreseen costs no branches. The nearest entry is the first side (in side order) reaching it.
void CM_ClipBoxSweep(traceState_t *tw, const clipLeafBrush_t *record) {
  // the fourth lane of a load holds the next field: cleared before any arithmetic
  const cmMask_t axes = {-1, -1, -1, 0};
  auto load = [&axes](const float *v, cmLanes_t *out) {
    cmMask_t bits;
    memcpy(&bits, v, sizeof(bits));
    *out = reinterpret_cast<cmLanes_t>(bits & axes);
  };
  cmLanes_t start, end;
  load(tw->start, &start);
  load(tw->end, &end);
  // per lane, the start's and end's coordinate along the plane's normal, and the margin the
  // moving shape adds to the plane's distance
  cmLanes_t sLo, eLo, sHi, eHi, mLo, mHi;
  if (tw->sphere.use) {
    // the capsule end nearest to each plane: along -axis the offset's sign flips
    const float *so = tw->sphere.offset, r = tw->sphere.radius;
    const cmLanes_t o = {so[0], so[1], so[2], 0}, zero = {0, 0, 0, 0};
    const cmMask_t below = o < zero, above = o > zero;
    CM_Pick(&sLo, below, start - o, start + o);
    CM_Pick(&eLo, below, end - o, end + o);
    CM_Pick(&sHi, above, start - o, start + o);
    CM_Pick(&eHi, above, end - o, end + o);
    sLo = -sLo;
    eLo = -eLo;
    mLo = mHi = cmLanes_t{r, r, r, 0};
  } else {
    // the box corner furthest along each plane's negative normal
    sLo = -start;
    eLo = -end;
    sHi = start;
    eHi = end;
    load(tw->size[1], &mLo);
    load(tw->size[0], &mHi);
    mHi = -mHi;
  }
  cmLanes_t lo, hi;
  load(record->bounds[0], &lo);
  load(record->bounds[1], &hi);
  const cmLanes_t distLo = -lo + mLo, distHi = hi + mHi;  // the planes' dist, moved out
  // the fourth lane starts and ends behind its plane: it never crosses and sets no flag
  const cmLanes_t zero = {0, 0, 0, 0}, one = {1, 1, 1, 1}, minusOne = {-1, -1, -1, -1};
  const cmLanes_t eps = {0.125f, 0.125f, 0.125f, 0.125f};  // TRACE_SURFACE_EPSILON, exact
  cmLanes_t a[2], b[2];
  CM_Pick(&a[0], axes, sLo - distLo, minusOne);
  CM_Pick(&b[0], axes, eLo - distLo, minusOne);
  CM_Pick(&a[1], axes, sHi - distHi, minusOne);
  CM_Pick(&b[1], axes, eHi - distHi, minusOne);

  // in front of some face: no intersection with the brush
  const cmMask_t clear = ((a[0] > zero) & ((b[0] >= eps) | (b[0] >= a[0]))) |
                         ((a[1] > zero) & ((b[1] >= eps) | (b[1] >= a[1])));
  if (CM_Any(clear)) {
    return;
  }
  const bool getout = CM_Any((b[0] > zero) | (b[1] > zero));  // the end is not in solid
  const bool startout = CM_Any((a[0] > zero) | (a[1] > zero));

  // each plane's crossing fraction, in double as the loop over the sides computes it, clamped
  // (a NaN stays, and is never taken); -1 and 1 where a plane does not enter or leave
  float enter[8], leave[8];
#pragma GCC unroll 2
  for (int h = 0; h < 2; h++) {
    const cmMask_t entering = a[h] > b[h], crosses = ~((a[h] <= zero) & (b[h] <= zero));
    cmLanes_t den, signedEps, f, v;
    CM_Pick(&den, a[h] - b[h] != zero, a[h] - b[h], one);  // a == b never crosses
    CM_Pick(&signedEps, entering, -eps, eps);  // a - eps entering, a + eps leaving
    const cmWide_t num = __builtin_convertvector(a[h], cmWide_t) + __builtin_convertvector(signedEps, cmWide_t);
    f = __builtin_convertvector(num / __builtin_convertvector(den, cmWide_t), cmLanes_t);
    CM_Pick(&v, f < zero, zero, f);
    CM_Pick(&v, crosses & entering, v, minusOne);
    memcpy(&enter[4 * h], &v, sizeof(v));
    CM_Pick(&v, f > one, one, f);
    CM_Pick(&v, crosses & ~entering, v, one);
    memcpy(&leave[4 * h], &v, sizeof(v));
  }
  // in side order, as the loop takes them: the first side of the nearest entry, the first exit
  float enterFrac = -1.0f, leaveFrac = 1.0f;
  int lead = -1;
#pragma GCC unroll 6
  for (int i = 0; i < 6; i++) {
    const int lane = (i & 1) * 4 + (i >> 1);
    const bool nearer = enter[lane] > enterFrac;
    enterFrac = nearer ? enter[lane] : enterFrac;
    lead = nearer ? i : lead;
    leaveFrac = leave[lane] < leaveFrac ? leave[lane] : leaveFrac;
  }
  CM_EndClip(tw, record, startout, getout, enterFrac, leaveFrac, lead);
}

}  // namespace

void CM_TraceThroughBrush(traceState_t *tw, const clipLeafBrush_t *brush) {
  if (CM_RecordIsBox(*brush)) {
    c_brush_traces++;
    if (tw->finite) {
      CM_ClipBoxSweep(tw, brush);
      return;
    }
    // The sides are the bounds: the same planes, made from the record, so that the sides are
    // read only for a hit.
    plane_t box[6];
    for (int axis = 0; axis < 3; axis++) {
      plane_t &lo = box[2 * axis], &hi = box[2 * axis + 1];
      lo = plane_t{{0, 0, 0}, -brush->bounds[0][axis], 0, static_cast<byte>(1 << axis), {0, 0}};
      lo.normal[axis] = -1;
      hi = plane_t{{0, 0, 0}, brush->bounds[1][axis], 0, 0, {0, 0}};
      hi.normal[axis] = 1;
    }
    CM_ClipSweep(tw, brush, 6, [&box](int i) { return &box[i]; });
    return;
  }
  const clipBrush_t *b = &cm.brushes[CM_RecordBrush(*brush)];
  if (!b->numsides) {
    return;
  }
  c_brush_traces++;
  const clipBrushSide_t *sides = b->sides;
  CM_ClipSweep(tw, brush, b->numsides, [sides](int i) { return &sides[i].plane; });
}

namespace {

// The brushes of a leaf: false when the trace ended (fraction 0), true when its surfaces are
// still to be tried. Contents and bounds do not change while the leaf is walked, so they are
// tested four records at a time without a branch (a run of n records is read as whole fours:
// the records after the last run are empty), then the records that pass are taken up in order.
bool CM_TraceThroughRecords(traceState_t *tw, const clipLeafBrush_t *records, int count) {
  cmLanes_t lowReach, highReach;
  memcpy(&lowReach, tw->reach[0], sizeof(lowReach));
  memcpy(&highReach, tw->reach[1], sizeof(highReach));
  const int mask = tw->contents;
  for (int base = 0; base < count; base += 4) {
    unsigned pass = 0;
#pragma GCC unroll 4
    for (int j = 0; j < 4; j++) {
      const clipLeafBrush_t &r = records[base + j];
      // CM_BoundsTouch, all axes at once (the fourth lanes hold the next fields)
      cmLanes_t lo, hi;
      memcpy(&lo, r.bounds[0], sizeof(lo));
      memcpy(&hi, r.bounds[1], sizeof(hi));
      const cmMask_t apart = (lo >= lowReach) | (hi <= highReach);
      uint64_t w[2];
      memcpy(w, &apart, sizeof(w));
      pass |= static_cast<unsigned>(((r.contents & mask) != 0) & ((w[0] | w[1]) == 0)) << j;
    }
    const int left = count - base;
    pass &= (1u << (left < 4 ? left : 4)) - 1;  // a conditional move, not a branch
    while (pass) {
      const clipLeafBrush_t &r = records[base + __builtin_ctz(pass)];
      pass &= pass - 1;
      int32_t &check = cm.brushCheckcounts[CM_RecordBrush(r)];
      if (check == cm.checkcount) {
        continue;
      }
      check = cm.checkcount;
      CM_TraceThroughBrush(tw, &r);
      if (!tw->trace.fraction) {
        return false;
      }
    }
  }
  return true;
}

void CM_TraceThroughSurfaces(traceState_t *tw, const clipLeaf_t *leaf);

void CM_TraceThroughLeaf(traceState_t *tw, const clipLeaf_t *leaf) {
  if (CM_TraceThroughRecords(tw, &cm.leafBrushRecords[leaf->firstLeafBrush], leaf->numLeafBrushes)) {
    CM_TraceThroughSurfaces(tw, leaf);
  }
}

void CM_TraceThroughSurfaces(traceState_t *tw, const clipLeaf_t *leaf) {
  if (!leaf->numLeafSurfaces || (cm_noCurves && cm_noCurves->integer)) {
    return;
  }
  for (int k = 0; k < leaf->numLeafSurfaces; k++) {
    clipPatch_t *patch = cm.surfaces[cm.leafsurfaces[leaf->firstLeafSurface + k]];
    if (!patch || patch->checkcount == cm.checkcount) {
      continue;
    }
    patch->checkcount = cm.checkcount;
    if (!(patch->contents & tw->contents)) {
      continue;
    }
    c_patch_traces++;
    float oldFrac = tw->trace.fraction;
    CM_TraceThroughPatchCollide(tw, patch->pc);
    if (tw->trace.fraction < oldFrac) {
      tw->trace.surfaceFlags = patch->surfaceFlags;
      tw->trace.contents = patch->contents;
    }
    if (!tw->trace.fraction) {
      return;
    }
  }
}

// Squared distance of p from the segment start..end with unit direction dir.
float CM_DistanceFromLineSquared(const vec3_t p, const vec3_t lp1, const vec3_t lp2,
                                 const vec3_t dir) {
  vec3_t proj, t;
  VectorSubtract(p, lp1, t);
  VectorMA(lp1, DotProduct(t, dir), dir, proj);
  int j;
  for (j = 0; j < 3; j++) {
    if ((proj[j] > lp1[j] && proj[j] > lp2[j]) || (proj[j] < lp1[j] && proj[j] < lp2[j])) {
      break;
    }
  }
  if (j < 3) {
    if (std::fabs(proj[j] - lp1[j]) < std::fabs(proj[j] - lp2[j])) {
      VectorSubtract(p, lp1, t);
    } else {
      VectorSubtract(p, lp2, t);
    }
    return VectorLengthSquared(t);
  }
  VectorSubtract(p, proj, t);
  return VectorLengthSquared(t);
}

// The published fast inverse square root, times x: an approximate square root.
float SquareRootFloat(float number) {
  const float x = number * 0.5f;
  int32_t i;
  float y = number;
  memcpy(&i, &y, 4);
  i = 0x5f3759df - (i >> 1);
  memcpy(&y, &i, 4);
  y = y * (1.5f - (x * y * y));
  y = y * (1.5f - (x * y * y));
  return number * y;
}

// A segment against a round shape: a sphere, or (flat) a vertical cylinder of the given half
// height, for which every test is made on the points with z set to 0.
void CM_TraceThroughRound(traceState_t *tw, const vec3_t origin, float radius, float halfheight,
                          const vec3_t start, const vec3_t end, bool flat) {
  vec3_t s, e, o, v1, dir;
  VectorCopy(start, s);
  VectorCopy(end, e);
  VectorCopy(origin, o);
  if (flat) {
    s[2] = e[2] = o[2] = 0;
  }
  auto withinHeight = [&](float z) {
    return !flat || (z <= origin[2] + halfheight && z >= origin[2] - halfheight);
  };
  // starting inside
  VectorSubtract(s, o, v1);
  if (withinHeight(start[2]) && VectorLengthSquared(v1) < CM_Square(radius)) {
    tw->trace.fraction = 0;
    tw->trace.startsolid = 1;
    VectorSubtract(e, o, v1);
    if (VectorLengthSquared(v1) < CM_Square(radius)) {
      tw->trace.allsolid = 1;
    }
    return;
  }
  VectorSubtract(e, s, dir);
  float length = VectorNormalize(dir);
  float l1 = CM_DistanceFromLineSquared(o, s, e, dir);
  VectorSubtract(e, o, v1);
  float l2 = VectorLengthSquared(v1);
  // never within the radius, and the end not close to it
  if (l1 >= CM_Square(radius) && l2 > CM_Square(radius + TRACE_SURFACE_EPSILON)) {
    return;
  }
  VectorSubtract(s, o, v1);
  float b = 2.0f * DotProduct(dir, v1);
  float c = DotProduct(v1, v1) - CM_Square(radius + CAPSULE_RADIUS_EPSILON);
  float d = b * b - 4.0f * c;
  if (d <= 0) {
    return;
  }
  float fraction = (-b - SquareRootFloat(d)) * 0.5f;
  if (fraction < 0) {
    fraction = 0;
  } else {
    fraction /= length;
  }
  if (fraction >= tw->trace.fraction) {
    return;
  }
  vec3_t intersection;
  VectorSubtract(end, start, dir);
  VectorMA(start, fraction, dir, intersection);
  if (!withinHeight(intersection[2])) {
    return;  // above or below the cylinder
  }
  tw->trace.fraction = fraction;
  VectorSubtract(intersection, origin, dir);
  if (flat) {
    dir[2] = 0;
  }
  float scale = 1 / (radius + CAPSULE_RADIUS_EPSILON);
  VectorScale(dir, scale, dir);
  VectorCopy(dir, tw->trace.plane.normal);
  VectorAdd(tw->modelOrigin, intersection, intersection);
  tw->trace.plane.dist = DotProduct(tw->trace.plane.normal, intersection);
  tw->trace.contents = CONTENTFLAG_BODY;
}

void CM_TraceThroughSphere(traceState_t *tw, const vec3_t origin, float radius, const vec3_t start,
                           const vec3_t end) {
  CM_TraceThroughRound(tw, origin, radius, 0, start, end, false);
}

void CM_TraceThroughVerticalCylinder(traceState_t *tw, const vec3_t origin, float radius,
                                     float halfheight, const vec3_t start, const vec3_t end) {
  CM_TraceThroughRound(tw, origin, radius, halfheight, start, end, true);
}

void CM_TraceCapsuleThroughCapsule(traceState_t *tw, clipHandle_t model) {
  vec3_t mins, maxs;
  CM_ModelBounds(model, mins, maxs);
  // the sweep must come within a unit of the model's bounds
  if (tw->bounds[0][0] > maxs[0] + CAPSULE_RADIUS_EPSILON ||
      tw->bounds[0][1] > maxs[1] + CAPSULE_RADIUS_EPSILON ||
      tw->bounds[0][2] > maxs[2] + CAPSULE_RADIUS_EPSILON ||
      tw->bounds[1][0] < mins[0] - CAPSULE_RADIUS_EPSILON ||
      tw->bounds[1][1] < mins[1] - CAPSULE_RADIUS_EPSILON ||
      tw->bounds[1][2] < mins[2] - CAPSULE_RADIUS_EPSILON) {
    return;
  }
  modelCapsule_t c;
  CapsuleFromModel(model, &c);
  float radius = c.radius + tw->sphere.radius;
  vec3_t offset;
  VectorAdd(c.top, c.bottom, offset);
  VectorScale(offset, 0.5f, offset);
  // moving horizontally: the cylinder between the sphere centres
  if (tw->start[0] != tw->end[0] || tw->start[1] != tw->end[1]) {
    float h = c.halfheight + tw->sphere.halfheight - radius;
    if (h > 0) {
      CM_TraceThroughVerticalCylinder(tw, offset, radius, h, tw->start, tw->end);
    }
  }
  vec3_t starttop, endtop, startbottom, endbottom;
  VectorAdd(tw->start, tw->sphere.offset, starttop);
  VectorAdd(tw->end, tw->sphere.offset, endtop);
  VectorSubtract(tw->start, tw->sphere.offset, startbottom);
  VectorSubtract(tw->end, tw->sphere.offset, endbottom);
  // the lower end of the moving capsule against the upper end of the model, and the reverse
  CM_TraceThroughSphere(tw, c.top, radius, startbottom, endbottom);
  CM_TraceThroughSphere(tw, c.bottom, radius, starttop, endtop);
}

void CM_TraceBoundingBoxThroughCapsule(traceState_t *tw, clipHandle_t model) {
  clipHandle_t h;
  SwapBoxAndCapsule(tw, model, &h);
  CM_TraceThroughLeaf(tw, &CM_ClipHandleToModel(h)->leaf);
}

// A point of the sweep and its fraction in the fourth lane: a point between two others and its
// fraction take the same arithmetic, lane by lane (rounded as the scalar forms are).
typedef float cmPoint4_t __attribute__((vector_size(16)));

// A stretch of the sweep still to walk below a node: its ends.
struct treeStretch_t {
  cmPoint4_t p1, p2;
};

// Asks for the line of a child: its node, or its leaf (< 0). The address is picked without a
// branch: which kind of child comes is not foreseeable, and a prefetch must not cost a
// mispredicted branch.
inline void CM_PrefetchChild(const clipNode_t *nodes, int child) {
  const uintptr_t leaf = static_cast<uintptr_t>(static_cast<intptr_t>(child >> 31));  // all ones
  const uintptr_t node = reinterpret_cast<uintptr_t>(nodes) + static_cast<uintptr_t>(static_cast<intptr_t>(child)) * sizeof(clipNode_t);
  const uintptr_t leafAt = reinterpret_cast<uintptr_t>(cm.leafRuns) +
                           static_cast<uintptr_t>(static_cast<intptr_t>(-1 - child)) * sizeof(clipLeafRun_t);
  __builtin_prefetch(reinterpret_cast<const void *>((node & ~leaf) | (leafAt & leaf)));
}

// a where cond is 1, else b (cond 0), without a branch
inline double CM_PickWide(int cond, double a, double b) {
  uint64_t ua, ub;
  memcpy(&ua, &a, 8);
  memcpy(&ub, &b, 8);
  const uint64_t m = static_cast<uint64_t>(-static_cast<int64_t>(cond));
  ua = (ua & m) | (ub & ~m);
  double out;
  memcpy(&out, &ua, 8);
  return out;
}

// x below 0 made 0, above 1 made 1 (a NaN stays), as the clamps' compares take it, without a
// branch
inline float CM_Clamp01(float x) {
  const cmLanes_t v = {x, 0, 0, 0}, zero = {0, 0, 0, 0}, one = {1, 1, 1, 1};
  cmLanes_t out;
  CM_Pick(&out, v < zero, zero, v);
  CM_Pick(&out, out > one, one, out);
  return out[0];
}

// The tree walk, near side first: each crossed node leaves its far side on a stack (a path
// holds at most MAX_TREE_DEPTH nodes), so that the walk is one loop. Only a far side can start
// beyond what was hit: the near side of a node begins where its parent's stretch does.
void CM_TraceThroughTree(traceState_t *tw) {
  // per plane type, the margin the box needs around the plane, and the distances beyond which
  // the box lies wholly on one side (slanted planes take a fixed margin instead of the box's
  // projection)
  float margin[4], above[4], below[4];
  for (int i = 0; i < 3; i++) {
    margin[i] = tw->extents[i];
  }
  margin[3] = tw->isPoint ? 0 : 2048;
  for (int i = 0; i < 4; i++) {
    above[i] = margin[i] + 1;
    below[i] = -margin[i] - 1;
  }
  const clipNode_t *const nodes = cm.nodes;

  treeStretch_t pending[MAX_TREE_DEPTH];
  int pendingNum[MAX_TREE_DEPTH];
  int numPending = 0;
  int num = 0;
  treeStretch_t w;
  w.p1 = cmPoint4_t{tw->start[0], tw->start[1], tw->start[2], 0};
  w.p2 = cmPoint4_t{tw->end[0], tw->end[1], tw->end[2], 1};
  for (;;) {
    while (num >= 0) {
      // distances of the points from the plane
      const clipNode_t *node = &nodes[num];
      // both children on their way before the side is known: a wrong guess of it then waits less
      CM_PrefetchChild(nodes, node->children[0]);
      CM_PrefetchChild(nodes, node->children[1]);
      const int type = CM_NodeType(node);
      float t1, t2;
      if (type < 3) {
        t1 = w.p1[type] - node->dist;
        t2 = w.p2[type] - node->dist;
      } else {
        const plane_t *plane = CM_NodePlane(node);
        const float *n = plane->normal;
        t1 = n[0] * w.p1[0] + n[1] * w.p1[1] + n[2] * w.p1[2] - node->dist;
        t2 = n[0] * w.p2[0] + n[1] * w.p2[1] + n[2] * w.p2[2] - node->dist;
      }

      // both points on one side: only that child
      if (t1 >= above[type] && t2 >= above[type]) {
        num = node->children[0];
        continue;
      }
      if (t1 < below[type] && t2 < below[type]) {
        num = node->children[1];
        continue;
      }

      // put the crosspoint TRACE_SURFACE_EPSILON pixels on the near side
      const float offset = margin[type];
      // (picked without a branch: the side a sweep crosses from is as likely one as the other)
      int side = t1 < t2;
      asm("" : "+r"(side));
      float frac, frac2;
      {
        const float den = t1 - t2;
        const float idist = 1.0f / CM_PickFloat(den != 0, den, 1);  // level: replaced below
        const double plus = t1 + offset, minus = t1 - offset;  // the float sums, as the forms take them
        const double eps = TRACE_SURFACE_EPSILON;
        // side 1: frac2 from t1 + offset + eps, frac from t1 - offset + eps; side 0: frac2 from
        // t1 - offset - eps, frac from t1 + offset + eps
        const double n2 = CM_PickWide(side, plus + eps, minus - eps), n = CM_PickWide(side, minus + eps, plus + eps);
        frac2 = static_cast<float>(n2 * idist);
        frac = static_cast<float>(n * idist);
      }
      if (!(t1 < t2 || t1 > t2)) {  // level with the plane (or NaN)
        side = 0;
        frac = 1;
        frac2 = 0;
      }
      frac2 = CM_Clamp01(frac2);
      frac = CM_Clamp01(frac);

      // past the node: walked once the near side is done; its first load starts now
      // (vectors stay local: passing them by value has no fixed ABI without vector registers)
      const cmPoint4_t d = w.p2 - w.p1, f2 = {frac2, frac2, frac2, frac2}, f = {frac, frac, frac, frac};
      const int farNum = node->children[side ^ 1];
      pendingNum[numPending] = farNum;
      pending[numPending].p1 = w.p1 + f2 * d;
      pending[numPending].p2 = w.p2;
      numPending++;
      CM_PrefetchChild(nodes, farNum);

      // up to the node
      num = node->children[side];
      w.p2 = w.p1 + f * d;
    }
    const clipLeafRun_t &run = cm.leafRuns[-1 - num];
    if (CM_TraceThroughRecords(tw, &cm.leafBrushRecords[run.firstLeafBrush],
                               static_cast<int>(run.numLeafBrushes & ~CM_LEAF_SURFACES)) &&
        (run.numLeafBrushes & CM_LEAF_SURFACES)) {
      CM_TraceThroughSurfaces(tw, &cm.leafs[-1 - num]);
    }
    // the next far side that starts before what was hit
    do {
      if (!numPending) {
        return;
      }
      numPending--;
      num = pendingNum[numPending];
      w = pending[numPending];
    } while (!(tw->trace.fraction > w.p1[3]));
  }
}

}  // namespace

void CM_BeginSweep(traceState_t *tw_, const vec3_t start, const vec3_t end, const vec3_t mins,
                   const vec3_t maxs, int brushmask, bool capsule, const traceSphere_t *sphere) {
  traceState_t &tw = *tw_;
  memset(&tw.trace, 0, sizeof(tw.trace));
  tw.trace.fraction = 1;  // assume it goes the entire distance until shown otherwise
  tw.isPoint = 0;
  VectorClear(tw.extents);
  VectorClear(tw.modelOrigin);
  tw.contents = brushmask;

  // adjust so that mins and maxs are always symmetric, which avoids some complications
  // with plane expanding of rotated bmodels
  vec3_t offset;
  for (int i = 0; i < 3; i++) {
    offset[i] = (mins[i] + maxs[i]) * 0.5f;
    tw.size[0][i] = mins[i] - offset[i];
    tw.size[1][i] = maxs[i] - offset[i];
    tw.start[i] = start[i] + offset[i];
    tw.end[i] = end[i] + offset[i];
  }

  if (sphere) {
    tw.sphere = *sphere;
  } else {
    tw.sphere.use = capsule;
    tw.sphere.radius = tw.size[1][0] > tw.size[1][2] ? tw.size[1][2] : tw.size[1][0];
    tw.sphere.halfheight = tw.size[1][2];
    VectorSet(tw.sphere.offset, 0, 0, tw.size[1][2] - tw.sphere.radius);
  }

  // corner offsets for each combination of sign bits (unrolled: a loop indexing size by the
  // bits costs more than the copies)
#pragma GCC unroll 8
  for (int s = 0; s < 8; s++) {
#pragma GCC unroll 3
    for (int j = 0; j < 3; j++) {
      tw.offsets[s][j] = (s >> j) & 1 ? tw.size[1][j] : tw.size[0][j];
    }
  }

  CM_SetSweepBounds(&tw);
  // a finite value times zero is a zero, an infinity or NaN gives NaN
  float zeros = tw.sphere.radius * 0.0f;
  for (int i = 0; i < 3; i++) {
    zeros += tw.start[i] * 0.0f + tw.end[i] * 0.0f + tw.size[0][i] * 0.0f + tw.size[1][i] * 0.0f +
            tw.sphere.offset[i] * 0.0f;
  }
  tw.finite = zeros == 0;
  if (start[0] != end[0] || start[1] != end[1] || start[2] != end[2]) {  // not a position test
    if (tw.size[0][0] == 0 && tw.size[0][1] == 0 && tw.size[0][2] == 0) {
      tw.isPoint = 1;
    } else {
      VectorCopy(tw.size[1], tw.extents);
    }
  }
}

namespace {

void CM_Trace(trace_t *results, const vec3_t start, const vec3_t end, const vec3_t mins,
              const vec3_t maxs, clipHandle_t model, const vec3_t origin, int brushmask,
              bool capsule, const traceSphere_t *sphere) {
  clipModel_t *cmod = CM_ClipHandleToModel(model);

  cm.checkcount++;  // for multi-check avoidance
  c_traces++;

  if (!cm.numNodes) {  // map not loaded, shouldn't happen
    memset(results, 0, sizeof(*results));
    results->fraction = 1;
    return;
  }
  traceState_t tw;  // every field is set below; a memset of the whole state costs more

  static const vec3_t zero = {0, 0, 0};
  if (!mins) mins = zero;
  if (!maxs) maxs = zero;
  CM_BeginSweep(&tw, start, end, mins, maxs, brushmask, capsule, sphere);
  VectorCopy(origin, tw.modelOrigin);

  // below the inline model count, 254 is an inline model
  bool tempCapsule = model == TEMP_CAPSULE_HANDLE && model >= cm.numSubModels;
  if (start[0] == end[0] && start[1] == end[1] && start[2] == end[2]) {
    // a position test
    if (tempCapsule) {
      if (tw.sphere.use) {
        CM_TestCapsuleInCapsule(&tw, model);
      } else {
        CM_TestBoundingBoxInCapsule(&tw, model);
      }
    } else if (model) {
      CM_TestInLeaf(&tw, &cmod->leaf);
    } else {
      CM_PositionTest(&tw);
    }
  } else {
    if (tempCapsule) {
      if (tw.sphere.use) {
        CM_TraceCapsuleThroughCapsule(&tw, model);
      } else {
        CM_TraceBoundingBoxThroughCapsule(&tw, model);
      }
    } else if (model) {
      CM_TraceThroughLeaf(&tw, &cmod->leaf);
    } else {
      CM_TraceThroughTree(&tw);
    }
  }

  // the end position from the caller's points
  if (tw.trace.fraction == 1) {
    VectorCopy(end, tw.trace.endpos);
  } else {
    for (int i = 0; i < 3; i++) {
      tw.trace.endpos[i] = start[i] + tw.trace.fraction * (end[i] - start[i]);
    }
  }
  *results = tw.trace;
}

}  // namespace

void CM_BoxTrace(trace_t *results, const vec3_t start, const vec3_t end, const vec3_t mins,
                 const vec3_t maxs, clipHandle_t model, int brushmask, bool capsule) {
  CM_Trace(results, start, end, mins, maxs, model, vec3_origin, brushmask, capsule, nullptr);
}

void CM_TransformedBoxTrace(trace_t *results, const vec3_t start, const vec3_t end,
                            const vec3_t mins, const vec3_t maxs, clipHandle_t model,
                            int brushmask, const vec3_t origin, const vec3_t angles, bool capsule) {
  static const vec3_t zero = {0, 0, 0};
  if (!mins) mins = zero;
  if (!maxs) maxs = zero;

  // symmetric box, and start and end relative to the model
  vec3_t offset, symetricSize[2], start_l, end_l;
  for (int i = 0; i < 3; i++) {
    offset[i] = (mins[i] + maxs[i]) * 0.5f;
    symetricSize[0][i] = mins[i] - offset[i];
    symetricSize[1][i] = maxs[i] - offset[i];
    start_l[i] = start[i] + offset[i];
    end_l[i] = end[i] + offset[i];
  }
  VectorSubtract(start_l, origin, start_l);
  VectorSubtract(end_l, origin, end_l);

  // rotate start and end into the model's frame
  bool rotated = model != TEMP_BOX_HANDLE && (angles[0] || angles[1] || angles[2]);

  traceSphere_t sphere;
  float halfwidth = symetricSize[1][0];
  float halfheight = symetricSize[1][2];
  sphere.use = capsule;
  sphere.radius = halfwidth > halfheight ? halfheight : halfwidth;
  sphere.halfheight = halfheight;
  float t = halfheight - sphere.radius;

  vec3_t matrix[3];
  if (rotated) {
    // rows forward, -right, up: a right-handed frame
    vec3_t forward, right, up;
    AngleVectors(angles, forward, right, up);
    VectorCopy(forward, matrix[0]);
    VectorNegate(right, matrix[1]);
    VectorCopy(up, matrix[2]);

    vec3_t temp;
    VectorCopy(start_l, temp);
    VectorRotate(temp, matrix, start_l);
    VectorCopy(end_l, temp);
    VectorRotate(temp, matrix, end_l);
    // the capsule's axis (0, 0, t) turned with the same matrix
    VectorSet(sphere.offset, matrix[0][2] * t, matrix[1][2] * t, matrix[2][2] * t);
  } else {
    VectorSet(sphere.offset, 0, 0, t);
  }

  trace_t trace;
  CM_Trace(&trace, start_l, end_l, symetricSize[0], symetricSize[1], model, origin, brushmask,
           capsule, &sphere);

  // the hit plane back into world space
  if (rotated && trace.fraction != 1.0f) {
    vec3_t transpose[3], temp;
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        transpose[i][j] = matrix[j][i];
      }
    }
    VectorCopy(trace.plane.normal, temp);
    VectorRotate(temp, transpose, trace.plane.normal);
  }

  // the end position in world space from the caller's points
  for (int i = 0; i < 3; i++) {
    trace.endpos[i] = start[i] + trace.fraction * (end[i] - start[i]);
  }
  *results = trace;
}
