/*
 * Gives each routing test its own world in the global aasworld and takes it down again. SetUp
 * clears the world and routes the free-memory question to a variable; Start then installs a graph,
 * clusters it if asked and sets up routing, then alternative routing. Tables are freed before the
 * world they hang on is cleared.
 */
#include "tests/botlib/route_env.h"

#include <cstring>

#include "botlib/aas_cluster.h"
#include "botlib/aas_main.h"
#include "botlib/aas_route.h"
#include "botlib/aas_routealt.h"
#include "botlib/bl_local.h"

namespace bltest {
namespace {

int availableMemory;

int MemAvailable(void) { return availableMemory; }

}  // namespace

void setAvailableMemory(int bytes) { availableMemory = bytes; }

void RouteTest::SetUp() {
  BotLibTest::SetUp();
  // 64 << 20 is 67108864 bytes, 64 MiB, the default until a test sets less.
  availableMemory = 64 << 20;
  botimport.AvailableMemory = MemAvailable;
  memset(&aasworld, 0, sizeof(aasworld));
  Com_sprintf(aasworld.mapname, sizeof(aasworld.mapname), "graph");
}

void RouteTest::TearDown() {
  // The caches are reached through aasworld, so they have to go before the memset drops the
  // pointers to them.
  AAS_FreeRoutingCaches();
  AAS_ShutdownAlternativeRouting();
  fixtures::FreeGraphWorld();
  memset(&aasworld, 0, sizeof(aasworld));
  EXPECT_EQ(openFiles(), 0) << "a file was left open";
  BotLibTest::TearDown();
}

void RouteTest::Start(const fixtures::GraphWorld &world, bool cluster) {
  fixtures::InstallGraphWorld(world);
  if (cluster) AAS_InitClustering();
  AAS_InitRouting();
  AAS_InitAlternativeRouting();
  aasworld.initialized = 1;
  // Drops what the setup printed, so a test sees its own messages alone.
  clearPrints();
}

int RouteTest::CountCaches() {
  int n = 0;
  for (const aas_routingcache_t *c = aasworld.oldestcache; c; c = c->time_next) n++;
  return n;
}

}  // namespace bltest
