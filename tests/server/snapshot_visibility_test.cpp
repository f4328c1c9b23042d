// Which entities a client is sent: clusters, areas and area portals, the server flags, portal
// views, the entity cap.
#include <algorithm>

#include "tests/server/snapshot_env.h"

namespace svtest {
namespace {

namespace maps = fixtures::maps;

bool Has(const std::vector<int> &v, int n) { return std::find(v.begin(), v.end(), n) != v.end(); }

// The three rooms of the vis map: cluster 0 (x < -136) sees 1, 1 sees 0 and 2, 2 sees 1.
TEST_F(SnapshotTest, ClustersDecide) {
  Load(maps::Vis());
  Connect(0, -300, 0, 40);
  Place(10, -250, 0, 64);  // cluster 0
  Place(11, 0, 0, 64);     // cluster 1
  Place(12, 250, 0, 64);   // cluster 2
  Place(13, 250, 50, 64, SVF_BROADCAST);
  Place(14, -250, 50, 64, SVF_NOCLIENT);
  Ent(15)->r.isLinked = 0;  // not linked: never sent
  ReceivedSnapshot snap = SendAndReceive(0);
  std::vector<int> got = LastFrameNumbers(0);
  EXPECT_EQ(got, (std::vector<int>{10, 11, 13}));  // never its own entity 0
  EXPECT_EQ(snap.entities.size(), 3u);
  EXPECT_EQ(snap.entities.count(11), 1u);
  EXPECT_EQ(snap.entities[11].modelindex, Ent(11)->s.modelindex);
  EXPECT_EQ(snap.ps.clientNum, 0);
  EXPECT_EQ(snap.deltaNum, 0);
}

struct FlagCase {
  const char *name;
  int flags, singleClient;
  std::vector<int> seenBy;  // of clients 0..5 and 40
};

const FlagCase kFlagCases[] = {
    {"single client 3", SVF_SINGLECLIENT, 3, {3}},
    {"all but client 3", SVF_NOTSINGLECLIENT, 3, {0, 1, 2, 4, 5, 33}},
    {"mask 5", SVF_CLIENTMASK, 5, {0, 2}},
    {"mask of all 32 bits", SVF_CLIENTMASK, -1, {0, 1, 2, 3, 4, 5}},
    {"single and not single", SVF_SINGLECLIENT | SVF_NOTSINGLECLIENT, 3, {}},
    {"none", 0, 3, {0, 1, 2, 3, 4, 5, 33}},
};

TEST_F(SnapshotTest, ServerFlagsPickTheClients) {
  Load(maps::Room());
  const int clients[] = {0, 1, 2, 3, 4, 5, 33};
  for (int c : clients) Connect(c, -200 + 20 * (c % 8), -200, 40);
  for (const FlagCase &fc : kFlagCases) {
    SCOPED_TRACE(fc.name);
    Place(100, 0, 0, 64, fc.flags, fc.singleClient);
    for (int c : clients) {
      // Slot 33 (client number 33) with a client mask gets nothing and no error.
      SV_SendClientSnapshot(Cl(c));
      fake[c].Receive();
      std::vector<int> got = LastFrameNumbers(c);
      bool expected = std::find(fc.seenBy.begin(), fc.seenBy.end(), c) != fc.seenBy.end();
      EXPECT_EQ(Has(got, 100), expected) << "client " << c;
    }
  }
}

TEST_F(SnapshotTest, AreaPortalsAndAreaBits) {
  Load(maps::Portal());  // room A area 0, room B area 1, the door between them closed
  Connect(0, -200, 0, 40);
  Place(10, 200, 0, 64);   // room B
  Place(11, -100, 0, 64);  // room A
  Place(12, 0, 0, 64);     // the doorway: cluster 2, no area
  ReceivedSnapshot snap = SendAndReceive(0);
  EXPECT_EQ(LastFrameNumbers(0), (std::vector<int>{11}));
  ASSERT_EQ(snap.areabytes, 1);
  EXPECT_EQ(snap.areabits[0], 0xFE);  // area 1 hidden

  CM_AdjustAreaPortalState(0, 1, true);
  snap = SendAndReceive(0);
  EXPECT_EQ(LastFrameNumbers(0), (std::vector<int>{10, 11}));
  EXPECT_EQ(snap.areabits[0], 0xFC);
  // An entity across the doorway touches both areas: seen from either side once open, from its
  // own side when closed.
  CM_AdjustAreaPortalState(0, 1, false);
  vec3_t origin = {0, 0, 64}, mins = {-40, -8, -8}, maxs = {40, 8, 8};
  LinkBox(12, origin, mins, maxs, 0);
  SendAndReceive(0);
  EXPECT_EQ(LastFrameNumbers(0), (std::vector<int>{11, 12}));
}

TEST_F(SnapshotTest, PortalViewsAndTheirRange) {
  Load(maps::Portal());  // the door stays closed
  Connect(0, -200, 0, 40);
  Place(10, 200, 0, 64);  // room B: only through the camera
  gentity_t *camera = Place(20, -150, 0, 64, SVF_PORTAL);
  camera->s.origin2[0] = 300, camera->s.origin2[1] = 0, camera->s.origin2[2] = 64;
  ReceivedSnapshot snap = SendAndReceive(0);
  EXPECT_EQ(LastFrameNumbers(0), (std::vector<int>{10, 20}));  // sorted: the view added 10 later
  EXPECT_EQ(snap.areabits[0], 0xFC);  // the camera's area is shown too

  camera->s.generic1 = 100;  // the viewer stands about 50 units away
  SendAndReceive(0);
  EXPECT_EQ(LastFrameNumbers(0), (std::vector<int>{10, 20}));
  camera->s.generic1 = 40;
  snap = SendAndReceive(0);
  EXPECT_EQ(LastFrameNumbers(0), (std::vector<int>{20}));
  EXPECT_EQ(snap.areabits[0], 0xFE);
  // Two cameras looking at each other's rooms end: each is added once.
  camera->s.generic1 = 0;
  gentity_t *back = Place(21, 200, 50, 64, SVF_PORTAL);
  back->s.origin2[0] = -300;
  SendAndReceive(0);
  EXPECT_EQ(LastFrameNumbers(0), (std::vector<int>{10, 20, 21}));
}

// One area, 20 clusters along x (128 units each); cluster 0 sees 0 and 1 only.
fixtures::BspScene Corridor() {
  fixtures::BspScene s = maps::Areas(20);
  for (fixtures::BspRegionDesc &r : s.regions) r.area = 0;
  s.visible.assign(20, {});
  for (int c = 0; c < 20; c++) s.visible[c] = {c};
  s.visible[0] = {0, 1};
  s.visible[1] = {0, 1};
  return s;
}

TEST_F(SnapshotTest, EntitiesOverMoreThanSixteenClusters) {
  Load(Corridor());
  Connect(0, 64, 0, 40);  // cluster 0
  // Clusters 1..19: the walk meets them from 19 down, stores 19..4 and ends at 1.
  vec3_t origin = {1344, 0, 64}, mins = {-1200, -8, -8}, maxs = {1200, 8, 8};
  LinkBox(30, origin, mins, maxs, 0);
  ASSERT_EQ(SvEnt(30)->numClusters, MAX_SVENT_CLUSTERS);
  ASSERT_EQ(SvEnt(30)->lastCluster, 1);
  // Clusters 0..19: the last one met is cluster 0, which reads as "none".
  vec3_t origin2 = {1280, 0, 64}, mins2 = {-1270, -8, -8}, maxs2 = {1270, 8, 8};
  LinkBox(31, origin2, mins2, maxs2, 0);
  ASSERT_EQ(SvEnt(31)->lastCluster, 0);
  // Clusters 5..19: fifteen, all stored, none visible.
  vec3_t origin3 = {1600, 0, 64}, mins3 = {-950, -8, -8}, maxs3 = {950, 8, 8};
  LinkBox(32, origin3, mins3, maxs3, 0);
  ASSERT_LT(SvEnt(32)->numClusters, MAX_SVENT_CLUSTERS);
  SendAndReceive(0);
  EXPECT_EQ(LastFrameNumbers(0), (std::vector<int>{30, 31}));
}

TEST_F(SnapshotTest, AtMost256Entities) {
  Load(maps::Room());
  Connect(0, -200, -200, 40);
  for (int n = 1; n <= 257; n++) Place(n, -200 + (n % 16) * 25, -100 + (n / 16) * 20, 64);
  ReceivedSnapshot snap = SendAndReceive(0);
  std::vector<int> got = LastFrameNumbers(0);
  ASSERT_EQ(got.size(), 256u);
  EXPECT_EQ(got.front(), 1);
  EXPECT_EQ(got.back(), 256);
  EXPECT_EQ(snap.entities.size(), 256u);
}

TEST_F(SnapshotTest, FixesEntityNumbersAndRefusesBadClientNumbers) {
  Load(maps::Room());
  Connect(0, -200, -200, 40);
  Place(7, 0, 0, 64);
  Ent(7)->s.number = 9;
  Cvar_Set("developer", "1");
  std::string text = Printed([&] { SV_SendClientSnapshot(Cl(0)); });
  EXPECT_NE(text.find("FIXING ENT->S.NUMBER!!!\n"), std::string::npos);
  EXPECT_EQ(Ent(7)->s.number, 7);
  EXPECT_EQ(LastFrameNumbers(0), (std::vector<int>{7}));

  Ps(0)->clientNum = MAX_GENTITIES;
  EXPECT_EQ(DropMessage([](void *c) { SV_SendClientSnapshot(static_cast<client_t *>(c)); }, Cl(0)),
            "SV_SvEntityForGentity: bad gEnt");
}

TEST_F(SnapshotTest, ZombiesBotsAndNoLevel) {
  Load(maps::Room());
  Connect(0, -200, -200, 40);
  Connect(1, 200, -200, 40);
  Place(7, 0, 0, 64);
  // A zombie gets a message without entities.
  Cl(0)->state = CS_ZOMBIE;
  ReceivedSnapshot snap = SendAndReceive(0);
  EXPECT_TRUE(snap.valid);
  EXPECT_TRUE(snap.entities.empty());
  EXPECT_EQ(snap.snapFlags & SNAPBIT_NOTACTIVE, SNAPBIT_NOTACTIVE);
  // A bot's frame is built, but nothing is sent.
  Ent(1)->r.serverFlags = SVF_BOT;
  int sequence = Cl(1)->netchan.outgoingSequence;
  SV_SendClientSnapshot(Cl(1));
  EXPECT_TRUE(fake[1].Receive().empty());
  EXPECT_EQ(Cl(1)->netchan.outgoingSequence, sequence);
  EXPECT_EQ(Cl(1)->frames[sequence & PACKET_MASK].num_entities, 2);  // 0 and 7
  // With no level, no entities.
  Ent(1)->r.serverFlags = 0;
  sv.state = SVSTATE_OFF;
  SendAndReceive(1);
  EXPECT_TRUE(LastFrameNumbers(1).empty());
}

}  // namespace
}  // namespace svtest
