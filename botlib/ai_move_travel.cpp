// Travel handlers: how each travel type of a reachability is travelled this frame (walking to
// its end, jumping at the right spot, riding a mover, firing the hook, weapon jumps), turned
// into elementary actions and a move result.
#include <cmath>
#include <cstring>

#include "botlib/aas_bspq.h"
#include "botlib/aas_entity.h"
#include "botlib/aas_main.h"
#include "botlib/aas_move.h"
#include "botlib/aas_sample.h"
#include "botlib/ai_ea.h"
#include "botlib/ai_move.h"
#include "botlib/ai_random.h"
#include "botlib/bl_local.h"
#include "collision/cm.h"

namespace {

// BotOnMover turns down a trace that ends with this entity number before it asks for the entity's
// model.
constexpr int kEntityNone = 1023;

// The travel handlers start from this zeroed result and may return it untouched, so zero has to
// stand for no failure, no flags and no move direction.
bot_moveresult_t Cleared() {
  bot_moveresult_t r;
  memset(&r, 0, sizeof(r));
  return r;
}

// Horizontal unit direction from origin to p; gives the horizontal distance.
float HorizontalTo(const vec3_t origin, const vec3_t p, vec3_t dir) {
  dir[0] = p[0] - origin[0];
  dir[1] = p[1] - origin[1];
  dir[2] = 0;
  // VectorNormalize returns the length from before the scaling, so one call yields both the
  // direction and the distance.
  return VectorNormalize(dir);
}

// Unit direction from origin to p, horizontal unless swimming; gives the distance.
float DirectionTo(const bot_movestate_t *ms, const vec3_t p, vec3_t dir) {
  VectorSubtract(p, ms->origin, dir);
  if (!(ms->moveflags & MOVEFLAG_SWIMMING)) dir[2] = 0;
  return VectorNormalize(dir);
}

float Distance(const vec3_t a, const vec3_t b) {
  vec3_t d;
  VectorSubtract(a, b, d);
  return VectorLength(d);
}

// Mostly used to slow down near a target: 5 * Capped(dist, 80) is 400 from 80 units on, but only
// 100 at 20 units.
float Capped(float v, float cap) { return v > cap ? cap : v; }

// For a mover, the low 16 bits of facenum hold the model number; the high 16 bits hold the
// spawnflags that BotFuncBobStartEnd reads.
int ModelOf(const aas_reachability_t *reach) { return reach->facenum & 0xFFFF; }

// -180..180.
float AngleDifference(float a, float b) {
  // fmodf leaves a value between -360 and 360, so a single correction is enough: 350 against 10
  // gives 340, then -20.
  float d = fmodf(a - b, 360.0f);
  if (d > 180) d -= 360;
  if (d < -180) d += 360;
  return d;
}

// Pitch and yaw must both be closer than the limit. The differences wrap, so 359 and 1 count as 2
// degrees apart; roll is not looked at.
bool ViewWithin(const bot_movestate_t *ms, const vec3_t ideal, float degrees) {
  return fabsf(AngleDifference(ms->viewangles[0], ideal[0])) < degrees &&
         fabsf(AngleDifference(ms->viewangles[1], ideal[1])) < degrees;
}

void SwimView(const bot_movestate_t *ms, bot_moveresult_t *r) {
  if (ms->moveflags & MOVEFLAG_SWIMMING) r->flags |= RESULTFLAG_SWIMVIEW;
}

// fmt needs exactly one integer conversion, which receives the model number. On false the caller
// has to supply its own fallback.
bool MoverOrigin(int model, vec3_t origin, const char *fmt) {
  if (AAS_OriginOfMoverWithModelNum(model, origin)) return true;
  botimport.Print(BOTPRINT_MESSAGE, fmt, model);
  return false;
}

// Two tests decide this: the bot must be horizontally within the mover's bounds grown by 16 units,
// and a box swept down from it must hit an entity that uses the same model. The first alone would
// also accept a bot far above or below the mover.
bool BotOnMover(const bot_movestate_t *ms, const aas_reachability_t *reach) {
  const int model = ModelOf(reach);
  const vec3_t zero = {0, 0, 0};
  vec3_t mins, maxs, morigin, modelorigin;
  AAS_BSPModelMinsMaxsOrigin(model, zero, mins, maxs, modelorigin);
  if (!MoverOrigin(model, morigin, "no entity with model %d\n")) return false;
  for (int i = 0; i < 2; i++) {
    // The model's bounds are relative to its origin, so the mover's current origin is added before
    // comparing.
    if (ms->origin[i] > morigin[i] + maxs[i] + 16 || ms->origin[i] < morigin[i] + mins[i] - 16) return false;
  }
  // A flat box rather than a line, so that a bot standing partly over the mover's edge still finds
  // it.
  const vec3_t boxmins = {-16, -16, -8}, boxmaxs = {16, 16, 8};
  vec3_t start, end;
  VectorCopy(ms->origin, start);
  start[2] += 24;
  VectorCopy(ms->origin, end);
  end[2] -= 48;
  bsp_trace_t t = AAS_Trace(start, boxmins, boxmaxs, end, ms->entitynum, CONTENTFLAG_SOLID | CONTENTFLAG_PLAYERCLIP);
  // A sweep that begins inside something solid says nothing about what is underfoot, so it counts
  // as not being on the mover.
  return !t.startSolid && !t.allSolid && t.entityNum != kEntityNone && AAS_EntityModelNum(t.entityNum) == model;
}

// Gives the mover's present horizontal middle, but at the height of the reachability start. With
// origin x 100 and bounds -32 to 96, the middle is at x 132.
void MoverBottomCenter(const aas_reachability_t *reach, vec3_t center) {
  const int model = ModelOf(reach);
  const vec3_t zero = {0, 0, 0};
  vec3_t mins, maxs, origin;
  AAS_BSPModelMinsMaxsOrigin(model, zero, mins, maxs, origin);
  MoverOrigin(model, origin, "no entity with model %d\n");
  for (int i = 0; i < 3; i++) center[i] = origin[i] + (mins[i] + maxs[i]) * 0.5f;
  // Replaces the height computed by the loop, so callers that compare heights measure against the
  // level where the mover is boarded.
  center[2] = reach->start[2];
}

// Down means that the mover's top is below the reachability start: origin 0 with a top of 8 is
// down for a start at 24. A mover that isn't found counts as not down, which makes
// BotTravel_Elevator wait.
bool PlatDown(const aas_reachability_t *reach) {
  const int model = ModelOf(reach);
  const vec3_t zero = {0, 0, 0};
  vec3_t mins, maxs, origin;
  AAS_BSPModelMinsMaxsOrigin(model, zero, mins, maxs, origin);
  if (!MoverOrigin(model, origin, "no entity with model %d\n")) return false;
  return origin[2] + maxs[2] < reach->start[2];
}

// On the mover, near the reachability end: step off at full speed.
void LeaveMover(bot_movestate_t *ms, const aas_reachability_t *reach, bot_moveresult_t *r) {
  vec3_t dir;
  HorizontalTo(ms->origin, reach->end, dir);
  // The plain move is given only when BotCheckBarrierJump reports that it didn't handle the step.
  if (!BotCheckBarrierJump(ms, dir, 100)) EA_Move(ms->client, dir, 400);
  VectorCopy(dir, r->movedir);
}

// On the mover away from its end: stand on its middle.
void RideMover(bot_movestate_t *ms, const aas_reachability_t *reach, bot_moveresult_t *r) {
  vec3_t center, dir;
  MoverBottomCenter(reach, center);
  float dist = HorizontalTo(ms->origin, center, dir);
  // Speed falls with the distance, from 400 at 100 units to just over 40 near 10. Closer than that
  // no move is given, so the bot doesn't keep correcting back and forth over the middle.
  if (dist > 10) EA_Move(ms->client, dir, 4 * Capped(dist, 100));
  VectorCopy(dir, r->movedir);
}

// Off the mover, within 64 of the reachability end: walk on to it; true when that applies.
bool NearMoverEnd(bot_movestate_t *ms, const aas_reachability_t *reach, bot_moveresult_t *r) {
  vec3_t dir;
  VectorSubtract(reach->end, ms->origin, dir);
  // The length includes height, so a bot straight below a high end is not taken to be near it.
  float dist = VectorLength(dir);
  if (dist >= 64) return false;
  // Both branches meet at 60 units, where 6 * 60 is 360. At 10 units the speed is 60, and speeds
  // of 5 or less give no move at all.
  float speed = dist > 60 ? 360 : 6 * dist;
  const bool swimming = ms->moveflags & MOVEFLAG_SWIMMING;
  if (!(!swimming && BotCheckBarrierJump(ms, dir, 50)) && speed > 5) EA_Move(ms->client, dir, speed);
  VectorCopy(dir, r->movedir);
  SwimView(ms, r);
  // The timeout is zeroed in this code where the travel is over: at a mover's end, when the hook
  // is let go, or when the bot has left the area it started from.
  ms->reachtimeout = 0;
  return true;
}

// Toward the reachability start (dir1, dist1) while the mover is away, or onto it once there.
void ApproachMover(bot_movestate_t *ms, const aas_reachability_t *reach, bool waiting, int kind,
                   bot_moveresult_t *r) {
  vec3_t dir1, dir2, center, dir;
  float dist1 = DirectionTo(ms, reach->start, dir1), dist;
  // The bot still walks to the start while the mover is away. The type and the waiting flag tell
  // the caller that standing there is expected.
  if (waiting) {
    VectorCopy(dir1, dir);
    dist = dist1;
    r->type = kind;
    r->flags |= RESULTFLAG_WAITING;
  } else {
    MoverBottomCenter(reach, center);
    float dist2 = DirectionTo(ms, center, dir2);
    // Head for the mover's middle once within 20 units of the start, if the middle is nearer, or
    // if the bot is between the two, where the directions oppose. With the start 100 units ahead
    // and the middle 160 ahead on the same line, none of these holds, so the start comes first.
    const bool tocenter = dist1 < 20 || dist2 < dist1 || DotProduct(dir1, dir2) < 0;
    VectorCopy(tocenter ? dir2 : dir1, dir);
    dist = tocenter ? dist2 : dist1;
  }
  BotCheckBlocked(ms, dir, 0, r);
  const bool swimming = ms->moveflags & MOVEFLAG_SWIMMING;
  float speed = 6 * Capped(dist, 60);
  // The jump check comes before the speed test, so it also runs when the bot is almost at its
  // target; swimming skips both.
  if (!swimming && !BotCheckBarrierJump(ms, dir, 50) && speed > 5) EA_Move(ms->client, dir, speed);
  VectorCopy(dir, r->movedir);
  SwimView(ms, r);
}

// Only the offhand hook needs a command to let go. The weapon hook is released because
// BotTravel_Grapple returns right after this call, without its usual EA_Attack. The reset flag
// then keeps that handler from firing again for as long as it is set.
void EndGrapple(bot_movestate_t *ms) {
  if (MoveVarValue(offhandgrapple, 0)) EA_Command(ms->client, cmd_grappleoff ? cmd_grappleoff->string : "grappleoff");
  ms->moveflags &= ~MOVEFLAG_ACTIVEGRAPPLE;
  ms->moveflags |= MOVEFLAG_GRAPPLERESET;
  ms->reachtimeout = 0;
}

// Tells BotTravel_Grapple whether a hook is in flight, by looking for a missile entity that
// carries the grapple's weapon index. The walk starts by passing 0 and ends when 0 comes back.
bool HookMissileInWorld() {
  const int missile = static_cast<int>(MoveVarValue(entitytypemissile, 3));
  const int grapple = static_cast<int>(MoveVarValue(weapindex_grapple, 10));
  for (int ent = AAS_NextEntity(0); ent; ent = AAS_NextEntity(ent)) {
    if (AAS_EntityType(ent) != missile) continue;
    aas_entityinfo_t info;
    AAS_EntityInfo(ent, &info);
    if (info.weapon == grapple) return true;
  }
  return false;
}

// Walks to the start while already looking down, then jumps, fires and pushes toward the end in a
// single frame. Weapon and view are requested on each call, so both are ready by the time the spot
// is reached.
bot_moveresult_t WeaponJump(bot_movestate_t *ms, const aas_reachability_t *reach, int weapon) {
  bot_moveresult_t r = Cleared();
  vec3_t dir;
  float dist = HorizontalTo(ms->origin, reach->start, dir);
  vectoangles(dir, r.idealviewangles);
  // Pitch 90 is straight down, which puts the blast under the bot's feet.
  r.idealviewangles[0] = 90;
  // Both conditions must hold together: firing away from the start or with the view still turning
  // would send the bot off course.
  if (dist < 5 && ViewWithin(ms, r.idealviewangles, 5)) {
    HorizontalTo(ms->origin, reach->end, dir);
    EA_Jump(ms->client);
    EA_Attack(ms->client);
    EA_Move(ms->client, dir, 800);
    // Marks the takeoff. Without it BotFinishTravel_WeaponJump returns an empty result and does no
    // steering.
    ms->jumpreachnum = ms->lastreachnum;
  } else {
    EA_Move(ms->client, dir, 5 * Capped(dist, 80));
  }
  // dir may have changed from the start to the end since the first computation, so the yaw is
  // taken again and the pitch is forced down once more.
  vectoangles(dir, r.idealviewangles);
  r.idealviewangles[0] = 90;
  EA_View(ms->client, r.idealviewangles);
  r.flags |= RESULTFLAG_MOVEMENTVIEWSET | RESULTFLAG_MOVEMENTWEAPON;
  EA_SelectWeapon(ms->client, weapon);
  r.weapon = weapon;
  VectorCopy(dir, r.movedir);
  return r;
}

// Air control toward goal, else the horizontal direction to it at 400.
void SteerFall(const bot_movestate_t *ms, const vec3_t goal, vec3_t dir, float *speed) {
  // BotAirControl clears dir when it finds no landing, so a heading has to be made here.
  if (!BotAirControl(ms->origin, ms->velocity, goal, dir, speed)) {
    HorizontalTo(ms->origin, goal, dir);
    *speed = 400;
  }
}

}  // namespace

