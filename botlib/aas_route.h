// Routing: start-up and its tables, the lazily built routing caches, the route cache file and
// the route queries.
#pragma once

#include <cstdint>

#include "botlib/aas_def.h"

// Travel times are unsigned 16-bit counts; sums stop at this value instead of wrapping.
#define AAS_MAX_TRAVELTIME 65535
// Speed factors of crossing an area.
#define DISTANCEFACTOR_CROUCH 1.3f
#define DISTANCEFACTOR_SWIM 1.0f
#define DISTANCEFACTOR_WALK 0.33f
// Reachabilities of an area that routing links; more are warned about and left out.
#define MAX_REACHABILITYPASS 128

// Route cache file "maps/<mapname>.rcd" (host byte order).
#define ROUTECACHE_MAGIC 0x4352454D
#define ROUTECACHE_VERSION 2
#define ROUTECACHE_RECORDHEADER 64  // a record is this plus 3 bytes per entry
#define ROUTECACHE_SPARE 4          // spare bytes between the travel times and the reachabilities

struct aas_routecacheheader_t {
  int32_t ident;
  int32_t version;
  int32_t numareas;
  int32_t numclusters;
  int32_t areacrc;     // of the area lump as held in memory (16 bits)
  int32_t clustercrc;  // of the cluster lump
  int32_t numportalcache;
  int32_t numareacache;
};
static_assert(sizeof(aas_routecacheheader_t) == 32, "aas_routecacheheader_t is a file record");

// Bytes held by all caches (as the file counts them), and computations since routing start-up.
extern int routingcachesize;
extern int numareacacheupdates;
extern int numportalcacheupdates;

// Start-up and shutdown.
void AAS_InitRouting(void);
// Frees every routing cache and table and sets each to none (safe when none exist).
void AAS_FreeRoutingCaches(void);

// Travel flags and tables.
int AAS_TravelFlagForType(int traveltype);
int AAS_AreaContentsTravelFlags(int areanum);     // from the table; areanum 0 to numareas - 1
int AAS_GetAreaContentsTravelFlags(int areanum);  // computed from the area settings
// Time to cross the area from start to end: 1 to AAS_MAX_TRAVELTIME.
unsigned short AAS_AreaTravelTime(int areanum, const vec3_t start, const vec3_t end);
int AAS_PortalMaxTravelTime(int portalnum);
// a + b, kept within 0 to AAS_MAX_TRAVELTIME: a long route never wraps round to look short.
inline unsigned short AAS_AddTravelTimes(int64_t a, int64_t b) {
  const int64_t t = a + b;
  return static_cast<unsigned short>(t > AAS_MAX_TRAVELTIME ? AAS_MAX_TRAVELTIME : t < 0 ? 0 : t);
}
void AAS_InitTravelFlagFromType(void);
void AAS_InitAreaContentsTravelFlags(void);
void AAS_CreateReversedReachability(void);
void AAS_CalculateAreaTravelTimes(void);
void AAS_InitPortalMaxTravelTimes(void);
void AAS_InitReachabilityAreas(void);

// Caches.
// The first-in first-out work list of the cache computations and the hide-area search.
struct aas_updatelist_t {
  aas_routingupdate_t *first = nullptr, *last = nullptr;

  void Append(aas_routingupdate_t *update) {  // at the tail; sets inlist
    update->next = nullptr;
    update->prev = last;
    if (last) {
      last->next = update;
    } else {
      first = update;
    }
    last = update;
    update->inlist = true;
  }
  aas_routingupdate_t *Take() {  // the head; clears inlist
    aas_routingupdate_t *update = first;
    first = update->next;
    if (first) {
      first->prev = nullptr;
    } else {
      last = nullptr;
    }
    update->inlist = false;
    return update;
  }
};
// The area's number inside the cluster, -1 when it is not one of the cluster's areas or portals.
int AAS_ClusterAreaNum(int clusternum, int areanum);
// Null when the goal area is not in the cluster.
aas_routingcache_t *AAS_GetAreaRoutingCache(int clusternum, int areanum, int travelflags);
aas_routingcache_t *AAS_GetPortalRoutingCache(int clusternum, int areanum, int travelflags);
void AAS_UpdateAreaRoutingCache(aas_routingcache_t *areacache);
void AAS_UpdatePortalRoutingCache(aas_routingcache_t *portalcache);
// A zero-filled cache of n entries, in no chain and not in the access-time list.
aas_routingcache_t *AAS_AllocRoutingCache(int numtraveltimes);
void AAS_FreeRoutingCache(aas_routingcache_t *cache);  // unlinks it from the access-time list
void AAS_LinkCache(aas_routingcache_t *cache);         // at the newest end
void AAS_UnlinkCache(aas_routingcache_t *cache);
void AAS_ChainCache(aas_routingcache_t **head, aas_routingcache_t *cache);  // at the chain's head
int AAS_FreeOldestCache(void);  // true when a cache was freed
void AAS_RemoveRoutingCacheInCluster(int clusternum);
void AAS_RemoveRoutingCacheUsingArea(int areanum);
// 1 when the area was enabled before the call; enable -1 only asks.
int AAS_EnableRoutingArea(int areanum, int enable);
void AAS_InitRoutingUpdate(void);
void AAS_InitClusterAreaCache(void);
void AAS_InitPortalCache(void);
void AAS_FreeAllClusterAreaCache(void);
void AAS_FreeAllPortalCache(void);
void AAS_RoutingInfo(void);  // the cache report

// Route cache file.
void AAS_WriteRouteCache(void);  // "maps/<mapname>.rcd"
int AAS_ReadRouteCache(void);    // true when a valid file was read

// Queries. origin may be null. *reachnum is read: without an origin a route through portals
// leaves it as the caller set it.
int AAS_AreaRouteToGoalArea(int areanum, const vec3_t origin, int goalareanum, int travelflags, int *traveltime,
                            int *reachnum);
int AAS_AreaTravelTimeToGoalArea(int areanum, const vec3_t origin, int goalareanum, int travelflags);  // 0: none
int AAS_AreaReachabilityToGoalArea(int areanum, const vec3_t origin, int goalareanum, int travelflags);
void AAS_CreateAllRoutingCache(void);
// A zero-filled record when not initialised or num is outside the lump.
void AAS_ReachabilityFromNum(int num, aas_reachability_t *reach);
int AAS_NextAreaReachability(int areanum, int reachnum);  // 0 at the end
int AAS_NextModelReachability(int num, int modelnum);     // 0 when none
