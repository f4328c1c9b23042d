// Movement toward a goal: each frame, where the bot stands (ground, liquid, ladder, a mover, the
// air), which reachability it follows toward the goal, and the travel handler that moves it.
#include <cstring>

#include "botlib/aas_bspq.h"
#include "botlib/aas_entity.h"
#include "botlib/aas_main.h"
#include "botlib/aas_move.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_route.h"
#include "botlib/aas_sample.h"
#include "botlib/ai_ea.h"
#include "botlib/ai_move.h"
#include "botlib/bl_local.h"
#include "collision/cm.h"

namespace {

constexpr int kEntityWorld = 1022, kEntityNone = 1023;
constexpr int kMaxTracedAreas = 16;

using Handler = bot_moveresult_t (*)(bot_movestate_t *, const aas_reachability_t *);

// onground serves a bot on the ground, in liquid or at a ladder; inair serves one in flight. Each
// handler returns a whole new result that replaces the caller's.
struct TravelHandlers {
  Handler onground, inair;
};

// By travel type; null where a type has none.
const TravelHandlers kHandlers[] = {
    {nullptr, nullptr},                                          // 0
    {nullptr, nullptr},                                          // invalid
    {BotTravel_Walk, BotTravel_Walk},                            // walk
    {BotTravel_Crouch, nullptr},                                 // crouch
    {BotTravel_BarrierJump, BotFinishTravel_BarrierJump},        // barrier jump
    {BotTravel_Jump, BotFinishTravel_Jump},                      // jump
    {BotTravel_Ladder, BotTravel_Ladder},                        // ladder
    {BotTravel_WalkOffLedge, BotFinishTravel_WalkOffLedge},      // walk off ledge
    {BotTravel_Swim, BotTravel_Swim},                            // swim
    {BotTravel_WaterJump, BotFinishTravel_WaterJump},            // water jump
    {BotTravel_Teleport, nullptr},                               // teleport
    {BotTravel_Elevator, BotFinishTravel_Elevator},              // elevator
    {BotTravel_RocketJump, BotFinishTravel_WeaponJump},          // rocket jump
    {BotTravel_BFGJump, BotFinishTravel_WeaponJump},             // BFG jump
    {BotTravel_Grapple, BotTravel_Grapple},                      // grapple
    {nullptr, nullptr},                                          // double jump
    {nullptr, nullptr},                                          // ramp jump
    {nullptr, nullptr},                                          // strafe jump
    {BotTravel_JumpPad, BotFinishTravel_JumpPad},                // jump pad
    {BotTravel_FuncBobbing, BotFinishTravel_FuncBobbing},        // bobbing platform
};
// Bound for indexing kHandlers by travel type. The entries are positional, so a new type has to
// sit at the index equal to its number.
constexpr int kNumHandlers = sizeof(kHandlers) / sizeof(kHandlers[0]);

// Drops the bits outside the type mask, so the rest can be compared or used as a table index.
int TypeOf(const aas_reachability_t &reach) { return reach.traveltype & TRAVELTYPE_MASK; }

bool TimedOut(float timeout) { return AAS_Time() > timeout; }

void Obstacle(bot_moveresult_t *result, int ent) {
  result->blocked = 1;
  result->blockentity = ent;
  result->flags |= RESULTFLAG_ONTOPOFOBSTACLE;
}

// A plat or bobbing platform under the bot: its first reachability unless the bot already
// follows one of that model. False (the obstacle reported) when the model has none.
bool TakeMoverReach(bot_movestate_t *ms, int model, int ent, int type, const char *message, bot_moveresult_t *result) {
  // A matching reachability keeps its timeout too; choosing anew each frame would restart the
  // clock and could swap the one being followed. The low 16 bits of facenum are compared as the
  // model number.
  aas_reachability_t reach;
  if (ms->lastreachnum) {
    AAS_ReachabilityFromNum(ms->lastreachnum, &reach);
    if (TypeOf(reach) == type && (reach.facenum & 0xFFFF) == model) return true;
  }
  const int num = AAS_NextModelReachability(0, model);
  if (!num) {
    if (botDeveloper) botimport.Print(BOTPRINT_MESSAGE, message, ms->client);
    Obstacle(result, ent);
    return false;
  }
  AAS_ReachabilityFromNum(num, &reach);
  ms->lastreachnum = num;
  ms->reachtimeout = AAS_Time() + BotReachabilityTime(&reach);
  return true;
}

// What the bot stands on; false when the movement stops here (an obstacle).
bool CheckGroundEntity(bot_movestate_t *ms, bot_moveresult_t *result) {
  // Sweeps the bot's box 3 units down to find what carries it. The world, no entity or a start in
  // solid lets movement go on. The elevator and bobbing flags set below are read later in the
  // frame by KeepLastReach.
  vec3_t mins, maxs, end;
  AAS_PresenceTypeBoundingBox(ms->presencetype, mins, maxs);
  VectorCopy(ms->origin, end);
  end[2] -= 3;
  const bsp_trace_t t = AAS_Trace(ms->origin, mins, maxs, end, ms->entitynum, CONTENTFLAG_SOLID | CONTENTFLAG_PLAYERCLIP);
  if (t.startSolid || t.entityNum == kEntityWorld || t.entityNum == kEntityNone) return true;
  const int model = AAS_EntityModelindex(t.entityNum);
  if (model < 0 || model >= MAX_MODELTYPES) return true;
  switch (BotModelType(model)) {
    case MOVERTYPE_PLAT:
      if (!TakeMoverReach(ms, model, t.entityNum, TRAVELTYPE_ELEVATOR, "client %d: on func_plat without reachability\n",
                          result))
        return false;
      result->flags |= RESULTFLAG_ONTOPOFELEVATOR;
      return true;
    case MOVERTYPE_BOBBING:
      if (!TakeMoverReach(ms, model, t.entityNum, TRAVELTYPE_BOBBING,
                          "client %d: on func_bobbing without reachability\n", result))
        return false;
      result->flags |= RESULTFLAG_ONTOPOFBOBBING;
      return true;
    case MOVERTYPE_DOOR:
    case MOVERTYPE_STATIC:
      // A door or static model is fine to stand on where the bot's area has reachabilities to
      // leave by. Without them there is no route off, so it counts as an obstacle.
      ms->areanum = BotFuzzyPointReachabilityArea(ms->origin);
      if (BotValidArea(ms->areanum) && AAS_AreaReachability(ms->areanum)) return true;
      Obstacle(result, t.entityNum);
      return false;
    default:
      Obstacle(result, t.entityNum);
      return false;
  }
}

// Decides whether the last choice still stands; false makes MoveOnGround search again. A type that
// travelflags no longer permit is dropped whatever its timeout.
bool KeepLastReach(bot_movestate_t *ms, const bot_goal_t *goal, int travelflags, const bot_moveresult_t *result) {
  if (!ms->lastreachnum) return false;
  aas_reachability_t reach;
  AAS_ReachabilityFromNum(ms->lastreachnum, &reach);
  if (!(AAS_TravelFlagForType(reach.traveltype) & travelflags)) return false;
  switch (TypeOf(reach)) {
    case TRAVELTYPE_GRAPPLE:
      return !TimedOut(ms->reachtimeout) && !(ms->moveflags & MOVEFLAG_GRAPPLERESET);
    case TRAVELTYPE_ELEVATOR:
    case TRAVELTYPE_BOBBING:
      // While the bot rides, the timeout is moved to 5 seconds ahead each frame, so a long ride
      // does not expire. Off the mover it runs down, and reaching the destination area ends the
      // reachability.
      if (result->flags & (RESULTFLAG_ONTOPOFBOBBING | RESULTFLAG_ONTOPOFELEVATOR)) ms->reachtimeout = AAS_Time() + 5;
      return ms->areanum != reach.areanum && !TimedOut(ms->reachtimeout);
    default:
      // Other travel is chosen anew once the goal area or the bot's area changes or time is up:
      // walking from area 12 into area 13 starts a new search.
      return goal->areanum == ms->lastgoalareanum && !TimedOut(ms->reachtimeout) && ms->areanum == ms->lastareanum;
  }
}

// False when the frame's movement ends here (in solid, in the goal area).
bool MoveOnGround(bot_movestate_t *ms, const bot_goal_t *goal, int travelflags, bot_moveresult_t *result) {
  ms->areanum = BotFuzzyPointReachabilityArea(ms->origin);
  if (!ms->areanum) {
    result->failure = 1;
    result->blocked = 1;
    result->blockentity = 0;
    result->type = MOVEKIND_INSOLIDAREA;
    return false;
  }
  if (ms->areanum == goal->areanum) {
    *result = BotMoveInGoalArea(ms, goal);
    // False makes BotMoveToGoal skip its closing steps; BotMoveInGoalArea has already stored
    // lastorigin itself.
    return false;
  }
  int reachnum = ms->lastreachnum, resultflags = 0;
  aas_reachability_t reach;
  if (!KeepLastReach(ms, goal, travelflags, result)) {
    // The search is given the previous area and goal area, as KeepLastReach was, so both are
    // overwritten only after it.
    reachnum = BotGetReachabilityToGoal(ms->origin, ms->areanum, ms->lastgoalareanum, ms->lastareanum, ms->avoidreach,
                                        ms->avoidreachtime, ms->avoidreachtries, goal, travelflags, ms->avoidspots,
                                        ms->numavoidspots, &resultflags);
    ms->reachareanum = ms->areanum;
    ms->jumpreachnum = 0;
    // KeepLastReach rejects a grapple while this flag is set; left on, it would throw away a newly
    // chosen grapple on the next frame.
    ms->moveflags &= ~MOVEFLAG_GRAPPLERESET;
    if (reachnum) {
      AAS_ReachabilityFromNum(reachnum, &reach);
      ms->reachtimeout = AAS_Time() + BotReachabilityTime(&reach);
      // A reachability is entered in the avoid list when it is chosen, not when it fails.
      BotAddToAvoidReach(ms, reachnum, AVOIDREACH_TIME);
    }
  }
  ms->lastareanum = ms->areanum;
  ms->lastgoalareanum = goal->areanum;
  ms->lastreachnum = reachnum;
  if (!reachnum) {
    result->flags |= resultflags;
    result->failure = 1;
    return true;
  }
  AAS_ReachabilityFromNum(reachnum, &reach);
  const int type = TypeOf(reach);
  // The handler's result overwrites this one completely, so resultflags and the travel type have
  // to be put in after the call.
  if (type < kNumHandlers && kHandlers[type].onground) {
    *result = kHandlers[type].onground(ms, &reach);
    result->flags |= resultflags;
  } else {
    botimport.Print(BOTPRINT_FATAL, "travel type %d not implemented yet\n", type);
  }
  result->traveltype = reach.traveltype;
  return true;
}

// In the air: a jump pad passed over hands its reachability on; else the last one finishes.
void MoveInAir(bot_movestate_t *ms, const bot_goal_t *goal, bot_moveresult_t *result) {
  vec3_t end;
  // Looks back over the path of the last two think intervals. At 0.1 s and 500 units per second
  // straight up, the end lies 100 units below the bot.
  VectorMA(ms->origin, -2 * ms->thinktime, ms->velocity, end);
  int areas[kMaxTracedAreas];
  const int numareas = AAS_TraceAreas(ms->origin, end, areas, nullptr, kMaxTracedAreas);
  bool jumppad = false;
  for (int i = numareas - 1; i >= 0; i--) {
    const int area = areas[i];
    if (!BotValidArea(area) || !AAS_AreaJumpPad(area)) continue;
    jumppad = true;
    // Only jump pad travel is allowed here, so the search cannot answer with a walk out of the
    // pad's area.
    const int num = BotGetReachabilityToGoal(end, area, ms->lastgoalareanum, ms->lastareanum, ms->avoidreach,
                                             ms->avoidreachtime, ms->avoidreachtries, goal, TRAVELFLAG_JUMPPAD,
                                             ms->avoidspots, ms->numavoidspots, nullptr);
    if (num) {
      ms->lastreachnum = num;
      ms->lastareanum = area;
      break;
    }
    // No route was found, but the bot may already be flying from this pad, so one of its jump pad
    // reachabilities is taken anyway. The last one wins, and the outer loop goes on to the
    // remaining areas.
    for (int r = AAS_NextAreaReachability(area, 0); r; r = AAS_NextAreaReachability(area, r)) {
      aas_reachability_t reach;
      AAS_ReachabilityFromNum(r, &reach);
      if (TypeOf(reach) != TRAVELTYPE_JUMPPAD) continue;
      ms->lastreachnum = r;
      ms->lastareanum = area;
    }
  }
  if (jumppad && !ms->lastreachnum && botDeveloper) {
    botimport.Print(BOTPRINT_MESSAGE, "client %d didn't find jumppad reachability\n", ms->client);
  }
  if (!ms->lastreachnum) return;
  aas_reachability_t reach;
  AAS_ReachabilityFromNum(ms->lastreachnum, &reach);
  result->traveltype = reach.traveltype;
  const int type = TypeOf(reach);
  // These two have no inair handler; returning here keeps them from being reported as not
  // implemented.
  if (type == TRAVELTYPE_CROUCH || type == TRAVELTYPE_TELEPORT) return;
  if (type < kNumHandlers && kHandlers[type].inair) {
    *result = kHandlers[type].inair(ms, &reach);
    result->traveltype = reach.traveltype;
  } else {
    botimport.Print(BOTPRINT_FATAL, "(last) travel type %d not implemented yet\n", type);
  }
}

}  // namespace

