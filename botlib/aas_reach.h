// Reachability helpers and area queries: the area tests on area settings and the choice of a
// reachable area for a box or a set of links.
#pragma once

#include "botlib/aas_def.h"

// Area tests (areanum assumed valid).
int AAS_AreaCrouch(int areanum);
int AAS_AreaSwim(int areanum);
int AAS_AreaLiquid(int areanum);
int AAS_AreaGrounded(int areanum);
int AAS_AreaLadder(int areanum);
int AAS_AreaLava(int areanum);
int AAS_AreaSlime(int areanum);
int AAS_AreaJumpPad(int areanum);
int AAS_AreaTeleporter(int areanum);
int AAS_AreaClusterPortal(int areanum);
int AAS_AreaDoNotEnter(int areanum);

// The best area with reachabilities among an entity's area links, 0 when none.
int AAS_BestReachableLinkArea(aas_link_t *areas);
int AAS_BestReachableArea(const vec3_t origin, const vec3_t mins, const vec3_t maxs, vec3_t goalorigin);
