// Travel handlers on box worlds: one hand-set reachability per case, the move state filled
// directly, the elementary actions read back from the bot's input.
#include <cstring>

#include "botlib/ai_ea.h"
#include "botlib/ai_move.h"
#include "botlib/ai_random.h"
#include "botlib/bl_libvar.h"
#include "tests/botlib/ai_world_env.h"

namespace bltest {
namespace {

using fixtures::aas::Box;
using fixtures::aas::World;

// The memset leaves the fields not set here at 0, among them facenum and edgenum, which the
// elevator and bobbing cases fill in on the returned record.
aas_reachability_t Reach(int type, fixtures::Vec3 start, fixtures::Vec3 end, int areanum = 1) {
  aas_reachability_t r;
  memset(&r, 0, sizeof(r));
  r.areanum = areanum;
  r.traveltype = type;
  for (int i = 0; i < 3; i++) {
    r.start[i] = start[i];
    r.end[i] = end[i];
  }
  return r;
}

// A floor at z 0 for x 0..256; past x 256 one at `floor`.
World Ledge(float floor) {
  World w;
  // With `floor` at -100 there is a drop of 100 units at x 256; with 0 the two boxes meet level
  // and there is no gap.
  w.boxes = {Box{{0, 0, 0}, {256, 256, 128}}, Box{{256, 0, floor}, {512, 256, 128}}};
  fixtures::aas::AddWalkReachabilities(w);
  return w;
}

// Each case loads a world, takes a move state from State, calls a travel handler with a
// reachability of its own and reads what the handler asked for through Input(). The tests may also
// edit the state between calls, which moves or turns the bot without running any physics.
class Travel : public AIWorldTest {
 protected:
  bot_movestate_t *State(fixtures::Vec3 origin, int moveflags = MOVEFLAG_ONGROUND, fixtures::Vec3 velocity = {0, 0, 0}) {
    // Reading the input also uses it up, so this discarded read keeps actions from an earlier case
    // out of the one the test is about to check.
    Input();
    return BotMoveStateFromHandle(Bot(origin, moveflags, velocity));
  }
  // Entity ent a mover of brush model `model` (bounds relative to its origin) at origin.
  void Mover(int ent, int model, fixtures::Vec3 mins, fixtures::Vec3 maxs, fixtures::Vec3 origin) {
    // The model keeps bounds relative to its origin while the entity box is absolute: mins x -32
    // and maxs x 32 at origin x 160 cover x 128..192. Both have to agree with the update sent
    // below.
    setModelBox(model, mins, maxs);
    setEntityBox(ent, {origin[0] + mins[0], origin[1] + mins[1], origin[2] + mins[2]},
                 {origin[0] + maxs[0], origin[1] + maxs[1], origin[2] + maxs[2]});
    bot_entityupdate_t u;
    memset(&u, 0, sizeof(u));
    u.type = 4;
    u.solid = 3;
    u.modelindex = model;
    for (int i = 0; i < 3; i++) {
      // Equal old and new origins describe a mover that has not moved since the last update.
      u.origin[i] = u.oldOrigin[i] = origin[i];
      u.mins[i] = mins[i];
      u.maxs[i] = maxs[i];
    }
    // A failed ASSERT_EQ returns from Mover only, and it compiles here because Mover returns void;
    // the calling test goes on.
    ASSERT_EQ(be->Export_BotLibUpdateEntity(ent, &u), BOTRESULT_OK);
  }
};

TEST_F(Travel, WalkingSlowsBeforeAGap) {
  struct Case {
    const char *name;
    float floor;
    bool walk;
    float speed;
  } cases[] = {
      {"gap 24 ahead, running", -100, false, 88},
      {"gap 24 ahead, walking", -100, true, 44},
      {"no gap, running", 0, false, 400},
      {"no gap, walking", 0, true, 200},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Load(Ledge(c.floor));
    bot_movestate_t *ms = State({235, 128, 0}, MOVEFLAG_ONGROUND | (c.walk ? MOVEFLAG_WALK : 0));
    // The start lies 65 units straight ahead on x, across the edge, so both direction checks
    // expect 1 on x.
    const aas_reachability_t r = Reach(TRAVELTYPE_WALK, {300, 128, 0}, {320, 128, 0});
    const bot_moveresult_t res = BotTravel_Walk(ms, &r);
    const bot_input_t in = Input();
    EXPECT_FLOAT_EQ(in.speed, c.speed);
    EXPECT_FLOAT_EQ(in.dir[0], 1);
    EXPECT_FLOAT_EQ(res.movedir[0], 1);
    EXPECT_EQ(!!(in.actionflags & EAFLAG_WALK), c.walk);
    // Each round loads a different floor, so the library is shut down before the next Load.
    be->Export_BotLibShutdown();
  }
}

TEST_F(Travel, ABarrierJumpCloseToItsStartJumpsWithoutMoving) {
  Load(Ledge(0));
  bot_movestate_t *ms = State({100, 128, 0});
  // The start is 5 units from the bot, near enough to jump on the spot, hence a jump flag with
  // speed 0.
  aas_reachability_t r = Reach(TRAVELTYPE_BARRIERJUMP, {105, 128, 0}, {140, 128, 30});
  BotTravel_BarrierJump(ms, &r);
  bot_input_t in = Input();
  EXPECT_EQ(in.actionflags, EAFLAG_JUMP);
  EXPECT_EQ(in.speed, 0);
  // Now the start is 100 units away: the same handler has to run there first and must not jump
  // yet.
  r = Reach(TRAVELTYPE_BARRIERJUMP, {200, 128, 0}, {240, 128, 30});
  BotTravel_BarrierJump(ms, &r);
  in = Input();
  // The jump read just before can leave EAFLAG_JUMPEDLASTFRAME in this input, so that bit is
  // masked out; any other action flag, a new jump included, fails the check.
  EXPECT_EQ(in.actionflags & ~EAFLAG_JUMPEDLASTFRAME, 0);
  EXPECT_FLOAT_EQ(in.speed, 360);  // 6 x 60, the distance capped
}

// Areas 1 (x 0..65) and 2 (65..100) before a jump from x 100 to 200 over area 3: the run-up
// area ends 35 units behind the start.
World RunUp() {
  World w;
  w.boxes = {Box{{0, 0, 0}, {65, 64, 128}}, Box{{65, 0, 0}, {100, 64, 128}}, Box{{100, 0, 0}, {300, 64, 128}}};
  fixtures::aas::AddWalkReachabilities(w);
  return w;
}

TEST_F(Travel, AJumpRunsUpWithinItsAreaAndJumpsBetweenRunUpAndStart) {
  struct Case {
    const char *name;
    float x;
    int flags;
    float speed, dirx;
  } cases[] = {
      {"20 from the start: jump", 80, EAFLAG_JUMP, 400, 1},
      {"28 from the start: delayed jump", 72, EAFLAG_DELAYEDJUMP, 400, 1},
      {"40 back: run to the run-up start 30 back", 60, 0, 50, 1},
      {"at the reachability start, from ahead: back to the run-up start", 110, 0, 200, -1},
  };
  Load(RunUp());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    bot_movestate_t *ms = State({c.x, 32, 0});
    // The jump leaves from area 2, which begins at x 65, so a run-up start at x 70 still lies
    // inside it.
    ms->reachareanum = 2;
    // A jump copies this number into jumpreachnum, and 7 makes the copy easy to tell from the 0
    // expected while the bot is still running up.
    ms->lastreachnum = 7;
    const aas_reachability_t r = Reach(TRAVELTYPE_JUMP, {100, 32, 0}, {200, 32, 0}, 3);
    BotTravel_Jump(ms, &r);
    const bot_input_t in = Input();
    EXPECT_EQ(in.actionflags, c.flags);
    EXPECT_FLOAT_EQ(in.speed, c.speed);
    EXPECT_FLOAT_EQ(in.dir[0], c.dirx);
    EXPECT_EQ(ms->jumpreachnum, c.flags ? 7 : 0);
  }
}

TEST_F(Travel, AfterAJumpTheBotStopsPushingPastTheEnd) {
  Load(RunUp());
  const aas_reachability_t r = Reach(TRAVELTYPE_JUMP, {100, 32, 0}, {200, 32, 0}, 3);
  // Passing 0 leaves out MOVEFLAG_ONGROUND: the bot is in the air, 50 units short of the end.
  bot_movestate_t *ms = State({150, 32, 40}, 0);
  BotFinishTravel_Jump(ms, &r);
  EXPECT_EQ(Input().speed, 0) << "no jump made yet";
  // BotFinishTravel_Jump steers only while a jump is recorded; any number other than 0 will do,
  // and BotTravel_Jump sets it in normal play.
  ms->jumpreachnum = 1;
  BotFinishTravel_Jump(ms, &r);
  EXPECT_FLOAT_EQ(Input().speed, 400);
  // At 10 past the end the bot neither pushes on nor turns back; at 30 past, below, it does turn
  // back. The limit lies somewhere between the two.
  ms->origin[0] = 210;
  BotFinishTravel_Jump(ms, &r);
  EXPECT_EQ(Input().speed, 0);
  ms->origin[0] = 230;
  BotFinishTravel_Jump(ms, &r);
  EXPECT_FLOAT_EQ(Input().dir[0], -1) << "30 past the end it comes back";
}

TEST_F(Travel, AirControlLandsWithinFiveSecondsOrNot) {
  vec3_t dir;
  float speed;
  const vec3_t origin = {0, 0, 100}, still = {0, 0, 0};
  const vec3_t near = {10, 0, 0}, far = {500, 0, 0}, deep = {0, 0, -20000};
  // With no velocity the bot drops straight down and lands 10 units from `near`, which gives 13 x
  // 10 = 130. For `far` the distance of 500 is capped at 32, and 13 x 32 = 416.
  EXPECT_EQ(BotAirControl(origin, still, near, dir, &speed), 1);
  EXPECT_FLOAT_EQ(speed, 130);
  EXPECT_FLOAT_EQ(dir[0], 1);
  EXPECT_EQ(BotAirControl(origin, still, far, dir, &speed), 1);
  EXPECT_FLOAT_EQ(speed, 416);
  // The fall grows by 8 units a step, so 50 steps cover 8 x (1 + 2 + ... + 50) = 10200, short of
  // the 20100 down to `deep`. The result is then 0 with a zero direction, and the speed of 400
  // means nothing without checking the return value.
  EXPECT_EQ(BotAirControl(origin, still, deep, dir, &speed), 0);  // 50 steps fall 10200
  EXPECT_FLOAT_EQ(speed, 400);
  EXPECT_FLOAT_EQ(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2], 0);
}

