// Point contents, leaf lists, areas and area portals, cluster visibility.
#include <algorithm>
#include <set>

#include "tests/collision/cm_env.h"

using namespace cmtest;
using namespace fixtures;
namespace B = fixtures::bsp;

namespace {

// Checks what the clip map answers about points, boxes, clusters and areas when nothing is swept.
// Apart from the bounds check, each test loads a small scene into the global cm and compares the
// queries with tables, a walk of the tree by hand or leaf boxes read from the file. Portal counts
// build up in that state, so the order of calls within the area tests matters.
struct QueryTest : CollisionTest {};

TEST_F(QueryTest, PointContentsTable) {
  LoadScene(maps::Contents());
  // The contents of all brushes holding the point are combined, so the overlap at (-125, -125, 32)
  // reports water, translucent and slime together. A point exactly on a side is inside: z 0 is
  // floor, z 0.01 is air.
  struct Case {
    const char *name;
    vec3_t p;
    int contents;
  } cases[] = {
      {"open air", {0, 0, 100}, 0},
      {"inside the floor", {0, 0, -8}, CONTENTFLAG_SOLID},
      {"on the floor's top side", {0, 0, 0}, CONTENTFLAG_SOLID},
      {"just above the floor", {0, 0, 0.01f}, 0},
      {"water", {-180, -180, 32}, CONTENTFLAG_WATER | CONTENTFLAG_TRANSLUCENT},
      {"water and slime", {-125, -125, 32}, CONTENTFLAG_WATER | CONTENTFLAG_TRANSLUCENT | CONTENTFLAG_SLIME},
      {"slime", {-60, -60, 32}, CONTENTFLAG_SLIME},
      {"lava", {150, 150, 16}, CONTENTFLAG_LAVA},
      {"player clip", {16, -150, 100}, CONTENTFLAG_PLAYERCLIP},
      {"fog", {-150, 150, 64}, CONTENTFLAG_FOG},
      {"inside the wall", {260, 0, 100}, CONTENTFLAG_SOLID},
      {"under the ramp's slope", {150, 0, 50}, CONTENTFLAG_SOLID},
      {"above the ramp's slope", {100, 0, 60}, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CM_PointContents(c.p, 0), c.contents) << c.name;
  }
}

TEST_F(QueryTest, APointOnANodePlaneGoesToTheFrontChild) {
  LoadScene(maps::Room());
  const clipNode_t &root = cm.nodes[0];
  const plane_t *rp = CM_NodePlane(&root);
  // The root has to be axial, so that setting one coordinate puts the point on its plane with a
  // distance of exactly 0.
  ASSERT_LT(rp->type, 3);
  EXPECT_EQ(CM_NodeType(&root), rp->type);
  EXPECT_EQ(root.dist, rp->dist);
  vec3_t p = {10, 20, 30};
  p[rp->type] = rp->dist;
  // follow the front child from the root by hand
  int num = root.children[0];
  // A child of 0 or more is a node; a negative one is a leaf stored as -1 - leaf, so -4 means leaf
  // 3.
  while (num >= 0) {
    const plane_t *np = CM_NodePlane(&cm.nodes[num]);
    float d = np->type < 3 ? p[np->type] - np->dist : DotProduct(np->normal, p) - np->dist;
    // Only a negative distance goes to the back child; 0 goes to the front, the case under test.
    num = d < 0 ? cm.nodes[num].children[1] : cm.nodes[num].children[0];
  }
  int before = c_pointcontents;
  EXPECT_EQ(CM_PointLeafnum(p), -1 - num);
  EXPECT_EQ(c_pointcontents, before + 1);
}

TEST_F(QueryTest, TransformedPointContents) {
  LoadScene(maps::Portal());
  vec3_t origin = {100, 0, 0}, yaw90 = {0, 90, 0}, none = {0, 0, 0};
  vec3_t a = {140, 0, 64}, b = {100, 40, 64};
  // the door turned a quarter about z spans x from 36 to 164
  EXPECT_EQ(CM_TransformedPointContents(a, 1, origin, yaw90), CONTENTFLAG_SOLID);
  // In the door's frame b becomes (40, 0, 64), outside its half thickness of 8, while a becomes
  // (0, -40, 64), within its half width of 64.
  EXPECT_EQ(CM_TransformedPointContents(b, 1, origin, yaw90), 0);
  EXPECT_EQ(CM_TransformedPointContents(a, 1, origin, none), 0);
  EXPECT_EQ(CM_TransformedPointContents(b, 1, origin, none), CONTENTFLAG_SOLID);
  // the temporary box is never turned
  vec3_t mins = {-8, -64, 0}, maxs = {8, 64, 128};
  // The box has the door's size, so b is inside only if the yaw is ignored.
  CM_TempBoxModel(mins, maxs, false);
  EXPECT_EQ(CM_TransformedPointContents(b, TEMP_BOX_HANDLE, origin, yaw90), CONTENTFLAG_BODY);
}

// The leaves of the file whose boxes touch the box, found by brute force.
std::set<int> TouchedLeaves(const std::string &file, const vec3_t mins, const vec3_t maxs) {
  std::set<int> out;
  for (int i = 0; i < B::RecordCount(file, B::LEAFS); i++) {
    bool touch = true;
    for (int a = 0; a < 3; a++) {
      // Words 2 to 4 of a leaf record are its low corner and words 5 to 7 its high corner.
      float lo = static_cast<float>(B::GetWord(file, B::LEAFS, i, 2 + a));
      float hi = static_cast<float>(B::GetWord(file, B::LEAFS, i, 5 + a));
      // Strict comparisons let boxes that merely share a face count as touching.
      if (maxs[a] < lo || mins[a] > hi) touch = false;
    }
    if (touch) out.insert(i);
  }
  return out;
}

TEST_F(QueryTest, BoxLeafnums) {
  std::string file = WriteBsp(maps::Vis());
  LoadBytes(file);
  // The -5 is no leaf number, so a value the call failed to write would show.
  int list[256], last = -5;
  vec3_t mins = {-300, -100, 10}, maxs = {300, 100, 100};
  int n = CM_BoxLeafnums(mins, maxs, list, 256, &last);
  std::set<int> got(list, list + n);
  EXPECT_EQ(static_cast<int>(got.size()), n);  // no leaf twice
  std::set<int> want = TouchedLeaves(file, mins, maxs);
  for (int l : got) EXPECT_TRUE(want.count(l)) << l;
  // every open leaf inside the box is reached
  for (int l : want) {
    // Leaves without a cluster may be missing from the result; only those with one are required.
    if (cm.leafs[l].cluster >= 0) {
      EXPECT_TRUE(got.count(l)) << l;
    }
  }
  EXPECT_GE(cm.leafs[last].cluster, 0);

  // a full list keeps what it has and still tracks the last leaf with a cluster
  int small[2], last2 = -5;
  // The return value is what was stored, capped by the list size, so it doesn't tell the caller
  // that leaves were dropped.
  EXPECT_EQ(CM_BoxLeafnums(mins, maxs, small, 2, &last2), 2);
  EXPECT_EQ(small[0], list[0]);
  EXPECT_EQ(small[1], list[1]);
  EXPECT_EQ(last2, last);
  int last0 = -5;
  // With a size of 0 the call serves just to find the last leaf with a cluster.
  EXPECT_EQ(CM_BoxLeafnums(mins, maxs, small, 0, &last0), 0);
  EXPECT_EQ(last0, last);

  // a small box inside one room reaches its cluster
  vec3_t pmins = {200, 0, 50}, pmaxs = {201, 1, 51};
  n = CM_BoxLeafnums(pmins, pmaxs, list, 256, &last);
  ASSERT_GE(n, 1);
  EXPECT_EQ(cm.leafs[last].cluster, 2);
  vec3_t p = {200.5f, 0.5f, 50.5f};
  EXPECT_EQ(CM_LeafCluster(CM_PointLeafnum(p)), 2);
}

TEST_F(QueryTest, ClusterVisibilityRows) {
  LoadScene(maps::Vis());
  EXPECT_TRUE(cm.vised);
  EXPECT_EQ(cm.numClusters, 3);
  // Bit n of a row stands for cluster n: 0x03 is clusters 0 and 1, 0x07 all three, 0x06 clusters 1
  // and 2. The outer rooms therefore see the middle one but not each other.
  EXPECT_EQ(CM_ClusterPVS(0)[0], 0x03);
  EXPECT_EQ(CM_ClusterPVS(1)[0], 0x07);
  EXPECT_EQ(CM_ClusterPVS(2)[0], 0x06);
  // Cluster numbers outside 0 to 2 get the very same row pointer as cluster 0.
  EXPECT_EQ(CM_ClusterPVS(-1), CM_ClusterPVS(0));
  EXPECT_EQ(CM_ClusterPVS(3), CM_ClusterPVS(0));
  vec3_t a = {-300, 0, 50}, c = {300, 0, 50};
  int ca = CM_LeafCluster(CM_PointLeafnum(a)), cc = CM_LeafCluster(CM_PointLeafnum(c));
  EXPECT_EQ(ca, 0);
  EXPECT_EQ(cc, 2);
  // Cluster 2 is bit 2 of byte 0, mask 0x04, which row 0x03 lacks.
  EXPECT_FALSE(CM_ClusterPVS(ca)[cc >> 3] & (1 << (cc & 7)));
}

TEST_F(QueryTest, WithoutVisibilityEverythingIsVisible) {
  LoadScene(maps::Room());
  EXPECT_FALSE(cm.vised);
  EXPECT_EQ(cm.numClusters, 1);
  // A single cluster still gets a row of 32 bytes, and the bits past it are set too.
  EXPECT_EQ(cm.clusterBytes, 32);
  const byte *row = CM_ClusterPVS(0);
  for (int i = 0; i < 32; i++) EXPECT_EQ(row[i], 0xff);
  EXPECT_EQ(CM_ClusterPVS(5), row);
}

TEST_F(QueryTest, AreaPortalReferenceCounts) {
  LoadScene(maps::Portal());
  ASSERT_EQ(cm.numAreas, 2);
  // every area is its own group after a load, numbered in area order
  EXPECT_EQ(cm.areas[0].floodnum, 1);
  EXPECT_EQ(cm.areas[1].floodnum, 2);
  EXPECT_FALSE(CM_AreasConnected(0, 1));
  EXPECT_TRUE(CM_AreasConnected(1, 1));
  // Both argument orders count for the same pair, so the count is now 2. The first close leaves 1
  // and the areas stay joined, the second reaches 0 and parts them, and a third is an error.
  CM_AdjustAreaPortalState(0, 1, true);
  CM_AdjustAreaPortalState(1, 0, true);
  EXPECT_TRUE(CM_AreasConnected(0, 1));
  CM_AdjustAreaPortalState(0, 1, false);
  EXPECT_TRUE(CM_AreasConnected(0, 1));
  CM_AdjustAreaPortalState(0, 1, false);
  EXPECT_FALSE(CM_AreasConnected(0, 1));
  EXPECT_EQ(DropMessage([] { CM_AdjustAreaPortalState(0, 1, false); }),
            "CM_AdjustAreaPortalState: negative reference count");
}

TEST_F(QueryTest, AreaNumbersOutOfRange) {
  LoadScene(maps::Portal());
  CM_AdjustAreaPortalState(-1, 1, true);  // ignored
  EXPECT_FALSE(CM_AreasConnected(0, 1));
  EXPECT_FALSE(CM_AreasConnected(-1, 0));
  // The areas are 0 and 1, so 2 is the first bad number. Too high a number drops, whereas a
  // negative one is ignored or reads as not connected.
  EXPECT_EQ(DropMessage([] { CM_AdjustAreaPortalState(0, 2, true); }), "CM_ChangeAreaPortalState: bad area number");
  EXPECT_EQ(DropMessage([] { CM_AreasConnected(0, 2); }), "area >= cm.numAreas");
  Cvar_Set("cm_noAreas", "1");
  // The cvar is tested before the range, so even area -1 counts as connected.
  EXPECT_TRUE(CM_AreasConnected(-1, 0));
  EXPECT_TRUE(CM_AreasConnected(0, 1));
  Cvar_Set("cm_noAreas", "0");
}

TEST_F(QueryTest, WriteAreaBits) {
  LoadScene(maps::Portal());
  byte buf[MAX_MAP_AREA_BYTES] = {};
  // The result is the number of bytes used, one bit per area rounded up.
  EXPECT_EQ(CM_WriteAreaBits(buf, 0), 1);
  EXPECT_EQ(buf[0], 0x01);
  EXPECT_EQ(CM_WriteAreaBits(buf, 1), 1);  // bits already set stay
  EXPECT_EQ(buf[0], 0x03);
  // Bits are only ever added, so the buffer must be cleared for the next result to stand alone.
  memset(buf, 0, sizeof(buf));
  CM_AdjustAreaPortalState(0, 1, true);
  CM_WriteAreaBits(buf, 1);
  EXPECT_EQ(buf[0], 0x03);
  memset(buf, 0, sizeof(buf));
  // Area -1 asks for everything: the used bytes are filled whole, beyond the two real areas, and
  // the bytes after them are left alone.
  EXPECT_EQ(CM_WriteAreaBits(buf, -1), 1);
  EXPECT_EQ(buf[0], 0xff);
  EXPECT_EQ(buf[1], 0);
  EXPECT_EQ(DropMessage([&] { CM_WriteAreaBits(buf, 7); }), "CM_WriteAreaBits: bad area 7");
  // with areas off every area is visible
  memset(buf, 0, sizeof(buf));
  Cvar_Set("cm_noAreas", "1");
  EXPECT_EQ(CM_WriteAreaBits(buf, 0), 1);
  EXPECT_EQ(buf[0], 0xff);
  Cvar_Set("cm_noAreas", "0");
}

TEST_F(QueryTest, NineAreasTakeTwoBytes) {
  BspScene s = maps::Areas(9);
  LoadScene(s);
  EXPECT_EQ(cm.numAreas, 9);
  byte buf[MAX_MAP_AREA_BYTES] = {};
  EXPECT_EQ(CM_WriteAreaBits(buf, -1), 2);
  EXPECT_EQ(buf[1], 0xff);
  EXPECT_EQ(buf[2], 0);
  memset(buf, 0, sizeof(buf));
  // Areas 7 and 0 have no portal of their own and meet through 8. The group 0, 7, 8 gives bits 0
  // and 7 in the first byte, 0x81, and bit 0 in the second.
  CM_AdjustAreaPortalState(7, 8, true);
  CM_AdjustAreaPortalState(8, 0, true);
  EXPECT_EQ(CM_WriteAreaBits(buf, 7), 2);
  EXPECT_EQ(buf[0], 0x81);
  EXPECT_EQ(buf[1], 0x01);
  EXPECT_TRUE(CM_AreasConnected(0, 7));
  EXPECT_FALSE(CM_AreasConnected(0, 6));
}

TEST_F(QueryTest, AtMost256Areas) {
  BspScene s = maps::Room();
  // Area numbers start at 0, so a single region in area 255 brings the count to 256, whose bits
  // fill the whole buffer.
  s.regions.insert(s.regions.begin(), BspRegionDesc{{-200, -200, 100}, {-190, -190, 110}, 0, 255});
  LoadScene(s);
  EXPECT_EQ(cm.numAreas, 256);
  byte buf[MAX_MAP_AREA_BYTES] = {};
  EXPECT_EQ(CM_WriteAreaBits(buf, -1), MAX_MAP_AREA_BYTES);
}

TEST_F(QueryTest, BoundsIntersectWithAnEighthMargin) {
  vec3_t a0 = {0, 0, 0}, a1 = {1, 1, 1};
  // 1.125 is exact in a float, so this gap equals the margin and still counts as touching; the gap
  // of 0.25 below does not.
  vec3_t b0 = {1.125f, 0, 0}, b1 = {2, 1, 1};
  vec3_t c0 = {1.25f, 0, 0}, c1 = {2, 1, 1};
  EXPECT_TRUE(CM_BoundsIntersect(a0, a1, b0, b1));
  EXPECT_FALSE(CM_BoundsIntersect(a0, a1, c0, c1));
  EXPECT_FALSE(CM_BoundsIntersect(c0, c1, a0, a1));
}

}  // namespace
