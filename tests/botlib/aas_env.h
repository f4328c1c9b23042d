// Navigation tests' fixture: the library set up over the fake server, with a box world loaded
// as map "box" (its navigation file stamped with the matching map's checksum).
#pragma once

#include <string>

#include "botlib/aas_def.h"
#include "tests/botlib/bl_env.h"
#include "tests/fixtures/aas_boxworld.h"

namespace bltest {

class NavTest : public BotLibTest {
 protected:
  void SetUp() override;
  // Installs the world as "maps/box.aas", sets the library up and loads the map; the result
  // of the map load.
  int LoadWorld(const fixtures::aas::World &world, const std::string &entities = "");
  int Frame(float time) { return be->Export_BotLibStartFrame(time); }
  // A box entity of the given absolute bounds at the origin (solid 2).
  int UpdateBox(int entnum, fixtures::Vec3 mins, fixtures::Vec3 maxs, fixtures::Vec3 origin = {0, 0, 0});
};

}  // namespace bltest
