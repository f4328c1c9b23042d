// Route cache files written by the library over the target's world: none, one and several
// caches of both kinds.
#include "core/common.h"
#include "tests/fuzz/aas_route_world.h"
#include "tests/fuzz/seeds/common/seeds.h"

void fuzzing::MakeSeeds() {
  Com_InitSmallZoneMemory();
  for (int queries = 0; queries < 3; queries++) {
    StartRouteWorld();
    AAS_InitRouting();
    aasworld.initialized = 1;
    if (queries > 0) AAS_AreaTravelTimeToGoalArea(1, nullptr, 6, TRAVELFLAG_DEFAULT);
    if (queries > 1) {
      AAS_AreaTravelTimeToGoalArea(6, nullptr, 2, TRAVELFLAG_DEFAULT | TRAVELFLAG_JUMP);
      AAS_AreaTravelTimeToGoalArea(1, nullptr, 2, TRAVELFLAG_DEFAULT);
    }
    AAS_WriteRouteCache();
    AddSeed(routeServer.file);
    StopRouteWorld();
  }
}
