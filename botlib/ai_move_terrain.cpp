// Terrain checks, free steering and route look-ahead: probes of what lies in front of a bot
// (a blocking entity, a gap, a barrier to jump onto), steering in a direction no reachability
// prescribes, and points along the route to a goal for the bot to look at.
#include <cmath>

#include "botlib/aas_bspq.h"
#include "botlib/aas_main.h"
#include "botlib/aas_move.h"
#include "botlib/aas_route.h"
#include "botlib/aas_sample.h"
#include "botlib/ai_ea.h"
#include "botlib/ai_move.h"
#include "collision/cm.h"

namespace {

constexpr int kEntityWorld = 1022, kEntityNone = 1023;
// Reachabilities followed by the route walks before they give up: a route longer than this is
// not looked along, and a chain of reachabilities that leads round in a circle ends.
constexpr int kMaxRouteHops = 20;

float MaxStep() { return MoveVarValue(sv_maxstep, 18); }
float MaxBarrier() { return MoveVarValue(sv_maxbarrier, 32); }

// World geometry does not count as a hit, and a trace that starts in solid is ignored because it
// says nothing about what lies ahead.
bool HitsEntity(const bsp_trace_t &trace) {
  return !trace.startSolid && trace.entityNum != kEntityWorld && trace.entityNum != kEntityNone;
}

void HorizontalDirection(const vec3_t dir, vec3_t hordir) {
  hordir[0] = dir[0];
  hordir[1] = dir[1];
  hordir[2] = 0;
  VectorNormalize(hordir);
}

}  // namespace

// Sweeps the bot's box 3 units along dir, which should be of unit length. It only adds to result:
// without a hit the fields stay as the caller set them. The 0.7 limit treats directions within
// about 45 degrees of level as sideways.
void BotCheckBlocked(const bot_movestate_t *ms, const vec3_t dir, int checkbottom, bot_moveresult_t *result) {
  vec3_t mins, maxs, end;
  const vec3_t up = {0, 0, 1};
  AAS_PresenceTypeBoundingBox(ms->presencetype, mins, maxs);
  if (fabsf(DotProduct(dir, up)) < 0.7f) {
    // Moving sideways: steps and ceilings the bot passes anyway are no block.
    mins[2] += MaxStep();
    maxs[2] -= 10;
  }
  VectorMA(ms->origin, 3, dir, end);
  bsp_trace_t trace = AAS_Trace(ms->origin, mins, maxs, end, ms->entitynum,
                                CONTENTFLAG_SOLID | CONTENTFLAG_PLAYERCLIP | CONTENTFLAG_BODY);
  if (HitsEntity(trace)) {
    result->blocked = 1;
    result->blockentity = trace.entityNum;
    return;
  }
  // An area without reachabilities suggests the bot stands on something routing does not cover, so
  // the entity underfoot is tested as well.
  if (checkbottom && BotValidArea(ms->areanum) && !AAS_AreaReachability(ms->areanum)) {
    // The box is fetched again because the sideways case above may have shrunk it.
    AAS_PresenceTypeBoundingBox(ms->presencetype, mins, maxs);
    VectorCopy(ms->origin, end);
    end[2] -= 3;
    trace = AAS_Trace(ms->origin, mins, maxs, end, ms->entitynum, CONTENTFLAG_SOLID | CONTENTFLAG_PLAYERCLIP);
    if (HitsEntity(trace)) {
      result->blocked = 1;
      result->blockentity = trace.entityNum;
      result->flags |= RESULTFLAG_ONTOPOFOBSTACLE;
    }
  }
}

