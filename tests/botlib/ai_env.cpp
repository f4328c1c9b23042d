/*
 * Runs each AI test on the script fixture's in-memory files with rand seeded the same way, then
 * shuts down the AI modules before the library variables, the hunk blocks and the base fixture
 * they were set up on.
 */
#include "tests/botlib/ai_env.h"

#include <algorithm>
#include <cstdlib>

#include "botlib/ai_char.h"
#include "botlib/ai_weap.h"
#include "botlib/bl_libvar.h"
#include "tests/botlib/bl_env.h"

namespace bltest {

void AITest::SetUp() {
  ScriptTest::SetUp();
  srand(1234);
}

void AITest::TearDown() {
  BotShutdownWeaponAI();
  BotShutdownCharacters();
  BotShutdownWeights();
  LibVarDeAllocAll();
  freeHunkBlocks();
  ScriptTest::TearDown();
}

void AITest::reloading(bool on) { LibVarSet("bot_reloadcharacters", on ? "1" : "0"); }

int AITest::timesOpened(const std::string &name) const {
  // The log of opened files holds full paths and repeats, so a file read twice counts as 2.
  return static_cast<int>(std::count(opened().begin(), opened().end(), "botfiles/" + name));
}

std::vector<int> inventoryWith(int index, int value) {
  std::vector<int> inv(WEIGHT_INVENTORY_SIZE, 0);
  inv[static_cast<size_t>(index)] = value;
  return inv;
}

}  // namespace bltest