// Simulates the fall without steering, in up to 50 steps of a tenth of a second, to find where the
// bot would cross the goal's height. It then returns the direction from that landing spot to the
// goal, so the push corrects the error instead of simply pointing at the goal.
int BotAirControl(const vec3_t origin, const vec3_t velocity, const vec3_t goal, vec3_t dir, float *speed) {
  vec3_t org, move;
  VectorCopy(origin, org);
  VectorScale(velocity, 0.1f, move);
  const float gravity = MoveVarValue(sv_gravity, 800);
  for (int i = 0; i < 50; i++) {
    // move is distance per step, so gravity enters scaled by 0.1 twice: a gravity of 800 adds 8
    // units of fall to each step.
    move[2] -= gravity * 0.01f;
    // Requiring downward movement ignores the rising part of a jump and keeps the division below
    // from meeting zero.
    if (move[2] < 0 && org[2] + move[2] < goal[2]) {
      // Shortens the last step to end at the goal's height. Falling from rest at 100 toward 0 with
      // gravity 800, the heights are 92, 76, 52 and 20; the next step of -40 is scaled by 0.5.
      VectorScale(move, (goal[2] - org[2]) / move[2], move);
      VectorAdd(org, move, org);
      VectorSubtract(goal, org, dir);
      float dist = VectorNormalize(dir);
      *speed = 13 * Capped(dist, 32);
      return 1;
    }
    VectorAdd(org, move, org);
  }
  // No crossing within five seconds of fall: the direction is zero, so callers must test the
  // result and pick their own heading.
  VectorClear(dir);
  *speed = 400;
  return 0;
}

