// The navigation data optimiser on hand-made worlds: only ladder faces stay, with their edges
// and vertexes renumbered; reachabilities follow, movers keep their numbers.
#include "botlib/aas_optimize.h"

#include "botlib/aas_main.h"
#include "tests/botlib/bl_env.h"
#include "tests/botlib/nav_draw_env.h"

namespace bltest {
namespace {

class NavOptimize : public BotLibTest {
 protected:
  void TearDown() override {
    UninstallWorld();
    BotLibTest::TearDown();
  }

  // Area 1 (x 0..64) with a ground face; area 2 (x 64..128) with a ground face; the face at
  // x 64 between them is a ladder (front area 1, listed +f by area 1 and -f by area 2).
  // Area 3 lists a ground face only.
  void Build(bool withLadder) {
    int v[12];
    const float xs[3] = {0, 64, 128};
    for (int i = 0; i < 3; i++) {
      v[4 * i + 0] = w.AddVertex(xs[i], 0, 0);
      v[4 * i + 1] = w.AddVertex(xs[i], 64, 0);
      v[4 * i + 2] = w.AddVertex(xs[i], 64, 64);
      v[4 * i + 3] = w.AddVertex(xs[i], 0, 64);
    }
    int floor = w.AddPlanePair(0, 0, 1, 0);
    int wall = w.AddPlanePair(1, 0, 0, 64);
    ground1 = w.AddFace({v[0], v[4], v[5], v[1]}, floor, FACEFLAG_GROUND, 0, 1);
    int ground2 = w.AddFace({v[4], v[8], v[9], v[5]}, floor, FACEFLAG_GROUND, 0, 2);
    ladder = w.AddFace({v[4], v[5], v[6], v[7]}, wall, withLadder ? FACEFLAG_LADDER | 0x40 : 0, 1, 2);
    w.AddArea({-ground1, ladder}, AREAFLAG_GROUNDED);
    w.AddArea({-ground2, -ladder}, AREAFLAG_GROUNDED);
    w.AddArea({-ground2}, AREAFLAG_GROUNDED);
  }

  HandWorld w;
  int ground1 = 0, ladder = 0;
};

TEST_F(NavOptimize, AWorldWithoutLaddersKeepsOnlyTheDummies) {
  Build(false);
  w.Install();
  AAS_Optimize();
  EXPECT_EQ(aasworld.numfaces, 1);
  EXPECT_EQ(aasworld.numedges, 1);
  EXPECT_EQ(aasworld.edgeindexsize, 0);
  EXPECT_EQ(aasworld.faceindexsize, 0);
  EXPECT_EQ(aasworld.numvertexes, 0);
  EXPECT_EQ(aasworld.numareas, 4);
  for (int i = 1; i < aasworld.numareas; i++) {
    EXPECT_EQ(aasworld.areas[i].numfaces, 0) << i;
    EXPECT_EQ(aasworld.areas[i].areanum, i);
  }
  EXPECT_EQ(printedText(), "AAS data optimized.\n");
}

TEST_F(NavOptimize, ALadderOfTwoAreasIsStoredOnceAndReachabilitiesFollow) {
  Build(true);
  auto reach = [&](int type, int facenum, int edgenum) {
    aas_reachability_t r{};
    r.traveltype = type;
    r.facenum = facenum;
    r.edgenum = edgenum;
    w.reachability.push_back(r);
  };
  const int ladderEdge = w.edgeindex[w.faces[ladder].firstedge + 1];  // v5 to v6
  reach(TRAVELTYPE_WALK, ground1, w.edgeindex[w.faces[ground1].firstedge]);
  reach(TRAVELTYPE_LADDER | TRAVELFLAG_NOTTEAM1_BIT, -ladder, -ladderEdge);
  reach(TRAVELTYPE_JUMPPAD, 300, 200);
  reach(TRAVELTYPE_ELEVATOR, 7, -64);
  reach(TRAVELTYPE_BOBBING, 0x10005, 0x00200010);
  w.Install();
  AAS_Optimize();

  ASSERT_EQ(aasworld.numfaces, 2);
  EXPECT_EQ(aasworld.faces[1].faceflags, FACEFLAG_LADDER | 0x40);  // other bits carried
  EXPECT_EQ(aasworld.faces[1].frontarea, 1);
  EXPECT_EQ(aasworld.faces[1].backarea, 2);
  EXPECT_EQ(aasworld.faceindexsize, 2);
  EXPECT_EQ(aasworld.areas[1].numfaces, 1);
  EXPECT_EQ(aasworld.faceindex[aasworld.areas[1].firstface], 1);
  EXPECT_EQ(aasworld.areas[2].numfaces, 1);
  EXPECT_EQ(aasworld.faceindex[aasworld.areas[2].firstface], -1);
  EXPECT_EQ(aasworld.areas[3].numfaces, 0);

  // Four edges; the ladder's loop of four vertexes copies its first vertex a second time.
  EXPECT_EQ(aasworld.numedges, 5);
  EXPECT_EQ(aasworld.edgeindexsize, 4);
  EXPECT_EQ(aasworld.numvertexes, 5);
  const float expected[4][3] = {{64, 0, 0}, {64, 64, 0}, {64, 64, 64}, {64, 0, 64}};
  for (int i = 0; i < 4; i++) {
    int e = aasworld.edgeindex[i];
    const float *start = aasworld.vertexes[aasworld.edges[std::abs(e)].v[e < 0]];
    for (int k = 0; k < 3; k++) EXPECT_EQ(start[k], expected[i][k]) << "edge " << i;
  }

  const aas_reachability_t *r = aasworld.reachability;
  EXPECT_EQ(r[0].facenum, 0);  // the ground face is gone
  EXPECT_EQ(r[0].edgenum, 0);
  EXPECT_EQ(r[1].facenum, -1);
  EXPECT_EQ(r[1].edgenum, -2);  // the ladder's second edge, sign kept
  EXPECT_EQ(r[2].facenum, 300);
  EXPECT_EQ(r[2].edgenum, 200);
  EXPECT_EQ(r[3].facenum, 7);
  EXPECT_EQ(r[3].edgenum, -64);
  EXPECT_EQ(r[4].facenum, 0x10005);
  EXPECT_EQ(r[4].edgenum, 0x00200010);
}

TEST_F(NavOptimize, EveryVertexOnLaddersAndBadNumbersStayInsideTheArrays) {
  // Only a ladder face: each of its vertexes is copied, the first one twice, one more than the
  // world had (the sanitizer build sees any write past the new array).
  int a = w.AddVertex(0, 0, 0), b = w.AddVertex(0, 64, 0), c = w.AddVertex(0, 64, 64), d = w.AddVertex(0, 0, 64);
  int plane = w.AddPlanePair(1, 0, 0, 0);
  int face = w.AddFace({a, b, c, d}, plane, FACEFLAG_LADDER, 1, 0);
  w.AddArea({face, face});  // listed twice: both entries name the one new face
  aas_reachability_t r{};
  r.traveltype = TRAVELTYPE_WALK;
  r.facenum = -2147483647 - 1;
  r.edgenum = 99;
  w.reachability.push_back(r);
  w.Install();
  AAS_Optimize();
  EXPECT_EQ(aasworld.numvertexes, 5);
  EXPECT_EQ(aasworld.numfaces, 2);
  EXPECT_EQ(aasworld.faceindexsize, 2);
  EXPECT_EQ(aasworld.faceindex[1], 1);
  EXPECT_EQ(aasworld.reachability[0].facenum, 0);
  EXPECT_EQ(aasworld.reachability[0].edgenum, 0);
}

}  // namespace
}  // namespace bltest
