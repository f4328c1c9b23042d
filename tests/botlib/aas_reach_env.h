// Reachability computation tests' fixture: a box world without reachabilities loaded, the
// library's millisecond clock replaced by a test clock, frames run until the world is
// initialised, and the stored reachability lump searched by source and target.
#pragma once

#include <string>
#include <vector>

#include "botlib/aas_def.h"
#include "tests/botlib/aas_env.h"

namespace bltest {

class ReachTest : public NavTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Loads the world and runs frames until initialised (at most maxFrames); the frames run.
  int Compute(const fixtures::aas::World &world, const std::string &entities = "", int maxFrames = 100000);
  // The stored reachabilities leaving an area, in list order.
  std::vector<aas_reachability_t> From(int area) const;
  // The stored reachabilities from one area to another.
  std::vector<aas_reachability_t> Between(int from, int to) const;
  // Every stored reachability as "from>to type time" lines, for failure messages.
  std::string Dump() const;

  static int clockMs;  // the test clock; each reading advances it by clockStep
  static int clockStep;
  static int TestClock();
};

}  // namespace bltest
