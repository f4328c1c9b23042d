// Move states and reachability choice: the move state table, the movers' kinds, the area a bot
// stands in, and the choice of the next reachability toward a goal with the avoided
// reachability and the avoid spots.
#include "botlib/ai_move.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "botlib/aas_bspq.h"
#include "botlib/aas_entity.h"
#include "botlib/aas_main.h"
#include "botlib/aas_move.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_route.h"
#include "botlib/aas_sample.h"
#include "botlib/ai.h"
#include "botlib/bl_local.h"
#include "botlib/bl_memory.h"
#include "collision/cm.h"

// Keeps the per-bot movement records behind integer handles and answers two questions for them:
// which area a bot is in, and which reachability to take next toward a goal. BotSetupMoveAI has to
// run first, because BotReachabilityArea recognises plats and bobbing platforms only through the
// model table it fills. BotInitMoveState then refreshes a record with the bot's physical state.
// BotGetReachabilityToGoal takes the avoid data as arguments instead of a record, and
// BotAddToAvoidReach books a choice so that repeated picks of it get skipped. Shutdown frees the
// records and ends their handles.
libvar_t *sv_maxstep;
libvar_t *sv_maxbarrier;
libvar_t *sv_gravity;
libvar_t *weapindex_rocketlauncher;
libvar_t *weapindex_bfg10k;
libvar_t *weapindex_grapple;
libvar_t *entitytypemissile;
libvar_t *offhandgrapple;
libvar_t *cmd_grappleon;
libvar_t *cmd_grappleoff;

namespace {

// Slot 0 stays unused, so handle 0 can mean that no state was available.
bot_movestate_t *botmovestates[MAX_MOVESTATES + 1];
// Indexed by brush model number; 0 stands for a model that is none of the known mover kinds.
int modeltypes[MAX_MODELTYPES];

constexpr int kEntityWorld = 1022, kEntityNone = 1023;

}  // namespace

int BotModelType(int modelnum) {
  if (modelnum < 0 || modelnum >= MAX_MODELTYPES) return 0;
  return modeltypes[modelnum];
}

int BotValidArea(int areanum) { return areanum > 0 && areanum < aasworld.numareas; }

bot_movestate_t *BotMoveStateFromHandle(int handle) {
  if (handle <= 0 || handle > MAX_MOVESTATES) {
    botimport.Print(BOTPRINT_FATAL, "move state handle %d out of range\n", handle);
    return nullptr;
  }
  if (!botmovestates[handle]) {
    botimport.Print(BOTPRINT_FATAL, "invalid move state %d\n", handle);
    return nullptr;
  }
  return botmovestates[handle];
}

// ---------------------------------------------------------------------------------------------
// Move states

int BotAllocMoveState(void) {
  for (int h = 1; h <= MAX_MOVESTATES; h++) {
    if (!botmovestates[h]) {
      botmovestates[h] = static_cast<bot_movestate_t *>(GetClearedMemory(sizeof(bot_movestate_t)));
      return h;
    }
  }
  return 0;
}

void BotFreeMoveState(int handle) {
  // A freed slot is null, so freeing the same handle twice prints an error instead of releasing
  // the memory again.
  if (!BotMoveStateFromHandle(handle)) return;
  FreeMemory(botmovestates[handle]);
  botmovestates[handle] = nullptr;
}

void BotResetMoveState(int movestate) {
  bot_movestate_t *ms = BotMoveStateFromHandle(movestate);
  // This also wipes what BotInitMoveState copied in, entity and client numbers included, so the
  // state needs a new BotInitMoveState before it is used for moving.
  if (ms) memset(ms, 0, sizeof(*ms));
}

void BotResetAvoidReach(int movestate) {
  bot_movestate_t *ms = BotMoveStateFromHandle(movestate);
  if (!ms) return;
  ms->avoidreach = 0;
  ms->avoidreachtime = 0;
  ms->avoidreachtries = 0;
}

void BotResetLastAvoidReach(int movestate) {
  bot_movestate_t *ms = BotMoveStateFromHandle(movestate);
  // With the time already 0 a repeated call changes nothing, so one booking loses at most one try.
  if (!ms || !(ms->avoidreachtime > 0)) return;
  ms->avoidreachtime = 0;
  if (ms->avoidreachtries > 0) ms->avoidreachtries--;
}

