/*
 * Puts a bot library with a loaded box world behind the movement and goal tests. SetUp binds the
 * library and supplies the item file, then Load must run before the helpers that need a map: it
 * installs the world, sets the library up, loads the map and runs frames until navigation is
 * ready. After that, tests place bots and items and read back the resulting input. An ASSERT in a
 * helper leaves that helper only, and the calling test goes on.
 */
#include "tests/botlib/ai_world_env.h"

#include <cstdio>
#include <cstring>

#include "botlib/ai.h"
#include "botlib/bl_libvar.h"
#include "botlib/bl_local.h"

namespace bltest {

const char *const kItemsFile =
    "iteminfo \"item_armor\" { name \"Armor\" modelindex 1 respawntime 5 mins {-8,-8,-8} maxs {8,8,8} }\n"
    "iteminfo \"item_health\" { name \"Health\" modelindex 2 mins {-8,-8,-8} maxs {8,8,8} }\n"
    "iteminfo \"item_mega\" { name \"Mega\" modelindex 3 respawntime 25 mins {-8,-8,-8} maxs {8,8,8} }\n";

void AIWorldTest::SetUp() {
  BotLibTest::SetUp();
  skipFileSetUps();
  // Has to follow skipFileSetUps, which has just replaced this step with one that does nothing.
  botlib_steps.BotSetupGoalAI = BotSetupGoalAI;  // these tests read their own items.c
  putFile("botfiles/items.c", kItemsFile);
}

void AIWorldTest::Load(const fixtures::aas::World &world, const std::string &entities) {
  installBoxWorld("world", world);
  // The world and its entity text must be in place before the map is loaded below.
  setEntityText("{\n\"classname\" \"worldspawn\"\n}\n" + entities);
  ASSERT_EQ(be->Export_BotLibSetup(), BOTRESULT_OK);
  ASSERT_EQ(be->Export_BotLibLoadMap("world"), BOTRESULT_OK);
  // A world without reachabilities gets them computed over several frames first.
  float time = 0.1f;
  for (int frame = 0; frame < 10000 && !be->AAS_Initialized(); frame++, time += 0.1f)
    ASSERT_EQ(Frame(time), BOTRESULT_OK);
  ASSERT_TRUE(be->AAS_Initialized());
  // Drops the start-up messages so that tests see just their own.
  clearPrints();
}

int AIWorldTest::Bot(fixtures::Vec3 origin, int moveflags, fixtures::Vec3 velocity) {
  const int h = be->BotAllocMoveState();
  bot_initmove_t init;
  memset(&init, 0, sizeof(init));
  for (int i = 0; i < 3; i++) {
    init.origin[i] = origin[i];
    init.velocity[i] = velocity[i];
  }
  init.entitynum = 1;
  init.client = 0;
  init.thinktime = 0.1f;
  init.presencetype = PRESENCETYPE_NORMAL;
  init.moveflags = moveflags;
  be->BotInitMoveState(h, &init);
  return h;
}

void AIWorldTest::RestItem(int ent, int modelindex, fixtures::Vec3 origin) {
  bot_entityupdate_t u;
  memset(&u, 0, sizeof(u));
  u.type = 2;
  u.modelindex = modelindex;
  u.solid = 2;
  for (int i = 0; i < 3; i++) {
    // Equal old and current origins give the item no movement between updates.
    u.origin[i] = u.oldOrigin[i] = origin[i];
    u.mins[i] = -8;
    u.maxs[i] = 8;
  }
  ASSERT_EQ(be->Export_BotLibUpdateEntity(ent, &u), BOTRESULT_OK);
  ASSERT_EQ(be->Export_BotLibUpdateEntity(ent, &u), BOTRESULT_OK);
  be->BotUpdateEntityItems();
}

bot_input_t AIWorldTest::Input() {
  bot_input_t input;
  be->EA_GetInput(0, 0.1f, &input);
  // Clearing after the read keeps these actions out of the next call's result.
  be->EA_ResetInput(0);
  return input;
}

std::string ItemEntity(const std::string &classname, fixtures::Vec3 origin, const std::string &extra) {
  char o[96];
  snprintf(o, sizeof(o), "%g %g %g", origin[0], origin[1], origin[2]);
  return "{\n\"classname\" \"" + classname + "\"\n\"origin\" \"" + o + "\"\n" + extra + "}\n";
}

}  // namespace bltest
