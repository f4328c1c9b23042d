// Movement prediction and the physics tests on generated box worlds loaded through the export
// table: floors at exact heights, steps, ledges, liquids, jump pads and staircases. A box is the
// space a player's origin can take, so a box's bottom is where a standing origin rests.
#include "botlib/aas_move.h"

#include <algorithm>
#include <cstring>

#include "botlib/aas_main.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_sample.h"
#include "botlib/bl_libvar.h"
#include "tests/botlib/aas_env.h"
#include "tests/botlib/nav_draw_env.h"

namespace bltest {
namespace {

using fixtures::aas::World;


class NavMove : public NavTest {
 protected:
  void Load(const World &w) {
    ASSERT_EQ(LoadWorld(w), BOTRESULT_OK);
    ASSERT_TRUE(aasworld.loaded);
    clearPrints();
  }

  // A prediction from origin with the given velocity and command, normal presence.
  aas_clientmove_t Predict(const vec3_t origin, const vec3_t velocity, const vec3_t cmdmove, int onground,
                           int maxframes, int stopevent, int stopareanum = 0, int cmdframes = 30,
                           int *result = nullptr) {
    aas_clientmove_t move;
    memset(&move, 0x55, sizeof(move));
    int r = be->AAS_PredictClientMovement(&move, -1, origin, PRESENCETYPE_NORMAL, onground, velocity, cmdmove,
                                          cmdframes, maxframes, 0.1f, stopevent, stopareanum, false);
    if (result) *result = r;
    return move;
  }
};

// A floor at 0 (x 0..256) and a step up to 16 beyond x 256.
World StepWorld() {
  World w;
  w.boxes = {OpenBox({0, 0, 0}, {256, 256, 128}), OpenBox({256, 0, 16}, {512, 256, 128})};
  return w;
}

const vec3_t kZero = {0, 0, 0};

TEST_F(NavMove, NoFramesGivesTheRaisedOriginAndTheGivenVelocity) {
  Load(StepWorld());
  const vec3_t origin = {100, 100, 0}, velocity = {12, -34, 56};
  int result = 0;
  aas_clientmove_t move = Predict(origin, velocity, kZero, true, 0, STOPEVENT_HITGROUND, 0, 30, &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(move.endpos[0], 100);
  EXPECT_EQ(move.endpos[2], 0.25f);
  EXPECT_EQ(move.frames, 0);
  EXPECT_EQ(move.stopevent, STOPEVENT_NONE);
  EXPECT_EQ(move.endarea, 1);
  for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(move.velocity[i], velocity[i]);
  aas_trace_t zero{};
  EXPECT_EQ(memcmp(&move.trace, &zero, sizeof(zero)), 0);
}

TEST_F(NavMove, WithoutAWorldThePredictionFailsClean) {
  ASSERT_EQ(be->Export_BotLibSetup(), BOTRESULT_OK);
  const vec3_t origin = {100, 100, 0}, velocity = {300, 0, 0};
  int result = 1;
  aas_clientmove_t move = Predict(origin, velocity, kZero, true, 10, STOPEVENT_HITGROUND, 0, 30, &result);
  EXPECT_EQ(result, 0);
  aas_clientmove_t zero{};
  EXPECT_EQ(memcmp(&move, &zero, sizeof(move)), 0);
}

TEST_F(NavMove, AStepIsClimbedInTheSameFrameUnlessTheBoxJustJumped) {
  Load(StepWorld());
  const vec3_t origin = {230, 128, 0}, velocity = {300, 0, 0}, walk = {400, 0, 0}, jump = {400, 0, 200};
  aas_clientmove_t move = Predict(origin, velocity, walk, true, 1, STOPEVENT_NONE);
  EXPECT_GT(move.endpos[0], 256);  // frame 0 reaches the riser at 256 and goes on above it
  EXPECT_NEAR(move.endpos[2], 16, 0.3f);
  EXPECT_EQ(move.endarea, 2);

  // A low jump at frame 0 without friction: a riser met in frame 2 blocks the box for good (its
  // speed into the wall is taken), one met in frame 3 is climbed. (A pass that hits the floor
  // keeps the whole frame's horizontal move: frame 2 lands and goes on.)
  LibVarSet("phys_jumpvel", "100");
  LibVarSet("phys_friction", "0");
  AAS_InitSettings();
  const vec3_t late = {118, 128, 0}, early = {150, 128, 0};
  move = Predict(early, velocity, jump, true, 4, STOPEVENT_NONE, 0, 1);
  EXPECT_LT(move.endpos[0], 256);
  EXPECT_LT(move.endpos[2], 16);
  move = Predict(late, velocity, jump, true, 4, STOPEVENT_NONE, 0, 1);
  EXPECT_GT(move.endpos[0], 256);
  EXPECT_NEAR(move.endpos[2], 16, 0.3f);
}

TEST_F(NavMove, LandingHurtsFromSixtyFourUnitsAFrame) {
  World w;
  w.boxes = {OpenBox({0, 0, 0}, {256, 256, 256})};
  Load(w);
  // After this frame's gravity (8 units) the box falls 64 (or 63) units in the frame.
  const vec3_t origin = {128, 128, 40}, fast = {0, 0, -560}, slow = {0, 0, -550};
  aas_clientmove_t move = Predict(origin, fast, kZero, false, 3, STOPEVENT_HITGROUNDDAMAGE);
  EXPECT_EQ(move.stopevent, STOPEVENT_HITGROUNDDAMAGE);
  EXPECT_EQ(move.frames, 0);
  EXPECT_NEAR(move.endpos[2], 0, 0.3f);
  EXPECT_EQ(move.velocity[2], 0);  // per frame, after the floor took the fall
  move = Predict(origin, slow, kZero, false, 3, STOPEVENT_HITGROUNDDAMAGE);
  EXPECT_EQ(move.stopevent, STOPEVENT_NONE);
  EXPECT_EQ(move.frames, 3);
  // The same landing asked for the ground stops there without damage.
  move = Predict(origin, fast, kZero, false, 3, STOPEVENT_HITGROUND);
  EXPECT_EQ(move.stopevent, STOPEVENT_HITGROUND);
  EXPECT_EQ(move.frames, 0);
}

TEST_F(NavMove, AJumpPadUnderTheStartIsLeftAloneInFrameZero) {
  World w;
  w.boxes = {OpenBox({0, 0, 0}, {256, 256, 128}, 0x80), OpenBox({256, 0, 0}, {512, 256, 128})};
  Load(w);
  const vec3_t origin = {64, 128, 0}, velocity = {100, 0, 0};
  aas_clientmove_t move = Predict(origin, velocity, kZero, true, 5, STOPEVENT_TOUCHJUMPPAD);
  EXPECT_EQ(move.stopevent, STOPEVENT_TOUCHJUMPPAD);
  EXPECT_EQ(move.frames, 1);
  EXPECT_EQ(move.endarea, 1);
  EXPECT_FLOAT_EQ(move.time, 0.1f);
}

TEST_F(NavMove, LiquidsStopOnlyWhenAskedAndExactlyForWhatWasAsked) {
  // Air over a pool of slime: the box falls through the air area into the slime area.
  World w;
  w.boxes = {OpenBox({0, 0, 0}, {256, 256, 64}, fixtures::aas::kContentSlime, 0),
             OpenBox({0, 0, 64}, {256, 256, 256}, 0, 0)};
  Load(w);
  const vec3_t origin = {128, 128, 200};
  aas_clientmove_t move = Predict(origin, kZero, kZero, false, 10, STOPEVENT_ENTERWATER | STOPEVENT_ENTERLAVA);
  EXPECT_EQ(move.stopevent, STOPEVENT_NONE);
  move = Predict(origin, kZero, kZero, false, 10, STOPEVENT_ENTERWATER | STOPEVENT_ENTERSLIME);
  EXPECT_EQ(move.stopevent, STOPEVENT_ENTERSLIME);
  EXPECT_EQ(move.endcontents, 0x10);  // the map's slime
  aas_trace_t zero{};
  EXPECT_EQ(memcmp(&move.trace, &zero, sizeof(zero)), 0);
}

TEST_F(NavMove, AGapStopsAtTheStartOfTheFrameThatFoundIt) {
  // A ledge at x 256: the floor drops from 64 to 0.
  World w;
  w.boxes = {OpenBox({0, 0, 64}, {256, 256, 192}), OpenBox({256, 0, 0}, {512, 256, 192})};
  Load(w);
  const vec3_t origin = {200, 128, 64}, velocity = {320, 0, 0}, walk = {320, 0, 0};
  aas_clientmove_t move = Predict(origin, velocity, walk, true, 10, STOPEVENT_GAP);
  ASSERT_EQ(move.stopevent, STOPEVENT_GAP);
  ASSERT_GT(move.frames, 0);
  aas_clientmove_t before = Predict(origin, velocity, walk, true, move.frames, STOPEVENT_NONE);
  for (int i = 0; i < 3; i++) EXPECT_EQ(move.endpos[i], before.endpos[i]) << i;
  EXPECT_LE(move.endpos[0], 256);
}

TEST_F(NavMove, GroundIsAsSteepAsAllowedWhileLandingNeedsLess) {
  World w;
  w.boxes = {OpenBox({0, 0, 0}, {256, 256, 256})};
  Load(w);
  // Flat floors have an upward normal of exactly 1: at that limit standing holds, landing in the
  // stop area does not.
  LibVarSet("phys_maxsteepness", "1");
  AAS_InitSettings();
  const vec3_t standing = {128, 128, 0.25f}, origin = {128, 128, 40};
  EXPECT_TRUE(AAS_OnGround(standing, PRESENCETYPE_NORMAL, -1));
  aas_clientmove_t move = Predict(origin, kZero, kZero, false, 10, STOPEVENT_HITGROUNDAREA, 1);
  EXPECT_EQ(move.stopevent, STOPEVENT_NONE);
  LibVarSet("phys_maxsteepness", "0.7");
  AAS_InitSettings();
  move = Predict(origin, kZero, kZero, false, 10, STOPEVENT_HITGROUNDAREA, 1);
  EXPECT_EQ(move.stopevent, STOPEVENT_HITGROUNDAREA);
  EXPECT_EQ(move.endarea, 1);
  EXPECT_NEAR(move.endpos[2], 0.75f, 0.01f);  // 0.5 over where the trace stopped, 0.25 up
  const vec3_t high = {128, 128, 11};
  EXPECT_FALSE(AAS_OnGround(high, PRESENCETYPE_NORMAL, -1));
}

TEST_F(NavMove, TheTwentyFirstCollisionPassGivesFalseAndAZeroRecord) {
  // A staircase of 16-unit steps, 4 units deep: a fast box climbs one step per collision pass.
  World w;
  for (int i = 0; i < 40; i++) w.boxes.push_back(OpenBox({4.0f * i, 0, 16.0f * i}, {4.0f * (i + 1), 64, 1000}));
  w.boxes.push_back(OpenBox({160, 0, 640}, {2000, 64, 1000}));
  Load(w);
  const vec3_t origin = {1, 32, 0}, velocity = {8000, 0, 0};
  DebugCalls &calls = RecordDebugCalls();
  aas_clientmove_t move;
  memset(&move, 0x55, sizeof(move));
  int result = AAS_PredictClientMovement(&move, -1, origin, PRESENCETYPE_NORMAL, false, velocity, kZero, 0, 1,
                                         0.1f, STOPEVENT_NONE, 0, true);
  EXPECT_EQ(result, 0);
  aas_clientmove_t zero{};
  EXPECT_EQ(memcmp(&move, &zero, sizeof(move)), 0);
  // One colour-1 line per pass (steps add colour-3 lines), then the 21st pass gives up.
  EXPECT_EQ(std::count(calls.colors.begin(), calls.colors.end(), 1), 20);

  // A short flight of steps fits in one frame's passes.
  memset(&move, 0x55, sizeof(move));
  const vec3_t nearTop = {141, 32, 560};
  result = AAS_PredictClientMovement(&move, -1, nearTop, PRESENCETYPE_NORMAL, false, velocity, kZero, 0, 1, 0.1f,
                                     STOPEVENT_NONE, 0, false);
  EXPECT_EQ(result, 1);
  EXPECT_GT(move.endpos[0], 160);
}

TEST_F(NavMove, StopAreasFromTheModuleAreOnlyCompared) {
  Load(StepWorld());
  const vec3_t origin = {100, 128, 0}, velocity = {300, 0, 0}, walk = {400, 0, 0};
  for (int stoparea : {-7, 1 << 30, -2147483647 - 1, 2}) {
    aas_clientmove_t move =
        Predict(origin, velocity, walk, true, 10, STOPEVENT_ENTERAREA | STOPEVENT_HITGROUNDAREA, stoparea);
    if (stoparea == 2) {
      EXPECT_EQ(move.stopevent, STOPEVENT_ENTERAREA);
      EXPECT_EQ(move.endarea, 2);
      EXPECT_NEAR(move.endpos[0], 256, 0.5f);  // where the line enters area 2
    } else {
      EXPECT_EQ(move.stopevent, STOPEVENT_NONE) << stoparea;
      EXPECT_EQ(move.frames, 10);
    }
  }
  // The service has no box: the bounding-box event never stops it.
  aas_clientmove_t move = Predict(origin, velocity, walk, true, 3, STOPEVENT_HITBOUNDINGBOX);
  EXPECT_EQ(move.stopevent, STOPEVENT_NONE);
}

TEST_F(NavMove, TheBoundingBoxStopClipsTheMove) {
  Load(StepWorld());
  const vec3_t origin = {20, 128, 0}, velocity = {300, 0, 0}, walk = {400, 0, 0};
  const vec3_t mins = {150, 100, 0}, maxs = {160, 156, 50};
  aas_clientmove_t move;
  ASSERT_TRUE(AAS_ClientMovementHitBBox(&move, -1, origin, PRESENCETYPE_NORMAL, true, velocity, walk, 30, 10, 0.1f,
                                        mins, maxs, false));
  EXPECT_EQ(move.stopevent, STOPEVENT_HITBOUNDINGBOX);
  EXPECT_NEAR(move.endpos[0], 135, 0.01f);  // the box's low side less the player's 15
  EXPECT_EQ(move.endarea, 1);

  aas_trace_t trace{};
  const vec3_t bmins = {100, -10, -10}, bmaxs = {110, 10, 10}, from = {0, 0, 0}, to = {200, 0, 0};
  ASSERT_TRUE(AAS_ClipToBBox(&trace, from, to, PRESENCETYPE_NORMAL, bmins, bmaxs));
  EXPECT_FLOAT_EQ(trace.endpos[0], 85);
  EXPECT_FLOAT_EQ(trace.fraction, 0.425f);
  const vec3_t above = {0, 0, 100}, aboveEnd = {200, 0, 100};
  EXPECT_FALSE(AAS_ClipToBBox(&trace, above, aboveEnd, PRESENCETYPE_NORMAL, bmins, bmaxs));
  EXPECT_EQ(trace.fraction, 1);
}

TEST_F(NavMove, PhysicsTestsOnTheWorld) {
  World w;
  w.boxes = {OpenBox({0, 0, 0}, {256, 256, 128}), OpenBox({256, 0, 0}, {512, 256, 128}, fixtures::aas::kContentWater)};
  Load(w);
  const vec3_t dry = {128, 128, 10}, wet = {400, 128, 10};
  EXPECT_FALSE(be->AAS_Swimming(dry));
  EXPECT_TRUE(be->AAS_Swimming(wet));
  vec3_t origin = {128, 128, 60};
  EXPECT_TRUE(AAS_DropToFloor(origin, kZero, kZero));
  EXPECT_NEAR(origin[2], 0, 0.05f);
  vec3_t inside = {128, 128, -8};  // in the floor
  EXPECT_FALSE(AAS_DropToFloor(inside, kZero, kZero));
  EXPECT_EQ(inside[2], -8);

  vec3_t dir;
  const vec3_t up = {0, -1, 0}, down = {0, -2, 0}, yaw90 = {0, 90, 0};
  AAS_SetMovedir(up, dir);
  EXPECT_EQ(dir[2], 1);
  AAS_SetMovedir(down, dir);
  EXPECT_EQ(dir[2], -1);
  AAS_SetMovedir(yaw90, dir);
  EXPECT_NEAR(dir[1], 1, 1e-6f);

  // The run-up of a jump over the ledge at x 256 starts behind the reachability's start.
  aas_reachability_t reach{};
  VectorSet(reach.start, 200, 128, 0);
  VectorSet(reach.end, 300, 128, 0);
  reach.traveltype = TRAVELTYPE_JUMP;
  vec3_t runstart;
  AAS_JumpReachRunStart(&reach, runstart);
  EXPECT_LT(runstart[0], 200);
  EXPECT_NEAR(runstart[1], 128, 0.01f);

  // The visual test jumps along the direction made level and unit, drawn from a cleared pool.
  DebugCalls &calls = RecordDebugCalls();
  vec3_t testdir = {3, 0, 4};
  AAS_TestMovementPrediction(-1, dry, testdir);
  EXPECT_EQ(testdir[0], 1);
  EXPECT_EQ(testdir[2], 0);
  EXPECT_GT(calls.count("show"), 0);

  // A rocket jump from the floor adds the blast's upward push to the jump speed.
  float zvel = AAS_RocketJumpZVelocity(dry);
  EXPECT_GT(zvel, aassettings.phys_jumpvel);
  EXPECT_EQ(AAS_BFGJumpZVelocity(dry), zvel);
}

}  // namespace
}  // namespace bltest