void BotInitMoveState(int handle, const bot_initmove_t *initmove) {
  bot_movestate_t *ms = BotMoveStateFromHandle(handle);
  if (!ms || !initmove) return;
  VectorCopy(initmove->origin, ms->origin);
  VectorCopy(initmove->velocity, ms->velocity);
  VectorCopy(initmove->viewoffset, ms->viewoffset);
  ms->entitynum = initmove->entitynum;
  ms->client = initmove->client;
  ms->thinktime = initmove->thinktime;
  ms->presencetype = initmove->presencetype;
  VectorCopy(initmove->viewangles, ms->viewangles);
  // Only the module's bits are replaced. With 0x83 stored and 0x200 coming in, on-ground (0x2) is
  // dropped, the library's 0x81 stays, and the result is 0x281.
  ms->moveflags = (ms->moveflags & ~MOVEFLAG_FROMMODULE) | (initmove->moveflags & MOVEFLAG_FROMMODULE);
}

void BotAddAvoidSpot(int movestate, const vec3_t origin, float radius, int type) {
  bot_movestate_t *ms = BotMoveStateFromHandle(movestate);
  if (!ms) return;
  // Handled before the origin check, so a clear command may pass a null origin.
  if (type == AVOIDSPOT_CLEAR) {
    ms->numavoidspots = 0;
    return;
  }
  if (ms->numavoidspots >= MAX_AVOIDSPOTS || !origin) return;
  bot_avoidspot_t *spot = &ms->avoidspots[ms->numavoidspots++];
  VectorCopy(origin, spot->origin);
  spot->radius = radius;
  spot->type = type;
}

// ---------------------------------------------------------------------------------------------
// Movers