// A plat (model 1, entity 5) 64 square at x 128..192, its reachability from the floor at its
// foot (x 120) up to z 96 at x 240.
TEST_F(Travel, ARaisedPlatMakesTheBotWait) {
  World w;
  w.boxes = {Box{{0, 0, 0}, {512, 256, 256}}};
  Load(w);
  aas_reachability_t r = Reach(TRAVELTYPE_ELEVATOR, {120, 128, 0}, {240, 128, 96});
  // For an elevator facenum holds the brush model number; the handler uses it to find the mover,
  // so it has to match the model given to Mover.
  r.facenum = 1;
  Mover(5, 1, {-32, -32, -8}, {32, 32, 0}, {160, 128, 96});
  bot_movestate_t *ms = State({60, 128, 0});
  bot_moveresult_t res = BotTravel_Elevator(ms, &r);
  EXPECT_EQ(res.type, MOVEKIND_ELEVATORUP);
  EXPECT_TRUE(res.flags & RESULTFLAG_WAITING);
  EXPECT_FLOAT_EQ(Input().speed, 360);  // toward the start
  // The top of the plat is now at z -1, just under the start at z 0, so it counts as down and the
  // bot no longer waits.
  Mover(5, 1, {-32, -32, -8}, {32, 32, 0}, {160, 128, -1});
  res = BotTravel_Elevator(ms, &r);
  EXPECT_EQ(res.type, 0);
  EXPECT_FALSE(res.flags & RESULTFLAG_WAITING);
  EXPECT_GT(Input().speed, 0);
  // On the plat and level with the end: step off toward it.
  Mover(5, 1, {-32, -32, -8}, {32, 32, 0}, {160, 128, 80});
  // The bot stands over the middle of the plat at z 80. That is 16 below the end at z 96, which is
  // close enough to pass as level.
  ms->origin[0] = 160;
  ms->origin[2] = 80;
  BotTravel_Elevator(ms, &r);
  bot_input_t in = Input();
  EXPECT_FLOAT_EQ(in.speed, 400);
  EXPECT_FLOAT_EQ(in.dir[0], 1);
  // A model without a mover entity: printed, counted as not down, so the bot waits.
  r.facenum = 9;
  ms->origin[0] = 60;
  ms->origin[2] = 0;
  clearPrints();
  res = BotTravel_Elevator(ms, &r);
  EXPECT_EQ(res.type, MOVEKIND_ELEVATORUP);
  // At least one, since a single call may look the model up more than once.
  EXPECT_GE(countPrints("no entity with model 9\n"), 1);
}

