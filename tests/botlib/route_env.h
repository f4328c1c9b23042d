// The routing tests' world: a graph world in aasworld over the fake server, whose free-memory
// answer the tests control. Taking it down frees every routing table,
// cache and lump, so the fake server's leak check covers them.
#pragma once

#include "botlib/aas_def.h"
#include "tests/botlib/bl_env.h"
#include "tests/fixtures/aas_graph.h"

namespace bltest {

// The fake server's answer to AvailableMemory.
void setAvailableMemory(int bytes);

class RouteTest : public BotLibTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Installs the world and, when cluster is set, clusters it; then sets up routing and marks
  // the world initialised.
  void Start(const fixtures::GraphWorld &world, bool cluster = true);
  // Caches in the access-time list.
  static int CountCaches();
};

}  // namespace bltest