// Returns 0 for no gap, otherwise how far ahead it begins. The floor is sampled every 8 units up
// to 96, each sample measured against the one before, so stairs and slopes leading down are no
// gap. With a step of 18, a floor 20 lower passes, while one 30 lower exceeds the limit of 26.
int BotGapDistance(const vec3_t origin, const vec3_t hordir, int entnum) {
  vec3_t start, end;
  VectorCopy(origin, end);
  end[2] -= 60;
  aas_trace_t trace = AAS_TraceClientBBox(origin, end, PRESENCETYPE_CROUCH, entnum);
  if (trace.fraction >= 1) return 1;  // no floor under the bot at all
  float floorz = trace.endpos[2] + 1;
  for (int dist = 8; dist <= 96; dist += 8) {
    VectorMA(origin, static_cast<float>(dist), hordir, start);
    start[2] = floorz + 24;
    VectorCopy(start, end);
    // The probe has to reach below the gap limit. With a barrier of 32 it starts 24 above the last
    // floor and ends 56 below it.
    end[2] -= 48 + MaxBarrier();
    trace = AAS_TraceClientBBox(start, end, PRESENCETYPE_CROUCH, entnum);
    // A sample inside a wall or raised floor is skipped, and the last known floor height stays the
    // reference.
    if (trace.startsolid) continue;
    if (trace.endpos[2] < floorz - MaxStep() - 8) {
      VectorCopy(trace.endpos, end);
      end[2] -= 20;
      if (AAS_PointContents(end) & CONTENTFLAG_WATER) return 0;  // a drop into water is no gap
      return dist;
    }
    floorz = trace.endpos[2];
  }
  return 0;
}

// Traces up, forward and then down to find a ledge too high to step onto but low enough to jump.
// With a step of 18 and a barrier of 32, a ledge 24 up is jumped and one 12 up is left to walking.
// On success the jump is already issued.
int BotCheckBarrierJump(bot_movestate_t *ms, const vec3_t dir, float speed) {
  vec3_t end, hordir;
  VectorCopy(ms->origin, end);
  end[2] += MaxBarrier();
  aas_trace_t trace = AAS_TraceClientBBox(ms->origin, end, PRESENCETYPE_NORMAL, ms->entitynum);
  if (trace.startsolid) return 0;
  if (trace.endpos[2] - ms->origin[2] < MaxStep()) return 0;  // no room above to jump into
  HorizontalDirection(dir, hordir);
  const float height = trace.endpos[2];
  vec3_t start;
  VectorCopy(trace.endpos, start);
  // Reaches half of what the bot covers in one think interval: speed 400 at 0.1 s gives 20 units.
  VectorMA(ms->origin, speed * ms->thinktime * 0.5f, hordir, end);
  end[2] = height;
  trace = AAS_TraceClientBBox(start, end, PRESENCETYPE_NORMAL, ms->entitynum);
  if (trace.startsolid) return 0;
  VectorCopy(trace.endpos, start);
  VectorCopy(trace.endpos, end);
  end[2] = ms->origin[2];
  trace = AAS_TraceClientBBox(start, end, PRESENCETYPE_NORMAL, ms->entitynum);
  if (trace.startsolid || trace.fraction >= 1) return 0;
  if (trace.endpos[2] - ms->origin[2] < MaxStep()) return 0;  // a step, walked up anyway
  EA_Jump(ms->client);
  EA_Move(ms->client, hordir, speed);
  ms->moveflags |= MOVEFLAG_BARRIERJUMP;
  return 1;
}

