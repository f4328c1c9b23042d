/*
 * Builds the navigation fixture in dependent steps: the box world and entity text are installed
 * first, then the library is set up and the map loaded, after which boxes can be sent as entity
 * updates.
 */
#include "tests/botlib/aas_env.h"

#include <cstring>

#include "botlib/bl_libvar.h"

namespace bltest {

void NavTest::SetUp() {
  BotLibTest::SetUp();
  skipFileSetUps();  // navigation needs no AI files
}

int NavTest::LoadWorld(const fixtures::aas::World &world, const std::string &entities) {
  installBoxWorld("box", world);
  setEntityText(entities);
  EXPECT_EQ(be->Export_BotLibSetup(), BOTRESULT_OK);
  return be->Export_BotLibLoadMap("box");
}

int NavTest::UpdateBox(int entnum, fixtures::Vec3 mins, fixtures::Vec3 maxs, fixtures::Vec3 origin) {
  bot_entityupdate_t u;
  memset(&u, 0, sizeof(u));
  u.solid = 2;
  for (int i = 0; i < 3; i++) {
    u.origin[i] = origin[i];
    u.mins[i] = mins[i];
    u.maxs[i] = maxs[i];
  }
  return be->Export_BotLibUpdateEntity(entnum, &u);
}

}  // namespace bltest