// Gives the two ends of the mover's path and its current position as centre points. All three
// share the same values off the axis of movement, so the distance between any two is purely the
// separation along it. If the mover isn't found, start and end are zeroed.
void BotFuncBobStartEnd(const aas_reachability_t *reach, vec3_t start, vec3_t end, vec3_t origin) {
  const int model = ModelOf(reach);
  if (!MoverOrigin(model, origin, "BotFuncBobStartEnd: no entity with model %d\n")) {
    VectorClear(start);
    VectorClear(end);
    return;
  }
  const vec3_t zero = {0, 0, 0};
  vec3_t mins, maxs, modelorigin, mid;
  AAS_BSPModelMinsMaxsOrigin(model, zero, mins, maxs, modelorigin);
  for (int i = 0; i < 3; i++) mid[i] = (mins[i] + maxs[i]) * 0.5f;
  VectorCopy(mid, start);
  VectorCopy(mid, end);
  const int spawnflags = (reach->facenum >> 16) & 0xFFFF;
  // Spawnflag 1 selects x and 2 selects y; with neither set the mover travels vertically.
  const int axis = (spawnflags & 1) ? 0 : (spawnflags & 2) ? 1 : 2;
  // edgenum packs both ends as signed 16-bit values, and the cast restores the sign: 0x0040FFC0
  // gives a start of 64 and an end of -64.
  start[axis] = static_cast<int16_t>((reach->edgenum >> 16) & 0xFFFF);
  end[axis] = static_cast<int16_t>(reach->edgenum & 0xFFFF);
  // Off the axis the real origin is dropped in favour of the model's middle, to match start and
  // end.
  for (int i = 0; i < 3; i++) origin[i] = i == axis ? origin[i] + mid[i] : mid[i];
}

