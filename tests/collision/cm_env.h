// What every collision test needs: memory and variables started, maps loaded from scenes.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "collision/cm_local.h"
#include "tests/fixtures/bspmaps.h"
#include "tests/fixtures/clock.h"

namespace cmtest {

// Starts the zones, the variables and the hunk once per test process.
void StartEngine();

// Loads a map file held in memory (server-side unless clientload); returns the checksum.
int LoadBytes(const std::string &bytes, const char *name = "maps/test.bsp", bool clientload = false);
inline int LoadScene(const fixtures::BspScene &scene, const char *name = "maps/test.bsp") {
  return LoadBytes(fixtures::WriteBsp(scene), name);
}

// The map checksum as the loader must compute it.
int FileChecksum(const std::string &bytes);

// Runs f, expecting a drop error; returns its message ("" when no error came).
template <class F>
std::string DropMessage(F &&f) {
  try {
    f();
  } catch (const ComErrorUnwind &e) {
    EXPECT_EQ(e.level, ERRLEVEL_DROP);
    return com_errorMessage;
  }
  return "";
}

// A trace with the box (-s, -s, -s)..(s, s, s); s == 0 is a point trace.
trace_t Trace(const vec3_t start, const vec3_t end, float s, int mask = CONTENTFLAG_SOLID,
              clipHandle_t model = 0, bool capsule = false);

struct CollisionTest : ::testing::Test {
  void SetUp() override {
    StartEngine();
    fixtures::useSteppingClock();  // tests raise many drop errors: none may count as quick
  }
  void TearDown() override { CM_ClearMap(); }
};

}  // namespace cmtest
