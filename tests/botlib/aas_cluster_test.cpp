// Clustering on graph worlds: forced and possible portals, the attempt loop, numbering.
#include <algorithm>
#include <string>
#include <vector>

#include "botlib/aas_cluster.h"
#include "botlib/aas_main.h"
#include "botlib/bl_libvar.h"
#include "tests/botlib/route_env.h"

namespace bltest {
namespace {

using fixtures::GraphWorld;

class ClusterTest : public RouteTest {
 protected:
  void Cluster(const GraphWorld &w) {
    fixtures::InstallGraphWorld(w);
    clearPrints();
    AAS_InitClustering();
  }
  static const aas_areasettings_t &S(int a) { return aasworld.areasettings[a]; }
  static bool Printed(const std::string &text) { return printedText().find(text) != std::string::npos; }
};

// Forces area a to be a portal.
void ForcePortal(GraphWorld *w, int a) { w->areas[static_cast<size_t>(a)].contents |= AREACONTENTFLAG_CLUSTERPORTAL; }

TEST_F(ClusterTest, OnlyTheDummyAreaGivesTheDummiesAndNoUsage) {
  GraphWorld w;
  w.areas.emplace_back();
  Cluster(w);
  EXPECT_TRUE(Printed("     1 portals created\n"));
  EXPECT_TRUE(Printed("     1 clusters created\n"));
  EXPECT_TRUE(Printed("     0 total reachability areas\n"));
  EXPECT_TRUE(Printed("     0 AAS memory/CPU usage (the lower the better)\n"));
  EXPECT_TRUE(aasworld.savefile);
}

// Areas 5 and 9 with reachabilities, 7 without (reached from 5), portal 6 towards area 3:
// numbers 5 -> 0, 9 -> 1, the portal -> 2, 7 -> 3.
TEST_F(ClusterTest, NumbersReachabilityAreasThenPortalsThenTheRest) {
  GraphWorld w;
  for (int i = 1; i <= 10; i++) w.AddArea(i, 0);
  w.Both(3, 6);
  w.Both(6, 5);
  w.Both(5, 9);
  w.Reach(5, 7);
  ForcePortal(&w, 6);
  Cluster(w);
  ASSERT_EQ(aasworld.numclusters, 3);
  ASSERT_EQ(aasworld.numportals, 2);
  EXPECT_EQ(S(3).cluster, 1);
  EXPECT_EQ(S(5).cluster, 2);
  EXPECT_EQ(S(6).cluster, -1);
  EXPECT_EQ(S(5).clusterareanum, 0);
  EXPECT_EQ(S(9).clusterareanum, 1);
  EXPECT_EQ(S(7).clusterareanum, 3);
  const aas_portal_t &p = aasworld.portals[1];
  EXPECT_EQ(p.areanum, 6);
  EXPECT_EQ(p.frontcluster, 1);
  EXPECT_EQ(p.backcluster, 2);
  EXPECT_EQ(p.clusterareanum[0], 1);  // after area 3 in cluster 1
  EXPECT_EQ(p.clusterareanum[1], 2);
  EXPECT_EQ(aasworld.clusters[2].numreachabilityareas, 3);
  EXPECT_EQ(aasworld.clusters[2].numareas, 4);
  EXPECT_EQ(S(1).cluster, 0);  // no reachability and none into it
  EXPECT_TRUE(Printed("cluster 2 has 3 reachability areas\n"));
  // n = 2 + 3, s = 4 + 9, two portal records: 3 * (13 + 5 * 2).
  EXPECT_TRUE(Printed("    69 AAS memory/CPU usage"));
  EXPECT_TRUE(aasworld.savefile);
  EXPECT_TRUE(S(6).contents & AREACONTENTFLAG_VIEWPORTAL);
}

// Portals that fail are dropped one attempt at a time; the next attempt runs without them.
TEST_F(ClusterTest, FailingPortalsLoseTheirFlagAndTheAttemptReruns) {
  struct Case {
    const char *name;
    void (*build)(GraphWorld *);
    int portal;
  };
  const Case cases[] = {
      // 1 and 3 also meet directly: both sides of portal 2 are one cluster.
      {"one cluster on both sides",
       [](GraphWorld *w) {
         *w = fixtures::MakeChain(3);
         w->Both(1, 3);
         ForcePortal(w, 2);
       },
       2},
      // Portal 1 between three single-area clusters.
      {"three clusters",
       [](GraphWorld *w) {
         for (int i = 1; i <= 4; i++) w->AddArea(i, 0);
         w->Both(1, 2);
         w->Both(1, 3);
         w->Both(1, 4);
         ForcePortal(w, 1);
       },
       1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GraphWorld w;
    c.build(&w);
    Cluster(w);
    EXPECT_TRUE(Printed("\r     1")) << "a second attempt";
    EXPECT_FALSE(S(c.portal).contents & AREACONTENTFLAG_CLUSTERPORTAL);
    EXPECT_TRUE(S(c.portal).contents & AREACONTENTFLAG_VIEWPORTAL);
    EXPECT_EQ(aasworld.numportals, 1);
    EXPECT_EQ(aasworld.numclusters, 2);
    EXPECT_GT(S(c.portal).cluster, 0);
    fixtures::FreeGraphWorld();
  }
}

// A reachability into an area beyond the world fails every attempt without dropping a portal:
// the loop stops and says so, and the half-built clusters are not marked for writing.
TEST_F(ClusterTest, AnAttemptThatDropsNoPortalEndsTheLoop) {
  GraphWorld w = fixtures::MakeChain(3);
  ForcePortal(&w, 2);
  w.Reach(3, 999);
  Cluster(w);
  EXPECT_TRUE(Printed("AAS_FloodClusterAreas_r: areanum out of range\n"));
  EXPECT_TRUE(Printed("clustering failed without removing a portal"));
  EXPECT_FALSE(Printed("\r     1"));
  EXPECT_FALSE(aasworld.savefile);
}

TEST_F(ClusterTest, ClusteredFilesAreLeftAsLoadedUnlessForced) {
  GraphWorld w = fixtures::MakeChain(3);
  w.clusters.resize(2);
  w.clusters[1] = {3, 3, 0, 0};
  for (int a = 1; a <= 3; a++) w.areas[static_cast<size_t>(a)].cluster = 7;  // as a file might hold
  Cluster(w);
  EXPECT_EQ(S(2).cluster, 7);
  EXPECT_EQ(aasworld.numclusters, 2);
  EXPECT_FALSE(aasworld.savefile);
  LibVarSet("forceclustering", "1");
  AAS_InitClustering();
  EXPECT_EQ(S(2).cluster, 1);
  EXPECT_TRUE(aasworld.savefile);
}

// Grounded areas between two others across two parallel planes become portals; areas marked
// earlier count as portals for the later tests (so 3 is none, bordering portal 2).
TEST_F(ClusterTest, PossiblePortalsOfAGroundedChain) {
  GraphWorld w = fixtures::MakeChain(5);
  for (size_t a = 1; a < w.areas.size(); a++) w.areas[a].areaflags |= AREAFLAG_GROUNDED;
  Cluster(w);
  EXPECT_TRUE(Printed("\r     2 possible portal areas\n"));
  for (int a = 1; a <= 5; a++) {
    const bool portal = a == 2 || a == 4;
    EXPECT_EQ((S(a).contents & AREACONTENTFLAG_CLUSTERPORTAL) != 0, portal) << a;
    EXPECT_EQ((S(a).contents & AREACONTENTFLAG_ROUTEPORTAL) != 0, portal) << a;
  }
  EXPECT_EQ(aasworld.numportals, 3);
  EXPECT_EQ(aasworld.numclusters, 4);
}

TEST_F(ClusterTest, CandidatesThatAreNoPortal) {
  struct Case {
    const char *name;
    void (*build)(GraphWorld *);
  };
  const Case cases[] = {
      {"front and back faces share an edge",
       [](GraphWorld *w) {
         *w = fixtures::MakeChain(3);
         w->faces[1].edges[0] = w->faces[0].edges[2];
       }},
      {"a third plane",
       [](GraphWorld *w) {
         *w = fixtures::MakeChain(3);
         int a = w->AddArea(1, 1);
         w->Both(2, a);
         w->Face(2, a);
       }},
      // More than MAX_PORTALAREAS areas beyond one side: the lists would overflow.
      {"a side list beyond its capacity",
       [](GraphWorld *w) {
         *w = fixtures::MakeChain(3);
         for (int i = 0; i < MAX_PORTALAREAS + 4; i++) {
           int a = w->AddArea(0, 2 + i);
           fixtures::GraphFace f;
           f.front = 2;
           f.back = a;
           f.planenum = w->faces[0].planenum;
           f.edges = {100000 + i};
           w->faces.push_back(f);
         }
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GraphWorld w;
    c.build(&w);
    w.areas[2].areaflags |= AREAFLAG_GROUNDED;
    fixtures::InstallGraphWorld(w);
    EXPECT_EQ(AAS_CheckAreaForPossiblePortals(2), 0);
    EXPECT_FALSE(S(2).contents & AREACONTENTFLAG_CLUSTERPORTAL);
    fixtures::FreeGraphWorld();
  }
}

// Invariants routing relies on, over random worlds of groups joined by forced portals: every
// portal joins two clusters and is indexed by both; each cluster numbers its areas and portals
// 0 to its count - 1 with the reachability areas first; nothing reaches across clusters but
// through portals.
TEST_F(ClusterTest, RandomWorldsKeepTheClusterInvariants) {
  for (uint32_t seed = 1; seed <= 6; seed++) {
    SCOPED_TRACE(seed);
    Cluster(fixtures::MakeRandomClusters(5, 25, 10, seed));
    ASSERT_TRUE(aasworld.savefile);
    ASSERT_GT(aasworld.numclusters, 3);
    ASSERT_GT(aasworld.numportals, 3);
    std::vector<std::vector<int>> numbers(static_cast<size_t>(aasworld.numclusters));
    int indexed = 0;
    for (int c = 1; c < aasworld.numclusters; c++) {
      const aas_cluster_t &cl = aasworld.clusters[c];
      EXPECT_EQ(cl.firstportal, indexed);
      indexed += cl.numportals;
      for (int i = 0; i < cl.numportals; i++) {
        const aas_portal_t &p = aasworld.portals[aasworld.portalindex[cl.firstportal + i]];
        ASSERT_TRUE(p.frontcluster == c || p.backcluster == c);
        numbers[static_cast<size_t>(c)].push_back(p.clusterareanum[p.frontcluster == c ? 0 : 1]);
        const bool reach = S(p.areanum).numreachableareas > 0;
        EXPECT_EQ(numbers[static_cast<size_t>(c)].back() < cl.numreachabilityareas, reach);
      }
    }
    EXPECT_EQ(indexed, aasworld.portalindexsize);
    for (int p = 1; p < aasworld.numportals; p++) {
      const aas_portal_t &portal = aasworld.portals[p];
      EXPECT_NE(portal.frontcluster, 0);
      EXPECT_NE(portal.backcluster, 0);
      EXPECT_NE(portal.frontcluster, portal.backcluster);
      EXPECT_EQ(S(portal.areanum).cluster, -p);
    }
    for (int a = 1; a < aasworld.numareas; a++) {
      const int c = S(a).cluster;
      if (c <= 0) continue;
      numbers[static_cast<size_t>(c)].push_back(S(a).clusterareanum);
      EXPECT_EQ(S(a).clusterareanum < aasworld.clusters[c].numreachabilityareas, S(a).numreachableareas > 0);
      for (int j = 0; j < S(a).numreachableareas; j++) {
        const int to = aasworld.reachability[S(a).firstreachablearea + j].areanum;
        if (S(to).cluster > 0) {
          EXPECT_EQ(S(to).cluster, c) << a << " -> " << to;
        }
      }
    }
    for (int c = 1; c < aasworld.numclusters; c++) {
      std::vector<int> &n = numbers[static_cast<size_t>(c)];
      std::sort(n.begin(), n.end());
      ASSERT_EQ(static_cast<int>(n.size()), aasworld.clusters[c].numareas);
      for (size_t i = 0; i < n.size(); i++) EXPECT_EQ(n[i], static_cast<int>(i));
    }
    fixtures::FreeGraphWorld();
  }
}

// The floods keep their own stacks: a chain far deeper than any call stack clusters whole.
TEST_F(ClusterTest, AVeryLongChainFloodsIntoOneCluster) {
  GraphWorld w;
  const int n = 200000;
  for (int i = 0; i < n; i++) w.AddArea(i, 0);
  for (int i = 1; i < n; i++) w.Reach(i, i + 1);  // one way: each area only reaches the next
  w.Reach(n, 1);
  Cluster(w);
  EXPECT_EQ(aasworld.numclusters, 2);
  EXPECT_EQ(aasworld.clusters[1].numreachabilityareas, n);
  EXPECT_EQ(S(n).clusterareanum, n - 1);
}

// The candidate group: neighbours admitting strictly fewer presence types join, each once.
TEST_F(ClusterTest, CandidateGroupTakesNeighboursWithFewerPresenceTypes) {
  GraphWorld w = fixtures::MakeChain(4);
  w.areas[3].presencetype = PRESENCETYPE_CROUCH;  // reached from 2, which also admits standing
  fixtures::InstallGraphWorld(w);
  int areas[MAX_PORTALAREAS];
  const int n = AAS_GetAdjacentAreasWithLessPresenceTypes_r(areas, 0, 2);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(areas[0], 2);
  EXPECT_EQ(areas[1], 3);
  EXPECT_TRUE(AAS_ConnectedAreas(areas, 2));
  const int apart[] = {1, 4};
  EXPECT_FALSE(AAS_ConnectedAreas(apart, 2));
  EXPECT_FALSE(AAS_ConnectedAreas(apart, 0));
  EXPECT_TRUE(AAS_ConnectedAreas(apart, 1));
}

}  // namespace
}  // namespace bltest
