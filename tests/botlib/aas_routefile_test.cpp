// The route cache file: written from the caches, read back at the next routing start-up, and
// refused whole when it is foreign, damaged or crafted.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/shared.h"

#include "botlib/aas_route.h"
#include "botlib/bl_local.h"
#include "tests/botlib/route_env.h"

namespace bltest {
namespace {

const char *kFile = "maps/graph.rcd";

// Two clusters and a third one apart, with caches of both kinds and two flag sets.
fixtures::GraphWorld World() {
  fixtures::GraphWorld w = fixtures::MakeChain(6);
  w.areas[3].contents |= AREACONTENTFLAG_CLUSTERPORTAL;
  return w;
}

void MakeCaches() {
  AAS_AreaTravelTimeToGoalArea(1, nullptr, 6, TRAVELFLAG_DEFAULT);
  AAS_AreaTravelTimeToGoalArea(2, nullptr, 6, TRAVELFLAG_DEFAULT | TRAVELFLAG_JUMP);
  AAS_AreaTravelTimeToGoalArea(6, nullptr, 1, TRAVELFLAG_DEFAULT);
  AAS_AreaTravelTimeToGoalArea(1, nullptr, 2, TRAVELFLAG_DEFAULT);
}

// Every chain as text, each cache as kind, cluster, goal, flags, size and entries.
std::vector<std::string> Chains(bool reversed) {
  std::vector<std::string> out;
  auto describe = [&](const aas_routingcache_t *head) {
    std::vector<std::string> chain;
    for (const aas_routingcache_t *c = head; c; c = c->next) {
      const int n = (c->size - 64) / 3;
      std::string s = std::to_string(c->type) + "/" + std::to_string(c->cluster) + "/" + std::to_string(c->areanum) +
                      "/" + std::to_string(c->travelflags) + "/" + std::to_string(c->size) + ":";
      for (int i = 0; i < n; i++) s += std::to_string(c->traveltimes[i]) + "," + std::to_string(c->reachabilities[i]) + " ";
      chain.push_back(s);
    }
    if (reversed) chain = std::vector<std::string>(chain.rbegin(), chain.rend());
    std::string joined;
    for (const std::string &s : chain) joined += s + "|";
    out.push_back(joined);
  };
  for (int i = 0; i < aasworld.numareas; i++) describe(aasworld.portalcache[i]);
  for (int c = 0; c < aasworld.numclusters; c++) {
    for (int j = 0; j < aasworld.clusters[c].numareas; j++) describe(aasworld.clusterareacache[c][j]);
  }
  return out;
}

class RouteFileTest : public RouteTest {
 public:
  // Routing set up again over the same world, reading the file.
  void Restart() {
    putFile(kFile, file);
    AAS_FreeRoutingCaches();
    clearPrints();
    AAS_InitRouting();
  }
  // The written file, read back; Restart puts it back as it then is.
  void Written() { file = fileBytes(kFile); }
  std::string &File() { return file; }
  void Put32(size_t at, int32_t v) { memcpy(File().data() + at, &v, 4); }
  int32_t Get32(size_t at) {
    int32_t v;
    memcpy(&v, File().data() + at, 4);
    return v;
  }
  // Offset of record i (0 the first portal cache), of area cache record i.
  size_t Record(int i) {
    size_t at = 32;
    for (; i > 0; i--) at += static_cast<size_t>(Get32(at + 8));
    return at;
  }
  size_t Area(int i) { return Record(Get32(24) + i); }

