// Jump and ladder reachabilities on small box worlds.
#include <gtest/gtest.h>

#include "botlib/bl_libvar.h"
#include "tests/botlib/aas_reach_env.h"
#include "tests/botlib/nav_draw_env.h"

namespace bltest {
namespace {

using namespace fixtures::aas;
using ReachJump = ReachTest;

// Floors at 0 (area 1) and `floor2` (area 2) with a `gap` between them over a pit (area 3)
// whose floor is `pitFloor`, open up to 200.
World Gap(float gap, float floor2, float pitFloor) {
  World w;
  w.boxes = {OpenBox({0, 0, 0}, {64, 64, 200}), OpenBox({64 + gap, 0, floor2}, {128 + gap, 64, 200}),
             OpenBox({64, 0, pitFloor}, {64 + gap, 64, 200})};
  return w;
}

TEST_F(ReachJump, GapsAcrossAPit) {
  // The prediction starts standing at the edge: without friction the first frame keeps the
  // speed the rule chose, so the flight shows the rule's own aim.
  LibVarSet("phys_friction", "0");
  struct Case {
    const char *name;
    float gap, floor2, pitFloor;
    int type, time;  // from 1 to 2; type 0: none
  };
  const Case cases[] = {
      {"100 units: a jump", 100, 0, -400, TRAVELTYPE_JUMP, 375},
      // 7 lower: the walk off clears the far edge as it starts to fall
      {"20 units: walk off", 20, -7, -400, TRAVELTYPE_WALKOFFLEDGE, 315},
      {"a floor 20 below: step there", 20, -7, -20, 0, 0},
      {"4 units: left to the other rules", 4, 0, -400, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Compute(Gap(c.gap, c.floor2, c.pitFloor));
    std::vector<aas_reachability_t> r = Between(1, 2);
    if (!c.type) {
      EXPECT_TRUE(r.empty()) << Dump();
    } else {
      ASSERT_EQ(r.size(), 1u) << Dump();
      EXPECT_EQ(r[0].traveltype, c.type);
      EXPECT_EQ(r[0].traveltime, c.time);
      EXPECT_EQ(r[0].facenum, 0);
      EXPECT_EQ(r[0].edgenum, 0);
    }
    be->Export_BotLibShutdown();
  }
}

// Ladder walls are the +x walls (bit 1) of each box.
constexpr int kLadderFlags = kAreaLadder;
constexpr int kPlusX = 1 << 1;

Box LadderBox(fixtures::Vec3 mins, fixtures::Vec3 maxs, int flags = kLadderFlags, int sides = kPlusX) {
  Box b = OpenBox(mins, maxs, 0, flags);
  b.ladderSides = sides;
  return b;
}

TEST_F(ReachJump, StackedLadderFacesLinkBothWays) {
  World w;
  w.boxes = {LadderBox({0, 0, 0}, {64, 64, 64}, kLadderFlags | kAreaGrounded), LadderBox({0, 0, 64}, {64, 64, 128})};
  Compute(w);
  for (auto [from, to] : {std::pair{1, 2}, {2, 1}}) {
    std::vector<aas_reachability_t> r = Between(from, to);
    ASSERT_EQ(r.size(), 1u) << Dump();
    EXPECT_EQ(r[0].traveltype, TRAVELTYPE_LADDER);
    EXPECT_EQ(r[0].traveltime, 10);
    EXPECT_GT(r[0].edgenum, 0);
  }
}

TEST_F(ReachJump, LadderTopClimbsUpAndWalksOffDown) {
  World w;
  w.boxes = {LadderBox({0, 0, 0}, {64, 64, 128}, kLadderFlags | kAreaGrounded),
             LadderBox({64, 0, 128}, {128, 64, 256}, kLadderFlags | kAreaGrounded, 1 << 4)};
  Compute(w);
  std::vector<aas_reachability_t> up = Between(1, 2), down = Between(2, 1);
  ASSERT_EQ(up.size(), 1u) << Dump();
  ASSERT_EQ(down.size(), 1u) << Dump();
  EXPECT_EQ(up[0].traveltype, TRAVELTYPE_LADDER);
  EXPECT_EQ(down[0].traveltype, TRAVELTYPE_WALKOFFLEDGE);
  EXPECT_EQ(up[0].traveltime, 10);
  EXPECT_EQ(down[0].traveltime, 10);
}

// Two ladder walls side by side (areas 1 and 2, x from `x0` to 64) above a floor area 3 whose
// floor is `floor` (none when it is 40).
World LadderFoot(float x0, float floor) {
  World w;
  w.boxes = {LadderBox({x0, 0, 40}, {64, 64, 200}), LadderBox({x0, 64, 40}, {64, 128, 200})};
  if (floor < 40) w.boxes.push_back(OpenBox({x0, 0, floor}, {64, 64, 40}));
  return w;
}

TEST_F(ReachJump, LadderFoot) {
  struct Case {
    const char *name;
    float x0, floor;
    bool links;
  };
  const Case cases[] = {
      {"floor within jump height", 0, 0, true},
      {"floor beyond jump height", 0, -20, false},
      {"over solid", 0, 40, false},
      {"foot trace in solid (area 0)", 61, 40, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Compute(LadderFoot(c.x0, c.floor));
    for (int a = 1; a <= 2; a++) {
      EXPECT_TRUE(Between(a, 0).empty()) << Dump();
    }
    std::vector<aas_reachability_t> down = Between(1, 3), up = Between(3, 1);
    if (c.links) {
      ASSERT_EQ(down.size(), 1u) << Dump();
      ASSERT_EQ(up.size(), 1u) << Dump();
      EXPECT_EQ(down[0].traveltype, TRAVELTYPE_LADDER);
      EXPECT_EQ(up[0].traveltype, TRAVELTYPE_JUMP);
      EXPECT_EQ(down[0].traveltime, 10);
      EXPECT_EQ(up[0].traveltime, 10);
    } else {
      EXPECT_TRUE(down.empty()) << Dump();
    }
    be->Export_BotLibShutdown();
  }
}

}  // namespace
}  // namespace bltest
