// Route cache files: the input is the file read at routing start-up. A file is taken whole or
// not at all; every route the read caches give leads through real reachabilities of the start
// area, and taking routing down returns every block.
#include <cstdint>

#include "tests/fuzz/aas_route_world.h"
#include "tests/fuzz/fuzz_start.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzing::StartErrors();
  if (size > 1 << 20) return 0;
  fuzzing::StartRouteWorld();
  fuzzing::routeServer.file.assign(reinterpret_cast<const char *>(data), size);
  fuzzing::routeServer.exists = true;
  AAS_InitRouting();
  aasworld.initialized = 1;
  for (int from = 1; from < aasworld.numareas; from++) {
    for (int goal = 1; goal < aasworld.numareas; goal++) {
      for (int flags : {TRAVELFLAG_DEFAULT, TRAVELFLAG_DEFAULT | TRAVELFLAG_JUMP}) {
        int t = 0, reach = 0;
        if (!AAS_AreaRouteToGoalArea(from, aasworld.areas[from].center, goal, flags, &t, &reach)) continue;
        if (from == goal) continue;
        const aas_areasettings_t &s = aasworld.areasettings[from];
        if (reach < s.firstreachablearea || reach >= s.firstreachablearea + s.numreachableareas) __builtin_trap();
      }
    }
  }
  fuzzing::StopRouteWorld();
  if (fuzzing::routeServer.liveBlocks != 0) __builtin_trap();
  return 0;
}
