// The movement and goal tests' fixture: the library set up over the fake server with an item
// configuration of its own (botfiles/items.c), a box world loaded as map "world" and routed by
// one frame, bots' move states fed as the game module feeds them, and item entities as entity
// updates.
#pragma once

#include <string>

#include "botlib/aas_def.h"
#include "tests/botlib/bl_env.h"
#include "tests/fixtures/aas_boxworld.h"

namespace bltest {

// Three kinds of item: "item_armor" (model 1, respawn 5), "item_health" (model 2, respawn 0)
// and "item_mega" (model 3, respawn 25), each a 16-unit cube about its origin.
extern const char *const kItemsFile;

class AIWorldTest : public BotLibTest {
 protected:
  void SetUp() override;
  // Installs and loads the world with the entity text (after a worldspawn) and runs the first
  // frame at time 0.1, which finishes the navigation start-up.
  void Load(const fixtures::aas::World &world, const std::string &entities = "");
  int Frame(float time) { return be->Export_BotLibStartFrame(time); }
  // A move state for client 0 (entity 1) standing at origin with the given module flags.
  int Bot(fixtures::Vec3 origin, int moveflags = 0, fixtures::Vec3 velocity = {0, 0, 0});
  // The game's item entity ent of the model, resting at origin (two updates, so it is seen
  // not moving), then the library's item update.
  void RestItem(int ent, int modelindex, fixtures::Vec3 origin);
  // The elementary actions client 0 issued since the last call.
  bot_input_t Input();
};

// An item entity's text for the world's entity list.
std::string ItemEntity(const std::string &classname, fixtures::Vec3 origin, const std::string &extra = "");

}  // namespace bltest