TEST_F(Travel, ABobbingPlatformsSignedPositionsOnItsAxis) {
  World w;
  w.boxes = {Box{{0, 0, 0}, {512, 256, 256}}};
  Load(w);
  aas_reachability_t r = Reach(TRAVELTYPE_BOBBING, {100, 128, 0}, {300, 128, 0});
  r.facenum = (1 << 16) | 2;  // along x, model 2
  // The start position goes in the high 16 bits and the end in the low 16. As a uint16_t, -64 is
  // 65472, and the unsigned casts avoid shifting a negative number; a reader has to extend the
  // sign again to get -64 and not 65472.
  r.edgenum = static_cast<int>((static_cast<uint32_t>(static_cast<uint16_t>(-64)) << 16) | 96);
  // The middle of the box on x is (100 + 164) / 2 = 132, and 132 - 196 = -64, the packed start.
  Mover(6, 2, {100, 96, -8}, {164, 160, 0}, {-196, 0, 0});  // its middle at the start
  vec3_t start, end, origin;
  BotFuncBobStartEnd(&r, start, end, origin);
  EXPECT_FLOAT_EQ(start[0], -64);
  EXPECT_FLOAT_EQ(end[0], 96);
  // Only the coordinate on the axis of travel comes from edgenum; y stays at the middle of the
  // platform, (96 + 160) / 2 = 128.
  EXPECT_FLOAT_EQ(start[1], 128);
  EXPECT_FLOAT_EQ(origin[0], -64);
  EXPECT_FLOAT_EQ(origin[1], 128);
  // At its start the bot steps on; away from it the bot waits.
  bot_movestate_t *ms = State({40, 128, 0});
  bot_moveresult_t res = BotTravel_FuncBobbing(ms, &r);
  EXPECT_EQ(res.type, 0);
  // Moved to origin 0, the middle sits at x 132, far from the start at -64.
  Mover(6, 2, {100, 96, -8}, {164, 160, 0}, {0, 0, 0});
  res = BotTravel_FuncBobbing(ms, &r);
  EXPECT_EQ(res.type, MOVEKIND_WAITBOBBING);
  EXPECT_TRUE(res.flags & RESULTFLAG_WAITING);
}

