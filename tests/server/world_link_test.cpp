// Linking: the packed solid, the sector tree and where entities sit in it, the clusters and
// areas recorded at link, unlinking.
#include <cmath>
#include <limits>
#include <set>

#include "tests/server/world_env.h"

namespace svtest {
namespace {

namespace maps = fixtures::maps;

struct SolidCase {
  const char *name;
  int contents;
  int isBrushModel;
  vec3_t mins, maxs;
  int solid;
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();

const SolidCase kSolidCases[] = {
    {"player box", CONTENTFLAG_SOLID, 0, {-15, -15, -24}, {15, 15, 32}, 0x40180F},
    {"body contents", CONTENTFLAG_BODY, 0, {-15, -15, -24}, {15, 15, 32}, 0x40180F},
    {"wide x clamps to 255", CONTENTFLAG_SOLID, 0, {-300, -300, -24}, {300, 300, 32}, 0x4018FF},
    {"low top clamps zu to 1", CONTENTFLAG_SOLID, 0, {-15, -15, -60}, {15, 15, -40}, 0x013C0F},
    {"fractions truncate", CONTENTFLAG_SOLID, 0, {-8.9f, -8.9f, -4.9f}, {8.9f, 8.9f, 4.9f}, 0x240408},
    {"box above origin: zd 1", CONTENTFLAG_SOLID, 0, {-4, -4, 10}, {4, 4, 20}, 0x340104},
    {"huge sizes", CONTENTFLAG_SOLID, 0, {-1e30f, -1e30f, -1e30f}, {1e30f, 1e30f, 1e30f}, 0xFFFFFF},
    {"not a number", CONTENTFLAG_SOLID, 0, {kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}, 0x010101},
    {"trigger contents", CONTENTFLAG_WATER, 0, {-15, -15, -24}, {15, 15, 32}, 0},
    {"no contents", 0, 0, {-15, -15, -24}, {15, 15, 32}, 0},
    {"brush model", 0, 1, {-8, -64, 0}, {8, 64, 128}, SOLID_BRUSH_MODEL},
};

TEST_F(WorldTest, PackedSolid) {
  Load(maps::Room());
  for (const SolidCase &c : kSolidCases) {
    SCOPED_TRACE(c.name);
    gentity_t *e = Ent(3);
    e->r.isBrushModel = c.isBrushModel;
    e->s.modelindex = 0;
    vec3_t origin = {0, 0, 64};
    LinkBox(3, origin, c.mins, c.maxs, c.contents);
    EXPECT_EQ(e->s.solid, c.solid);
    SV_UnlinkEntity(e);
  }
}

// Node n's box, for the expectations below: the tree halves the world's bounds.
TEST_F(WorldTest, TreeIsBuiltDepthFirstFromTheWorldBounds) {
  Load(maps::Room());
  vec3_t mins, maxs;
  CM_ModelBounds(CM_InlineModel(0), mins, maxs);
  ASSERT_FLOAT_EQ(maxs[0] - mins[0], maxs[1] - mins[1]);  // square: the root splits y

  EXPECT_EQ(sv_numworldSectors, 31);
  const worldSector_t *s = sv_worldSectors;
  float midY = 0.5f * (mins[1] + maxs[1]), midX = 0.5f * (mins[0] + maxs[0]);
  EXPECT_EQ(s[0].axis, 1);
  EXPECT_FLOAT_EQ(s[0].dist, midY);
  EXPECT_EQ(s[0].children[0], &s[1]);
  EXPECT_EQ(s[0].children[1], &s[16]);
  // Node 1 holds the upper half in y: now wider in x.
  EXPECT_EQ(s[1].axis, 0);
  EXPECT_FLOAT_EQ(s[1].dist, midX);
  EXPECT_EQ(s[1].children[0], &s[2]);
  EXPECT_EQ(s[1].children[1], &s[9]);
  // Node 2, the upper quarter in x and y: square again, split in y at its middle.
  EXPECT_EQ(s[2].axis, 1);
  EXPECT_FLOAT_EQ(s[2].dist, 0.5f * (midY + maxs[1]));
  EXPECT_EQ(s[3].axis, 0);
  EXPECT_FLOAT_EQ(s[3].dist, 0.5f * (midX + maxs[0]));
  EXPECT_EQ(s[4].axis, -1);
  EXPECT_EQ(s[4].children[0], nullptr);
  EXPECT_EQ(s[5].axis, -1);
  EXPECT_EQ(s[6].axis, 0);  // node 2's lower child
  EXPECT_EQ(s[2].children[1], &s[6]);

  int leaves = 0;
  for (int i = 0; i < 31; i++) leaves += s[i].axis == -1;
  EXPECT_EQ(leaves, 16);
  static const worldSector_t zero = {};
  for (int i = 31; i < MAX_WORLD_SECTORS; i++) {
    EXPECT_EQ(std::memcmp(&s[i], &zero, sizeof(zero)), 0) << "slot " << i;
  }
}

TEST_F(WorldTest, RebuildingTheTreeKeepsNoLists) {
  Load(maps::Room());
  LinkCube(1, 200, 200, 100, 8);
  SV_ClearWorld();
  EXPECT_EQ(sv_numworldSectors, 31);
  for (const worldSector_t &s : sv_worldSectors) EXPECT_EQ(s.entities, nullptr);
}

struct PlaceCase {
  const char *name;
  float x, y;
  int node, lastNode;  // the node, or the range of nodes of a subtree
};

// Cubes of half size 8 (so absolute half size 9) in the room, whose root splits y at 0; y of
// 1000 stands for node 2's split.
const PlaceCase kPlaceCases[] = {
    {"corner leaf", 200, 200, 4, 4},
    {"straddles the root split", 100, 0, 0, 0},
    {"top touches the root split", 100, -9, 0, 0},
    {"bottom touches the root split", 100, 9, 0, 0},
    {"just below the root split", 100, -9.5f, 16, 30},
    {"just above the root split", 100, 9.5f, 1, 15},
    {"straddles node 2's split", 200, 1000, 2, 2},
};

TEST_F(WorldTest, EntitySitsInTheDeepestNodeHoldingItsBox) {
  Load(maps::Room());
  ASSERT_FLOAT_EQ(sv_worldSectors[0].dist, 0);
  ASSERT_EQ(sv_worldSectors[2].axis, 1);
  for (const PlaceCase &c : kPlaceCases) {
    SCOPED_TRACE(c.name);
    LinkCube(7, c.x, c.y == 1000 ? sv_worldSectors[2].dist : c.y, 100, 8);
    const worldSector_t *node = SvEnt(7)->worldSector;
    ASSERT_NE(node, nullptr);
    EXPECT_GE(node - sv_worldSectors, c.node);
    EXPECT_LE(node - sv_worldSectors, c.lastNode);
    EXPECT_EQ(node->entities, SvEnt(7));
  }
}

TEST_F(WorldTest, LinkRecordsBoxCountAndSector) {
  Load(maps::Room());
  gentity_t *e = LinkCube(9, 200, 200, 100, 8);
  EXPECT_EQ(e->r.isLinked, 1);
  EXPECT_EQ(e->r.linkCount, 1);
  EXPECT_FLOAT_EQ(e->r.absMins[0], 191);
  EXPECT_FLOAT_EQ(e->r.absMaxs[2], 109);
  // Relinking elsewhere moves it out of its old list.
  LinkCube(9, -200, -200, 100, 8);
  EXPECT_EQ(e->r.linkCount, 2);
  EXPECT_EQ(sv_worldSectors[4].entities, nullptr);
  EXPECT_NE(SvEnt(9)->worldSector, &sv_worldSectors[4]);
  // Head insertion: the last linked entity leads its node's list.
  LinkCube(10, 100, 0, 100, 8);
  LinkCube(11, -100, 0, 100, 8);
  EXPECT_EQ(sv_worldSectors[0].entities, SvEnt(11));
  EXPECT_EQ(SvEnt(11)->nextInSector, SvEnt(10));
  EXPECT_EQ(SvEnt(10)->nextInSector, nullptr);
}

TEST_F(WorldTest, Unlinking) {
  Load(maps::Room());
  LinkCube(10, 100, 0, 100, 8);
  LinkCube(11, -100, 0, 100, 8);
  LinkCube(12, 0, 0, 100, 8);
  // From the middle of a list.
  SV_UnlinkEntity(Ent(11));
  EXPECT_EQ(Ent(11)->r.isLinked, 0);
  EXPECT_EQ(SvEnt(11)->worldSector, nullptr);
  EXPECT_EQ(sv_worldSectors[0].entities, SvEnt(12));
  EXPECT_EQ(SvEnt(12)->nextInSector, SvEnt(10));
  // An entity that is not linked: only isLinked is cleared, and nothing is printed.
  Ent(11)->r.isLinked = 1;
  EXPECT_EQ(Printed([&] { SV_UnlinkEntity(Ent(11)); }), "");
  EXPECT_EQ(Ent(11)->r.isLinked, 0);
  // A record that claims a node whose list lacks it.
  SvEnt(13)->worldSector = &sv_worldSectors[5];
  EXPECT_EQ(Printed([&] { SV_UnlinkEntity(Ent(13)); }),
            "WARNING: SV_UnlinkEntity: not found in worldSector\n");
  EXPECT_EQ(SvEnt(13)->worldSector, nullptr);
}

TEST_F(WorldTest, BadEntityNumberIsADropError) {
  Load(maps::Room());
  for (int number : {-1, MAX_GENTITIES, 1 << 20}) {
    Ent(5)->s.number = number;
    EXPECT_EQ(DropMessage([](void *e) { SV_LinkEntity(static_cast<gentity_t *>(e)); }, Ent(5)),
              "SV_SvEntityForGentity: bad gEnt");
    EXPECT_EQ(DropMessage([](void *e) { SV_UnlinkEntity(static_cast<gentity_t *>(e)); }, Ent(5)),
              "SV_SvEntityForGentity: bad gEnt");
  }
}

TEST_F(WorldTest, NoLeafLeavesTheEntityUnlinked) {
  Load(maps::Room());
  gentity_t *e = LinkCube(4, 0, 0, 100, 8);
  ASSERT_EQ(e->r.isLinked, 1);
  CM_ClearMap();  // no leaves anywhere
  LinkCube(4, 0, 0, 100, 8);
  EXPECT_EQ(e->r.isLinked, 0);
  EXPECT_EQ(e->r.linkCount, 1);
  EXPECT_EQ(SvEnt(4)->worldSector, nullptr);
  EXPECT_EQ(SvEnt(4)->numClusters, 0);
  EXPECT_EQ(SvEnt(4)->areanum, -1);
  EXPECT_EQ(e->s.solid, 0x280808);  // packed before the leaves are looked up
}

// A new world (the spawn's) unlinks every record with the tree: none is left pointing into a
// list that is gone, so linking it again finds nothing stale and every list ends.
TEST_F(WorldTest, ClearingTheWorldUnlinksEveryEntity) {
  Load(maps::Room());
  LinkCube(4, 0, 0, 100, 8);
  LinkCube(5, 40, 0, 100, 8);
  SV_ClearWorld();
  EXPECT_EQ(SvEnt(4)->worldSector, nullptr);
  EXPECT_EQ(SvEnt(5)->nextInSector, nullptr);
  EXPECT_EQ(SvEnt(5)->areanum, -1);
  EXPECT_EQ(Printed([&] {
              LinkCube(5, 40, 0, 100, 8);
              LinkCube(4, 0, 0, 100, 8);
            }),
            "");
  vec3_t mins = {-1000, -1000, -1000}, maxs = {1000, 1000, 1000};
  int list[8];
  EXPECT_EQ(SV_AreaEntities(mins, maxs, list, 8), 2);
}

struct AreaCase {
  const char *name;
  float x, y, z, s;
  int areanum, areanum2;
  std::set<int> clusters;
};

// The portal map: room A x < -16 (area 0, cluster 0), room B x > 16 (area 1, cluster 1), the
// doorway between them cluster 2 without area.
const AreaCase kAreaCases[] = {
    {"room A", -200, 0, 64, 8, 0, -1, {0}},
    {"room B", 200, 0, 64, 8, 1, -1, {1}},
    {"doorway only", 0, 0, 64, 4, -1, -1, {2}},
    {"across the doorway", 0, 0, 64, 40, 1, 0, {0, 1, 2}},  // leaves come high x first
    {"in the wall above the doorway", 0, 0, 200, 4, -1, -1, {}},
};

TEST_F(WorldTest, LinkRecordsAreasAndClusters) {
  Load(maps::Portal());
  for (const AreaCase &c : kAreaCases) {
    SCOPED_TRACE(c.name);
    LinkCube(20, c.x, c.y, c.z, c.s);
    const svEntity_t *ent = SvEnt(20);
    EXPECT_EQ(ent->areanum, c.areanum);
    EXPECT_EQ(ent->areanum2, c.areanum2);
    std::set<int> clusters(ent->clusternums, ent->clusternums + ent->numClusters);
    EXPECT_EQ(clusters, c.clusters);
    EXPECT_EQ(ent->lastCluster, 0);
    EXPECT_EQ(Ent(20)->r.isLinked, 1);
  }
}

TEST_F(WorldTest, ThirdAreaIsReportedWhileLoading) {
  Load(maps::Areas(3));  // areas 0, 1, 2 along x, 128 units each
  Cvar_Set("developer", "1");
  vec3_t origin = {192, 0, 64}, mins = {-150, -8, -8}, maxs = {150, 8, 8};
  EXPECT_EQ(Printed([&] { LinkBox(30, origin, mins, maxs); }), "");
  EXPECT_NE(SvEnt(30)->areanum, SvEnt(30)->areanum2);
  sv.state = SVSTATE_LOADING;
  std::string text = Printed([&] { LinkBox(30, origin, mins, maxs); });
  EXPECT_EQ(text.rfind("Object 30 touching 3 areas at 41.000000 -9.000000 55.000000\n", 0), 0u) << text;
  // Leaves come high x first; the latest different area wins.
  EXPECT_EQ(SvEnt(30)->areanum, 2);
  EXPECT_EQ(SvEnt(30)->areanum2, 0);
}

TEST_F(WorldTest, MoreThanSixteenClustersKeepTheLastOne) {
  Load(maps::Areas(20));  // clusters 0..19 along x, 128 units each
  // Over clusters 1..19; the walk meets them from 19 down, so 19..4 are stored and 1 is last.
  vec3_t origin = {1344, 0, 64}, mins = {-1200, -8, -8}, maxs = {1200, 8, 8};
  LinkBox(31, origin, mins, maxs);
  const svEntity_t *ent = SvEnt(31);
  ASSERT_EQ(ent->numClusters, MAX_SVENT_CLUSTERS);
  std::set<int> stored(ent->clusternums, ent->clusternums + ent->numClusters);
  int leafs[MAX_LINK_LEAFS], lastLeaf = 0;
  int n = CM_BoxLeafnums(Ent(31)->r.absMins, Ent(31)->r.absMaxs, leafs, MAX_LINK_LEAFS, &lastLeaf);
  ASSERT_GT(n, 0);
  EXPECT_EQ(ent->lastCluster, CM_LeafCluster(lastLeaf));
  EXPECT_EQ(ent->lastCluster, 1);
  std::set<int> expected;
  for (int c = 4; c < 20; c++) expected.insert(c);
  EXPECT_EQ(stored, expected);
  // Relinked small, the last cluster goes again.
  LinkCube(31, 64, 0, 64, 8);
  EXPECT_EQ(ent->numClusters, 1);
  EXPECT_EQ(ent->lastCluster, 0);
}

TEST_F(WorldTest, SectorListPrintsEverySlot) {
  Load(maps::Room());
  LinkCube(1, 200, 200, 100, 8);
  LinkCube(2, 210, 210, 100, 8);
  LinkCube(3, 100, 0, 100, 8);
  std::string text = Printed([] { SV_SectorList_f(); });
  std::string expected;
  for (int i = 0; i < MAX_WORLD_SECTORS; i++) {
    int n = i == 4 ? 2 : i == 0 ? 1 : 0;
    expected += "sector " + std::to_string(i) + ": " + std::to_string(n) + " entities\n";
  }
  EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace svtest