// Seconds a reachability may be followed. Callers add this to AAS_Time() when they choose one, and
// KeepLastReach drops it once that moment has passed.
float BotReachabilityTime(const aas_reachability_t *reach) {
  switch (TypeOf(*reach)) {
    case TRAVELTYPE_WALK:
    case TRAVELTYPE_CROUCH:
    case TRAVELTYPE_BARRIERJUMP:
    case TRAVELTYPE_JUMP:
    case TRAVELTYPE_WALKOFFLEDGE:
    case TRAVELTYPE_SWIM:
    case TRAVELTYPE_WATERJUMP:
    case TRAVELTYPE_TELEPORT:
      return 5;
    case TRAVELTYPE_LADDER:
    case TRAVELTYPE_ROCKETJUMP:
    case TRAVELTYPE_BFGJUMP:
      return 6;
    case TRAVELTYPE_GRAPPLE:
      return 8;
    case TRAVELTYPE_ELEVATOR:
    case TRAVELTYPE_JUMPPAD:
    case TRAVELTYPE_BOBBING:
      return 10;
    default:
      botimport.Print(BOTPRINT_ERROR, "travel type %d not implemented yet\n", reach->traveltype);
      return 8;
  }
}

bot_moveresult_t BotMoveInGoalArea(bot_movestate_t *ms, const bot_goal_t *goal) {
  bot_moveresult_t result;
  memset(&result, 0, sizeof(result));
  const bool swimming = ms->moveflags & MOVEFLAG_SWIMMING;
  vec3_t dir;
  VectorSubtract(goal->origin, ms->origin, dir);
  // On the ground height is ignored, so the distance that sets the speed is horizontal; a swimmer
  // heads for the goal in three dimensions.
  if (!swimming) dir[2] = 0;
  result.traveltype = swimming ? TRAVELTYPE_SWIM : TRAVELTYPE_WALK;
  const float dist = VectorNormalize(dir);
  // The bot slows over the last 100 units: 50 units away gives speed 200, while anything nearer
  // than 2.5 units comes out below 10 and becomes a stop.
  float speed = dist > 100 ? 400 : 4 * dist;
  if (speed < 10) speed = 0;
  BotCheckBlocked(ms, dir, 1, &result);
  EA_Move(ms->client, dir, speed);
  VectorCopy(dir, result.movedir);
  if (swimming) {
    vectoangles(dir, result.idealviewangles);
    result.flags |= RESULTFLAG_SWIMVIEW;
  }
  // With no last reachability, KeepLastReach fails as soon as the bot is outside the goal area,
  // and a fresh route is searched.
  ms->lastreachnum = 0;
  ms->lastareanum = 0;
  ms->lastgoalareanum = goal->areanum;
  VectorCopy(ms->origin, ms->lastorigin);
  return result;
}