// Goes to the start first and turns to the end once within 10 units, crouching just before an area
// without room to stand and slowing ahead of a gap.
bot_moveresult_t BotTravel_Walk(bot_movestate_t *ms, const aas_reachability_t *reach) {
  bot_moveresult_t r = Cleared();
  vec3_t dir;
  float dist = HorizontalTo(ms->origin, reach->start, dir);
  BotCheckBlocked(ms, dir, 1, &r);
  if (dist < 10) dist = HorizontalTo(ms->origin, reach->end, dir);
  // dist belongs to whichever target was chosen above, so the crouch begins within 20 units of the
  // start or of the end.
  if (!(AAS_AreaPresenceType(reach->areanum) & PRESENCETYPE_NORMAL) && dist < 20) EA_Crouch(ms->client);
  int gap = BotGapDistance(ms->origin, dir, ms->entitynum);
  float speed;
  if (ms->moveflags & MOVEFLAG_WALK) {
    // The nearer the gap, the slower: at 30 units a walking bot gets 50 and a running one 100.
    // Zero or less counts as no gap.
    speed = gap > 0 ? gap + 20 : 200;
    EA_Walk(ms->client);
  } else {
    speed = gap > 0 ? 2 * gap + 40 : 400;
  }
  EA_Move(ms->client, dir, speed);
  VectorCopy(dir, r.movedir);
  return r;
}

bot_moveresult_t BotTravel_Crouch(bot_movestate_t *ms, const aas_reachability_t *reach) {
  bot_moveresult_t r = Cleared();
  vec3_t dir;
  HorizontalTo(ms->origin, reach->end, dir);
  BotCheckBlocked(ms, dir, 1, &r);
  EA_Crouch(ms->client);
  EA_Move(ms->client, dir, 400);
  VectorCopy(dir, r.movedir);
  return r;
}

// Only gets the bot to the start and off the ground. Within 9 units it jumps without a move, and
// the push over the barrier is left to BotFinishTravel_BarrierJump.
bot_moveresult_t BotTravel_BarrierJump(bot_movestate_t *ms, const aas_reachability_t *reach) {
  bot_moveresult_t r = Cleared();
  vec3_t dir;
  float dist = HorizontalTo(ms->origin, reach->start, dir);
  BotCheckBlocked(ms, dir, 1, &r);
  if (dist < 9) {
    EA_Jump(ms->client);
  } else {
    EA_Move(ms->client, dir, 6 * Capped(dist, 60));
  }
  VectorCopy(dir, r.movedir);
  return r;
}

