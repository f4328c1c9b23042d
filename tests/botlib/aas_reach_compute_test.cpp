// The reachability computation's frames, messages, heap and stored lump.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "botlib/aas_reach_compute.h"
#include "botlib/bl_libvar.h"
#include "tests/botlib/aas_reach_env.h"
#include "tests/botlib/nav_draw_env.h"

namespace bltest {
namespace {

using namespace fixtures::aas;
using ReachCompute = ReachTest;

// Three floors in a row at one height: area 2 reaches both neighbours.
World Row() {
  World w;
  w.boxes = {OpenBox({0, 0, 0}, {64, 64, 128}), OpenBox({64, 0, 0}, {128, 64, 128}), OpenBox({128, 0, 0}, {192, 64, 128})};
  return w;
}

TEST_F(ReachCompute, AFileWithReachabilitiesIsKeptUnlessForced) {
  Compute(TwoRooms());
  EXPECT_EQ(countPrints("calculating reachability"), 0);
  EXPECT_EQ(countPrints("writing"), 0);
  ASSERT_EQ(Between(1, 2).size(), 1u);
  EXPECT_EQ(Between(1, 2)[0].traveltime, TwoRooms().reaches[0].traveltime);
  be->Export_BotLibShutdown();

  clearPrints();
  LibVarSet("forcereachability", "1");
  Compute(TwoRooms());
  EXPECT_EQ(countPrints("calculating reachability...\n"), 1);
  EXPECT_EQ(countPrints("maps/box.aas written successfully\n"), 1);
  // computed afresh: the room's floor edge only partly meets the crouch-only corridor's, so
  // it is a step of height 0 that costs the crouch start
  ASSERT_EQ(Between(1, 2).size(), 1u) << Dump();
  EXPECT_EQ(Between(1, 2)[0].traveltime, 300);
}

TEST_F(ReachCompute, MessagesInOrderAndOneAreaAFrame) {
  // 4 areas and the dummy: each pair frame handles one area (the progress advances by more
  // than a tenth of a percent per area).
  World w = Row();
  w.boxes.push_back(OpenBox({192, 0, 0}, {256, 64, 128}));
  int frames = Compute(w);
  // 4 pair frames (the last one prints the storing message), the final step, then clustering
  // and routing
  EXPECT_EQ(frames, 4 + 1 + 1);
  std::vector<std::string> lines;
  for (const std::string &p : prints()) {
    if (p.find("calculating") != std::string::npos || p.find('%') != std::string::npos ||
        p.find("storing") != std::string::npos)
      lines.push_back(p);
  }
  const std::vector<std::string> want = {
      "1:calculating reachability...\n",
      "1:\r  40.0%",
      "1:\r  60.0%",
      "1:\r  80.0%",
      "1:\r 100.0%",
      "1:\nplease wait while storing reachability...\n",
      "1:calculating clusters...\n",
  };
  EXPECT_EQ(lines, want);
}

TEST_F(ReachCompute, TheClockEndsAFrameAfterOneSecond) {
  // 1023 areas: the progress rule sometimes lets two areas through a frame; a clock that
  // passes a second per reading stops every frame after its first area.
  World w = Grid(33, 31);
  w.reaches.clear();
  int unbounded = Compute(w);
  be->Export_BotLibShutdown();
  clockStep = 1001;
  int bounded = Compute(w);
  EXPECT_EQ(bounded, 1023 + 1 + 1);  // a frame per area, the final step, then the rest
  EXPECT_LT(unbounded, bounded);
}

TEST_F(ReachCompute, LumpHasAZeroRecordAndListsNewestFirst) {
  Compute(Row());
  const aas_reachability_t &zero = aasworld.reachability[0];
  EXPECT_EQ(zero.areanum, 0);
  EXPECT_EQ(zero.traveltype, 0);
  EXPECT_EQ(aasworld.areasettings[0].numreachableareas, 0);
  EXPECT_EQ(aasworld.areasettings[0].firstreachablearea, 1);
  std::vector<aas_reachability_t> r = From(2);
  ASSERT_EQ(r.size(), 2u) << Dump();
  EXPECT_EQ(r[0].areanum, 3);  // made after the one to area 1
  EXPECT_EQ(r[1].areanum, 1);
  EXPECT_EQ(aasworld.reachabilitysize, 1 + 4);

  // the written file loads again with the same lump
  std::vector<aas_reachability_t> before(aasworld.reachability, aasworld.reachability + aasworld.reachabilitysize);
  ASSERT_EQ(be->Export_BotLibLoadMap("box"), BOTRESULT_OK);
  EXPECT_EQ(countPrints("calculating reachability...\n"), 1);  // not again
  ASSERT_EQ(aasworld.reachabilitysize, static_cast<int>(before.size()));
  for (size_t i = 0; i < before.size(); i++) {
    EXPECT_EQ(memcmp(&before[i], &aasworld.reachability[i], 42), 0) << i;
  }
}

TEST_F(ReachCompute, HeapGivesItsLastRecordWithAMessageThenNone) {
  ASSERT_EQ(LoadWorld(Row()), BOTRESULT_OK);
  AAS_ShutdownReachability();
  AAS_SetupReachabilityHeap();
  for (int i = 1; i < AAS_MAX_REACHABILITYSIZE; i++) ASSERT_NE(AAS_AllocReachability(), nullptr);
  EXPECT_EQ(countPrints("AAS_MAX_REACHABILITYSIZE\n"), 0);
  aas_reachlink_t *last = AAS_AllocReachability();
  EXPECT_NE(last, nullptr);
  EXPECT_EQ(countPrints("4:AAS_MAX_REACHABILITYSIZE\n"), 1);
  EXPECT_EQ(AAS_AllocReachability(), nullptr);
  EXPECT_EQ(numlreachabilities, AAS_MAX_REACHABILITYSIZE);
  AAS_FreeReachability(last);
  EXPECT_EQ(numlreachabilities, AAS_MAX_REACHABILITYSIZE - 1);
  EXPECT_EQ(AAS_AllocReachability(), last);
  AAS_ShutDownReachabilityHeap();
  EXPECT_EQ(numlreachabilities, 0);
}

TEST_F(ReachCompute, StoredTimesAreHeldNotWrapped) {
  struct Case {
    double value;
    bool ok;
    int time;
  };
  const Case cases[] = {{0.9, true, 0}, {375.7, true, 375}, {65535.5, true, 65535}, {65536, true, 65535},
                        {1e30, true, 65535}, {-5, true, 0}, {NAN, false, 0}, {INFINITY, false, 0}};
  for (const Case &c : cases) {
    uint16_t t = 7;
    EXPECT_EQ(AAS_TravelTimeFromFloat(c.value, &t), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(t, c.time) << c.value;
    }
  }
  int32_t i = 0;
  EXPECT_TRUE(AAS_IntFromFloat(-12.7, &i));
  EXPECT_EQ(i, -12);
  EXPECT_TRUE(AAS_IntFromFloat(1e12, &i));
  EXPECT_EQ(i, INT32_MAX);
  EXPECT_FALSE(AAS_IntFromFloat(NAN, &i));
}

TEST_F(ReachCompute, ShutdownMidComputationFreesTheHeap) {
  World w = Grid(4, 4);
  w.reaches.clear();
  int blocks = liveHeapBlocks();
  ASSERT_EQ(LoadWorld(w), BOTRESULT_OK);
  Frame(0.1f);
  EXPECT_FALSE(aasworld.initialized);
  be->Export_BotLibShutdown();
  EXPECT_EQ(liveHeapBlocks(), blocks);
}

}  // namespace
}  // namespace bltest