// Runs one frame of movement. A bad handle leaves the result cleared with failure 0, while a
// missing goal sets failure. The ground, liquid and ladder tests come before the move because they
// pick its branch and may replace the last reachability.
void BotMoveToGoal(bot_moveresult_t *result, int movestate, const bot_goal_t *goal, int travelflags) {
  if (!result) return;
  result->failure = result->type = result->blocked = result->blockentity = result->traveltype = result->flags = 0;
  bot_movestate_t *ms = BotMoveStateFromHandle(movestate);
  if (!ms) return;
  bool grappling = false;
  if (ms->lastreachnum) {
    aas_reachability_t last;
    AAS_ReachabilityFromNum(ms->lastreachnum, &last);
    grappling = TypeOf(last) == TRAVELTYPE_GRAPPLE;
  }
  // Ends a grapple once the bot follows something else. This stands before the goal test so that a
  // bot without a goal does it too, and the state is cleared even when no command is sent.
  if (!grappling && ((ms->moveflags & MOVEFLAG_ACTIVEGRAPPLE) || ms->grapplevisibletime)) {
    if (MoveVarValue(offhandgrapple, 0)) EA_Command(ms->client, cmd_grappleoff ? cmd_grappleoff->string : "grappleoff");
    ms->moveflags &= ~MOVEFLAG_ACTIVEGRAPPLE;
    ms->grapplevisibletime = 0;
  }
  if (!goal) {
    result->failure = 1;
    return;
  }
  // Both flags are rebuilt from the position each frame; a stale one would send an airborne bot
  // into MoveOnGround.
  ms->moveflags &= ~(MOVEFLAG_SWIMMING | MOVEFLAG_AGAINSTLADDER);
  if (AAS_OnGround(ms->origin, ms->presencetype, ms->entitynum)) ms->moveflags |= MOVEFLAG_ONGROUND;
  if ((ms->moveflags & MOVEFLAG_ONGROUND) && !CheckGroundEntity(ms, result)) return;
  if (AAS_Swimming(ms->origin)) ms->moveflags |= MOVEFLAG_SWIMMING;
  if (AAS_AgainstLadder(ms->origin)) ms->moveflags |= MOVEFLAG_AGAINSTLADDER;
  if (ms->moveflags & (MOVEFLAG_ONGROUND | MOVEFLAG_SWIMMING | MOVEFLAG_AGAINSTLADDER)) {
    if (!MoveOnGround(ms, goal, travelflags, result)) return;
  } else {
    MoveInAir(ms, goal, result);
  }
  // Being blocked uses up the timeout faster. At 0.1 s a frame each blocked frame costs an extra 1
  // s, so a 5 second walk is given up after about five frames instead of fifty.
  if (result->blocked) ms->reachtimeout -= 10 * ms->thinktime;
  VectorCopy(ms->origin, ms->lastorigin);
}
