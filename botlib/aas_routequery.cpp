// Route queries: travel time and first reachability from an area (and a point in it) to a goal
// area, from the area caches of the start cluster and the portal cache of the goal; and the
// accessors through which the bot AI walks reachabilities.
#include <cstring>

#include "botlib/aas_def.h"
#include "botlib/aas_main.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_route.h"
#include "botlib/bl_local.h"
#include "botlib/bl_memory.h"

// Below this much free memory the queries free the oldest caches first.
static const int kMinFreeMemory = 1024 * 1024;

// Area 0 fails too, since area numbers start at 1. The message appears only in developer mode, but
// the answer is the same without it.
static bool ValidRouteArea(int areanum, const char *what) {
  if (areanum > 0 && areanum < aasworld.numareas) return true;
  if (botDeveloper) {
    botimport.Print(BOTPRINT_ERROR, "AAS_AreaTravelTimeToGoalArea: %s %d out of range\n", what, areanum);
  }
  return false;
}

// The time from a point in the area to the start of one of its reachabilities.
static int TimeToReachability(int areanum, const vec3_t origin, int reachnum) {
  return AAS_AreaTravelTime(areanum, origin, aasworld.reachability[reachnum].start);
}

// Tries the direct route inside one cluster first and the route through portals second. On true,
// traveltime is at least the cached time and reachnum is an index into aasworld.reachability. A
// null origin leaves out the walk from the point to the first reachability.
int AAS_AreaRouteToGoalArea(int areanum, const vec3_t origin, int goalareanum, int travelflags, int *traveltime,
                            int *reachnum) {
  if (!aasworld.initialized) return false;
  // The time is 1 because AAS_AreaTravelTimeToGoalArea gives 0 for no route.
  if (areanum == goalareanum) {
    *traveltime = 1;
    *reachnum = 0;
    return true;
  }
  if (!ValidRouteArea(areanum, "areanum") || !ValidRouteArea(goalareanum, "goalareanum")) return false;
  if (!aasworld.areasettings[areanum].numreachableareas || !aasworld.areasettings[goalareanum].numreachableareas) {
    return false;
  }
  // Old caches are freed here, before the code below takes a pointer to any cache. The break ends
  // the loop when nothing is left to free while memory is still short.
  while (AvailableMemory() < kMinFreeMemory) {
    if (!AAS_FreeOldestCache()) break;
  }
  // When either end is such an area, the flag joins the caller's set and so takes part in each
  // cache lookup below.
  if (AAS_AreaDoNotEnter(areanum) || AAS_AreaDoNotEnter(goalareanum)) travelflags |= TRAVELFLAG_DONOTENTER;

  const aas_areasettings_t *start = &aasworld.areasettings[areanum];
  const aas_areasettings_t *goal = &aasworld.areasettings[goalareanum];
  // A positive number is a cluster, a negative one is a negated portal number, and 0 is neither.
  // For example, -3 means portals[3].
  int clusternum = start->cluster;
  int goalclusternum = goal->cluster;
  // A portal borders two clusters. If it touches the cluster of the other end, it counts as an
  // area of that cluster: a start portal between clusters 4 and 5 with its goal in 5 is looked up
  // in cluster 5. Two portals are left alone and take the portal route.
  if (clusternum < 0 && goalclusternum > 0) {
    const aas_portal_t *portal = &aasworld.portals[-clusternum];
    if (portal->frontcluster == goalclusternum || portal->backcluster == goalclusternum) clusternum = goalclusternum;
  } else if (clusternum > 0 && goalclusternum < 0) {
    const aas_portal_t *portal = &aasworld.portals[-goalclusternum];
    if (portal->frontcluster == clusternum || portal->backcluster == clusternum) goalclusternum = clusternum;
  }

  // Both in one cluster: that cluster's area cache holds the route, when there is one inside it.
  if (clusternum > 0 && clusternum == goalclusternum) {
    const aas_routingcache_t *areacache = AAS_GetAreaRoutingCache(clusternum, goalareanum, travelflags);
    const int clusterareanum = AAS_ClusterAreaNum(clusternum, areanum);
    if (clusterareanum < 0 || clusterareanum >= aasworld.clusters[clusternum].numreachabilityareas) return false;
    // A time of 0 means no route inside the cluster. The code then falls through, because a route
    // may still leave the cluster and come back.
    if (areacache && areacache->traveltimes[clusterareanum]) {
      *reachnum = start->firstreachablearea + areacache->reachabilities[clusterareanum];
      *traveltime = areacache->traveltimes[clusterareanum];
      // The cached time counts from the start of the first reachability, so the walk from origin
      // to that place is added.
      if (origin) *traveltime += TimeToReachability(areanum, origin, *reachnum);
      return true;
    }
  }

  // Through portals.
  clusternum = start->cluster;
  // Read again from the settings, since the step above may have replaced a portal number with a
  // cluster. A goal that is a portal is looked up from its front cluster.
  goalclusternum = goal->cluster;
  if (goalclusternum < 0) goalclusternum = aasworld.portals[-goalclusternum].frontcluster;
  const aas_routingcache_t *portalcache = AAS_GetPortalRoutingCache(goalclusternum, goalareanum, travelflags);
  if (clusternum < 0) {
    const int portalnum = -clusternum;
    // A portal that no route leaves has no reachability to name.
    if (!portalcache->traveltimes[portalnum]) return false;
    *traveltime = portalcache->traveltimes[portalnum];
    *reachnum = start->firstreachablearea + portalcache->reachabilities[portalnum];
    return true;
  }
  // An area in no cluster has no portals to leave by.
  if (clusternum == 0) return false;
  const aas_cluster_t *cluster = &aasworld.clusters[clusternum];
  const int clusterareanum = AAS_ClusterAreaNum(clusternum, areanum);
  if (clusterareanum < 0 || clusterareanum >= cluster->numreachabilityareas) return false;
  // A besttime of 0 stands for no candidate yet, so the first usable portal is taken whatever its
  // time.
  unsigned short besttime = 0;
  int bestreachnum = -1;
  for (int i = 0; i < cluster->numportals; i++) {
    const int portalnum = aasworld.portalindex[cluster->firstportal + i];
    if (!portalcache->traveltimes[portalnum]) continue;
    const aas_routingcache_t *areacache =
        AAS_GetAreaRoutingCache(clusternum, aasworld.portals[portalnum].areanum, travelflags);
    if (!areacache || !areacache->traveltimes[clusterareanum]) continue;
    // The time to the portal, the time from it to the goal and the longest crossing of the portal
    // area itself. Parts of 120, 300 and 40 make 460.
    unsigned short t = AAS_AddTravelTimes(portalcache->traveltimes[portalnum] + areacache->traveltimes[clusterareanum],
                                          aasworld.portalmaxtraveltimes[portalnum]);
    if (origin) {
      *reachnum = start->firstreachablearea + areacache->reachabilities[clusterareanum];
      t = AAS_AddTravelTimes(t, TimeToReachability(areanum, origin, *reachnum));
    }
    // The strict comparison keeps the earlier portal when two times are equal.
    if (!besttime || t < besttime) {
      bestreachnum = *reachnum;
      besttime = t;
    }
  }
  if (bestreachnum < 0) return false;
  *reachnum = bestreachnum;
  *traveltime = besttime;
  return true;
}

