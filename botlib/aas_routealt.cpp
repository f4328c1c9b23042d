// Queries built on the route queries: route prediction step by step along the first
// reachabilities, alternative route goals between a start and a goal, a random reachable goal
// area and the nearest area away from an enemy.
#include "botlib/aas_routealt.h"

#include <cstdlib>
#include <cstring>

#include "botlib/aas_main.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_route.h"
#include "botlib/aas_sample.h"
#include "botlib/bl_local.h"
#include "botlib/bl_log.h"
#include "botlib/bl_memory.h"

namespace {

// One record per area for AAS_AlternativeRouteGoals. valid does double duty: it marks an area as a
// candidate, and the flood clears it as the area joins a group. The two times stay readable after
// that, and the goal written for the group takes them from here.
struct aas_midrangearea_t {
  int valid;
  unsigned short starttime;
  unsigned short goaltime;
};

// Per map: the mid-range areas and the group being gathered; the hide search's times and work
// records.
aas_midrangearea_t *midrangeareas;
// The first numclusterareas entries are the current group. AAS_AltRoutingFloodCluster_r appends to
// them and does not reset the count, so the caller sets numclusterareas to 0 before each flood.
int *clusterareas;
int numclusterareas;
unsigned short *hidetraveltimes;
aas_routingupdate_t *hideupdates;
// The group flood's explicit stack: each area is pushed once (it stops being valid when it
// joins), so one frame per area bounds it.
struct floodFrame_t {
  // next is the position in the area's face list at which the walk resumes once the areas pushed
  // from it are finished.
  int areanum, next;
};
floodFrame_t *floodstack;
// Kept apart from aasworld.numareas so that the searches can bound their indexes by the real
// length of these tables.
int numtableareas;  // areas the tables were made for

}  // namespace

// Clearing the pointers matters as much as freeing: AAS_AlternativeRouteGoals tests midrangeareas
// and AAS_NearestHideArea tests hidetraveltimes, and both return 0 while these are null.
// AAS_InitAlternativeRouting also calls this first, so a second set-up does not leak the old
// tables.
void AAS_ShutdownAlternativeRouting(void) {
  FreeMemory(midrangeareas);
  FreeMemory(clusterareas);
  FreeMemory(hidetraveltimes);
  FreeMemory(hideupdates);
  FreeMemory(floodstack);
  midrangeareas = nullptr;
  floodstack = nullptr;
  clusterareas = nullptr;
  hidetraveltimes = nullptr;
  hideupdates = nullptr;
  numclusterareas = 0;
  numtableareas = 0;
}

void AAS_InitAlternativeRouting(void) {
  AAS_ShutdownAlternativeRouting();
  const size_t n = static_cast<size_t>(aasworld.numareas);
  // The tables need no clearing here. The searches zero midrangeareas, hidetraveltimes and
  // hideupdates at their start, and clusterareas and floodstack are written before they are read.
  midrangeareas = static_cast<aas_midrangearea_t *>(GetMemory(n * sizeof(aas_midrangearea_t)));
  clusterareas = static_cast<int *>(GetMemory(n * sizeof(int)));
  hidetraveltimes = static_cast<unsigned short *>(GetMemory(n * sizeof(unsigned short)));
  hideupdates = static_cast<aas_routingupdate_t *>(GetMemory(n * sizeof(aas_routingupdate_t)));
  floodstack = static_cast<floodFrame_t *>(GetMemory(n * sizeof(floodFrame_t)));
  numtableareas = aasworld.numareas;
}

// ---------------------------------------------------------------------------------------------
// Route prediction