bot_moveresult_t BotFinishTravel_BarrierJump(bot_movestate_t *ms, const aas_reachability_t *reach) {
  bot_moveresult_t r = Cleared();
  // While the bot still rises at 250 or more it isn't pushed, so it gains height before moving
  // against the barrier.
  if (ms->velocity[2] < 250) {
    vec3_t v;
    VectorSubtract(reach->end, ms->origin, v);
    v[2] = 0;
    BotCheckBlocked(ms, v, 1, &r);
    EA_Move(ms->client, v, 400);
    VectorCopy(v, r.movedir);
  }
  return r;
}

bot_moveresult_t BotTravel_Swim(bot_movestate_t *ms, const aas_reachability_t *reach) {
  bot_moveresult_t r = Cleared();
  vec3_t dir;
  // The vertical part is kept, unlike in the walking handlers, because a swimmer has to change
  // depth as well.
  VectorSubtract(reach->start, ms->origin, dir);
  VectorNormalize(dir);
  BotCheckBlocked(ms, dir, 1, &r);
  EA_Move(ms->client, dir, 400);
  VectorCopy(dir, r.movedir);
  vectoangles(dir, r.idealviewangles);
  r.flags |= RESULTFLAG_SWIMVIEW;
  return r;
}

// Moves by pressing forward along the view instead of giving a direction, so the returned view
// angles are what steers the bot.
bot_moveresult_t BotTravel_WaterJump(bot_movestate_t *ms, const aas_reachability_t *reach) {
  bot_moveresult_t r = Cleared();
  vec3_t dir;
  VectorSubtract(reach->end, ms->origin, dir);
  float hordist = sqrtf(dir[0] * dir[0] + dir[1] * dir[1]);
  // Raises the aim by a random amount from -25 to 55 units, so that repeated tries at the edge
  // differ.
  dir[2] += 15 + 80 * (BotRandom() - 0.5f);
  VectorNormalize(dir);
  EA_MoveForward(ms->client);
  // The upward push starts only within 40 units horizontally of the end.
  if (hordist < 40) EA_MoveUp(ms->client);
  vectoangles(dir, r.idealviewangles);
  r.flags |= RESULTFLAG_MOVEMENTVIEW;
  VectorCopy(dir, r.movedir);
  return r;
}

// Acts only between the two phases around it: nothing is done while the water jump is under way,
// nor once there is no liquid 32 units below the bot.
bot_moveresult_t BotFinishTravel_WaterJump(bot_movestate_t *ms, const aas_reachability_t *reach) {
  bot_moveresult_t r = Cleared();
  if (ms->moveflags & MOVEFLAG_WATERJUMP) return r;
  vec3_t below;
  VectorCopy(ms->origin, below);
  below[2] -= 32;
  if (!(AAS_PointContents(below) & (CONTENTFLAG_WATER | CONTENTFLAG_SLIME | CONTENTFLAG_LAVA))) return r;
  vec3_t dir;
  VectorSubtract(reach->end, ms->origin, dir);
  dir[0] += 20 * (BotRandom() - 0.5f);
  dir[1] += 20 * (BotRandom() - 0.5f);
  // Aims 60 to 80 units above the end, with up to 10 units of sideways scatter on each horizontal
  // axis.
  dir[2] += 70 + 20 * (BotRandom() - 0.5f);
  EA_Move(ms->client, dir, 400);
  vectoangles(dir, r.idealviewangles);
  r.flags |= RESULTFLAG_MOVEMENTVIEW;
  VectorCopy(dir, r.movedir);
  return r;
}

// Approaches the edge and, within 48 units of it, turns toward the landing point. The speed
// depends on how far out the landing lies, so the bot neither overshoots a steep drop nor falls
// short of a distant one.
bot_moveresult_t BotTravel_WalkOffLedge(bot_movestate_t *ms, const aas_reachability_t *reach) {
  bot_moveresult_t r = Cleared();
  vec3_t dir;
  VectorSubtract(reach->start, ms->origin, dir);
  VectorNormalize(dir);
  BotCheckBlocked(ms, dir, 1, &r);
  const float reachdist = sqrtf((reach->end[0] - reach->start[0]) * (reach->end[0] - reach->start[0]) +
                                (reach->end[1] - reach->start[1]) * (reach->end[1] - reach->start[1]));
  float dist = HorizontalTo(ms->origin, reach->start, dir), speed;
  if (dist < 48) {
    HorizontalTo(ms->origin, reach->end, dir);
    // A landing less than 20 units out needs only a slow step over the edge. Otherwise the speed
    // is the one that covers the distance in a fall with no upward velocity, or 400 if none is
    // found.
    if (reachdist < 20) {
      speed = 100;
    } else if (!AAS_HorizontalVelocityForJump(0, reach->start, reach->end, &speed)) {
      speed = 400;
    }
  } else {
    // Brakes ahead of a steep drop: the full 400 holds down to 64 units from the edge and has
    // fallen to 336 at 48.
    speed = reachdist < 20 ? Capped(4 * dist + 144, 400) : 400;
  }
  // The heading may have switched from the start to the end, so the check is repeated for the
  // direction really taken.
  BotCheckBlocked(ms, dir, 1, &r);
  EA_Move(ms->client, dir, speed);
  VectorCopy(dir, r.movedir);
  return r;
}