int AAS_AreaTravelTimeToGoalArea(int areanum, const vec3_t origin, int goalareanum, int travelflags) {
  int traveltime, reachnum = 0;
  if (AAS_AreaRouteToGoalArea(areanum, origin, goalareanum, travelflags, &traveltime, &reachnum)) return traveltime;
  return 0;
}

// A result of 0 means either no route or a start that is already the goal.
int AAS_AreaReachabilityToGoalArea(int areanum, const vec3_t origin, int goalareanum, int travelflags) {
  int traveltime, reachnum = 0;
  if (AAS_AreaRouteToGoalArea(areanum, origin, goalareanum, travelflags, &traveltime, &reachnum)) return reachnum;
  return 0;
}

// The queries run only for their side effect of filling the caches. They refuse to work while
// initialized is false, so it is set for the duration and cleared at the end. The work grows with
// the square of the area count: 1001 areas give up to 1000 * 999 = 999000 queries.
void AAS_CreateAllRoutingCache(void) {
  aasworld.initialized = true;
  botimport.Print(BOTPRINT_MESSAGE, "AAS_CreateAllRoutingCache\n");
  for (int i = 1; i < aasworld.numareas; i++) {
    if (!aasworld.areasettings[i].numreachableareas) continue;
    for (int j = 1; j < aasworld.numareas; j++) {
      if (i == j || !aasworld.areasettings[j].numreachableareas) continue;
      AAS_AreaTravelTimeToGoalArea(i, aasworld.areas[i].center, j, TRAVELFLAG_DEFAULT);
    }
  }
  aasworld.initialized = false;
}

// ---------------------------------------------------------------------------------------------
// Reachability access

void AAS_ReachabilityFromNum(int num, aas_reachability_t *reach) {
  if (!aasworld.initialized || num < 0 || num >= aasworld.reachabilitysize) {
    memset(reach, 0, sizeof(*reach));
    return;
  }
  memcpy(reach, &aasworld.reachability[num], sizeof(*reach));
}

// Steps through the reachabilities of an area: pass 0 to begin, then the last result, until 0
// comes back. With a first of 40 and a count of 3 the results are 40, 41, 42 and 0.
int AAS_NextAreaReachability(int areanum, int reachnum) {
  if (!aasworld.initialized) return 0;
  if (areanum <= 0 || areanum >= aasworld.numareas) {
    botimport.Print(BOTPRINT_ERROR, "AAS_NextAreaReachability: areanum %d out of range\n", areanum);
    return 0;
  }
  const aas_areasettings_t *settings = &aasworld.areasettings[areanum];
  if (!reachnum) return settings->firstreachablearea;
  if (reachnum < settings->firstreachablearea) {
    botimport.Print(BOTPRINT_FATAL, "AAS_NextAreaReachability: reachnum < settings->firstreachableara");
    return 0;
  }
  reachnum++;
  if (reachnum >= settings->firstreachablearea + settings->numreachableareas) return 0;
  return reachnum;
}

// Continues after num, so passing each result back in visits all matches in turn. A num of 0 or
// less begins at entry 1.
int AAS_NextModelReachability(int num, int modelnum) {
  if (num <= 0) {
    num = 1;
  } else if (num >= aasworld.reachabilitysize) {
    return 0;
  } else {
    num++;
  }
  for (int i = num; i < aasworld.reachabilitysize; i++) {
    const aas_reachability_t *reach = &aasworld.reachability[i];
    const int type = reach->traveltype & TRAVELTYPE_MASK;
    if (type == TRAVELTYPE_ELEVATOR && reach->facenum == modelnum) return i;
    // A bobbing platform keeps its model in the low 16 bits only, so 0x00120007 matches model 7.
    // An elevator uses the whole field.
    if (type == TRAVELTYPE_BOBBING && (reach->facenum & 0x0000FFFF) == modelnum) return i;
  }
  return 0;
}
