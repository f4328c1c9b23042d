#include "tests/botlib/route_env.h"

#include <cstring>

#include "botlib/aas_cluster.h"
#include "botlib/aas_main.h"
#include "botlib/aas_route.h"
#include "botlib/aas_routealt.h"
#include "botlib/bl_local.h"

namespace bltest {
namespace {

std::map<std::string, std::vector<uint8_t>> files;
int availableMemory;

struct openFile_t {
  std::string name;
  size_t pos = 0;
  bool used = false;
};
openFile_t handles[8];

int MemAvailable(void) { return availableMemory; }

int MemOpen(const char *name, fileHandle_t *f, int mode) {
  *f = 0;
  if (mode != 0 && mode != 1) return -1;
  if (mode == 0 && !files.count(name)) return -1;
  if (mode == 1) files[name].clear();
  for (int i = 1; i < 8; i++) {
    if (handles[i].used) continue;
    handles[i] = {name, 0, true};
    *f = i;
    return static_cast<int>(files[name].size());
  }
  return -1;
}

int MemRead(void *buffer, int len, fileHandle_t f) {
  openFile_t &h = handles[f];
  const std::vector<uint8_t> &data = files[h.name];
  const size_t n = std::min(static_cast<size_t>(len), data.size() - h.pos);
  memcpy(buffer, data.data() + h.pos, n);
  h.pos += n;
  return static_cast<int>(n);
}

int MemWrite(const void *buffer, int len, fileHandle_t f) {
  std::vector<uint8_t> &data = files[handles[f].name];
  const uint8_t *p = static_cast<const uint8_t *>(buffer);
  data.insert(data.end(), p, p + len);
  return len;
}

void MemClose(fileHandle_t f) { handles[f].used = false; }

}  // namespace

std::map<std::string, std::vector<uint8_t>> &memoryFiles() { return files; }
void setAvailableMemory(int bytes) { availableMemory = bytes; }

void RouteTest::SetUp() {
  BotLibTest::SetUp();
  files.clear();
  for (openFile_t &h : handles) h = openFile_t{};
  availableMemory = 64 << 20;
  botimport.AvailableMemory = MemAvailable;
  botimport.FS_FOpenFile = MemOpen;
  botimport.FS_Read = MemRead;
  botimport.FS_Write = MemWrite;
  botimport.FS_FCloseFile = MemClose;
  memset(&aasworld, 0, sizeof(aasworld));
  Com_sprintf(aasworld.mapname, sizeof(aasworld.mapname), "graph");
}

void RouteTest::TearDown() {
  AAS_FreeRoutingCaches();
  AAS_ShutdownAlternativeRouting();
  fixtures::FreeGraphWorld();
  memset(&aasworld, 0, sizeof(aasworld));
  for (const openFile_t &h : handles) EXPECT_FALSE(h.used) << "a file was left open: " << h.name;
  BotLibTest::TearDown();
}

void RouteTest::Start(const fixtures::GraphWorld &world, bool cluster) {
  fixtures::InstallGraphWorld(world);
  if (cluster) AAS_InitClustering();
  AAS_InitRouting();
  AAS_InitAlternativeRouting();
  aasworld.initialized = 1;
  clearPrints();
}

int RouteTest::CountCaches() {
  int n = 0;
  for (const aas_routingcache_t *c = aasworld.oldestcache; c; c = c->time_next) n++;
  return n;
}

}  // namespace bltest
