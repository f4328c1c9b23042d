/*
 * Runs the library on a box world until its reachabilities are computed, then reads them back from
 * the global aasworld. Compute must come first, since From indexes the loaded lump; Between and
 * Dump are built on From. SetUp resets the static clock, which would otherwise carry over between
 * tests.
 */
#include "tests/botlib/aas_reach_env.h"

#include <cstdio>

#include "botlib/bl_local.h"

namespace bltest {

int ReachTest::clockMs = 0;
int ReachTest::clockStep = 0;

// Returns the time before advancing it; with a step of 0 time stands still.
int ReachTest::TestClock() {
  int now = clockMs;
  clockMs += clockStep;
  return now;
}

void ReachTest::SetUp() {
  NavTest::SetUp();
  clockMs = 0;
  clockStep = 0;
  botlib_steps.Sys_MilliSeconds = TestClock;
}

void ReachTest::TearDown() {
  NavTest::TearDown();
  // Puts the real clock back, so TestClock does not outlive the test.
  BotLib_ResetSteps();
}

int ReachTest::Compute(const fixtures::aas::World &world, const std::string &entities, int maxFrames) {
  EXPECT_EQ(LoadWorld(world, entities), BOTRESULT_OK);
  int frames = 0;
  while (!aasworld.initialized && frames < maxFrames) {
    // Frame times count up from 0 in steps of 0.1.
    Frame(0.1f * frames);
    frames++;
  }
  EXPECT_TRUE(aasworld.initialized);
  return frames;
}

std::vector<aas_reachability_t> ReachTest::From(int area) const {
  std::vector<aas_reachability_t> out;
  // An area number out of range gives an empty list instead of a read past areasettings.
  if (area < 0 || area >= aasworld.numareas) return out;
  const aas_areasettings_t &s = aasworld.areasettings[area];
  for (int i = 0; i < s.numreachableareas; i++) out.push_back(aasworld.reachability[s.firstreachablearea + i]);
  return out;
}

std::vector<aas_reachability_t> ReachTest::Between(int from, int to) const {
  std::vector<aas_reachability_t> out;
  for (const aas_reachability_t &r : From(from)) {
    if (r.areanum == to) out.push_back(r);
  }
  return out;
}

std::string ReachTest::Dump() const {
  std::string out;
  for (int a = 1; a < aasworld.numareas; a++) {
    for (const aas_reachability_t &r : From(a)) {
      char line[160];
      snprintf(line, sizeof(line), "%d>%d type %d time %d face %d edge %d (%.1f %.1f %.1f)-(%.1f %.1f %.1f)\n", a,
               r.areanum, r.traveltype, r.traveltime, r.facenum, r.edgenum, r.start[0], r.start[1], r.start[2],
               r.end[0], r.end[1], r.end[2]);
      out += line;
    }
  }
  return out;
}

}  // namespace bltest
