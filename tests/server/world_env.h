// What the world tests need: the core and hunk started, a map loaded into the clip map with
// the sector tree built on it, and a test-owned entity array located as the game module's.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "server/server_local.h"
#include "tests/fixtures/bspmaps.h"

namespace svtest {

// A module's entity: the engine's head and the module's own fields after it, so the stride
// differs from the head's size.
struct TestEntity {
  gentity_t g;
  byte game[84];
};

extern TestEntity entities[MAX_GENTITIES];

// Starts the zones, the variables and the hunk once per test process.
void StartEngine();

// Runs f and returns what it printed.
void BeginCapture();
std::string EndCapture();
template <class F>
std::string Printed(F &&f) {
  BeginCapture();
  try {
    f();
  } catch (...) {
    EndCapture();
    throw;
  }
  return EndCapture();
}

// Runs f, expecting a drop error; returns its message ("" when no error came).
std::string DropMessage(void (*f)(void *), void *arg);

struct WorldTest : ::testing::Test {
  void SetUp() override;
  void TearDown() override;
  // Loads the scene into the clip map and builds the sector tree on it.
  void Load(const fixtures::BspScene &scene);
  gentity_t *Ent(int n) { return &entities[n].g; }
  // Sets entity n up as a box at origin (solid unless contents says otherwise) and links it.
  gentity_t *LinkBox(int n, const vec3_t origin, const vec3_t mins, const vec3_t maxs,
                     int contents = CONTENTFLAG_SOLID);
  // The same for a cube of half size s.
  gentity_t *LinkCube(int n, float x, float y, float z, float s, int contents = CONTENTFLAG_SOLID);
  svEntity_t *SvEnt(int n) { return &sv.svEntities[n]; }
};

}  // namespace svtest