bot_moveresult_t BotFinishTravel_WalkOffLedge(bot_movestate_t *ms, const aas_reachability_t *reach) {
  bot_moveresult_t r = Cleared();
  vec3_t v, hordir, aim, dir;
  VectorSubtract(reach->end, ms->origin, v);
  BotCheckBlocked(ms, v, 1, &r);
  VectorCopy(reach->end, aim);
  // Aims 16 units past the end, so the bot lands on the ledge instead of at its rim. Within 16
  // units the end itself is used.
  if (HorizontalTo(ms->origin, reach->end, hordir) > 16) VectorMA(aim, 16, hordir, aim);
  float speed;
  if (!BotAirControl(ms->origin, ms->velocity, aim, dir, &speed)) {
    VectorCopy(v, dir);
    dir[2] = 0;
    speed = 400;
  }
  EA_Move(ms->client, dir, speed);
  VectorCopy(dir, r.movedir);
  return r;
}

// Backs up to a run-up point, then runs at the end and jumps near the start. No phase is stored;
// where the bot stands between the two points decides each frame what to do.
bot_moveresult_t BotTravel_Jump(bot_movestate_t *ms, const aas_reachability_t *reach) {
  bot_moveresult_t r = Cleared();
  vec3_t runpoint, rundir, runstart, dir1, dir2, dir;
  AAS_JumpReachRunStart(reach, runpoint);
  HorizontalTo(reach->start, runpoint, rundir);
  // Without an obstacle the run-up is the full 80 units.
  VectorMA(reach->start, 80, rundir, runstart);
  for (int d = 10; d <= 80; d += 10) {
    vec3_t test;
    VectorMA(reach->start, static_cast<float>(d), rundir, test);
    test[2] += 2;
    // Stops the run-up at the last point still in the bot's area: if the point at 50 units is
    // outside, the run starts at 40. If even the first is outside, it starts at the jump point
    // itself.
    if (AAS_PointAreaNum(test) != ms->reachareanum) {
      VectorMA(reach->start, static_cast<float>(d - 10), rundir, runstart);
      break;
    }
  }
  float dist1 = HorizontalTo(reach->start, ms->origin, dir1);
  float dist2 = HorizontalTo(runstart, ms->origin, dir2);
  // Directions from both points to the bot that nearly oppose each other mean it stands between
  // them, thus already on the run. Being within 5 units of the run-up point starts the run.
  if (DotProduct(dir1, dir2) < -0.8f || dist2 < 5) {
    HorizontalTo(ms->origin, reach->end, dir);
    // Jumps within 24 units of the start and uses the delayed jump from there to 32; farther back
    // the bot only runs.
    if (dist1 < 24) {
      EA_Jump(ms->client);
    } else if (dist1 < 32) {
      EA_DelayedJump(ms->client);
    }
    EA_Move(ms->client, dir, 600);
    // Set for the whole run, not just at takeoff; BotFinishTravel_Jump does nothing without it.
    ms->jumpreachnum = ms->lastreachnum;
  } else {
    HorizontalTo(ms->origin, runstart, dir);
    EA_Move(ms->client, dir, 5 * Capped(dist2, 80));
  }
  VectorCopy(dir, r.movedir);
  return r;
}

bot_moveresult_t BotFinishTravel_Jump(bot_movestate_t *ms, const aas_reachability_t *reach) {
  bot_moveresult_t r = Cleared();
  if (!ms->jumpreachnum) return r;
  vec3_t dir, reachdir;
  float dist = HorizontalTo(ms->origin, reach->end, dir);
  HorizontalTo(reach->start, reach->end, reachdir);
  // The end now lies behind the bot and is less than 24 units away, so it has just passed over it.
  // Pushing on would turn it back in the air.
  if (DotProduct(dir, reachdir) < -0.5f && dist < 24) return r;
  EA_Move(ms->client, dir, 800);
  VectorCopy(dir, r.movedir);
  return r;
}

bot_moveresult_t BotTravel_Ladder(bot_movestate_t *ms, const aas_reachability_t *reach) {
  bot_moveresult_t r = Cleared();
  vec3_t dir, view;
  VectorSubtract(reach->end, ms->origin, dir);
  VectorNormalize(dir);
  // Tripling the height makes the bot look steeply along the ladder: a rise of 37 degrees becomes
  // a view of about 66.
  VectorSet(view, dir[0], dir[1], 3 * dir[2]);
  vectoangles(view, r.idealviewangles);
  const vec3_t zero = {0, 0, 0};
  // The zero move gives no direction of its own, so the forward press alone drives the bot along
  // its view.
  EA_Move(ms->client, zero, 0);
  EA_MoveForward(ms->client);
  r.flags |= RESULTFLAG_MOVEMENTVIEW;
  VectorCopy(dir, r.movedir);
  return r;
}

