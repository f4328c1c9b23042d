// The route cache file "maps/<map>.rcd": a header naming the navigation data it belongs to, then
// every portal cache and every area cache as a record of 64 + 3n bytes in the host's byte order.
// Records go through a byte buffer field by field, since a host with 64-bit pointers holds them
// in memory with another layout. The file is outside input: every record is checked against the
// world before any of them becomes a cache.
#include <cstdint>
#include <cstring>

#include "botlib/aas_def.h"
#include "botlib/aas_main.h"
#include "botlib/aas_route.h"
#include "botlib/bl_crc.h"
#include "botlib/bl_local.h"
#include "botlib/bl_memory.h"
#include "core/shared.h"
#include "filesystem/filesystem.h"

namespace {

// Offsets within a cache record.
enum {
  kRecType = 0,
  kRecTime = 4,
  kRecSize = 8,
  kRecCluster = 12,
  kRecAreanum = 16,
  kRecOrigin = 20,
  kRecStartTime = 32,
  kRecTravelFlags = 36,
  kRecTravelTimes = ROUTECACHE_RECORDHEADER - ROUTECACHE_SPARE,  // 60: after the five link words
};

void Put32(uint8_t *p, const void *value) { memcpy(p, value, 4); }
void Get32(const uint8_t *p, void *value) { memcpy(value, p, 4); }

int32_t GetInt(const uint8_t *p) {
  int32_t v;
  Get32(p, &v);
  return v;
}

void RouteCacheName(char *filename, int size) { Com_sprintf(filename, size, "maps/%s.rcd", aasworld.mapname); }

// The checksums the header carries: over the area and cluster lumps as held in memory.
int LumpCRC(const void *data, int64_t numrecords, int recordsize) {
  const int64_t length = numrecords * recordsize;
  if (!data || length <= 0 || length > INT32_MAX) return CRC_ProcessString(nullptr, 0);
  return CRC_ProcessString(static_cast<const uint8_t *>(data), static_cast<int>(length));
}

void FillHeader(aas_routecacheheader_t *header) {
  header->ident = ROUTECACHE_MAGIC;
  header->version = ROUTECACHE_VERSION;
  header->numareas = aasworld.numareas;
  header->numclusters = aasworld.numclusters;
  header->areacrc = LumpCRC(aasworld.areas, aasworld.numareas, sizeof(aas_area_t));
  header->clustercrc = LumpCRC(aasworld.clusters, aasworld.numclusters, sizeof(aas_cluster_t));
}

// Number of entries of a cache of its kind: the portal count, or its cluster's reachability
// area count.
int CacheEntries(const aas_routingcache_t *cache) {
  return cache->type == ROUTECACHETYPE_PORTAL ? aasworld.numportals
                                              : aasworld.clusters[cache->cluster].numreachabilityareas;
}

bool WriteCache(fileHandle_t fp, const aas_routingcache_t *cache, uint8_t **buffer, int *buffersize) {
  const int n = CacheEntries(cache);
  const int size = ROUTECACHE_RECORDHEADER + 3 * n;
  if (size > *buffersize) {
    FreeMemory(*buffer);
    *buffer = static_cast<uint8_t *>(GetMemory(static_cast<size_t>(size)));
    *buffersize = size;
  }
  uint8_t *p = *buffer;
  memset(p, 0, static_cast<size_t>(size));  // spare bytes and the link words are 0
  p[kRecType] = cache->type;
  Put32(p + kRecTime, &cache->time);
  Put32(p + kRecSize, &size);
  Put32(p + kRecCluster, &cache->cluster);
  Put32(p + kRecAreanum, &cache->areanum);
  for (int i = 0; i < 3; i++) Put32(p + kRecOrigin + 4 * i, &cache->origin[i]);
  Put32(p + kRecStartTime, &cache->starttraveltime);
  Put32(p + kRecTravelFlags, &cache->travelflags);
  memcpy(p + kRecTravelTimes, cache->traveltimes, 2 * static_cast<size_t>(n));
  memcpy(p + kRecTravelTimes + 2 * n + ROUTECACHE_SPARE, cache->reachabilities, static_cast<size_t>(n));
  return botimport.FS_Write(p, size, fp) == size;
}

}  // namespace

