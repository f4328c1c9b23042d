// The reachability computation: the working heap and per-area lists, the pairwise passes spread
// over frames under a budget, the final entity passes and the conversion into the lump.
#include "botlib/aas_reach_compute.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "botlib/aas_main.h"
#include "botlib/aas_reach.h"
#include "botlib/bl_libvar.h"
#include "botlib/bl_local.h"
#include "botlib/bl_memory.h"

// Rule functions add records to one linked list per area, and the last step flattens those lists
// into aasworld.reachability. Records come from a fixed pool with a free list, so a full pool ends
// creation. AAS_InitReachability must run first; repeated calls of AAS_ContinueInitReachability
// then drive the work until it returns 0. aasworld.numreachabilityareas is the shared state: below
// numareas it is the next area to handle, at numareas + 1 the final passes are due, and at
// numareas + 2 all is done.
aas_reachlink_t **areareachability;
int numlreachabilities;
int calcgrapplereach;

namespace {

aas_reachlink_t *reachabilityheap;
aas_reachlink_t *nextreachability;
float framereachability;
float reachability_delay;
int lastpercentage;

}  // namespace

// Both limits are tested before the cast, because converting a floating value outside the target's
// range is undefined. 12.9 gives 12, 70000 gives 65535, and a NaN leaves *time untouched.
bool AAS_TravelTimeFromFloat(double value, uint16_t *time) {
  if (!std::isfinite(value)) return false;
  if (value <= 0) {
    *time = 0;
  } else if (value >= 65535) {
    *time = 65535;  // held, never wrapped
  } else {
    *time = static_cast<uint16_t>(value);
  }
  return true;
}

bool AAS_IntFromFloat(double value, int32_t *out) {
  if (!std::isfinite(value)) return false;
  if (value <= INT_MIN) {
    *out = INT_MIN;
  } else if (value >= INT_MAX) {
    *out = INT_MAX;
  } else {
    *out = static_cast<int32_t>(value);
  }
  return true;
}

void AAS_SetupReachabilityHeap(void) {
  reachabilityheap =
      static_cast<aas_reachlink_t *>(GetClearedMemory(AAS_MAX_REACHABILITYSIZE * sizeof(aas_reachlink_t)));
  for (int i = 0; i < AAS_MAX_REACHABILITYSIZE - 1; i++) reachabilityheap[i].next = &reachabilityheap[i + 1];
  reachabilityheap[AAS_MAX_REACHABILITYSIZE - 1].next = nullptr;
  nextreachability = reachabilityheap;
  numlreachabilities = 0;
}

void AAS_ShutDownReachabilityHeap(void) {
  FreeMemory(reachabilityheap);
  reachabilityheap = nullptr;
  nextreachability = nullptr;
  numlreachabilities = 0;
}

aas_reachlink_t *AAS_AllocReachability(void) {
  if (!nextreachability) return nullptr;
  // Tested before the record is taken, so the message comes with the last one, which is still
  // handed out; calls after it return null silently.
  if (!nextreachability->next) AAS_Error("AAS_MAX_REACHABILITYSIZE\n");
  aas_reachlink_t *r = nextreachability;
  nextreachability = nextreachability->next;
  numlreachabilities++;
  return r;
}

// The link must already be off its area's list: clearing it wipes next, which would cut that list
// short. It goes to the front of the free list, so the next allocation reuses it.
void AAS_FreeReachability(aas_reachlink_t *link) {
  memset(link, 0, sizeof(*link));
  link->next = nextreachability;
  nextreachability = link;
  numlreachabilities--;
}

int AAS_ReachabilityExists(int area1num, int area2num) {
  for (aas_reachlink_t *r = areareachability[area1num]; r; r = r->next) {
    if (r->areanum == area2num) return 1;
  }
  return 0;
}

void AAS_AddReachability(int areanum, aas_reachlink_t *link) {
  link->next = areareachability[areanum];
  areareachability[areanum] = link;
}

int AAS_HeapHasRoom(void) { return nextreachability != nullptr; }