bot_moveresult_t BotTravel_Teleport(bot_movestate_t *ms, const aas_reachability_t *reach) {
  bot_moveresult_t r = Cleared();
  // Once through, heading for the start would walk the bot away from where it arrived.
  if (ms->moveflags & MOVEFLAG_TELEPORTED) return r;
  vec3_t dir;
  float dist = DirectionTo(ms, reach->start, dir);
  BotCheckBlocked(ms, dir, 1, &r);
  EA_Move(ms->client, dir, dist < 30 ? 200 : 400);
  VectorCopy(dir, r.movedir);
  SwimView(ms, &r);
  return r;
}

// On the platform the bot rides in the middle until the end is within step reach, then leaves. Off
// it, the end is tested before the approach; otherwise a bot that has just got off would head back
// to the start.
bot_moveresult_t BotTravel_Elevator(bot_movestate_t *ms, const aas_reachability_t *reach) {
  bot_moveresult_t r = Cleared();
  if (BotOnMover(ms, reach)) {
    if (fabsf(ms->origin[2] - reach->end[2]) < MoveVarValue(sv_maxbarrier, 32)) {
      LeaveMover(ms, reach, &r);
    } else {
      RideMover(ms, reach, &r);
    }
    return r;
  }
  if (NearMoverEnd(ms, reach, &r)) return r;
  ApproachMover(ms, reach, !PlatDown(reach), MOVEKIND_ELEVATORUP, &r);
  return r;
}

bot_moveresult_t BotFinishTravel_Elevator(bot_movestate_t *ms, const aas_reachability_t *reach) {
  bot_moveresult_t r = Cleared();
  vec3_t center, tocenter, toend;
  MoverBottomCenter(reach, center);
  VectorSubtract(center, ms->origin, tocenter);
  VectorSubtract(reach->end, ms->origin, toend);
  // dir refers to one of the two vectors, so it is normalized in place. The smaller height
  // difference wins: near the boarding level the bot makes for the mover, near the end's level for
  // the end.
  vec3_t &dir = fabsf(tocenter[2]) < fabsf(toend[2]) ? tocenter : toend;
  VectorNormalize(dir);
  EA_Move(ms->client, dir, 300);
  return r;
}

// Same order as BotTravel_Elevator, but position along the path replaces height: the bot leaves
// within 24 units of the far end and boards when the mover is within 16 of the near one.
bot_moveresult_t BotTravel_FuncBobbing(bot_movestate_t *ms, const aas_reachability_t *reach) {
  bot_moveresult_t r = Cleared();
  vec3_t bobstart, bobend, boborigin;
  BotFuncBobStartEnd(reach, bobstart, bobend, boborigin);
  if (BotOnMover(ms, reach)) {
    if (Distance(bobend, boborigin) < 24) {
      LeaveMover(ms, reach, &r);
    } else {
      RideMover(ms, reach, &r);
    }
    return r;
  }
  if (NearMoverEnd(ms, reach, &r)) return r;
  ApproachMover(ms, reach, Distance(bobstart, boborigin) > 16, MOVEKIND_WAITBOBBING, &r);
  return r;
}

bot_moveresult_t BotFinishTravel_FuncBobbing(bot_movestate_t *ms, const aas_reachability_t *reach) {
  bot_moveresult_t r = Cleared();
  vec3_t bobstart, bobend, boborigin, dir;
  BotFuncBobStartEnd(reach, bobstart, bobend, boborigin);
  // Away from the far end the bot is kept over the mover instead, since there is nothing to step
  // onto yet.
  if (Distance(bobend, boborigin) < 16) {
    float dist = DirectionTo(ms, reach->end, dir);
    float speed = dist > 60 ? 360 : 6 * dist;
    if (speed > 5) EA_Move(ms->client, dir, speed);
    VectorCopy(dir, r.movedir);
    SwimView(ms, &r);
  } else {
    vec3_t center;
    MoverBottomCenter(reach, center);
    float dist = DirectionTo(ms, center, dir);
    if (dist > 5) {
      EA_Move(ms->client, dir, 4 * Capped(dist, 100));
      VectorCopy(dir, r.movedir);
    }
  }
  return r;
}