void AAS_WriteRouteCache(void) {
  if (!aasworld.clusterareacache || !aasworld.portalcache) return;  // routing is not set up
  int numportalcache = 0, numareacache = 0;
  for (int i = 0; i < aasworld.numareas; i++) {
    for (const aas_routingcache_t *cache = aasworld.portalcache[i]; cache; cache = cache->next) numportalcache++;
  }
  for (int i = 0; i < aasworld.numclusters; i++) {
    for (int j = 0; j < aasworld.clusters[i].numareas; j++) {
      for (const aas_routingcache_t *cache = aasworld.clusterareacache[i][j]; cache; cache = cache->next) {
        numareacache++;
      }
    }
  }
  char filename[MAX_QPATH];
  RouteCacheName(filename, sizeof(filename));
  fileHandle_t fp;
  botimport.FS_FOpenFile(filename, &fp, FSMODE_WRITE);
  if (!fp) {
    AAS_Error("Unable to open file: %s\n", filename);
    return;
  }
  aas_routecacheheader_t header;
  FillHeader(&header);
  header.numportalcache = numportalcache;
  header.numareacache = numareacache;
  bool written = botimport.FS_Write(&header, sizeof(header), fp) == static_cast<int>(sizeof(header));

  uint8_t *buffer = nullptr;
  int buffersize = 0;
  int totalsize = 0;
  for (int i = 0; i < aasworld.numareas; i++) {
    for (const aas_routingcache_t *cache = aasworld.portalcache[i]; cache; cache = cache->next) {
      written = WriteCache(fp, cache, &buffer, &buffersize) && written;
      totalsize += cache->size;
    }
  }
  for (int i = 0; i < aasworld.numclusters; i++) {
    for (int j = 0; j < aasworld.clusters[i].numareas; j++) {
      for (const aas_routingcache_t *cache = aasworld.clusterareacache[i][j]; cache; cache = cache->next) {
        written = WriteCache(fp, cache, &buffer, &buffersize) && written;
        totalsize += cache->size;
      }
    }
  }
  FreeMemory(buffer);
  botimport.FS_FCloseFile(fp);
  // A short write leaves a file the reader refuses; say so rather than report success.
  if (!written) {
    AAS_Error("Unable to write file: %s\n", filename);
    return;
  }
  botimport.Print(BOTPRINT_MESSAGE, "\nroute cache written to %s\n", filename);
  botimport.Print(BOTPRINT_MESSAGE, "written %d bytes of routing cache\n", totalsize);
}

namespace {

// For every cluster, the area at each of its cluster area numbers: a read reachability byte is
// checked against the reachabilities of the area it stands for.
struct clusterAreas_t {
  int **areas = nullptr;

  clusterAreas_t() {
    size_t size = static_cast<size_t>(aasworld.numclusters) * sizeof(int *);
    for (int i = 0; i < aasworld.numclusters; i++) {
      size += static_cast<size_t>(aasworld.clusters[i].numareas) * sizeof(int);
    }
    areas = static_cast<int **>(GetClearedMemory(size));
    int *next = reinterpret_cast<int *>(areas + aasworld.numclusters);
    for (int i = 0; i < aasworld.numclusters; i++) {
      areas[i] = next;
      next += aasworld.clusters[i].numareas;
    }
    for (int i = 1; i < aasworld.numareas; i++) {
      const aas_areasettings_t *settings = &aasworld.areasettings[i];
      if (settings->cluster > 0) {
        Set(settings->cluster, settings->clusterareanum, i);
      } else if (settings->cluster < 0) {
        const aas_portal_t *portal = &aasworld.portals[-settings->cluster];
        Set(portal->frontcluster, portal->clusterareanum[0], i);
        Set(portal->backcluster, portal->clusterareanum[1], i);
      }
    }
  }
  ~clusterAreas_t() { FreeMemory(areas); }