int AAS_PredictRoute(aas_predictroute_t *route, int areanum, const vec3_t origin, int goalareanum, int travelflags,
                     int maxareas, int maxtime, int stopevent, int stopcontents, int stoptfl, int stopareanum) {
  // The result starts as a route of no steps. When areanum is already the goal the loop never
  // runs, and the caller gets true with time 0, the origin as endpos and no contents.
  VectorCopy(origin, route->endpos);
  route->endarea = goalareanum;
  route->stopevent = ROUTESTOPEVENT_NONE;
  route->endcontents = 0;
  route->endtravelflags = 0;
  route->time = 0;
  int curareanum = areanum;
  vec3_t curorigin;
  VectorCopy(origin, curorigin);
  for (int i = 0; curareanum != goalareanum; i++) {
    // The second test holds even when maxareas is 0. A route without repeats has fewer steps than
    // there are areas, so this ends a walk that runs in a circle. Stopping here leaves stopevent
    // at ROUTESTOPEVENT_NONE, which tells it from a missing route.
    if ((maxareas && i >= maxareas) || i >= aasworld.numareas) return false;
    int traveltime, reachnum = 0;
    if (!AAS_AreaRouteToGoalArea(curareanum, curorigin, goalareanum, travelflags, &traveltime, &reachnum) ||
        !reachnum) {
      route->stopevent = ROUTESTOPEVENT_NOROUTE;
      return false;
    }
    const aas_reachability_t *reach = &aasworld.reachability[reachnum];
    // A step costs the way from the current point to the start of the reachability plus the
    // reachability itself. With 30 to get there and 50 for the reachability, steptime is 80.
    const int steptime = AAS_AreaTravelTime(curareanum, curorigin, reach->start) + reach->traveltime;

    if (stopevent & ROUTESTOPEVENT_USETRAVELTYPE) {
      const int tfl = AAS_TravelFlagForType(reach->traveltype);
      // The travel type is tested before the step is taken, so the result describes the near side:
      // the current area, the start of the reachability and a time without steptime.
      if (tfl & stoptfl) {
        route->stopevent = ROUTESTOPEVENT_USETRAVELTYPE;
        route->endarea = curareanum;
        route->endcontents = aasworld.areasettings[curareanum].contents;
        route->endtravelflags = tfl;
        VectorCopy(reach->start, route->endpos);
        return true;
      }
      const int contentstfl = AAS_AreaContentsTravelFlags(reach->areanum);
      // Here it is the contents of the area being entered that need the flag, so the result
      // describes the far side, and the time includes the step.
      if (contentstfl & stoptfl) {
        route->stopevent = ROUTESTOPEVENT_USETRAVELTYPE;
        route->endarea = reach->areanum;
        route->endcontents = aasworld.areasettings[reach->areanum].contents;
        route->endtravelflags = contentstfl;
        VectorCopy(reach->end, route->endpos);
        route->time += steptime;
        return true;
      }
    }
    if (stopevent & (ROUTESTOPEVENT_ENTERCONTENTS | ROUTESTOPEVENT_ENTERAREA)) {
      // The areas the reachability passes, then the one it reaches.
      const aas_reachabilityareas_t *pass = &aasworld.reachabilityareas[reachnum];
      // The bound is inclusive on purpose: the extra round, j equal to numareas, tests the area
      // the reachability ends in. With two passed areas the rounds are 0 and 1 for those and 2 for
      // the end. The first match in travel order wins.
      for (int j = 0; j <= pass->numareas; j++) {
        const int testarea = j < pass->numareas ? aasworld.reachabilityareaindex[pass->firstarea + j] : reach->areanum;
        const int contents = aasworld.areasettings[testarea].contents;
        if ((stopevent & ROUTESTOPEVENT_ENTERCONTENTS) && (contents & stopcontents)) {
          route->stopevent = ROUTESTOPEVENT_ENTERCONTENTS;
          route->endarea = testarea;
          route->endcontents = contents;
          VectorCopy(reach->end, route->endpos);
          route->time += steptime;
          return true;
        }
        // Unlike the contents stop above, this one reports the start of the reachability and
        // leaves steptime out. Contents are tested first, so an area that matches both is reported
        // as ROUTESTOPEVENT_ENTERCONTENTS.
        if ((stopevent & ROUTESTOPEVENT_ENTERAREA) && testarea == stopareanum) {
          route->stopevent = ROUTESTOPEVENT_ENTERAREA;
          route->endarea = testarea;
          route->endcontents = contents;
          VectorCopy(reach->start, route->endpos);
          return true;
        }
      }
    }

    route->time += steptime;
    route->endarea = reach->areanum;
    route->endcontents = aasworld.areasettings[reach->areanum].contents;
    route->endtravelflags = AAS_TravelFlagForType(reach->traveltype);
    VectorCopy(reach->end, route->endpos);
    curareanum = reach->areanum;
    VectorCopy(reach->end, curorigin);
    // Tested after the step is added, so route->time can exceed maxtime by part of the last step.
    // Reaching the goal on that very step still counts as success.
    if (maxtime && route->time > maxtime) return curareanum == goalareanum;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Alternative route goals

// The group flood, on an explicit stack in the order of a depth-first recursion over the faces.
void AAS_AltRoutingFloodCluster_r(int areanum) {
  floodFrame_t *stack = floodstack;
  int depth = 0;
  // The first area joins without a test of its valid mark; the caller has to pass a valid one.
  // Clearing the mark at once keeps a neighbour from adding it again.
  clusterareas[numclusterareas++] = areanum;
  midrangeareas[areanum].valid = false;
  stack[depth++] = {areanum, 0};
  while (depth) {
    floodFrame_t &top = stack[depth - 1];
    const aas_area_t *area = &aasworld.areas[top.areanum];
    if (top.next >= area->numfaces) {
      depth--;
      continue;
    }
    // The sign of a face index is dropped to look the face up. next moves on before a neighbour is
    // pushed, so the walk resumes at the following face instead of repeating this one.
    int facenum = aasworld.faceindex[area->firstface + top.next++];
    const aas_face_t *face = &aasworld.faces[facenum < 0 ? -facenum : facenum];
    // A face separates two areas, and the one that is not the current area is the neighbour.
    // Number 0 is no area and is refused by the next test.
    const int other = face->frontarea == top.areanum ? face->backarea : face->frontarea;
    if (other <= 0 || other >= numtableareas || !midrangeareas[other].valid) continue;
    clusterareas[numclusterareas++] = other;
    midrangeareas[other].valid = false;
    stack[depth++] = {other, 0};
  }
}

int AAS_AlternativeRouteGoals(const vec3_t start, int startareanum, const vec3_t, int goalareanum, int travelflags,
                              aas_altroutegoal_t *altroutegoals, int maxaltroutegoals, int type) {
  if (!startareanum || !goalareanum || !midrangeareas) return 0;
  // A maximum of 0 or less leaves the caller's array untouched.
  if (maxaltroutegoals <= 0) return 0;
  const int goaltraveltime = AAS_AreaTravelTimeToGoalArea(startareanum, start, goalareanum, travelflags);
  memset(midrangeareas, 0, sizeof(aas_midrangearea_t) * static_cast<size_t>(numtableareas));
  // The limits keep areas that make a sensible detour. For a direct time of 1000, an area may lie
  // up to 1100 from the start and up to 800 from the goal. Without a direct route the time is 0,
  // both limits are 0, and no area passes because a zero time is refused too.
  const float startlimit = 1.1f * static_cast<float>(goaltraveltime);
  const float goallimit = 0.8f * static_cast<float>(goaltraveltime);
  int nummidrangeareas = 0;
  for (int i = 1; i < aasworld.numareas && i < numtableareas; i++) {
    const int contents = aasworld.areasettings[i].contents;
    // ALTROUTETYPE_ALL switches the contents filter off. Otherwise an area passes when it matches
    // either of the portal kinds asked for.
    if (!(type & ALTROUTETYPE_ALL)) {
      if (!((type & ALTROUTETYPE_CLUSTERPORTALS) && (contents & AREACONTENTFLAG_CLUSTERPORTAL)) &&
          !((type & ALTROUTETYPE_VIEWPORTALS) && (contents & AREACONTENTFLAG_VIEWPORTAL))) {
        continue;
      }
    }
    if (!aasworld.areasettings[i].numreachableareas) continue;
    const int starttime = AAS_AreaTravelTimeToGoalArea(startareanum, start, i, travelflags);
    if (!starttime || static_cast<float>(starttime) > startlimit) continue;
    const int goaltime = AAS_AreaTravelTimeToGoalArea(i, nullptr, goalareanum, travelflags);
    if (!goaltime || static_cast<float>(goaltime) > goallimit) continue;
    midrangeareas[i].valid = true;
    midrangeareas[i].starttime = static_cast<unsigned short>(starttime);
    midrangeareas[i].goaltime = static_cast<unsigned short>(goaltime);
    Log_Write("%d midrange area %d", nummidrangeareas, i);
    nummidrangeareas++;
  }
  int numaltroutegoals = 0;
  // Each group of touching candidates gives one goal. Groups come in the order of their lowest
  // area number, because the flood clears the marks of the other members before the scan gets to
  // them.
  for (int i = 1; i < aasworld.numareas && i < numtableareas; i++) {
    if (!midrangeareas[i].valid) continue;
    numclusterareas = 0;
    AAS_AltRoutingFloodCluster_r(i);
    vec3_t mid = {0, 0, 0};
    for (int j = 0; j < numclusterareas; j++) VectorAdd(mid, aasworld.areas[clusterareas[j]].center, mid);
    VectorScale(mid, 1.0f / static_cast<float>(numclusterareas), mid);
    // The mean of the centers may fall outside the group, for instance in a bend, so the member
    // whose center is nearest to it stands for the group. On a tie the earlier member stays.
    float bestdist = 999999;
    int bestareanum = 0;
    for (int j = 0; j < numclusterareas; j++) {
      vec3_t dir;
      VectorSubtract(mid, aasworld.areas[clusterareas[j]].center, dir);
      const float dist = VectorLength(dir);
      if (dist < bestdist) {
        bestdist = dist;
        bestareanum = clusterareas[j];
      }
    }
    aas_altroutegoal_t *goal = &altroutegoals[numaltroutegoals++];
    VectorCopy(aasworld.areas[bestareanum].center, goal->origin);
    goal->areanum = bestareanum;
    goal->starttraveltime = midrangeareas[bestareanum].starttime;
    goal->goaltraveltime = midrangeareas[bestareanum].goaltime;
    // The cost of the detour over the direct route: 700 to the area and 500 on to the goal,
    // against 1000 direct, gives 200.
    goal->extratraveltime =
        static_cast<unsigned short>(goal->starttraveltime + goal->goaltraveltime - goaltraveltime);
    if (numaltroutegoals >= maxaltroutegoals) break;
  }
  return numaltroutegoals;
}

// ---------------------------------------------------------------------------------------------
// Area choices

int AAS_RandomGoalArea(int areanum, int travelflags, int *goalareanum, vec3_t goalorigin) {
  if (areanum <= 0 || areanum >= aasworld.numareas || !aasworld.areasettings[areanum].numreachableareas) return false;
  const int numareas = aasworld.numareas;
  // Masking to 15 bits keeps the scale right where rand gives larger values. With 100 areas, a
  // draw of 16384 starts at area 50. A draw of 32767 gives 100, one past the end, which the loop
  // turns into 1.
  int n = static_cast<int>(static_cast<float>(numareas) * static_cast<float>(rand() & 0x7FFF) / 32767.0f);
  for (int i = 0; i < numareas; i++, n++) {
    // The scan wraps round and skips area 0, so numareas rounds try every real area once before
    // giving up. The result is the first suitable area from the random start onwards.
    if (n <= 0 || n >= numareas) n = 1;
    if (!aasworld.areasettings[n].numreachableareas) continue;
    if (n != areanum &&
        AAS_AreaTravelTimeToGoalArea(areanum, aasworld.areas[areanum].center, n, travelflags) <= 0) {
      continue;
    }
    // A swim area needs no floor, so its center serves as the goal. Other areas have to pass the
    // trace below.
    if (AAS_AreaSwim(n)) {
      *goalareanum = n;
      VectorCopy(aasworld.areas[n].center, goalorigin);
      return true;
    }
    vec3_t start, end;
    VectorCopy(aasworld.areas[n].center, start);
    if (!AAS_PointAreaNum(start)) {
      Log_Write("area %d center %f %f %f in solid?", n, start[0], start[1], start[2]);
    }
    VectorCopy(start, end);
    end[2] -= 300;
    // Drops a crouching box up to 300 units to find a place to stand. The hit must lie in the same
    // area, since the floor below may belong to another one, and areas with little ground are
    // passed over.
    const aas_trace_t trace = AAS_TraceClientBBox(start, end, PRESENCETYPE_CROUCH, -1);
    if (!trace.startsolid && trace.fraction < 1 && AAS_PointAreaNum(trace.endpos) == n &&
        AAS_AreaGroundFaceArea(n) > 300) {
      *goalareanum = n;
      VectorCopy(trace.endpos, goalorigin);
      return true;
    }
  }
  return false;
}

float DistancePointToLine(const vec3_t p1, const vec3_t p2, const vec3_t point) {
  vec3_t proj, dir;
  AAS_ProjectPointOntoVector(point, p1, p2, proj);
  VectorSubtract(point, proj, dir);
  return VectorLength(dir);
}

int AAS_NearestHideArea(int, const vec3_t origin, int areanum, int, const vec3_t enemyorigin, int enemyareanum,
                        int travelflags) {
  if (!hidetraveltimes || areanum <= 0 || areanum >= numtableareas) return 0;
  memset(hidetraveltimes, 0, sizeof(unsigned short) * static_cast<size_t>(numtableareas));
  memset(hideupdates, 0, sizeof(aas_routingupdate_t) * static_cast<size_t>(numtableareas));
  unsigned short besttraveltime = 0;
  int bestarea = 0;
  // The search starts with one record for the current area, at the caller's origin and with the
  // time 0 left by the memset. The start area is not itself a candidate unless a step leads back
  // into it.
  aas_routingupdate_t *first = &hideupdates[areanum];
  first->areanum = areanum;
  VectorCopy(origin, first->start);
  aas_updatelist_t list;
  list.Append(first);
  while (list.first) {
    aas_routingupdate_t *update = list.Take();
    const aas_areasettings_t *settings = &aasworld.areasettings[update->areanum];
    for (int i = 0; i < settings->numreachableareas; i++) {
      const aas_reachability_t *reach = &aasworld.reachability[settings->firstreachablearea + i];
      // A step is refused when it needs any flag the caller did not allow; the next line does the
      // same for the contents of the area entered.
      if (AAS_TravelFlagForType(reach->traveltype) & ~travelflags) continue;
      if (AAS_AreaContentsTravelFlags(reach->areanum) & ~travelflags) continue;
      if (reach->areanum == enemyareanum) continue;
      unsigned short t = AAS_AddTravelTimes(
          update->tmptraveltime + AAS_AreaTravelTime(update->areanum, update->start, reach->start),
          reach->traveltime);
      // The point of the step nearest to the enemy, or its end when the foot lies outside it.
      vec3_t p, v;
      AAS_ProjectPointOntoVector(enemyorigin, update->start, reach->end, p);
      for (int j = 0; j < 3; j++) {
        // The foot is beyond the step as soon as one axis lies outside both ends. For a step from
        // x 0 to x 100 and a foot at x 130, the end of the step is used instead.
        if ((p[j] > update->start[j] && p[j] > reach->end[j]) || (p[j] < update->start[j] && p[j] < reach->end[j])) {
          VectorCopy(reach->end, p);
          break;
        }
      }
      VectorSubtract(enemyorigin, p, v);
      const float dist = VectorLength(v);
      // Refuses a step that passes within 40 units of the enemy, however short it is.
      if (dist < 40) continue;
      VectorSubtract(enemyorigin, update->start, v);
      const float enemydist = VectorLength(v);
      if (dist < enemydist) {
        // Approaching the enemy costs 10 per unit gained. From 500 units away to 300 adds 2000.
        // The cap is applied before the conversion to int, so a huge distance cannot overflow it.
        const float extra = (enemydist - dist) * 10;
        t = AAS_AddTravelTimes(t, extra < static_cast<float>(AAS_MAX_TRAVELTIME) ? static_cast<int>(extra)
                                                                                   : AAS_MAX_TRAVELTIME);
      }
      // A step must beat the best time so far, so bestarea and besttraveltime change together with
      // each step accepted. Zero means that nothing was found yet, here and in hidetraveltimes.
      if (besttraveltime && t >= besttraveltime) continue;
      if (hidetraveltimes[reach->areanum] && hidetraveltimes[reach->areanum] <= t) continue;
      besttraveltime = t;
      bestarea = reach->areanum;
      hidetraveltimes[reach->areanum] = t;
      aas_routingupdate_t *next = &hideupdates[reach->areanum];
      next->areanum = reach->areanum;
      next->tmptraveltime = t;
      VectorCopy(reach->end, next->start);
      // An area still waiting in the list has just had its record updated in place, so it is not
      // appended twice.
      if (!next->inlist) list.Append(next);
    }
  }
  return bestarea;
}