namespace {

// Returns 1 when the move is accepted, or while airborne even if nothing was issued, and 0 when it
// is refused. On the ground the move is predicted first, and commands go out only if the outcome
// is acceptable.
int BotWalkInDirection(bot_movestate_t *ms, const vec3_t dir, float speed, int type) {
  if (AAS_OnGround(ms->origin, ms->presencetype, ms->entitynum)) ms->moveflags |= MOVEFLAG_ONGROUND;
  if (!(ms->moveflags & MOVEFLAG_ONGROUND)) {
    // In the air only a barrier jump still steers, and only until it rises slowly.
    if ((ms->moveflags & MOVEFLAG_BARRIERJUMP) && ms->velocity[2] < 50) EA_Move(ms->client, dir, speed);
    return 1;
  }
  if (BotCheckBarrierJump(ms, dir, speed)) return 1;
  ms->moveflags &= ~MOVEFLAG_BARRIERJUMP;
  vec3_t hordir;
  HorizontalDirection(dir, hordir);
  // A gap ahead turns a walk into a jump, which also switches the prediction below to its jump
  // settings.
  if (!(type & MOVETYPE_JUMP) && BotGapDistance(ms->origin, hordir, ms->entitynum) > 0) type |= MOVETYPE_JUMP;
  vec3_t origin, cmdmove;
  VectorCopy(ms->origin, origin);
  origin[2] += 0.5f;
  VectorScale(hordir, speed, cmdmove);
  const int presencetype =
      (type & MOVETYPE_CROUCH) && !(type & MOVETYPE_JUMP) ? PRESENCETYPE_CROUCH : PRESENCETYPE_NORMAL;
  // A walk is predicted for 2 frames of 0.1 s. A jump gets up to 30 frames, with the upward
  // command in the first only, and stops at landing.
  int cmdframes = 2, maxframes = 2;
  int stopevent = STOPEVENT_ENTERWATER | STOPEVENT_ENTERSLIME | STOPEVENT_ENTERLAVA | STOPEVENT_HITGROUNDDAMAGE;
  if (type & MOVETYPE_JUMP) {
    cmdmove[2] = 400;
    cmdframes = 1;
    maxframes = 30;
    stopevent |= STOPEVENT_HITGROUND;
  }
  aas_clientmove_t move;
  AAS_PredictClientMovement(&move, ms->entitynum, origin, presencetype, true, ms->velocity, cmdmove, cmdframes,
                            maxframes, 0.1f, stopevent, 0, false);
  if ((type & MOVETYPE_JUMP) && move.frames >= 30) return 0;  // still falling after 3 seconds
  // Entering water also stops the prediction but is not refused.
  if (move.stopevent & (STOPEVENT_ENTERSLIME | STOPEVENT_ENTERLAVA | STOPEVENT_HITGROUNDDAMAGE)) return 0;
  if (move.stopevent & STOPEVENT_HITGROUND) {
    vec3_t tmpdir;
    // After landing, the bot may carry on along its velocity or be steered along hordir, so a gap
    // in either direction rules the jump out.
    VectorNormalize2(move.velocity, tmpdir);
    if (BotGapDistance(move.endpos, tmpdir, ms->entitynum) > 0) return 0;
    if (BotGapDistance(move.endpos, hordir, ms->entitynum) > 0) return 0;
  }
  vec3_t moved;
  VectorSubtract(move.endpos, ms->origin, moved);
  moved[2] = 0;
  // At speed 400 and 0.1 s, a predicted move shorter than 20 units counts as blocked.
  if (VectorLength(moved) < speed * ms->thinktime * 0.5f) return 0;  // blocked
  if (type & MOVETYPE_JUMP) EA_Jump(ms->client);
  if (type & MOVETYPE_CROUCH) EA_Crouch(ms->client);
  EA_Move(ms->client, hordir, speed);
  return 1;
}

}  // namespace

int BotMoveInDirection(int movestate, const vec3_t dir, float speed, int type) {
  bot_movestate_t *ms = BotMoveStateFromHandle(movestate);
  if (!ms || !dir) return 0;
  // In liquid the direction keeps its vertical part, and no gap, barrier or prediction check is
  // made.
  if (AAS_Swimming(ms->origin)) {
    vec3_t normdir;
    VectorNormalize2(dir, normdir);
    EA_Move(ms->client, normdir, speed);
    return 1;
  }
  return BotWalkInDirection(ms, dir, speed, type);
}

namespace {

// Moves the target from start toward end by what is left of the look-ahead; 1 once it is used up.
int BotAddToTarget(const vec3_t start, const vec3_t end, float lookahead, float *sum, vec3_t target) {
  vec3_t dir;
  VectorSubtract(end, start, dir);
  const float length = VectorNormalize(dir);
  // With a look-ahead of 300 and 200 used, a leg of 50 is taken whole, while a leg of 150 puts the
  // target 100 units along it.
  if (*sum + length < lookahead) {
    VectorCopy(end, target);
    *sum += length;
    return 0;
  }
  VectorMA(start, lookahead - *sum, dir, target);
  *sum = lookahead;
  return 1;
}

// Traces a line without width, passing ent as the entity to leave out; callers give the goal's own
// entity so that it does not hide itself.
bool BotVisible(int ent, const vec3_t eye, const vec3_t target) {
  const bsp_trace_t trace =
      AAS_Trace(eye, vec3_origin, vec3_origin, target, ent, CONTENTFLAG_SOLID | CONTENTFLAG_PLAYERCLIP);
  return trace.fraction >= 1;
}

}  // namespace