  std::string file;
};

TEST_F(RouteFileTest, WritingNoCachesGivesTheHeaderAlone) {
  Start(World());
  AAS_WriteRouteCache();
  Written();
  ASSERT_EQ(File().size(), 32u);
  EXPECT_EQ(Get32(0), ROUTECACHE_MAGIC);
  EXPECT_EQ(Get32(4), 2);
  EXPECT_EQ(Get32(8), aasworld.numareas);
  EXPECT_EQ(Get32(12), aasworld.numclusters);
  EXPECT_EQ(Get32(24), 0);
  EXPECT_EQ(Get32(28), 0);
  EXPECT_NE(printedText().find("written 0 bytes of routing cache\n"), std::string::npos);
  EXPECT_NE(printedText().find("\nroute cache written to maps/graph.rcd\n"), std::string::npos);
}

// Failing to open or to write the file is reported, never success.
TEST_F(RouteFileTest, WriteFailuresAreReported) {
  Start(World());
  MakeCaches();
  botimport.FS_Write = [](const void *, int, fileHandle_t) { return 0; };
  AAS_WriteRouteCache();
  EXPECT_EQ(printedText(), "Unable to write file: maps/graph.rcd\n");
  clearPrints();
  botimport.FS_FOpenFile = [](const char *, fileHandle_t *f, int) {
    *f = 0;
    return -1;
  };
  AAS_WriteRouteCache();
  EXPECT_EQ(printedText(), "Unable to open file: maps/graph.rcd\n");
}

TEST_F(RouteFileTest, ReadingBackGivesTheSameChainsReversed) {
  Start(World());
  MakeCaches();
  const std::vector<std::string> before = Chains(false);
  const int size = routingcachesize, caches = CountCaches();
  AAS_WriteRouteCache();
  Written();
  // Records are 64 + 3n bytes whatever the host's pointers.
  size_t expected = 32;
  for (const aas_routingcache_t *c = aasworld.oldestcache; c; c = c->time_next) expected += static_cast<size_t>(c->size);
  EXPECT_EQ(File().size(), expected);
  EXPECT_EQ(File()[Record(0)], static_cast<char>(ROUTECACHETYPE_PORTAL));
  EXPECT_EQ(Get32(Record(0) + 8), 64 + 3 * aasworld.numportals);
  Restart();
  EXPECT_EQ(Chains(true), before);
  EXPECT_EQ(routingcachesize, size);
  EXPECT_EQ(CountCaches(), caches);
  // The read caches serve the queries: nothing is computed again.
  numareacacheupdates = numportalcacheupdates = 0;
  MakeCaches();
  EXPECT_EQ(numareacacheupdates + numportalcacheupdates, 0);
}

// Foreign files: the other byte order, another version, other navigation data.
TEST_F(RouteFileTest, ForeignFilesAreIgnored) {
  struct Case {
    const char *name;
    void (*spoil)(RouteFileTest *);
    const char *message;
  };
  const Case cases[] = {
      {"other byte order",
       [](RouteFileTest *t) {
         for (size_t at = 0; at < 32; at += 4) std::reverse(t->File().begin() + at, t->File().begin() + at + 4);
       },
       "maps/graph.rcd is not a route cache dump\n"},
      {"version", [](RouteFileTest *t) { t->Put32(4, 3); }, "route cache dump has wrong version 3, should be 2\n"},
      {"area crc", [](RouteFileTest *t) { t->Put32(16, t->Get32(16) ^ 1); }, nullptr},
      {"cluster count", [](RouteFileTest *t) { t->Put32(12, t->Get32(12) + 1); }, nullptr},
      {"short header", [](RouteFileTest *t) { t->File().resize(20); }, "maps/graph.rcd is not a route cache dump\n"},
  };
  Start(World());
  MakeCaches();
  AAS_WriteRouteCache();
  Written();
  const std::string good = File();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    File() = good;
    c.spoil(this);
    Restart();
    EXPECT_EQ(CountCaches(), 0);
    EXPECT_EQ(routingcachesize, 0);
    if (c.message) {
      EXPECT_EQ(printedText(), c.message);
    } else {
      EXPECT_EQ(printedText(), "");
    }
  }
  // No file for this map: silence.
  Com_sprintf(aasworld.mapname, sizeof(aasworld.mapname), "other");
  AAS_FreeRoutingCaches();
  clearPrints();
  AAS_InitRouting();
  EXPECT_EQ(printedText(), "");
  EXPECT_EQ(CountCaches(), 0);
}

// Damaged or crafted records refuse the whole file; nothing read stays (the fake server's leak
// check sees every block freed).
TEST_F(RouteFileTest, DamagedFilesAreRefusedWhole) {
  struct Case {
    const char *name;
    void (*spoil)(RouteFileTest *);
  };
  const Case cases[] = {
      {"cut short", [](RouteFileTest *t) { t->File().resize(t->File().size() - 1); }},
      {"cut in a header", [](RouteFileTest *t) { t->File().resize(t->Area(0) + 30); }},
      {"record size", [](RouteFileTest *t) { t->Put32(t->Record(0) + 8, 64 + 3 * 1000); }},
      {"huge record size", [](RouteFileTest *t) { t->Put32(t->Record(0) + 8, 0x7FFFFFF0); }},
      {"negative record size", [](RouteFileTest *t) { t->Put32(t->Record(0) + 8, -64); }},
      {"area record kind", [](RouteFileTest *t) { t->File()[t->Area(0)] = static_cast<char>(ROUTECACHETYPE_PORTAL); }},
      {"cluster", [](RouteFileTest *t) { t->Put32(t->Area(0) + 12, 99); }},
      {"cluster 0", [](RouteFileTest *t) { t->Put32(t->Area(0) + 12, 0); }},
      {"area", [](RouteFileTest *t) { t->Put32(t->Record(1) + 16, 1 << 30); }},
      {"area outside the cluster", [](RouteFileTest *t) { t->Put32(t->Area(0) + 16, 6); }},
      {"reachability byte", [](RouteFileTest *t) { t->File()[t->Area(1) - 1] = static_cast<char>(200); }},
      {"more records than the file holds", [](RouteFileTest *t) { t->Put32(28, t->Get32(28) + 1000000); }},
      {"negative count", [](RouteFileTest *t) { t->Put32(24, -1); }},
  };
  Start(World());
  MakeCaches();
  AAS_WriteRouteCache();
  Written();
  ASSERT_GE(Get32(24), 2);
  ASSERT_GE(Get32(28), 3);
  const std::string good = File();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    File() = good;
    c.spoil(this);
    Restart();
    EXPECT_EQ(CountCaches(), 0);
    EXPECT_EQ(routingcachesize, 0);
    EXPECT_EQ(aasworld.oldestcache, nullptr);
  }
}

}  // namespace
}  // namespace bltest
