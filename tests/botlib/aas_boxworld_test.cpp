// The box-world navigation compiler's own checks: the files it writes hold what the library's
// reader trusts (closed faces, consistent sides, a tree that finds each box).
#include <gtest/gtest.h>

#include <cstring>

#include "tests/fixtures/aas_boxworld.h"

namespace {

using namespace fixtures::aas;

float FloatWord(const std::string &f, Lump l, int i, int w) {
  int32_t v = GetWord(f, l, i, w);
  float x;
  memcpy(&x, &v, 4);
  return x;
}

// The file's own tree walk: front when the point lies beyond the plane.
int PointArea(const std::string &f, const fixtures::Vec3 &p) {
  int node = 1;
  while (node > 0) {
    int plane = GetWord(f, NODES, node, 0);
    float d = 0;
    for (int i = 0; i < 3; i++) d += FloatWord(f, PLANES, plane, i) * p[i];
    d -= FloatWord(f, PLANES, plane, 3);
    node = GetWord(f, NODES, node, d > 0 ? 1 : 2);
  }
  return -node;
}

TEST(AasBoxWorld, TwoRoomsRecordsAndTree) {
  std::string f = Write(TwoRooms());
  EXPECT_EQ(GetHeaderWord(f, 0), 0x53414145);
  EXPECT_EQ(GetHeaderWord(f, 1), 4);
  EXPECT_EQ(RecordCount(f, AREAS), 4);
  EXPECT_EQ(RecordCount(f, AREASETTINGS), 4);
  EXPECT_EQ(RecordCount(f, REACHABILITY), 5);  // the dummy and both ways across two openings
  EXPECT_EQ(RecordCount(f, PORTALS), 2);
  EXPECT_EQ(RecordCount(f, CLUSTERS), 3);
  EXPECT_EQ(GetWord(f, AREASETTINGS, 2, 3), -1);  // the corridor is portal 1
  EXPECT_EQ(GetWord(f, CLUSTERS, 1, 0), 2);        // room and portal
  EXPECT_EQ(GetWord(f, CLUSTERS, 1, 1), 2);        // both have reachabilities
  EXPECT_EQ(PointArea(f, {128, 128, 64}), 1);
  EXPECT_EQ(PointArea(f, {288, 128, 20}), 2);
  EXPECT_EQ(PointArea(f, {448, 128, 64}), 3);
  EXPECT_EQ(PointArea(f, {288, 128, 64}), 0);   // above the corridor
  EXPECT_EQ(PointArea(f, {256, 128, 20}), 1);   // on the side: the lower box
}

TEST(AasBoxWorld, FacesAreClosedAndListedFromTheirSide) {
  for (const World &w : {TwoRooms(), Grid(3, 2)}) {
    std::string f = Write(w);
    int numAreas = RecordCount(f, AREAS);
    for (int a = 1; a < numAreas; a++) {
      int n = GetWord(f, AREAS, a, 1), first = GetWord(f, AREAS, a, 2);
      ASSERT_GE(n, 6);
      for (int k = 0; k < n; k++) {
        int entry = GetWord(f, FACEINDEX, first + k, 0);
        int face = std::abs(entry);
        EXPECT_EQ(GetWord(f, FACES, face, entry > 0 ? 4 : 5), a) << "area " << a << " face " << face;
        int ne = GetWord(f, FACES, face, 2), fe = GetWord(f, FACES, face, 3);
        auto from = [&](int e) {
          int edge = GetWord(f, EDGEINDEX, e, 0);
          return GetWord(f, EDGES, std::abs(edge), edge > 0 ? 0 : 1);
        };
        auto to = [&](int e) {
          int edge = GetWord(f, EDGEINDEX, e, 0);
          return GetWord(f, EDGES, std::abs(edge), edge > 0 ? 1 : 0);
        };
        for (int e = 0; e < ne; e++) EXPECT_EQ(to(fe + e), from(fe + (e + 1) % ne));
      }
    }
  }
}

TEST(AasBoxWorld, EveryMutantDiffersFromTheFile) {
  std::string f = Write(TwoRooms());
  std::vector<Mutant> mutants = Mutants(f);
  EXPECT_GT(mutants.size(), 80u);
  for (const Mutant &m : mutants) EXPECT_NE(m.bytes, f) << m.name;
}

}  // namespace