  void Set(int clusternum, int clusterareanum, int areanum) {
    if (clusternum <= 0 || clusternum >= aasworld.numclusters) return;
    if (clusterareanum < 0 || clusterareanum >= aasworld.clusters[clusternum].numareas) return;
    areas[clusternum][clusterareanum] = areanum;
  }
};

// Frees a read cache that joined no list.
void DropReadCache(aas_routingcache_t *cache) {
  routingcachesize -= cache->size;
  FreeMemory(cache);
}

// Reads one record of the section of the given kind into a new cache, or gives null when the
// record is short or does not fit the world.
aas_routingcache_t *ReadCache(fileHandle_t fp, int type, const clusterAreas_t &clusterareas) {
  uint8_t head[kRecTravelTimes];
  if (botimport.FS_Read(head, sizeof(head), fp) != static_cast<int>(sizeof(head))) return nullptr;
  if (head[kRecType] != type) return nullptr;
  const int clusternum = GetInt(head + kRecCluster);
  const int areanum = GetInt(head + kRecAreanum);
  if (areanum < 0 || areanum >= aasworld.numareas) return nullptr;
  int n, clusterareanum = 0;
  if (type == ROUTECACHETYPE_PORTAL) {
    n = aasworld.numportals;
  } else {
    if (clusternum <= 0 || clusternum >= aasworld.numclusters) return nullptr;
    clusterareanum = AAS_ClusterAreaNum(clusternum, areanum);
    if (clusterareanum < 0 || clusterareanum >= aasworld.clusters[clusternum].numareas) return nullptr;
    n = aasworld.clusters[clusternum].numreachabilityareas;
  }
  if (GetInt(head + kRecSize) != ROUTECACHE_RECORDHEADER + 3 * n) return nullptr;

  aas_routingcache_t *cache = AAS_AllocRoutingCache(n);
  cache->type = static_cast<unsigned char>(type);
  Get32(head + kRecTime, &cache->time);
  cache->cluster = clusternum;
  cache->areanum = areanum;
  for (int i = 0; i < 3; i++) Get32(head + kRecOrigin + 4 * i, &cache->origin[i]);
  Get32(head + kRecStartTime, &cache->starttraveltime);
  cache->travelflags = GetInt(head + kRecTravelFlags);
  uint8_t spare[ROUTECACHE_SPARE];
  const int timesize = 2 * n;
  bool ok = botimport.FS_Read(cache->traveltimes, timesize, fp) == timesize &&
            botimport.FS_Read(spare, sizeof(spare), fp) == static_cast<int>(sizeof(spare)) &&
            botimport.FS_Read(cache->reachabilities, n, fp) == n;
  // Each reachability byte must name one of the reachabilities of the area it stands for.
  for (int i = 0; ok && i < n; i++) {
    int entryarea;
    if (type == ROUTECACHETYPE_PORTAL) {
      entryarea = aasworld.portals[i].areanum;
    } else {
      entryarea = clusterareas.areas[clusternum][i];
    }
    const int numreach = aasworld.areasettings[entryarea].numreachableareas;
    ok = cache->reachabilities[i] == 0 || cache->reachabilities[i] < numreach;
  }
  if (!ok) {
    DropReadCache(cache);
    return nullptr;
  }
  return cache;
}

// The chain head a read cache joins.
aas_routingcache_t **ChainHead(const aas_routingcache_t *cache) {
  if (cache->type == ROUTECACHETYPE_PORTAL) return &aasworld.portalcache[cache->areanum];
  return &aasworld.clusterareacache[cache->cluster][AAS_ClusterAreaNum(cache->cluster, cache->areanum)];
}

}  // namespace

int AAS_ReadRouteCache(void) {
  char filename[MAX_QPATH];
  RouteCacheName(filename, sizeof(filename));
  fileHandle_t fp;
  botimport.FS_FOpenFile(filename, &fp, FSMODE_READ);
  if (!fp) return false;
  aas_routecacheheader_t header;
  const bool whole = botimport.FS_Read(&header, sizeof(header), fp) == static_cast<int>(sizeof(header));
  if (!whole || header.ident != ROUTECACHE_MAGIC) {
    AAS_Error("%s is not a route cache dump\n", filename);
    botimport.FS_FCloseFile(fp);
    return false;
  }
  if (header.version != ROUTECACHE_VERSION) {
    AAS_Error("route cache dump has wrong version %d, should be %d\n", header.version, ROUTECACHE_VERSION);
    botimport.FS_FCloseFile(fp);
    return false;
  }
  aas_routecacheheader_t expected;
  FillHeader(&expected);
  if (header.numareas != expected.numareas || header.numclusters != expected.numclusters ||
      header.areacrc != expected.areacrc || header.clustercrc != expected.clustercrc ||
      header.numportalcache < 0 || header.numareacache < 0) {
    botimport.FS_FCloseFile(fp);
    return false;
  }
  // Every record is read and checked before any joins a chain; a bad one refuses the file.
  // The read caches wait in a list through their access-time links.
  const clusterAreas_t clusterareas;
  aas_routingcache_t *first = nullptr, *last = nullptr;
  const int64_t total = static_cast<int64_t>(header.numportalcache) + header.numareacache;
  bool ok = true;
  for (int64_t i = 0; i < total; i++) {
    const int type = i < header.numportalcache ? ROUTECACHETYPE_PORTAL : ROUTECACHETYPE_AREA;
    aas_routingcache_t *cache = ReadCache(fp, type, clusterareas);
    if (!cache) {
      ok = false;
      break;
    }
    // AAS_AllocRoutingCache leaves it outside the access-time list; hold it in a private one.
    cache->time_prev = last;
    if (last) {
      last->time_next = cache;
    } else {
      first = cache;
    }
    last = cache;
  }
  botimport.FS_FCloseFile(fp);
  aas_routingcache_t *next;
  for (aas_routingcache_t *cache = first; cache; cache = next) {
    next = cache->time_next;
    cache->time_next = cache->time_prev = nullptr;
    if (ok) {
      AAS_ChainCache(ChainHead(cache), cache);
      AAS_LinkCache(cache);
    } else {
      DropReadCache(cache);
    }
  }
  if (!ok) AAS_Error("%s is damaged; routing starts without it\n", filename);
  return ok;
}
