// Teleporter, elevator, bobbing-platform and jump-pad reachabilities from map entity text,
// with brush model bounds the fake server answers from the same boxes.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/botlib/aas_reach_env.h"
#include "tests/botlib/nav_draw_env.h"

namespace bltest {
namespace {

using namespace fixtures::aas;
using ReachEntities = ReachTest;

// These bits go into OpenBox as the area's contents; AreaTestsAnswerFromTheSettings expects the
// same values back from AAS_AreaTeleporter (0x40) and AAS_AreaJumpPad (0x80).
constexpr int kTeleporter = 0x40, kJumpPad = 0x80;

// The closing brace follows the pairs directly, so each pair, the last one included, must bring
// its own newline.
std::string Entity(const std::string &pairs) { return "{\n" + pairs + "}\n"; }
const std::string kWorldspawn = Entity("\"classname\" \"worldspawn\"\n");

// A teleporter area 1, a long floor area 2 along +y.
World TeleportWorld() {
  World w;
  w.boxes = {OpenBox({0, 0, 0}, {64, 64, 128}, kTeleporter), OpenBox({200, 0, 0}, {264, 400, 128})};
  return w;
}

// The destination stands at x 232, y 32, over the start of area 2's floor and 30 above it. A
// trigger has to lead to the name d1, directly or through a relay, to arrive there.
std::string Teleporter(const std::string &trigger, const std::string &destExtra) {
  return kWorldspawn + Entity(trigger) +
         Entity("\"classname\" \"misc_teleporter_dest\"\n\"targetname\" \"d1\"\n\"origin\" \"232 32 30\"\n" + destExtra);
}

TEST_F(ReachEntities, TeleporterLandsAtTheDestinationWithTeamBits) {
  // Model number 1 must match the "*1" in the entity text. The box keeps 8 units inside area 1 on
  // each side, and its middle, x 32, is the start expected below.
  setModelBox(1, {8, 8, 8}, {56, 56, 64});
  Compute(TeleportWorld(), Teleporter("\"classname\" \"trigger_teleport\"\n\"model\" \"*1\"\n\"target\" \"d1\"\n"
                                      "\"bot_notteam\" \"2\"\n",
                                      ""));
  std::vector<aas_reachability_t> r = Between(1, 2);
  ASSERT_EQ(r.size(), 1u) << Dump() << printedText();
  // The whole value is compared, without a mask, so the team bit has to be present and no other
  // flag may be.
  EXPECT_EQ(r[0].traveltype, TRAVELTYPE_TELEPORT | TRAVELFLAG_NOTTEAM2_BIT);
  EXPECT_EQ(r[0].traveltime, 50);
  EXPECT_FLOAT_EQ(r[0].start[0], 32);
  EXPECT_FLOAT_EQ(r[0].end[0], 232);
  EXPECT_LT(r[0].end[2], 30);  // fell to the floor
  EXPECT_EQ(countPrints("1:trigger_teleport model = \"*1\"\n"), 1);
}

TEST_F(ReachEntities, TeleporterDestinationAngleAndChains) {
  setModelBox(1, {8, 8, 8}, {56, 56, 64});
  Compute(TeleportWorld(), Teleporter("\"classname\" \"trigger_teleport\"\n\"model\" \"*1\"\n\"target\" \"d1\"\n",
                                      "\"angle\" \"90\"\n"));
  std::vector<aas_reachability_t> r = Between(1, 2);
  ASSERT_EQ(r.size(), 1u) << Dump();
  EXPECT_EQ(r[0].traveltype, TRAVELTYPE_TELEPORT);
  // Angle 90 points along +y: the end must lie more than 32 units beyond the destination's y of 32
  // while x stays at 232.
  EXPECT_GT(r[0].end[1], 64);  // thrown along +y
  EXPECT_NEAR(r[0].end[0], 232, 0.01);
  be->Export_BotLibShutdown();

  // a trigger_multiple through a target_teleporter; one with a missing relay gives nothing
  clearPrints();
  // The first trigger reaches d1 in two steps, through the relay. The second shares its model but
  // names a target that no entity carries, so a count of one shows that only the complete chain
  // was stored.
  Compute(TeleportWorld(),
          Teleporter("\"classname\" \"trigger_multiple\"\n\"model\" \"*1\"\n\"target\" \"relay\"\n", "") +
              Entity("\"classname\" \"target_teleporter\"\n\"targetname\" \"relay\"\n\"target\" \"d1\"\n") +
              Entity("\"classname\" \"trigger_multiple\"\n\"model\" \"*1\"\n\"target\" \"nowhere\"\n"));
  EXPECT_EQ(Between(1, 2).size(), 1u) << Dump();
  EXPECT_EQ(countPrints("3:"), 0) << printedText();
}

// A floor area 1 under a plat shaft, a balcony area 2 on its -x side at 200, the shaft's
// upper part area 3.
World PlatWorld() {
  World w;
  // Area 3 gets no area flags, so it is open air above the plat and not a floor to arrive on.
  w.boxes = {OpenBox({0, 0, 0}, {256, 256, 200}), OpenBox({0, 0, 200}, {88, 256, 400}),
             OpenBox({88, 0, 200}, {256, 256, 400}, 0, 0)};
  return w;
}

TEST_F(ReachEntities, BarePlatAndItsStoredIntegers) {
  struct Case {
    const char *name;
    std::string extra;
    int time;  // 0: none
    int height;
  };
  // The plat is 200 high, so a lip of 8 leaves 192 units of travel. At speed 200 that is 0.96 s,
  // or 96 hundredths, added to a fixed 50 to give 146. The tiny speed would give a time far beyond
  // 65535, the top of an unsigned 16-bit range, so the result must be capped and not wrap.
  const Case cases[] = {
      {"defaults: lip 8, speed 200", "", 50 + 192 / 2, 192},
      {"a tiny speed is held at the largest time", "\"speed\" \"1e-30\"\n", 65535, 192},
      {"a height that is not a number refuses", "\"height\" \"nan\"\n", 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The plat's top at 200 is level with the balcony floor, and its side at x 96 leaves a gap of
    // 8 to the balcony's edge at 88.
    setModelBox(2, {96, 96, 0}, {160, 160, 200});
    Compute(PlatWorld(), kWorldspawn + Entity("\"classname\" \"func_plat\"\n\"model\" \"*2\"\n" + c.extra));
    std::vector<aas_reachability_t> r = Between(1, 2);
    if (!c.time) {
      // All three areas are searched, not just the pair 1 to 2, so a refused plat cannot pass by
      // leaving an elevator link somewhere else.
      for (int a = 1; a <= 3; a++) {
        for (const aas_reachability_t &x : From(a)) EXPECT_NE(x.traveltype, TRAVELTYPE_ELEVATOR);
      }
    } else {
      ASSERT_EQ(r.size(), 1u) << Dump();
      EXPECT_EQ(r[0].traveltype, TRAVELTYPE_ELEVATOR);
      // An elevator link keeps the brush model number in facenum, here the 2 of "*2", and the
      // height travelled in edgenum.
      EXPECT_EQ(r[0].facenum, 2);
      EXPECT_EQ(r[0].edgenum, c.height);
      EXPECT_EQ(r[0].traveltime, c.time);
    }
    be->Export_BotLibShutdown();
  }
}

TEST_F(ReachEntities, PlatMessages) {
  // The first plat has no model key and the second names model 0; each must be reported once under
  // its own message.
  Compute(PlatWorld(), kWorldspawn + Entity("\"classname\" \"func_plat\"\n") +
                           Entity("\"classname\" \"func_plat\"\n\"model\" \"*0\"\n"));
  EXPECT_EQ(countPrints("3:func_plat without model\n"), 1);
  EXPECT_EQ(countPrints("3:func_plat with invalid model number\n"), 1);
}

// Two floors (areas 1 and 2) on either side of a pit (area 3), all below x 0, and a platform
// swinging along x between them.
World BobbingWorld() {
  World w;
  w.boxes = {OpenBox({-600, 0, 0}, {-472, 64, 200}), OpenBox({-216, 0, 0}, {-88, 64, 200}),
             OpenBox({-472, 0, -400}, {-216, 64, 200})};
  return w;
}

TEST_F(ReachEntities, HorizontalBobbingBothWaysWithNegativePositions) {
  // The platform is 64 wide with its centre at x -344. Swinging 96 either way puts the centre at
  // -440 and -248, where its sides just touch the floor edges at -472 and -216. Its top at 0 is
  // level with both floors.
  setModelBox(4, {-376, 0, -16}, {-312, 64, 0});
  Compute(BobbingWorld(), kWorldspawn + Entity("\"classname\" \"func_bobbing\"\n\"model\" \"*4\"\n\"height\" \"96\"\n"
                                               "\"spawnflags\" \"1\"\n"));
  std::vector<aas_reachability_t> there = Between(1, 2), back = Between(2, 1);
  ASSERT_EQ(there.size(), 1u) << Dump();
  ASSERT_EQ(back.size(), 1u) << Dump();
  EXPECT_EQ(there[0].traveltype, TRAVELTYPE_BOBBING);
  EXPECT_EQ(there[0].traveltime, 300);
  // The upper half of facenum holds the spawnflags value 1 that selects the x axis, the lower half
  // the model number 4.
  EXPECT_EQ(there[0].facenum, (1 << 16) | 4);
  // positions on x decoded as signed 16-bit halves
  auto decode = [](int32_t edgenum, int half) {
    // The value is shifted as unsigned so that a negative edgenum brings no sign bits along. The
    // 16-bit cast then restores the sign: -440 is stored as 0xFE48, which reads as 65096 until it
    // is narrowed.
    const uint32_t u = static_cast<uint32_t>(edgenum);
    return static_cast<int16_t>(half ? u >> 16 : u & 0xFFFF);
  };
  EXPECT_EQ(decode(there[0].edgenum, 1), -440);
  EXPECT_EQ(decode(there[0].edgenum, 0), -248);
  // The way back holds the same two positions with the halves exchanged: the upper half is where
  // the ride starts, the lower half where it ends.
  EXPECT_EQ(decode(back[0].edgenum, 1), -248);
  EXPECT_EQ(decode(back[0].edgenum, 0), -440);
}

TEST_F(ReachEntities, VerticalBobbingOnlyGoesUp) {
  // floors at 0 (area 1, x < 0) and 192 (area 2, x > 64) with the platform between them
  World w;
  w.boxes = {OpenBox({-128, 0, 0}, {0, 64, 400}), OpenBox({64, 0, 192}, {192, 64, 400}),
             OpenBox({0, 0, -400}, {64, 64, 400})};
  // Without spawnflags the platform moves along z. Its top at 80 swings by 88, from -8, just below
  // the lower floor, to 168, which is 24 under the upper one.
  setModelBox(5, {0, 0, 64}, {64, 64, 80});
  Compute(w, kWorldspawn + Entity("\"classname\" \"func_bobbing\"\n\"model\" \"*5\"\n\"height\" \"88\"\n"));
  int up = 0, down = 0;
  // Other travel types may also join these areas, so only bobbing links are counted, with flag
  // bits masked off.
  for (const aas_reachability_t &r : Between(1, 2)) up += (r.traveltype & TRAVELTYPE_MASK) == TRAVELTYPE_BOBBING;
  for (const aas_reachability_t &r : Between(2, 1)) down += (r.traveltype & TRAVELTYPE_MASK) == TRAVELTYPE_BOBBING;
  EXPECT_EQ(up, 1) << Dump();
  EXPECT_EQ(down, 0) << Dump();
}

// A jump pad area 1 at the foot of a tall shaft; the pad's target sets the throw.
TEST_F(ReachEntities, SidewaysPadFliesStraightOnly) {
  World w;
  w.boxes = {OpenBox({0, 0, 0}, {64, 64, 128}, kJumpPad), OpenBox({64, 0, 0}, {1200, 64, 600})};
  // The pad's middle is x 32 and the target stands at x 400, so the throw has a large sideways
  // part.
  setModelBox(3, {16, 16, 0}, {48, 48, 8});
  Compute(w, kWorldspawn +
                 Entity("\"classname\" \"trigger_push\"\n\"model\" \"*3\"\n\"target\" \"t\"\n\"bot_notteam\" \"1\"\n") +
                 Entity("\"classname\" \"target_position\"\n\"targetname\" \"t\"\n\"origin\" \"400 32 200\"\n"));
  // From is used instead of Between so that a second link to any area, such as an air-controlled
  // one, would fail the count.
  std::vector<aas_reachability_t> r = From(1);
  ASSERT_EQ(r.size(), 1u) << Dump() << printedText();
  EXPECT_EQ(r[0].areanum, 2);
  EXPECT_EQ(r[0].traveltype, TRAVELTYPE_JUMPPAD | TRAVELFLAG_NOTTEAM1_BIT);
  // A straight flight costs 250, against the 300 that the air-controlled links cost in
  // StraightUpPadGetsAirControlledReachabilities.
  EXPECT_EQ(r[0].traveltime, 250);
  EXPECT_GT(r[0].facenum, 0);   // vertical speed
  EXPECT_GT(r[0].edgenum, 100);  // horizontal speed
  EXPECT_EQ(countPrints("found a trigger_push with velocity"), 1);
}

// The pad area 1, the air above it area 2, a ledge area 3 beside the air at 200.
World PadWorld() {
  World w;
  // Area 2 has no grounded flag, so the ledge is the only floor beside the pad's own that a flight
  // can end on.
  w.boxes = {OpenBox({0, 0, 0}, {64, 64, 64}, kJumpPad), OpenBox({0, 0, 64}, {64, 64, 600}, 0, 0),
             OpenBox({64, 0, 200}, {192, 64, 600})};
  return w;
}

// The target's origin is pasted in as text, so a caller can pass components that are not numbers
// and have them go through the entity parser.
std::string Pad(const std::string &target) {
  return kWorldspawn + Entity("\"classname\" \"trigger_push\"\n\"model\" \"*3\"\n\"target\" \"t\"\n") +
         Entity("\"classname\" \"target_position\"\n\"targetname\" \"t\"\n\"origin\" \"" + target + "\"\n");
}

TEST_F(ReachEntities, PadTargetThatIsNotANumberMakesNothing) {
  setModelBox(3, {16, 16, 0}, {48, 48, 8});
  Compute(PadWorld(), Pad("nan 32 300"));
  EXPECT_TRUE(From(1).empty()) << Dump();
}

TEST_F(ReachEntities, StraightUpPadGetsAirControlledReachabilities) {
  setModelBox(3, {16, 16, 0}, {48, 48, 8});
  // The target is straight above the pad's middle at (32, 32), so the throw itself has no sideways
  // speed. The ledge begins at x 64 and is reached only by steering in the air. At 300 the target
  // is well above the ledge's 200.
  Compute(PadWorld(), Pad("32 32 300"));
  std::vector<aas_reachability_t> r = From(1);
  ASSERT_FALSE(r.empty()) << Dump() << printedText();
  for (const aas_reachability_t &x : r) {
    EXPECT_EQ(x.traveltype, TRAVELTYPE_JUMPPAD);
    EXPECT_EQ(x.traveltime, 300);  // air controlled
    EXPECT_EQ(x.areanum, 3);
  }
}

}  // namespace
}  // namespace bltest
