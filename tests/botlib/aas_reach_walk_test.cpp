// Walking, swimming and ledge reachabilities on two-area box worlds.
#include <gtest/gtest.h>

#include "botlib/bl_libvar.h"
#include "tests/botlib/aas_reach_env.h"
#include "tests/botlib/nav_draw_env.h"

namespace bltest {
namespace {

using namespace fixtures::aas;
using ReachWalk = ReachTest;

constexpr int kWater = kContentWater;

// Area 1 a floor at 0, area 2 beside it (x 64..128) with its floor `offset` higher; both tall
// enough to stand in where they meet.
World Offset(float offset, int presence2 = kPresenceNormal | kPresenceCrouch) {
  World w;
  w.boxes = {OpenBox({0, 0, 0}, {64, 64, 200}), OpenBox({64, 0, offset}, {128, 64, offset + 200})};
  w.boxes[1].presencetype = presence2;
  return w;
}

TEST_F(ReachWalk, TwoFloorsByOffset) {
  struct Case {
    const char *name;
    float offset;
    int type, time;  // area 1 to area 2; type 0: none
    float maxfall = 0;
  };
  const Case cases[] = {
      {"step up 16", 16, TRAVELTYPE_WALK, 0},
      {"barrier 30", 30, TRAVELTYPE_BARRIERJUMP, 100},
      {"too high 40", 40, 0, 0},
      {"walk down 10", -10, TRAVELTYPE_WALK, 1},
      {"ledge 100", -100, TRAVELTYPE_WALKOFFLEDGE, 76},
      {"ledge 100, max fall 64", -100, 0, 0, 64},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LibVarSet("rs_maxfallheight", c.maxfall ? "64" : "0");
    Compute(Offset(c.offset));
    std::vector<aas_reachability_t> r = Between(1, 2);
    if (!c.type) {
      EXPECT_TRUE(r.empty()) << Dump();
    } else {
      ASSERT_EQ(r.size(), 1u) << Dump();
      EXPECT_EQ(r[0].traveltype, c.type);
      EXPECT_EQ(r[0].traveltime, c.time);
      EXPECT_GT(r[0].edgenum, 0);  // the shared floor edge, absolute
    }
    be->Export_BotLibShutdown();
  }
}

TEST_F(ReachWalk, EqualFloorHeightStoresTheSignedEdgeAndCrouchCost) {
  Compute(Offset(0));
  std::vector<aas_reachability_t> there = Between(1, 2), back = Between(2, 1);
  ASSERT_EQ(there.size(), 1u);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(there[0].traveltype, TRAVELTYPE_WALK);
  EXPECT_EQ(there[0].traveltime, 1);
  // one edge, listed with opposite signs by the two floors
  EXPECT_EQ(there[0].edgenum, -back[0].edgenum);
  EXPECT_GT(there[0].end[0], 64);
  EXPECT_LT(back[0].end[0], 64);
  be->Export_BotLibShutdown();

  Compute(Offset(0, kPresenceCrouch));
  ASSERT_EQ(Between(1, 2).size(), 1u);
  EXPECT_EQ(Between(1, 2)[0].traveltime, 301);
  EXPECT_EQ(Between(2, 1)[0].traveltime, 1);
  be->Export_BotLibShutdown();

  Compute(Offset(16, kPresenceCrouch));
  ASSERT_EQ(Between(1, 2).size(), 1u);
  EXPECT_EQ(Between(1, 2)[0].traveltime, 300);
}

TEST_F(ReachWalk, LedgeAcrossAClusterPortalIsRefused) {
  World w = Offset(-100);
  w.boxes[1].contents = kContentClusterPortal;
  Compute(w);
  EXPECT_TRUE(Between(1, 2).empty()) << Dump();
}

TEST_F(ReachWalk, SwimBothWaysAndIntoSmallVolumes) {
  World w;
  w.boxes = {OpenBox({0, 0, 0}, {64, 64, 64}, kWater, kAreaLiquid), OpenBox({64, 0, 0}, {128, 64, 64}, kWater, kAreaLiquid),
             OpenBox({128, 0, 0}, {136, 8, 8}, kWater, kAreaLiquid)};
  Compute(w);
  for (auto [from, to, time] : {std::tuple{1, 2, 1}, {2, 1, 1}, {2, 3, 201}, {3, 2, 1}}) {
    std::vector<aas_reachability_t> r = Between(from, to);
    ASSERT_EQ(r.size(), 1u) << from << ">" << to << "\n" << Dump();
    EXPECT_EQ(r[0].traveltype, TRAVELTYPE_SWIM);
    EXPECT_EQ(r[0].traveltime, time);
    EXPECT_GT(r[0].facenum, 0);
  }
  // the end lies 2 units into the target
  EXPECT_FLOAT_EQ(Between(1, 2)[0].end[0], 66);
  EXPECT_FLOAT_EQ(Between(2, 1)[0].end[0], 62);
}

TEST_F(ReachWalk, WaterJumpOntoALedgeAboveTheSurface) {
  World w;
  w.boxes = {OpenBox({0, 0, 0}, {64, 64, 64}, kWater, kAreaLiquid), OpenBox({0, 0, 64}, {64, 64, 192}, 0, 0),
             OpenBox({64, 0, 82}, {128, 64, 210})};
  Compute(w);
  std::vector<aas_reachability_t> r = Between(1, 3);
  ASSERT_EQ(r.size(), 1u) << Dump();
  EXPECT_EQ(r[0].traveltype, TRAVELTYPE_WATERJUMP);
  EXPECT_EQ(r[0].traveltime, 400);
  EXPECT_FLOAT_EQ(r[0].end[0], 64 + 15);
}

TEST_F(ReachWalk, LedgePassDropsFromAnOpenEdge) {
  // A floor (area 1) at 300 whose +x side opens on air (area 2, not grounded) over a pit
  // (area 3) that starts 6 units further out: no floor edge of the pit lies in the plane of the
  // ledge, so only the ledge pass finds the drop, 8 units out from the edge.
  World w;
  w.boxes = {OpenBox({0, 0, 300}, {64, 64, 500}), OpenBox({64, 0, 300}, {256, 64, 500}, 0, 0),
             OpenBox({70, 0, 0}, {256, 64, 300})};
  Compute(w);
  std::vector<aas_reachability_t> r = Between(1, 3);
  ASSERT_EQ(r.size(), 1u) << Dump();
  EXPECT_EQ(r[0].traveltype, TRAVELTYPE_WALKOFFLEDGE);
  EXPECT_NE(r[0].edgenum, 0);  // the floor's signed edge entry
  EXPECT_FLOAT_EQ(r[0].start[0], 72);
  // 300 down: the drop plus one fall damage (the delta of 48 passes 40, not 60)
  const double drop = r[0].start[2] - r[0].end[2];
  EXPECT_NEAR(drop, 300, 1);
  EXPECT_EQ(r[0].traveltime, static_cast<int>(70 + drop * 50 / 800 + 300));
  be->Export_BotLibShutdown();

  LibVarSet("rs_maxfallheight", "200");
  Compute(w);
  EXPECT_TRUE(Between(1, 3).empty()) << Dump();
}

}  // namespace
}  // namespace bltest
