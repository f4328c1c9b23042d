// The reachability computation, spread over frames when the navigation file has none: the
// working heap of links with one list per area, the frame loop, and the rule families that
// create each travel type (walking and swimming, jumps and ladders, map entities, long range).
#pragma once

#include <cstdint>

#include "botlib/aas_def.h"

#define AAS_MAX_REACHABILITYSIZE 65536

// A working reachability: the first seven fields are aas_reachability_t's, in order.
struct aas_reachlink_t {
  int32_t areanum;
  int32_t facenum;
  int32_t edgenum;
  vec3_t start;
  vec3_t end;
  int32_t traveltype;
  uint16_t traveltime;
  aas_reachlink_t *next;
};

// Prepares the computation once a map has loaded (settings and link heap ready).
void AAS_InitReachability(void);
// One frame's share: 1 when work was done this frame, 0 when nothing is left (or no file).
int AAS_ContinueInitReachability(void);
// Frees the working store of a computation cut short (shutdown).
void AAS_ShutdownReachability(void);

// The working store (exists between AAS_InitReachability and the final step).
extern aas_reachlink_t **areareachability;  // numareas list heads, newest first
extern int numlreachabilities;              // records handed out
extern int calcgrapplereach;
void AAS_SetupReachabilityHeap(void);
void AAS_ShutDownReachabilityHeap(void);
// Null once the heap is exhausted; the last record prints "AAS_MAX_REACHABILITYSIZE\n".
aas_reachlink_t *AAS_AllocReachability(void);
void AAS_FreeReachability(aas_reachlink_t *link);
int AAS_ReachabilityExists(int area1num, int area2num);
// Puts a link at the front of the area's list.
void AAS_AddReachability(int areanum, aas_reachlink_t *link);
void AAS_StoreReachability(void);
int AAS_HeapHasRoom(void);  // the next allocation gives a record
// A reachability from area `from` put at the front of its list; null (nothing made) when the
// heap is exhausted or the travel time is not finite. traveltime is truncated and held to
// 0..65535.
aas_reachlink_t *AAS_NewReachability(int from, int to, int facenum, int edgenum, const vec3_t start,
                                     const vec3_t end, int traveltype, double traveltime);
// The fall damage cost of a drop of `height`: rs_falldamage5 past phys_falldelta5 and
// rs_falldamage10 past phys_falldelta10, both when `both`, else at most one.
double AAS_FallDamageTime(float height, int both);
// A float from outside (settings, map entity text) as a stored travel time: truncated,
// held to 0..65535; false for a value that is not finite.
bool AAS_TravelTimeFromFloat(double value, uint16_t *time);
// A float from outside as a stored int field: truncated, held to int's range; false when
// not finite.
bool AAS_IntFromFloat(double value, int32_t *out);

// Walking, swimming and ledges.
int AAS_Reachability_Swim(int area1num, int area2num);
int AAS_Reachability_EqualFloorHeight(int area1num, int area2num);
int AAS_Reachability_Step_Barrier_WaterJump_WalkOffLedge(int area1num, int area2num);
void AAS_Reachability_WalkOffLedge(int areanum);
// Jumps and ladders.
int AAS_Reachability_Jump(int area1num, int area2num);
int AAS_Reachability_Ladder(int area1num, int area2num);
// Map entities.
int AAS_TravelFlagsForTeam(int ent);
void AAS_Reachability_JumpPad(void);
void AAS_Reachability_Teleport(void);
void AAS_Reachability_Elevator(void);
void AAS_Reachability_FuncBobbing(void);
// Temporary records (type 0) from or to the floors near a horizontal polygon; the caller
// frees them.
aas_reachlink_t *AAS_FindFaceReachabilities(const vec3_t *facepoints, int numpoints, const aas_plane_t *plane,
                                            int towardsface);
// Long range.
void AAS_SetWeaponJumpAreaFlags(void);
int AAS_Reachability_Grapple(int area1num, int area2num);
int AAS_Reachability_WeaponJump(int area1num, int area2num);
