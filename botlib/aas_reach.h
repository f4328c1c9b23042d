// Reachability helpers and area queries: tests on an area's settings, face and area geometry,
// the fall and jump formulas, the closest points of two floor edges, and the area a point, a box
// or a jump pad leads to. Reads the world and the settings; changes only its outputs.
#pragma once

#include "botlib/aas_def.h"

// Area tests: areanum is not checked, so callers pass only numbers the library made or tested
// (0 < areanum < numareas) themselves; never a number straight from a game module.
int AAS_AreaCrouch(int areanum);  // only the crouching box fits: 0 or 1
int AAS_AreaSwim(int areanum);    // AREAFLAG_LIQUID: 0 or 1
int AAS_AreaLiquid(int areanum);  // AREAFLAG_LIQUID: 0 or 1
int AAS_AreaGrounded(int areanum);  // 0 or 1
int AAS_AreaLadder(int areanum);    // the flag's bit
int AAS_AreaLava(int areanum);      // these five: the contents bit
int AAS_AreaSlime(int areanum);
int AAS_AreaJumpPad(int areanum);
int AAS_AreaTeleporter(int areanum);
int AAS_AreaClusterPortal(int areanum);
int AAS_AreaDoNotEnter(int areanum);

float VectorDistance(const vec3_t a, const vec3_t b);
void VectorMiddle(const vec3_t a, const vec3_t b, vec3_t out);
// p lies in the sphere whose diameter is the segment a b.
int VectorBetweenVectors(const vec3_t p, const vec3_t a, const vec3_t b);

float AAS_FaceArea(const aas_face_t *face);  // 0 for fewer than 3 edges
void AAS_FaceCenter(int facenum, vec3_t center);  // facenum not negative
float AAS_AreaVolume(int areanum);
float AAS_AreaGroundFaceArea(int areanum);

// Physics with g = phys_gravity.
float AAS_FallDelta(float height);  // compared with phys_falldelta5 and phys_falldelta10
int AAS_FallDamageDistance(void);
float AAS_MaxJumpHeight(float jumpvel);
float AAS_MaxJumpDistance(float jumpvel);
unsigned short AAS_BarrierJumpTravelTime(void);

// v1 v2: a floor edge in plane1 (the source); v3 v4: one in plane2 (the target). The best points
// are in-out; callers start with bestdist 999999 and take the middles of the starts and of the
// ends after every pair. The new best distance.
float AAS_ClosestEdgePoints(const vec3_t v1, const vec3_t v2, const vec3_t v3, const vec3_t v4,
                            const aas_plane_t *plane1, const aas_plane_t *plane2, vec3_t beststart1,
                            vec3_t bestend1, vec3_t beststart2, vec3_t bestend2, float bestdist);

// Solid space or a drop just past end, seen along the horizontal direction start to end.
int AAS_NearbySolidOrGap(const vec3_t start, const vec3_t end);
// The first grounded or liquid area among the links, else the first non-zero one, else 0.
int AAS_BestReachableLinkArea(const aas_link_t *areas);
// The area a box at origin best stands in, with the point in it (goalorigin).
int AAS_BestReachableArea(const vec3_t origin, const vec3_t mins, const vec3_t maxs, vec3_t goalorigin);
// A trigger_push map entity: where a bot stands on it, its absolute box and launch velocity;
// false for a pad without a target or a target not above the pad.
int AAS_GetJumpPadInfo(int ent, vec3_t areastart, vec3_t absmins, vec3_t absmaxs, vec3_t velocity);
// The jump pad area whose flight passes the box origin + mins .. origin + maxs, 0 for none.
int AAS_BestReachableFromJumpPadArea(const vec3_t origin, const vec3_t mins, const vec3_t maxs);