aas_reachlink_t *AAS_NewReachability(int from, int to, int facenum, int edgenum, const vec3_t start,
                                     const vec3_t end, int traveltype, double traveltime) {
  uint16_t time;
  // Converted before a record is taken, so a refused time costs nothing from the pool.
  if (!AAS_TravelTimeFromFloat(traveltime, &time)) return nullptr;
  aas_reachlink_t *r = AAS_AllocReachability();
  if (!r) return nullptr;
  r->areanum = to;
  r->facenum = facenum;
  r->edgenum = edgenum;
  VectorCopy(start, r->start);
  VectorCopy(end, r->end);
  r->traveltype = traveltype;
  r->traveltime = time;
  AAS_AddReachability(from, r);
  return r;
}

double AAS_FallDamageTime(float height, int both) {
  const float delta = AAS_FallDelta(height);
  double time = 0;
  // With both set, a delta past the two limits costs the sum of the two settings; without it,
  // passing the first limit ends the count.
  if (delta > aassettings.phys_falldelta5) {
    time += aassettings.rs_falldamage5;
    if (!both) return time;
  }
  if (delta > aassettings.phys_falldelta10) time += aassettings.rs_falldamage10;
  return time;
}

void AAS_StoreReachability(void) {
  if (aasworld.reachability) FreeMemory(aasworld.reachability);
  aasworld.reachability =
      static_cast<aas_reachability_t *>(GetClearedMemory((numlreachabilities + 10) * sizeof(aas_reachability_t)));
  // Index 0 stays unused. If area 0 has no links and area 1 has three, area 1 gets first 1 and
  // count 3, and area 2 starts at 4. Lists are copied from the head, so an area's newest link
  // comes first.
  aasworld.reachabilitysize = 1;
  for (int i = 0; i < aasworld.numareas; i++) {
    aas_areasettings_t &s = aasworld.areasettings[i];
    s.firstreachablearea = aasworld.reachabilitysize;
    s.numreachableareas = 0;
    for (aas_reachlink_t *l = areareachability[i]; l; l = l->next) {
      aas_reachability_t &r = aasworld.reachability[aasworld.reachabilitysize++];
      r.areanum = l->areanum;
      r.facenum = l->facenum;
      r.edgenum = l->edgenum;
      VectorCopy(l->start, r.start);
      VectorCopy(l->end, r.end);
      r.traveltype = l->traveltype;
      r.traveltime = l->traveltime;
      s.numreachableareas++;
    }
  }
}

void AAS_InitReachability(void) {
  if (!aasworld.loaded) return;
  // Links already loaded are kept unless forced; the counter then goes straight to its finished
  // value, so AAS_ContinueInitReachability returns 0.
  if (aasworld.reachabilitysize && !LibVarGetValue("forcereachability")) {
    aasworld.numreachabilityareas = aasworld.numareas + 2;
    return;
  }
  int32_t grapple = 0;
  AAS_IntFromFloat(LibVarGetValue("grapplereach"), &grapple);
  calcgrapplereach = grapple;
  aasworld.savefile = 1;
  aasworld.numreachabilityareas = 1;
  AAS_ShutdownReachability();  // a map loaded mid-computation
  AAS_SetupReachabilityHeap();
  areareachability =
      static_cast<aas_reachlink_t **>(GetClearedMemory(aasworld.numareas * sizeof(aas_reachlink_t *)));
  AAS_SetWeaponJumpAreaFlags();
}

void AAS_ShutdownReachability(void) {
  if (reachabilityheap) AAS_ShutDownReachabilityHeap();
  if (areareachability) FreeMemory(areareachability);
  areareachability = nullptr;
}

