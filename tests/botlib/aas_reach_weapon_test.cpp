// Grapple and rocket-jump reachabilities on box worlds.
#include <gtest/gtest.h>

#include <cmath>

#include "botlib/bl_libvar.h"
#include "tests/botlib/aas_reach_env.h"
#include "tests/botlib/nav_draw_env.h"

namespace bltest {
namespace {

using namespace fixtures::aas;
using ReachWeapon = ReachTest;

int CountType(const std::vector<aas_reachability_t> &list, int type) {
  int n = 0;
  for (const aas_reachability_t &r : list) n += (r.traveltype & TRAVELTYPE_MASK) == type;
  return n;
}

// A floor area 1 at 0 and beside it area 2, floor at 40 (too high to step or jump onto),
// ceiling at `ceiling`, reaching to x `farX`.
World Hall(float ceiling, float farX) {
  World w;
  w.boxes = {OpenBox({0, 0, 0}, {64, 64, 128}), OpenBox({64, 0, 40}, {farX, 64, ceiling})};
  return w;
}

TEST_F(ReachWeapon, GrappleToACeiling) {
  struct Case {
    const char *name;
    const char *grapplereach;
    float ceiling, farX;
    int count;
  };
  const Case cases[] = {
      {"200 up and 100 aside", "1", 200, 200, 1},
      {"grapplereach 0", "0", 200, 200, 0},
      {"under 64 up", "1", 60, 200, 0},
      {"flatter than 15 degrees", "1", 100, 800, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LibVarSet("grapplereach", c.grapplereach);
    Compute(Hall(c.ceiling, c.farX));
    std::vector<aas_reachability_t> r = Between(1, 2);
    ASSERT_EQ(CountType(r, TRAVELTYPE_GRAPPLE), c.count) << Dump();
    if (c.count) {
      // from the floor below area 1's centre to the hook on the ceiling's centre
      const float length = std::sqrt(100.0f * 100 + 200.0f * 200);
      EXPECT_EQ(r[0].traveltime, static_cast<int>(500 + length * 0.25f));
      EXPECT_NEAR(r[0].end[0], 132, 0.5);
      EXPECT_NEAR(r[0].end[2], 200, 0.5);
      EXPECT_NE(r[0].facenum, 0);
    }
    be->Export_BotLibShutdown();
  }
}

// A floor area 1 at 0 beside a ledge area 2 at 180 and a pit area 3 wholly below it. (The
// prediction must meet the ledge's floor inside a frame: ending a frame just above it stops
// on hitting ground first, which the rule does not take.)
World Ledge() {
  World w;
  w.boxes = {OpenBox({0, 0, 0}, {64, 64, 400}), OpenBox({64, 0, 180}, {192, 64, 400}),
             OpenBox({192, 0, -400}, {300, 64, -100})};
  return w;
}

TEST_F(ReachWeapon, RocketJumpsOnlyUpIntoMarkedAreas) {
  Compute(Ledge());
  EXPECT_EQ(CountType(From(1), TRAVELTYPE_ROCKETJUMP), 0) << Dump();
  EXPECT_EQ(countPrints("0 weapon jump areas\n"), 1);
  be->Export_BotLibShutdown();

  clearPrints();
  const std::string items =
      "{\n\"classname\" \"worldspawn\"\n}\n"
      "{\n\"classname\" \"weapon_rocketlauncher\"\n\"origin\" \"128 32 210\"\n\"spawnflags\" \"1\"\n}\n"
      "{\n\"classname\" \"item_quad\"\n\"origin\" \"240 32 -300\"\n}\n"
      "{\n\"classname\" \"weapon_shotgun\"\n\"origin\" \"32 32 30\"\n}\n";
  Compute(Ledge(), items);
  EXPECT_EQ(countPrints("2 weapon jump areas\n"), 1) << printedText();
  EXPECT_TRUE(aasworld.areasettings[2].areaflags & AREAFLAG_WEAPONJUMP);
  EXPECT_TRUE(aasworld.areasettings[3].areaflags & AREAFLAG_WEAPONJUMP);
  EXPECT_FALSE(aasworld.areasettings[1].areaflags & AREAFLAG_WEAPONJUMP);
  std::vector<aas_reachability_t> up = Between(1, 2);
  ASSERT_EQ(CountType(up, TRAVELTYPE_ROCKETJUMP), 1) << Dump();
  EXPECT_EQ(up[0].traveltime, 500);
  EXPECT_FLOAT_EQ(up[0].end[2], 180);
  for (int a = 1; a <= 2; a++) EXPECT_EQ(CountType(Between(a, 3), TRAVELTYPE_ROCKETJUMP), 0) << Dump();
}

}  // namespace
}  // namespace bltest
