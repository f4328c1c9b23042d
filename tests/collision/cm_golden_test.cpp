// The same traces give the same bits on every host: a digest of many results, recorded once.
#include <cstring>
#include <string>
#include <vector>

#include "tests/collision/cm_env.h"

using namespace cmtest;
using namespace fixtures;

namespace {

struct Digest {
  uint32_t h = 2166136261u;
  void word(uint32_t w) {
    for (int i = 0; i < 4; i++) {
      h ^= (w >> (8 * i)) & 0xff;
      h *= 16777619u;
    }
  }
  void f(float v) {
    uint32_t u;
    memcpy(&u, &v, 4);
    word(u);
  }
  void trace(const trace_t &t) {
    word(static_cast<uint32_t>(t.allsolid));
    word(static_cast<uint32_t>(t.startsolid));
    f(t.fraction);
    for (int i = 0; i < 3; i++) f(t.endpos[i]), f(t.plane.normal[i]);
    f(t.plane.dist);
    word(static_cast<uint32_t>(t.surfaceFlags));
    word(static_cast<uint32_t>(t.contents));
  }
};

// A fixed walk of positions (no library random numbers: they differ between hosts).
struct Walk {
  uint32_t s = 99;
  float next(float lo, float hi) {
    s = s * 1103515245u + 12345u;
    return lo + (hi - lo) * static_cast<float>((s >> 8) & 0xffff) / 65535.0f;
  }
};

uint32_t TraceDigest() {
  Digest d;
  Walk w;
  for (const char *name : {"room", "patches", "portal"}) {
    BspScene s;
    maps::ByName(name, &s);
    LoadScene(s);
    for (int n = 0; n < 400; n++) {
      vec3_t a, b;
      for (int i = 0; i < 3; i++) {
        a[i] = w.next(-250, 250);
        b[i] = w.next(-250, 250);
      }
      a[2] = w.next(1, 250);
      b[2] = w.next(-20, 270);
      float half = (n % 4) * 6.0f;
      vec3_t mins = {-half, -half, -half * 2}, maxs = {half, half, half * 2};
      trace_t tr;
      CM_BoxTrace(&tr, a, b, mins, maxs, 0, CONTENTFLAG_SOLID, n % 3 == 0);
      d.trace(tr);
      if (CM_NumInlineModels() > 1) {
        vec3_t angles = {w.next(0, 360), w.next(0, 360), w.next(0, 360)}, origin = {0, 0, 0};
        CM_TransformedBoxTrace(&tr, a, b, mins, maxs, 1, CONTENTFLAG_SOLID, origin, angles, n % 2 == 0);
        d.trace(tr);
      }
      d.word(static_cast<uint32_t>(CM_PointContents(a, 0)));
    }
  }
  return d.h;
}

TEST_F(CollisionTest, TheSameBitsOnEveryHost) {
  EXPECT_EQ(TraceDigest(), 4160127767u);
}

// A field of boxes, copied into inline model 1 (which lists them all in one leaf): the walls
// have a surface of their own on every side, and every fifth box loses a corner to a slanted
// side, so that hits report side planes and flags, and the records' box path and the sides'
// path both run.
std::string FieldBytes(float *halfSide) {
  BspScene s = maps::Field(1200, halfSide);
  const int sideShaders[6] = {maps::SH_WALL, maps::SH_FLOOR, maps::SH_SKY, maps::SH_DOOR, maps::SH_FLOOR, maps::SH_SKY};
  for (size_t i = 0; i < s.brushes.size(); i++) {
    BspBrushDesc &b = s.brushes[i];
    if (b.shader == maps::SH_WALL) {
      for (int side = 0; side < 6; side++) b.sideShaders[side] = sideShaders[(side + i) % 6];
    }
    if (i % 5 == 0) b.extraSides.push_back({{0.6f, 0.8f, 0}, 0.6f * b.maxs[0] + 0.8f * b.maxs[1] - 4, maps::SH_DOOR});
  }
  const size_t n = s.brushes.size();
  for (size_t i = 0; i < n; i++) {
    BspBrushDesc copy = s.brushes[i];
    copy.model = 1;
    s.brushes.push_back(copy);
  }
  s.numModels = 2;
  return WriteBsp(s);
}

// The same file with every third node split by a slanted plane of the file instead of its own,
// so that the walks take their path for planes that are not axial.
std::string SlantedNodes(std::string bytes) {
  std::vector<int> slanted;
  for (int i = 0; i < bsp::RecordCount(bytes, bsp::PLANES); i++) {
    float n[3];
    for (int j = 0; j < 3; j++) {
      int32_t w = bsp::GetWord(bytes, bsp::PLANES, i, j);
      memcpy(&n[j], &w, 4);
    }
    if (n[0] != 0 && n[1] != 0) slanted.push_back(i);
  }
  EXPECT_FALSE(slanted.empty());
  for (int i = 0; i < bsp::RecordCount(bytes, bsp::NODES) && !slanted.empty(); i += 3) {
    bsp::SetWord(bytes, bsp::NODES, i, 0, slanted[static_cast<size_t>(i) % slanted.size()]);
  }
  return bytes;
}

// Every field of many results over one map, and what the counters counted: sweeps of points,
// boxes and capsules of several shapes, game-like and across the map, straight up and down,
// position tests, two content masks, through the tree and through model 1 (also turned), and
// point contents.
uint32_t FieldDigest(const std::string &bytes, float h) {
  LoadBytes(bytes);
  const int traces = c_traces, brushTraces = c_brush_traces, patchTraces = c_patch_traces,
            points = c_pointcontents;
  Digest d;
  Walk w;
  for (int n = 0; n < 1500; n++) {
    vec3_t a = {w.next(-h, h), w.next(-h, h), w.next(8, 1000)}, b;
    const float reach = n % 4 == 0 ? 2 * h : 300;
    for (int i = 0; i < 3; i++) b[i] = a[i] + w.next(-reach, reach);
    if (n % 9 == 0) VectorCopy(a, b);                     // a position test
    if (n % 11 == 0) b[0] = a[0], b[1] = a[1];            // straight up or down
    if (n % 7 == 3) b[2] = a[2];                          // level
    if (n % 13 == 5) b[1] = a[1], b[2] = a[2];            // along x
    const float half = static_cast<float>(n % 4) * 7;     // 0: a point
    vec3_t mins = {-half, -half, -half * 1.5f}, maxs = {half, half, half * 2};
    const int mask = n % 3 == 0 ? CONTENTFLAG_SOLID | CONTENTFLAG_WATER : CONTENTFLAG_SOLID;
    const bool capsule = n % 2 == 1;
    trace_t tr;
    CM_BoxTrace(&tr, a, b, mins, maxs, 0, mask, capsule);
    d.trace(tr);
    if (n % 6 == 0) {
      CM_BoxTrace(&tr, a, b, mins, maxs, 1, mask, capsule);
      d.trace(tr);
      vec3_t angles = {w.next(0, 360), w.next(0, 360), w.next(0, 360)}, origin = {w.next(-64, 64), 0, 0};
      CM_TransformedBoxTrace(&tr, a, b, mins, maxs, 1, mask, origin, angles, capsule);
      d.trace(tr);
    }
    d.word(static_cast<uint32_t>(CM_PointContents(b, 0)));
  }
  d.word(static_cast<uint32_t>(c_traces - traces));
  d.word(static_cast<uint32_t>(c_brush_traces - brushTraces));
  d.word(static_cast<uint32_t>(c_patch_traces - patchTraces));
  d.word(static_cast<uint32_t>(c_pointcontents - points));
  CM_ClearMap();
  return d.h;
}

// The walks and leaf loops laid out for speed find what the plain ones found, bit for bit, and
// count the same: digests recorded from the plain ones.
TEST_F(CollisionTest, AFieldGivesTheBitsItAlwaysGave) {
  float h;
  const std::string field = FieldBytes(&h);
  EXPECT_EQ(FieldDigest(field, h), 3487684930u);
  EXPECT_EQ(FieldDigest(SlantedNodes(field), h), 2412687005u);
}

}  // namespace