TEST_F(Travel, WeaponJumpsFireOnlyLookingStraightDown) {
  struct Case {
    int type;
    int weapon;
  } cases[] = {{TRAVELTYPE_ROCKETJUMP, 5}, {TRAVELTYPE_BFGJUMP, 9}};
  World w;
  w.boxes = {Box{{0, 0, 0}, {512, 256, 256}}};
  Load(w);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    bot_movestate_t *ms = State({100, 128, 0});
    ms->lastreachnum = 3;
    const aas_reachability_t r = Reach(c.type, {102, 128, 0}, {300, 128, 200});
    auto travel = c.type == TRAVELTYPE_ROCKETJUMP ? BotTravel_RocketJump : BotTravel_BFGJump;
    // The view is still level, so the first call only selects the weapon and asks for pitch 90,
    // straight down. Nothing is fired and no jump is recorded.
    bot_moveresult_t res = travel(ms, &r);
    bot_input_t in = Input();
    EXPECT_EQ(in.actionflags, 0);
    EXPECT_EQ(in.weapon, c.weapon);
    EXPECT_FLOAT_EQ(in.viewangles[0], 90);
    EXPECT_EQ(res.weapon, c.weapon);
    EXPECT_EQ(res.flags, RESULTFLAG_MOVEMENTVIEWSET | RESULTFLAG_MOVEMENTWEAPON);
    EXPECT_EQ(ms->jumpreachnum, 0);
    // The requested angles do not reach the move state by themselves here, so the test turns the
    // view before it calls the handler again.
    ms->viewangles[0] = 90;
    travel(ms, &r);
    in = Input();
    EXPECT_EQ(in.actionflags, EAFLAG_JUMP | EAFLAG_ATTACK);
    EXPECT_EQ(ms->jumpreachnum, 3);
  }
}