namespace {

// Every other area: the local rules first (the first that creates ends the chain), then the
// long-range ones.
void AAS_ReachabilityForArea(int i) {
  // A teleporter or jump pad area is tried against other such areas alone; its real way out comes
  // from the entity passes.
  const int entityArea = AAS_AreaTeleporter(i) || AAS_AreaJumpPad(i);
  for (int j = 1; j < aasworld.numareas; j++) {
    if (i == j) continue;
    if (entityArea && !AAS_AreaTeleporter(j) && !AAS_AreaJumpPad(j)) continue;
    if (AAS_ReachabilityExists(i, j)) continue;
    if (AAS_Reachability_Swim(i, j)) continue;
    if (AAS_Reachability_EqualFloorHeight(i, j)) continue;
    if (AAS_Reachability_Step_Barrier_WaterJump_WalkOffLedge(i, j)) continue;
    if (AAS_Reachability_Ladder(i, j)) continue;
    AAS_Reachability_Jump(i, j);
  }
  if (entityArea) return;
  // Runs after the whole first loop, so grapple and weapon jumps are tried just for pairs the
  // local rules left without a link.
  for (int j = 1; j < aasworld.numareas; j++) {
    if (i == j || AAS_ReachabilityExists(i, j)) continue;
    if (calcgrapplereach) AAS_Reachability_Grapple(i, j);
    AAS_Reachability_WeaponJump(i, j);
  }
}

void AAS_FinishReachability(void) {
  for (int i = 1; i < aasworld.numareas; i++) {
    if (!AAS_AreaJumpPad(i)) AAS_Reachability_WalkOffLedge(i);
  }
  AAS_Reachability_JumpPad();
  AAS_Reachability_Teleport();
  AAS_Reachability_Elevator();
  AAS_Reachability_FuncBobbing();
  // Storing reads the records and numlreachabilities, so it must come before the heap and the list
  // heads are freed.
  AAS_StoreReachability();
  AAS_ShutDownReachabilityHeap();
  FreeMemory(areareachability);
  areareachability = nullptr;
  aasworld.numreachabilityareas++;
  botimport.Print(BOTPRINT_MESSAGE, "calculating clusters...\n");
}

}  // namespace

int AAS_ContinueInitReachability(void) {
  if (!aasworld.loaded || aasworld.numreachabilityareas >= aasworld.numareas + 2) return 0;
  if (aasworld.numreachabilityareas == 1) {
    botimport.Print(BOTPRINT_MESSAGE, "calculating reachability...\n");
    lastpercentage = 0;
    framereachability = 2000;
    reachability_delay = 1000;
  }
  const int64_t limit = static_cast<int64_t>(aasworld.numreachabilityareas) + static_cast<int64_t>(framereachability);
  const int start_time = botlib_steps.Sys_MilliSeconds();
  for (int i = aasworld.numreachabilityareas; i < aasworld.numareas && i < limit; i++) {
    // Counted before the work, so after a break or a skip the next frame resumes at the following
    // area.
    aasworld.numreachabilityareas = i + 1;
    if (AAS_AreaJumpPad(i)) continue;
    AAS_ReachabilityForArea(i);
    if (AAS_AreaTeleporter(i) || AAS_AreaJumpPad(i)) continue;
    if (botlib_steps.Sys_MilliSeconds() - start_time > static_cast<int>(reachability_delay)) break;
    // Progress is in tenths of a percent: with 5000 areas the first frame stops when the counter
    // reaches 5, since 5 * 1000 / 5000 = 1 exceeds 0.
    if (static_cast<int64_t>(aasworld.numreachabilityareas) * 1000 / aasworld.numareas > lastpercentage) break;
  }
  if (aasworld.numreachabilityareas == aasworld.numareas) {
    botimport.Print(BOTPRINT_MESSAGE, "\r%6.1f%%", 100.0);
    botimport.Print(BOTPRINT_MESSAGE, "\nplease wait while storing reachability...\n");
    // The counter becomes numareas + 1, so the final passes wait for the next call and the message
    // goes out before them.
    aasworld.numreachabilityareas++;
    return 1;
  }
  if (aasworld.numreachabilityareas == aasworld.numareas + 1) {
    AAS_FinishReachability();
    return 1;
  }
  lastpercentage = static_cast<int>(static_cast<int64_t>(aasworld.numreachabilityareas) * 1000 / aasworld.numareas);
  botimport.Print(BOTPRINT_MESSAGE, "\r%6.1f%%", lastpercentage * 0.1);
  return 1;
}