// Walks the route from the reachability being followed, spending lookahead on each leg until
// BotAddToTarget says it is used up. Target can already hold a point part way along when 0 is
// returned, so it counts only with 1.
int BotMovementViewTarget(int movestate, const bot_goal_t *goal, int travelflags, float lookahead, vec3_t target) {
  const bot_movestate_t *ms = BotMoveStateFromHandle(movestate);
  if (!ms || !goal || !target || !ms->lastreachnum || !(lookahead > 0)) return 0;
  if (!BotValidArea(goal->areanum)) return 0;
  int reachnum = ms->lastreachnum;
  int fromareanum = ms->lastareanum;
  float sum = 0;
  vec3_t end;
  VectorCopy(ms->origin, end);
  for (int hop = 0; hop < kMaxRouteHops; hop++) {
    aas_reachability_t reach;
    AAS_ReachabilityFromNum(reachnum, &reach);
    if (BotAddToTarget(end, reach.start, lookahead, &sum, target)) return 1;
    const int type = reach.traveltype & TRAVELTYPE_MASK;
    if (type == TRAVELTYPE_TELEPORT || type == TRAVELTYPE_ROCKETJUMP || type == TRAVELTYPE_BFGJUMP) {
      VectorCopy(reach.start, target);  // the bot cannot see where these lead
      return 1;
    }
    // For these three the stretch from start to end uses up no look-ahead; the next leg simply
    // begins at the far end.
    if (type != TRAVELTYPE_JUMPPAD && type != TRAVELTYPE_ELEVATOR && type != TRAVELTYPE_BOBBING) {
      if (BotAddToTarget(reach.start, reach.end, lookahead, &sum, target)) return 1;
    }
    reachnum = BotGetReachabilityToGoal(reach.end, reach.areanum, ms->lastgoalareanum, fromareanum, ms->avoidreach,
                                        ms->avoidreachtime, ms->avoidreachtries, goal, travelflags, nullptr, 0,
                                        nullptr);
    VectorCopy(reach.end, end);
    // Tested before reachnum, because in the goal area no further reachability is needed. The
    // goal's origin closes the route even if look-ahead is left over.
    if (reach.areanum == goal->areanum) {
      BotAddToTarget(reach.end, goal->origin, lookahead, &sum, target);
      return 1;
    }
    if (!reachnum) return 0;
    fromareanum = reach.areanum;
  }
  return 0;  // the hops ran out: a cycle, or reachabilities that add no length
}

// Follows the route from origin and finds the first reachability end point that the goal's
// position can see. It works without a move state, so no avoid lists go into the search.
int BotPredictVisiblePosition(const vec3_t origin, int areanum, const bot_goal_t *goal, int travelflags,
                              vec3_t target) {
  if (!origin || !goal || !target || !areanum || !goal->areanum) return 0;
  // Both areas come from the module.
  if (!BotValidArea(areanum) || !BotValidArea(goal->areanum)) return 0;
  if (areanum == goal->areanum) return 0;
  vec3_t start;
  VectorCopy(origin, start);
  int lastareanum = 0;
  for (int hop = 0; hop < kMaxRouteHops; hop++) {
    const int reachnum = BotGetReachabilityToGoal(start, areanum, goal->areanum, lastareanum, 0, 0, 0, goal,
                                                  travelflags, nullptr, 0, nullptr);
    if (!reachnum) return 0;
    aas_reachability_t reach;
    AAS_ReachabilityFromNum(reachnum, &reach);
    if (BotVisible(goal->entitynum, goal->origin, reach.start)) {
      VectorCopy(reach.start, target);
      return 1;
    }
    // The far end is also accepted unseen when it lies in the goal area, since the route ends
    // there.
    if (BotVisible(goal->entitynum, goal->origin, reach.end) || reach.areanum == goal->areanum) {
      VectorCopy(reach.end, target);
      return 1;
    }
    lastareanum = areanum;
    areanum = reach.areanum;
    if (!areanum) return 0;
    VectorCopy(reach.end, start);
  }
  return 0;
}