TEST_F(Travel, TheOffhandHookUsesTheCommandTexts) {
  World w;
  w.boxes = {Box{{0, 0, 0}, {512, 256, 256}}};
  Load(w);
  LibVarSet("offhandgrapple", "1");
  LibVarSet("cmd_grappleon", "hookon");
  LibVarSet("cmd_grappleoff", "hookoff");
  bot_movestate_t *ms = State({100, 128, 0});
  const aas_reachability_t r = Reach(TRAVELTYPE_GRAPPLE, {100, 128, 0}, {300, 128, 0});
  // Only commands sent after this point are compared, whatever set-up may have sent.
  const size_t before = clientCommands().size();
  bot_moveresult_t res = BotTravel_Grapple(ms, &r);
  EXPECT_EQ(res.failure, 0);
  EXPECT_FALSE(res.flags & RESULTFLAG_MOVEMENTWEAPON);
  EXPECT_EQ(res.weapon, 0);
  EXPECT_TRUE(ms->moveflags & MOVEFLAG_ACTIVEGRAPPLE);
  // The reset flag makes the next call let go: it sends the off command and clears
  // MOVEFLAG_ACTIVEGRAPPLE.
  ms->moveflags |= MOVEFLAG_GRAPPLERESET;
  BotTravel_Grapple(ms, &r);
  EXPECT_FALSE(ms->moveflags & MOVEFLAG_ACTIVEGRAPPLE);
  EXPECT_EQ(std::vector<std::string>(clientCommands().begin() + before, clientCommands().end()),
            (std::vector<std::string>{"0:hookon", "0:hookoff"}));
  // The hook is worked by the two command texts alone, so the attack button stays up and no weapon
  // change is asked for.
  EXPECT_EQ(Input().actionflags & EAFLAG_ATTACK, 0);
}

int FixedDraw() { return 0x7FFF; }  // random 1

TEST_F(Travel, AWaterJumpAimsAboveTheEndByTheSeededDraw) {
  World w;
  w.boxes = {Box{{0, 0, 0}, {512, 256, 256}}};
  Load(w);
  botRandomSource = FixedDraw;
  bot_movestate_t *ms = State({100, 128, 0}, 0);
  const aas_reachability_t r = Reach(TRAVELTYPE_WATERJUMP, {110, 128, 0}, {120, 128, 0});
  bot_moveresult_t res = BotTravel_WaterJump(ms, &r);
  // Put back before the checks, so that the fixed draw covers this one call.
  botRandomSource = rand;
  EXPECT_EQ(Input().actionflags, EAFLAG_MOVEFORWARD | EAFLAG_MOVEUP);
  EXPECT_TRUE(res.flags & RESULTFLAG_MOVEMENTVIEW);
  // Looking up is a negative pitch: the aim is 55 up over 20 ahead, and atan(55 / 20) is 70.02
  // degrees.
  EXPECT_NEAR(res.idealviewangles[0], -70.02f, 0.01f);  // up 15 + 40 over 20 ahead
}

}  // namespace
}  // namespace bltest
