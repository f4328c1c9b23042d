// The route cache target's world and server: a graph world of two clusters (a chain of six
// areas with a portal at 3) over a fake server whose one file is held in a string. The seed
// program writes its files with the same world, so their checksums match the target's.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#include "botlib/aas_cluster.h"
#include "botlib/aas_main.h"
#include "botlib/aas_route.h"
#include "botlib/bl_local.h"
#include "tests/fixtures/aas_graph.h"

namespace fuzzing {

struct routeServer_t {
  std::string file;  // "maps/graph.rcd"
  bool exists = false;
  size_t pos = 0;
  int liveBlocks = 0;
};
inline routeServer_t routeServer;

inline void RoutePrint(int, const char *, ...) {}
inline void *RouteAlloc(int size) {
  routeServer.liveBlocks++;
  return malloc(static_cast<size_t>(size));
}
inline void RouteFree(void *p) {
  routeServer.liveBlocks--;
  free(p);
}
inline int RouteAvailable(void) { return 64 << 20; }
inline int RouteOpen(const char *, fileHandle_t *f, int mode) {
  routeServer.pos = 0;
  if (mode == 1) {
    routeServer.file.clear();
    routeServer.exists = true;
  }
  *f = routeServer.exists ? 1 : 0;
  return routeServer.exists ? static_cast<int>(routeServer.file.size()) : -1;
}
inline int RouteRead(void *buffer, int len, fileHandle_t) {
  const size_t n = std::min(static_cast<size_t>(len), routeServer.file.size() - routeServer.pos);
  memcpy(buffer, routeServer.file.data() + routeServer.pos, n);
  routeServer.pos += n;
  return static_cast<int>(n);
}
inline int RouteWrite(const void *buffer, int len, fileHandle_t) {
  routeServer.file.append(static_cast<const char *>(buffer), static_cast<size_t>(len));
  return len;
}
inline void RouteClose(fileHandle_t) {}

// Binds the fake server and builds the clustered world; routing is not yet set up.
inline void StartRouteWorld() {
  botimport = botlib_import_t{};
  botimport.Print = RoutePrint;
  botimport.GetMemory = RouteAlloc;
  botimport.FreeMemory = RouteFree;
  botimport.AvailableMemory = RouteAvailable;
  botimport.FS_FOpenFile = RouteOpen;
  botimport.FS_Read = RouteRead;
  botimport.FS_Write = RouteWrite;
  botimport.FS_FCloseFile = RouteClose;
  memset(&aasworld, 0, sizeof(aasworld));
  Com_sprintf(aasworld.mapname, sizeof(aasworld.mapname), "graph");
  fixtures::GraphWorld w = fixtures::MakeChain(6);
  w.areas[3].contents |= AREACONTENTFLAG_CLUSTERPORTAL;
  fixtures::InstallGraphWorld(w);
  AAS_InitClustering();
}

inline void StopRouteWorld() {
  AAS_FreeRoutingCaches();
  fixtures::FreeGraphWorld();
  memset(&aasworld, 0, sizeof(aasworld));
}

}  // namespace fuzzing
