// The same traces give the same bits on every host: a digest of many results, recorded once.
#include <cstring>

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

}  // namespace