void BotSetBrushModelTypes(void) {
  // Numbers belong to one map's models, so entries from the previous map have to go first.
  memset(modeltypes, 0, sizeof(modeltypes));
  for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
    char classname[128], model[128];
    // Entities lacking a class name or a model can't be looked up by model number and are passed
    // over.
    if (!AAS_ValueForBSPEpairKey(ent, "classname", classname, sizeof(classname))) continue;
    if (!AAS_ValueForBSPEpairKey(ent, "model", model, sizeof(model))) continue;
    // "*<number>"; strtol saturates where a plain conversion would overflow.
    const long modelnum = model[0] ? strtol(model + 1, nullptr, 10) : 0;
    if (modelnum < 0 || modelnum >= MAX_MODELTYPES) {
      botimport.Print(BOTPRINT_MESSAGE, "entity %s model number out of range\n", classname);
      continue;
    }
    if (!X_stricmp(classname, "func_bobbing")) {
      modeltypes[modelnum] = MOVERTYPE_BOBBING;
    } else if (!X_stricmp(classname, "func_plat")) {
      modeltypes[modelnum] = MOVERTYPE_PLAT;
    } else if (!X_stricmp(classname, "func_door")) {
      modeltypes[modelnum] = MOVERTYPE_DOOR;
    } else if (!X_stricmp(classname, "func_static")) {
      modeltypes[modelnum] = MOVERTYPE_STATIC;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Where a bot stands

int BotFuzzyPointReachabilityArea(const vec3_t origin) {
  // Fallback for the end: the first area met, even one without reachabilities. The search widens
  // in steps, from the point itself to a short trace upward and then a grid of traces around it.
  int firstareanum = 0;
  int areanum = AAS_PointAreaNum(origin);
  if (areanum) {
    firstareanum = areanum;
    if (AAS_AreaReachability(areanum)) return areanum;
  }
  int areas[10];
  vec3_t points[10], end;
  VectorCopy(origin, end);
  end[2] += 4;
  // Here the first area with reachabilities along the trace wins, without comparing distances.
  int numareas = AAS_TraceAreas(origin, end, areas, points, 10);
  for (int j = 0; j < numareas; j++) {
    if (AAS_AreaReachability(areas[j])) return areas[j];
  }
  static const float kOffsets[3] = {8, 0, -8};
  static const float kLayers[3] = {12, 0, -12};
  float bestdist = 999999;
  int bestareanum = 0;
  // Layers are tried from 12 units above, to level, to 12 below, with nine traces each. The
  // nearest hit counts only within its layer: an area 14 units away in the upper layer is returned
  // even if a level one lies at 8.
  for (float z : kLayers) {
    for (float x : kOffsets) {
      for (float y : kOffsets) {
        VectorCopy(origin, end);
        end[0] += x;
        end[1] += y;
        end[2] += z;
        numareas = AAS_TraceAreas(origin, end, areas, points, 10);
        for (int j = 0; j < numareas; j++) {
          if (!areas[j]) continue;
          // Noted before the reachability test, so an area without any can still serve as the
          // fallback.
          if (!firstareanum) firstareanum = areas[j];
          if (!AAS_AreaReachability(areas[j])) continue;
          vec3_t v;
          VectorSubtract(points[j], origin, v);
          const float dist = VectorLength(v);
          if (dist < bestdist) {
            bestdist = dist;
            bestareanum = areas[j];
          }
        }
      }
    }
    if (bestareanum) return bestareanum;
  }
  return firstareanum;
}

int BotReachabilityArea(const vec3_t origin, int passent) {
  if (!origin) return 0;
  vec3_t mins, maxs, end;
  AAS_PresenceTypeBoundingBox(PRESENCETYPE_CROUCH, mins, maxs);
  VectorCopy(origin, end);
  end[2] -= 3;
  // Moves a crouching bot's box 3 units down to find what it stands on.
  const bsp_trace_t bsptrace = AAS_Trace(origin, mins, maxs, end, passent, CONTENTFLAG_SOLID | CONTENTFLAG_PLAYERCLIP);
  const int ent = bsptrace.entityNum;
  // Only a hit on a real entity needs special care; on world geometry, in the air or stuck in
  // solid, the plain lookup around the origin is used.
  if (!bsptrace.startSolid && bsptrace.fraction < 1 && ent != kEntityWorld && ent != kEntityNone) {
    // Standing on a plat or bobbing platform: the bot is bound where the mover takes it.
    if (ent >= 0 && ent < aasworld.maxentities) {
      const int modelnum = AAS_EntityModelindex(ent);
      const int type = BotModelType(modelnum);
      if (type == MOVERTYPE_PLAT || type == MOVERTYPE_BOBBING) {
        // Takes the first reachability that uses this model and returns the area it leads to, not
        // the one under the bot.
        const int reachnum = AAS_NextModelReachability(0, modelnum);
        if (reachnum) {
          aas_reachability_t reach;
          AAS_ReachabilityFromNum(reachnum, &reach);
          return reach.areanum;
        }
      }
    }
    // A swimming bot isn't resting on the entity, so the long drop below is skipped for it.
    if (AAS_Swimming(origin)) return BotFuzzyPointReachabilityArea(origin);
    const int areanum = BotFuzzyPointReachabilityArea(origin);
    if (areanum && AAS_AreaReachability(areanum)) return areanum;
    VectorCopy(origin, end);
    // The spot on top of the entity has no usable area, so look for one up to 800 units below it.
    // If that trace starts in solid its end means nothing, and the origin is used instead.
    end[2] -= 800;
    const aas_trace_t trace = AAS_TraceClientBBox(origin, end, PRESENCETYPE_CROUCH, -1);
    return BotFuzzyPointReachabilityArea(trace.startsolid ? origin : trace.endpos);
  }
  return BotFuzzyPointReachabilityArea(origin);
}

// ---------------------------------------------------------------------------------------------
// Reachability choice

float DistanceFromLineSquared(const vec3_t p, const vec3_t lp1, const vec3_t lp2) {
  vec3_t proj, dir;
  // The projection falls on the endless line, so the loop checks whether it lies past an end of
  // the segment. For a segment from (0,0,0) to (10,0,0) and p (13,4,0) it lands on (13,0,0), past
  // the second end, and the result is 3*3 + 4*4 = 25. For p (5,4,0) it lies inside and the result
  // is 16.
  AAS_ProjectPointOntoVector(p, lp1, lp2, proj);
  for (int j = 0; j < 3; j++) {
    if ((proj[j] > lp1[j] && proj[j] > lp2[j]) || (proj[j] < lp1[j] && proj[j] < lp2[j])) {
      // Beyond both ends on this axis: the end nearer the projection.
      if (fabsf(proj[j] - lp1[j]) < fabsf(proj[j] - lp2[j])) {
        VectorSubtract(p, lp1, dir);
      } else {
        VectorSubtract(p, lp2, dir);
      }
      return VectorLengthSquared(dir);
    }
  }
  VectorSubtract(p, proj, dir);
  return VectorLengthSquared(dir);
}

static float PointDistanceSquared(const vec3_t a, const vec3_t b) {
  vec3_t d;
  VectorSubtract(a, b, d);
  return VectorLengthSquared(d);
}

int BotAvoidSpots(const vec3_t origin, const aas_reachability_t *reach, const bot_avoidspot_t *avoidspots,
                  int numavoidspots) {
  int checkbetween;
  switch (reach->traveltype & TRAVELTYPE_MASK) {
    case TRAVELTYPE_JUMP:
    case TRAVELTYPE_WALKOFFLEDGE:
    case TRAVELTYPE_TELEPORT:
    case TRAVELTYPE_ELEVATOR:
    case TRAVELTYPE_ROCKETJUMP:
    case TRAVELTYPE_BFGJUMP:
    case TRAVELTYPE_GRAPPLE:
    case TRAVELTYPE_JUMPPAD:
    case TRAVELTYPE_BOBBING:
      checkbetween = 0;  // the bot flies or is carried over the stretch
      break;
    default:
      checkbetween = 1;
      break;
  }
  int type = AVOIDSPOT_CLEAR;
  for (int i = 0; i < numavoidspots; i++) {
    const bot_avoidspot_t *spot = &avoidspots[i];
    const float squaredradius = spot->radius * spot->radius;
    const float dist = DistanceFromLineSquared(spot->origin, origin, reach->start);
    // The way to the start must enter the radius and also come nearer to the spot than the bot
    // already is. A bot 50 units from a spot of radius 100 that walks straight away has a nearest
    // distance of 50, not less than its own, so it may leave.
    if (dist < squaredradius && dist < PointDistanceSquared(spot->origin, origin)) {
      type = spot->type;
    } else if (!checkbetween) {
      if (dist < squaredradius && dist < PointDistanceSquared(spot->origin, reach->start)) type = spot->type;
    } else {
      // The stretch of the reachability itself is covered on foot or by swimming, so it gets the
      // same test, measured from its start.
      const float dist2 = DistanceFromLineSquared(spot->origin, reach->start, reach->end);
      if (dist2 < squaredradius && dist2 < PointDistanceSquared(spot->origin, reach->start)) type = spot->type;
    }
    // This type settles the answer; after a weaker one the loop goes on, since a later spot may
    // still be of this type.
    if (type == AVOIDSPOT_ALWAYS) return type;
  }
  return type;
}

void BotAddToAvoidReach(bot_movestate_t *ms, int number, float avoidtime) {
  // There is a single booking. With an avoidtime of 6, a choice at time 10 books until 16 with 1
  // try, the same one at 12 extends it to 18 with 2 tries, and at 19 the booking has lapsed and
  // the count restarts at 1.
  const float now = AAS_Time();
  if (number == ms->avoidreach) {
    ms->avoidreachtries = ms->avoidreachtime > now ? ms->avoidreachtries + 1 : 1;
    ms->avoidreachtime = now + avoidtime;
  } else if (ms->avoidreachtime < now) {
    ms->avoidreach = number;
    ms->avoidreachtries = 1;
    ms->avoidreachtime = now + avoidtime;
  }
}

int BotGetReachabilityToGoal(const vec3_t origin, int areanum, int lastgoalareanum, int lastareanum,
                             int avoidreach, float avoidreachtime, int avoidreachtries, const bot_goal_t *goal,
                             int travelflags, const bot_avoidspot_t *avoidspots, int numavoidspots,
                             int *resultflags) {
  // The goal's area comes from the module: an area outside the world has no route.
  if (!goal || !BotValidArea(areanum) || !BotValidArea(goal->areanum)) return 0;
  // A bot already inside such an area, or sent to one, would otherwise find no permitted route, so
  // the flag is added for the whole search.
  if (AAS_AreaDoNotEnter(areanum) || AAS_AreaDoNotEnter(goal->areanum)) travelflags |= TRAVELFLAG_DONOTENTER;
  const float now = AAS_Time();
  int bestreachnum = 0, besttime = 0;
  for (int reachnum = AAS_NextAreaReachability(areanum, 0); reachnum;
       reachnum = AAS_NextAreaReachability(areanum, reachnum)) {
    // The booked reachability drops out after its fifth choice in a row and returns once its time
    // has passed.
    if (reachnum == avoidreach && avoidreachtries > AVOIDREACH_TRIES && !(now > avoidreachtime)) continue;
    aas_reachability_t reach;
    AAS_ReachabilityFromNum(reachnum, &reach);
    // Never straight back where the bot came from while it heads for the same goal.
    if (lastgoalareanum == goal->areanum && reach.areanum == lastareanum) continue;
    // A single needed flag that the caller didn't allow rules the reachability out; the next line
    // asks the same of the area it leads into.
    if (AAS_TravelFlagForType(reach.traveltype) & ~travelflags) continue;
    if (AAS_AreaContentsTravelFlags(reach.areanum) & ~travelflags) continue;
    const int t = AAS_AreaTravelTimeToGoalArea(reach.areanum, reach.end, goal->areanum, travelflags);
    // A time of 0 means that no route leads on from there to the goal.
    if (!t) continue;
    // Tested last, so the blocked flag is raised only for a reachability that was otherwise
    // usable. It stays set even if another one is chosen in the end.
    if (avoidspots && BotAvoidSpots(origin, &reach, avoidspots, numavoidspots)) {
      if (resultflags) *resultflags |= RESULTFLAG_BLOCKEDBYAVOIDSPOT;
      continue;
    }
    // Time along the reachability plus the route from its end: 50 + 200 beats 20 + 300. On equal
    // cost the one met first is kept.
    const int cost = t + reach.traveltime;
    if (!bestreachnum || cost < besttime) {
      bestreachnum = reachnum;
      besttime = cost;
    }
  }
  return bestreachnum;
}

// ---------------------------------------------------------------------------------------------
// Set-up and shutdown

int BotSetupMoveAI(void) {
  // Reads the map's entities, so those have to be loaded before this set-up.
  BotSetBrushModelTypes();
  sv_maxstep = LibVar("sv_step", "18");
  sv_maxbarrier = LibVar("sv_maxbarrier", "32");
  sv_gravity = LibVar("sv_gravity", "800");
  weapindex_rocketlauncher = LibVar("weapindex_rocketlauncher", "5");
  weapindex_bfg10k = LibVar("weapindex_bfg10k", "9");
  weapindex_grapple = LibVar("weapindex_grapple", "10");
  entitytypemissile = LibVar("entitytypemissile", "3");
  offhandgrapple = LibVar("offhandgrapple", "0");
  cmd_grappleon = LibVar("cmd_grappleon", "grappleon");
  cmd_grappleoff = LibVar("cmd_grappleoff", "grappleoff");
  return BOTRESULT_OK;
}

void BotShutdownMoveAI(void) {
  // The variables themselves go with the library's (after this step).
  sv_maxstep = sv_maxbarrier = sv_gravity = nullptr;
  weapindex_rocketlauncher = weapindex_bfg10k = weapindex_grapple = entitytypemissile = nullptr;
  offhandgrapple = cmd_grappleon = cmd_grappleoff = nullptr;
  // Handles still held by callers are invalid after this. The model table is left as it is, since
  // the next set-up clears it before filling it.
  for (int h = 1; h <= MAX_MOVESTATES; h++) {
    if (botmovestates[h]) {
      FreeMemory(botmovestates[h]);
      botmovestates[h] = nullptr;
    }
  }
}