// Runs as three phases held in moveflags: after a reset it only keeps the hook off, without an
// active hook it walks to the start, aims and fires, and with one it watches the distance shrink
// until the pull is over or stalls.
bot_moveresult_t BotTravel_Grapple(bot_movestate_t *ms, const aas_reachability_t *reach) {
  bot_moveresult_t r = Cleared();
  const bool offhand = MoveVarValue(offhandgrapple, 0) != 0;
  if (ms->moveflags & MOVEFLAG_GRAPPLERESET) {
    if (offhand) EA_Command(ms->client, cmd_grappleoff ? cmd_grappleoff->string : "grappleoff");
    ms->moveflags &= ~MOVEFLAG_ACTIVEGRAPPLE;
    return r;
  }
  if (static_cast<int>(MoveVarValue(offhandgrapple, 0)) == 0) {
    r.weapon = static_cast<int>(MoveVarValue(weapindex_grapple, 10));
    r.flags |= RESULTFLAG_MOVEMENTWEAPON;
  }
  const float now = AAS_Time();
  if (ms->moveflags & MOVEFLAG_ACTIVEGRAPPLE) {
    // 2 means the hook is pulling, 1 that it is still flying, 0 that there is none.
    int state = (ms->moveflags & MOVEFLAG_GRAPPLEPULL) ? 2 : HookMissileInWorld() ? 1 : 0;
    vec3_t dir;
    float dist = HorizontalTo(ms->origin, reach->end, dir);
    if (state && dist < 48) {
      // Near the end, gaining less than one unit since the last frame means the bot hangs there,
      // so the hook is let go.
      if (ms->lastgrappledist - dist < 1) {
        EndGrapple(ms);
        return r;
      }
    } else if (!state || (state == 2 && dist > ms->lastgrappledist - 2)) {
      // A missing hook, or a pull that gains less than 2 units a frame, is tolerated for 0.4
      // seconds since the last progress before giving up.
      if (ms->grapplevisibletime < now - 0.4f) {
        EndGrapple(ms);
        return r;
      }
    } else {
      ms->grapplevisibletime = now;
    }
    // The weapon hook holds only while attack is pressed, so this must be repeated each frame.
    if (static_cast<int>(MoveVarValue(offhandgrapple, 0)) == 0) EA_Attack(ms->client);
    ms->lastgrappledist = dist;
    return r;
  }
  // Refreshed until the shot, so the 0.4 seconds count from the moment of firing.
  ms->grapplevisibletime = now;
  vec3_t dir, eye, toend;
  float dist = DirectionTo(ms, reach->start, dir);
  VectorAdd(ms->origin, ms->viewoffset, eye);
  VectorSubtract(reach->end, eye, toend);
  vectoangles(toend, r.idealviewangles);
  r.flags |= RESULTFLAG_MOVEMENTVIEW;
  if (dist < 5 && ViewWithin(ms, r.idealviewangles, 2)) {
    const vec3_t zero = {0, 0, 0};
    // The hook flies straight, so a path that ends more than 16 units short of the target is
    // reported as a failure before anything is fired.
    bsp_trace_t t = AAS_Trace(eye, zero, zero, reach->end, ms->entitynum, CONTENTFLAG_SOLID);
    if (Distance(t.endPos, reach->end) > 16) {
      r.failure = 1;
      return r;
    }
    if (offhand) {
      EA_Command(ms->client, cmd_grappleon ? cmd_grappleon->string : "grappleon");
    } else {
      EA_Attack(ms->client);
    }
    ms->moveflags |= MOVEFLAG_ACTIVEGRAPPLE;
    // Larger than any real distance, so the first comparison while the hook is active counts as
    // progress.
    ms->lastgrappledist = 999999;
  } else {
    BotCheckBlocked(ms, dir, 1, &r);
    EA_Move(ms->client, dir, dist < 70 ? 4 * dist : 400);
    VectorCopy(dir, r.movedir);
  }
  int area = AAS_PointAreaNum(ms->origin);
  // Area 0 means that no area was found and is ignored.
  if (area && area != ms->reachareanum) ms->reachtimeout = 0;
  return r;
}

bot_moveresult_t BotTravel_RocketJump(bot_movestate_t *ms, const aas_reachability_t *reach) {
  return WeaponJump(ms, reach, static_cast<int>(MoveVarValue(weapindex_rocketlauncher, 5)));
}

bot_moveresult_t BotTravel_BFGJump(bot_movestate_t *ms, const aas_reachability_t *reach) {
  return WeaponJump(ms, reach, static_cast<int>(MoveVarValue(weapindex_bfg10k, 9)));
}

bot_moveresult_t BotFinishTravel_WeaponJump(bot_movestate_t *ms, const aas_reachability_t *reach) {
  bot_moveresult_t r = Cleared();
  // The steering applies only to a jump that WeaponJump started; walking off the spot leaves this
  // zero.
  if (!ms->jumpreachnum) return r;
  vec3_t dir;
  float speed;
  SteerFall(ms, reach->end, dir, &speed);
  EA_Move(ms->client, dir, speed);
  VectorCopy(dir, r.movedir);
  return r;
}

// No jump is given, since touching the pad launches the bot; this only has to bring it there.
bot_moveresult_t BotTravel_JumpPad(bot_movestate_t *ms, const aas_reachability_t *reach) {
  bot_moveresult_t r = Cleared();
  vec3_t v;
  VectorSubtract(reach->start, ms->origin, v);
  v[2] = 0;
  BotCheckBlocked(ms, v, 1, &r);
  EA_Move(ms->client, v, 400);
  VectorCopy(v, r.movedir);
  return r;
}

// Needs no jumpreachnum test like the weapon jump's, because BotTravel_JumpPad doesn't set that
// field.
bot_moveresult_t BotFinishTravel_JumpPad(bot_movestate_t *ms, const aas_reachability_t *reach) {
  bot_moveresult_t r = Cleared();
  vec3_t dir;
  float speed;
  SteerFall(ms, reach->end, dir, &speed);
  BotCheckBlocked(ms, dir, 1, &r);
  EA_Move(ms->client, dir, speed);
  VectorCopy(dir, r.movedir);
  return r;
}
