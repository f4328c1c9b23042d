// Routing caches: travel times to one goal area under one set of travel flags, built on first
// use by a first-in first-out relaxation backwards along the reversed reachabilities, kept in a
// chain per goal and in one list by last access, and freed oldest first when memory runs low.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "botlib/aas_def.h"
#include "botlib/aas_main.h"
#include "botlib/aas_route.h"
#include "botlib/bl_local.h"
#include "botlib/bl_memory.h"

// The sum of the size fields of the live caches, which count record sizes and not the exact memory
// taken. Allocation adds the field and freeing subtracts it, so size must not change in between.
int routingcachesize;
int numareacacheupdates;
int numportalcacheupdates;

// Translates a map-wide area number into the area's index within one cluster, which is how area
// caches are indexed. A positive cluster field names the area's cluster, a negative one is a
// negated portal number, so -3 means portals[3], and 0 means no cluster. -1 says the area has no
// number in clusternum.
int AAS_ClusterAreaNum(int clusternum, int areanum) {
  const aas_areasettings_t *settings = &aasworld.areasettings[areanum];
  if (settings->cluster > 0) return settings->cluster == clusternum ? settings->clusterareanum : -1;
  if (settings->cluster == 0) return -1;
  const aas_portal_t *portal = &aasworld.portals[-settings->cluster];
  if (portal->frontcluster == clusternum) return portal->clusterareanum[0];
  // A portal area has numbers only in the two clusters it joins.
  if (portal->backcluster == clusternum) return portal->clusterareanum[1];
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Set-up

void AAS_InitRoutingUpdate(void) {
  // The work records are shared by all computations. Area records are indexed by the number within
  // a cluster, so the largest cluster sets their count. Area and portal records must be separate
  // arrays, because a portal computation can start area computations while its own list is in use.
  FreeMemory(aasworld.areaupdate);
  FreeMemory(aasworld.portalupdate);
  int maxreachabilityareas = 0;
  for (int i = 0; i < aasworld.numclusters; i++) {
    if (aasworld.clusters[i].numreachabilityareas > maxreachabilityareas) {
      maxreachabilityareas = aasworld.clusters[i].numreachabilityareas;
    }
  }
  aasworld.areaupdate = static_cast<aas_routingupdate_t *>(
      GetClearedMemory(sizeof(aas_routingupdate_t) * static_cast<size_t>(maxreachabilityareas)));
  // The extra record, at index numportals, stands for the goal area, which need not be a portal.
  aasworld.portalupdate = static_cast<aas_routingupdate_t *>(
      GetClearedMemory(sizeof(aas_routingupdate_t) * (static_cast<size_t>(aasworld.numportals) + 1)));
}

// Builds a two-level table in one block: a row pointer per cluster, then the chain heads of all
// clusters. With two clusters of 3 and 5 areas the block has 10 slots, row 0 starts at slot 2 and
// row 1 at slot 5. A single FreeMemory therefore releases all of it.
void AAS_InitClusterAreaCache(void) {
  AAS_FreeAllClusterAreaCache();
  size_t size = static_cast<size_t>(aasworld.numclusters);
  for (int i = 0; i < aasworld.numclusters; i++) size += static_cast<size_t>(aasworld.clusters[i].numareas);
  aas_routingcache_t ***table =
      static_cast<aas_routingcache_t ***>(GetClearedMemory(size * sizeof(aas_routingcache_t *)));
  aas_routingcache_t **heads = reinterpret_cast<aas_routingcache_t **>(table + aasworld.numclusters);
  for (int i = 0; i < aasworld.numclusters; i++) {
    table[i] = heads;
    heads += aasworld.clusters[i].numareas;
  }
  aasworld.clusterareacache = table;
}

// Portal caches are found by the map-wide number of the goal area, so one chain head per area is
// enough.
void AAS_InitPortalCache(void) {
  AAS_FreeAllPortalCache();
  aasworld.portalcache = static_cast<aas_routingcache_t **>(
      GetClearedMemory(sizeof(aas_routingcache_t *) * static_cast<size_t>(aasworld.numareas)));
}

// ---------------------------------------------------------------------------------------------
// Allocation and the access-time list

aas_routingcache_t *AAS_AllocRoutingCache(int numtraveltimes) {
  const size_t n = static_cast<size_t>(numtraveltimes);
  // The record's size is the same on every host (it is what the cache file holds); in memory
  // the pointers may make the record longer.
  const size_t bytes = sizeof(aas_routingcache_t) + 3 * n + ROUTECACHE_SPARE;
  // The memory must be cleared: a travel time of 0 means not reached, and the computations rely on
  // it for entries they have not written yet.
  aas_routingcache_t *cache = static_cast<aas_routingcache_t *>(GetClearedMemory(bytes));
  cache->size = ROUTECACHE_RECORDHEADER + 3 * numtraveltimes;
  cache->traveltimes = reinterpret_cast<uint16_t *>(cache + 1);
  // Both arrays live in the same block as the record, two bytes per time and then one byte per
  // reachability. For 100 entries the times take 200 bytes, and the reachabilities start after
  // those and the spare bytes. Freeing the record frees them too.
  cache->reachabilities = reinterpret_cast<uint8_t *>(cache->traveltimes) + 2 * n + ROUTECACHE_SPARE;
  routingcachesize += cache->size;
  return cache;
}

// Appends at the newest end. The cache must not be in the list already, or its old neighbours
// would keep pointing at it.
void AAS_LinkCache(aas_routingcache_t *cache) {
  cache->time_next = nullptr;
  cache->time_prev = aasworld.newestcache;
  if (aasworld.newestcache) {
    aasworld.newestcache->time_next = cache;
  } else {
    aasworld.oldestcache = cache;
  }
  aasworld.newestcache = cache;
}

// The cache must be in the list. A missing neighbour is taken to mean that the cache is at that
// end, so the list's own end pointer is moved instead.
void AAS_UnlinkCache(aas_routingcache_t *cache) {
  if (cache->time_next) {
    cache->time_next->time_prev = cache->time_prev;
  } else {
    aasworld.newestcache = cache->time_prev;
  }
  if (cache->time_prev) {
    cache->time_prev->time_next = cache->time_next;
  } else {
    aasworld.oldestcache = cache->time_next;
  }
  cache->time_next = nullptr;
  cache->time_prev = nullptr;
}

// Takes the cache out of the time list but not out of its goal's chain. The caller has to do that,
// as AAS_FreeOldestCache does for one cache and FreeChain for a whole chain.
void AAS_FreeRoutingCache(aas_routingcache_t *cache) {
  AAS_UnlinkCache(cache);
  routingcachesize -= cache->size;
  FreeMemory(cache);
}

// Frees every cache of a chain and empties its head.
static void FreeChain(aas_routingcache_t **head) {
  aas_routingcache_t *next;
  for (aas_routingcache_t *cache = *head; cache; cache = next) {
    // Read before the free, as the record is gone afterwards.
    next = cache->next;
    AAS_FreeRoutingCache(cache);
  }
  *head = nullptr;
}

// Takes a cache out of its goal's chain.
static void UnchainCache(aas_routingcache_t **head, aas_routingcache_t *cache) {
  // A cache without a predecessor is the first of its chain, so the head has to move. This is why
  // the caller must pass the head of the very chain that holds the cache.
  if (cache->prev) {
    cache->prev->next = cache->next;
  } else {
    *head = cache->next;
  }
  if (cache->next) cache->next->prev = cache->prev;
}

void AAS_ChainCache(aas_routingcache_t **head, aas_routingcache_t *cache) {
  cache->prev = nullptr;
  cache->next = *head;
  if (*head) (*head)->prev = cache;
  *head = cache;
}

// Frees one cache per call and returns true, so a caller can repeat it until enough is released.
// False means that nothing in the list may be freed, even though area caches towards portals can
// still be there.
int AAS_FreeOldestCache(void) {
  for (aas_routingcache_t *cache = aasworld.oldestcache; cache; cache = cache->time_next) {
    if (cache->type == ROUTECACHETYPE_AREA) {
      // Area caches towards portals serve every portal search: they stay.
      if (aasworld.areasettings[cache->areanum].cluster < 0) continue;
      // The head is found again from the cluster and area stored in the cache, by the same
      // indexing as in AAS_GetAreaRoutingCache.
      UnchainCache(&aasworld.clusterareacache[cache->cluster][AAS_ClusterAreaNum(cache->cluster, cache->areanum)],
                   cache);
    } else {
      UnchainCache(&aasworld.portalcache[cache->areanum], cache);
    }
    AAS_FreeRoutingCache(cache);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Computing caches


void AAS_UpdateAreaRoutingCache(aas_routingcache_t *areacache) {
  numareacacheupdates++;
  const aas_cluster_t *cluster = &aasworld.clusters[areacache->cluster];
  const int numreachabilityareas = cluster->numreachabilityareas;
  const int goalnum = AAS_ClusterAreaNum(areacache->cluster, areacache->areanum);
  // Areas numbered from numreachabilityareas upwards have no entry in the arrays. For such a goal
  // the cache stays all zero, which readers take as unreachable.
  if (goalnum < 0 || goalnum >= numreachabilityareas) return;

  aas_routingupdate_t *start = &aasworld.areaupdate[goalnum];
  start->areanum = areacache->areanum;
  // The goal's own time is the start time, set to 1 by GetCache, so that even the goal differs
  // from the 0 of an area not reached.
  start->tmptraveltime = static_cast<unsigned short>(areacache->starttraveltime);
  start->areatraveltimes = nullptr;  // the goal area is not crossed
  areacache->traveltimes[goalnum] = start->tmptraveltime;
  aas_updatelist_t list;
  list.Append(start);
  while (list.first) {
    aas_routingupdate_t *update = list.Take();
    const aas_reversedreachability_t *revreach = &aasworld.reversedreachability[update->areanum];
    // Conditions on the area entered hold for every link into it.
    if (aasworld.areasettings[update->areanum].areaflags & AREAFLAG_DISABLED) continue;
    if (AAS_AreaContentsTravelFlags(update->areanum) & ~areacache->travelflags) continue;
    int i = 0;
    // i has to count the skipped links too, because the crossing times are indexed by the position
    // of a link in this list.
    for (const aas_reversedlink_t *link = revreach->first; link; link = link->next, i++) {
      const int linknum = link->linknum;
      const aas_reachability_t *reach = &aasworld.reachability[linknum];
      if (AAS_TravelFlagForType(reach->traveltype) & ~areacache->travelflags) continue;
      const int clusterareanum = AAS_ClusterAreaNum(areacache->cluster, link->areanum);
      if (clusterareanum < 0 || clusterareanum >= numreachabilityareas) continue;
      // A route that enters the area by this link must cross it to the reachability it leaves by.
      // With 21 left from there, a crossing of 15 and a reachability of 30, the area before gets
      // 66.
      const unsigned short crossing = update->areatraveltimes ? update->areatraveltimes[i] : 0;
      const unsigned short t = AAS_AddTravelTimes(update->tmptraveltime + crossing, reach->traveltime);
      // Only a strictly shorter time is taken, so the relaxation comes to an end, and of two equal
      // routes the one found first stays.
      if (areacache->traveltimes[clusterareanum] && t >= areacache->traveltimes[clusterareanum]) continue;
      const aas_areasettings_t *from = &aasworld.areasettings[link->areanum];
      areacache->traveltimes[clusterareanum] = t;
      // Stored as an offset from the area's first reachability so that it fits one byte: link 57
      // of an area whose first is 50 is stored as 7.
      areacache->reachabilities[clusterareanum] = static_cast<unsigned char>(linknum - from->firstreachablearea);
      aas_routingupdate_t *next = &aasworld.areaupdate[clusterareanum];
      next->areanum = link->areanum;
      next->tmptraveltime = t;
      // The row of crossing times that leads to the reachability just chosen. It has to change
      // together with the time, or links into this area would be charged for another way out.
      next->areatraveltimes = aasworld.areatraveltimes[link->areanum][linknum - from->firstreachablearea];
      // A record already waiting keeps its place in the list and is handled with the newer,
      // shorter time.
      if (!next->inlist) list.Append(next);
    }
  }
}

// The cache of the chain for the travel flags, made and computed when there is none; either way
// it becomes the newest in the access-time list.
static aas_routingcache_t *GetCache(aas_routingcache_t **head, int type, int numtraveltimes, int clusternum,
                                    int areanum, int travelflags) {
  aas_routingcache_t *cache;
  for (cache = *head; cache; cache = cache->next) {
    if (cache->travelflags == travelflags) break;
  }
  if (cache) {
    // Taken out here and appended again below, which makes a cache in use the last one to be
    // freed.
    AAS_UnlinkCache(cache);
  } else {
    cache = AAS_AllocRoutingCache(numtraveltimes);
    cache->cluster = clusternum;
    cache->areanum = areanum;
    VectorCopy(aasworld.areas[areanum].center, cache->origin);
    cache->starttraveltime = 1;
    cache->travelflags = travelflags;
    // The new cache joins its chain before it is computed but the time list only afterwards.
    // AAS_FreeOldestCache walks the time list, so it cannot free a cache that is still being
    // filled.
    AAS_ChainCache(head, cache);
    if (type == ROUTECACHETYPE_AREA) {
      AAS_UpdateAreaRoutingCache(cache);
    } else {
      AAS_UpdatePortalRoutingCache(cache);
    }
  }
  cache->time = AAS_Time();
  cache->type = static_cast<uint8_t>(type);
  AAS_LinkCache(cache);
  return cache;
}

// Returns null for cluster 0, for a cluster out of range and for an area that has no number in the
// cluster, so callers have to test the result.
aas_routingcache_t *AAS_GetAreaRoutingCache(int clusternum, int areanum, int travelflags) {
  if (clusternum <= 0 || clusternum >= aasworld.numclusters) return nullptr;
  const int clusterareanum = AAS_ClusterAreaNum(clusternum, areanum);
  if (clusterareanum < 0 || clusterareanum >= aasworld.clusters[clusternum].numareas) return nullptr;
  return GetCache(&aasworld.clusterareacache[clusternum][clusterareanum], ROUTECACHETYPE_AREA,
                  aasworld.clusters[clusternum].numreachabilityareas, clusternum, areanum, travelflags);
}

// Fills the time from each portal to the goal, indexed by portal number. It searches outwards from
// the goal's cluster, and each record taken from the list asks for the area cache towards its
// area, which may compute that cache on the spot.
void AAS_UpdatePortalRoutingCache(aas_routingcache_t *portalcache) {
  numportalcacheupdates++;
  aas_routingupdate_t *start = &aasworld.portalupdate[aasworld.numportals];
  start->cluster = portalcache->cluster;
  start->areanum = portalcache->areanum;
  start->tmptraveltime = static_cast<unsigned short>(portalcache->starttraveltime);
  const int goalcluster = aasworld.areasettings[portalcache->areanum].cluster;
  // A goal that is itself a portal gets its own entry here, because the loop below skips the
  // portal whose area is the record's area.
  if (goalcluster < 0) portalcache->traveltimes[-goalcluster] = start->tmptraveltime;
  aas_updatelist_t list;
  list.Append(start);
  while (list.first) {
    aas_routingupdate_t *update = list.Take();
    const aas_routingcache_t *areacache =
        AAS_GetAreaRoutingCache(update->cluster, update->areanum, portalcache->travelflags);
    if (!areacache) continue;
    const aas_cluster_t *cluster = &aasworld.clusters[update->cluster];
    for (int i = 0; i < cluster->numportals; i++) {
      const int portalnum = aasworld.portalindex[cluster->firstportal + i];
      const aas_portal_t *portal = &aasworld.portals[portalnum];
      if (portal->areanum == update->areanum) continue;
      const int clusterareanum = AAS_ClusterAreaNum(update->cluster, portal->areanum);
      if (clusterareanum < 0 || clusterareanum >= cluster->numreachabilityareas) continue;
      if (!areacache->traveltimes[clusterareanum]) continue;
      // Adds the way inside this cluster to the way from the record's area to the goal. With a
      // start time of 1 and 41 in the area cache, the portal gets 42.
      const unsigned short t = AAS_AddTravelTimes(areacache->traveltimes[clusterareanum], update->tmptraveltime);
      if (portalcache->traveltimes[portalnum] && t >= portalcache->traveltimes[portalnum]) continue;
      portalcache->traveltimes[portalnum] = t;
      // The first reachability out of the portal area towards this record's area, so that a
      // route starting in the portal knows where to go.
      portalcache->reachabilities[portalnum] = areacache->reachabilities[clusterareanum];
      aas_routingupdate_t *next = &aasworld.portalupdate[portalnum];
      // The search goes on through the portal into the cluster on its other side, with the
      // portal's area as the new target there.
      next->cluster = portal->frontcluster == update->cluster ? portal->backcluster : portal->frontcluster;
      next->areanum = portal->areanum;
      // The time handed on includes the portal's entry in portalmaxtraveltimes, while the one
      // stored above does not. A stored 42 with an entry of 10 continues as 52.
      next->tmptraveltime = AAS_AddTravelTimes(t, aasworld.portalmaxtraveltimes[portalnum]);
      if (!next->inlist) list.Append(next);
    }
  }
}

// The lookup goes by goal area and flags alone; clusternum is used just when a cache has to be
// made. areanum is not checked here and must be a valid area.
aas_routingcache_t *AAS_GetPortalRoutingCache(int clusternum, int areanum, int travelflags) {
  return GetCache(&aasworld.portalcache[areanum], ROUTECACHETYPE_PORTAL, aasworld.numportals, clusternum, areanum,
                  travelflags);
}

// ---------------------------------------------------------------------------------------------
// Dropping caches

void AAS_RemoveRoutingCacheInCluster(int clusternum) {
  if (!aasworld.clusterareacache) return;
  const aas_cluster_t *cluster = &aasworld.clusters[clusternum];
  for (int i = 0; i < cluster->numareas; i++) FreeChain(&aasworld.clusterareacache[clusternum][i]);
}

void AAS_RemoveRoutingCacheUsingArea(int areanum) {
  const int clusternum = aasworld.areasettings[areanum].cluster;
  if (clusternum > 0) {
    AAS_RemoveRoutingCacheInCluster(clusternum);
  } else {
    // A portal's area is numbered in both clusters it joins, so the caches on both sides may lead
    // through it.
    const aas_portal_t *portal = &aasworld.portals[-clusternum];
    AAS_RemoveRoutingCacheInCluster(portal->frontcluster);
    AAS_RemoveRoutingCacheInCluster(portal->backcluster);
  }
  if (aasworld.portalcache) {
    // Portal times are sums over several clusters, and a cache does not record which ones it used,
    // so all of them are dropped.
    for (int i = 0; i < aasworld.numareas; i++) FreeChain(&aasworld.portalcache[i]);
  }
}

// Walks the table with the current cluster and area counts, so it must run while they still match
// those the table was built with.
void AAS_FreeAllClusterAreaCache(void) {
  if (!aasworld.clusterareacache) return;
  for (int i = 0; i < aasworld.numclusters; i++) AAS_RemoveRoutingCacheInCluster(i);
  FreeMemory(aasworld.clusterareacache);
  aasworld.clusterareacache = nullptr;
}

void AAS_FreeAllPortalCache(void) {
  if (!aasworld.portalcache) return;
  for (int i = 0; i < aasworld.numareas; i++) FreeChain(&aasworld.portalcache[i]);
  FreeMemory(aasworld.portalcache);
  aasworld.portalcache = nullptr;
}

// Returns the state before the call, 1 for enabled and 0 for disabled. A negative enable just asks
// and changes nothing. An area out of range gives 0.
int AAS_EnableRoutingArea(int areanum, int enable) {
  if (areanum <= 0 || areanum >= aasworld.numareas) {
    if (botDeveloper) botimport.Print(BOTPRINT_ERROR, "AAS_EnableRoutingArea: areanum %d out of range\n", areanum);
    return 0;
  }
  int *flags = &aasworld.areasettings[areanum].areaflags;
  const int disabled = *flags & AREAFLAG_DISABLED;
  if (enable < 0) return disabled ? 0 : 1;
  if (enable) {
    *flags &= ~AREAFLAG_DISABLED;
  } else {
    *flags |= AREAFLAG_DISABLED;
  }
  // The disabled flag is read while a cache is computed, not when it is looked up, so a change has
  // to drop the caches that may depend on the area. Setting the same state again keeps them, which
  // saves computing them anew.
  if ((*flags & AREAFLAG_DISABLED) != disabled) AAS_RemoveRoutingCacheUsingArea(areanum);
  return disabled ? 0 : 1;
}

void AAS_RoutingInfo(void) {
  botimport.Print(BOTPRINT_MESSAGE, "%d area cache updates\n", numareacacheupdates);
  botimport.Print(BOTPRINT_MESSAGE, "%d portal cache updates\n", numportalcacheupdates);
  botimport.Print(BOTPRINT_MESSAGE, "%d bytes routing cache\n", routingcachesize);
}
