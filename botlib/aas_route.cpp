// Routing start-up and shutdown, and the fixed tables the cache computations read: travel flags
// per travel type and per area, the reversed reachability lists, the crossing times inside
// areas, the largest crossing time of each portal and the areas some reachabilities pass.
#include "botlib/aas_route.h"

#include <cstdint>
#include <cstring>

#include "botlib/aas_def.h"
#include "botlib/aas_main.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_sample.h"
#include "botlib/bl_local.h"
#include "botlib/bl_memory.h"
#include "core/mathlib.h"

// Sets every entry to invalid before filling in the known types, so a type missing from the list
// is refused by routing instead of reading as 0, which would ask for no permission at all.
void AAS_InitTravelFlagFromType(void) {
  for (int i = 0; i < MAX_TRAVELTYPES; i++) aasworld.travelflagfortype[i] = TRAVELFLAG_INVALID;
  static const int flags[][2] = {
      {TRAVELTYPE_INVALID, TRAVELFLAG_INVALID},       {TRAVELTYPE_WALK, TRAVELFLAG_WALK},
      {TRAVELTYPE_CROUCH, TRAVELFLAG_CROUCH},         {TRAVELTYPE_BARRIERJUMP, TRAVELFLAG_BARRIERJUMP},
      {TRAVELTYPE_JUMP, TRAVELFLAG_JUMP},             {TRAVELTYPE_LADDER, TRAVELFLAG_LADDER},
      {TRAVELTYPE_WALKOFFLEDGE, TRAVELFLAG_WALKOFFLEDGE}, {TRAVELTYPE_SWIM, TRAVELFLAG_SWIM},
      {TRAVELTYPE_WATERJUMP, TRAVELFLAG_WATERJUMP},   {TRAVELTYPE_TELEPORT, TRAVELFLAG_TELEPORT},
      {TRAVELTYPE_ELEVATOR, TRAVELFLAG_ELEVATOR},     {TRAVELTYPE_ROCKETJUMP, TRAVELFLAG_ROCKETJUMP},
      {TRAVELTYPE_BFGJUMP, TRAVELFLAG_BFGJUMP},       {TRAVELTYPE_GRAPPLE, TRAVELFLAG_GRAPPLE},
      {TRAVELTYPE_DOUBLEJUMP, TRAVELFLAG_DOUBLEJUMP}, {TRAVELTYPE_RAMPJUMP, TRAVELFLAG_RAMPJUMP},
      {TRAVELTYPE_STRAFEJUMP, TRAVELFLAG_STRAFEJUMP}, {TRAVELTYPE_JUMPPAD, TRAVELFLAG_JUMPPAD},
      {TRAVELTYPE_BOBBING, TRAVELFLAG_BOBBING},
  };
  for (const auto &f : flags) aasworld.travelflagfortype[f[0]] = f[1];
}

int AAS_TravelFlagForType(int traveltype) {
  int tfl = 0;
  // The team bits travel in the same integer as the type, so they are read before the mask strips
  // them. A walk with the first team bit set gives the walk flag plus TRAVELFLAG_NOTTEAM1.
  if (traveltype & TRAVELFLAG_NOTTEAM1_BIT) tfl |= TRAVELFLAG_NOTTEAM1;
  if (traveltype & TRAVELFLAG_NOTTEAM2_BIT) tfl |= TRAVELFLAG_NOTTEAM2;
  traveltype &= TRAVELTYPE_MASK;
  if (traveltype < 0 || traveltype >= MAX_TRAVELTYPES) return TRAVELFLAG_INVALID;
  return aasworld.travelflagfortype[traveltype] | tfl;
}

int AAS_GetAreaContentsTravelFlags(int areanum) {
  const int contents = aasworld.areasettings[areanum].contents;
  int tfl;
  // Exactly one of the four medium flags is chosen, and the order decides when contents are mixed:
  // water wins over slime, and slime over lava. The flags added after this combine freely with it.
  if (contents & AREACONTENTFLAG_WATER) {
    tfl = TRAVELFLAG_WATER;
  } else if (contents & AREACONTENTFLAG_SLIME) {
    tfl = TRAVELFLAG_SLIME;
  } else if (contents & AREACONTENTFLAG_LAVA) {
    tfl = TRAVELFLAG_LAVA;
  } else {
    tfl = TRAVELFLAG_AIR;
  }
  if (contents & AREACONTENTFLAG_DONOTENTER) tfl |= TRAVELFLAG_DONOTENTER;
  if (contents & AREACONTENTFLAG_NOTTEAM1) tfl |= TRAVELFLAG_NOTTEAM1;
  if (contents & AREACONTENTFLAG_NOTTEAM2) tfl |= TRAVELFLAG_NOTTEAM2;
  if (aasworld.areasettings[areanum].areaflags & AREAFLAG_BRIDGE) tfl |= TRAVELFLAG_BRIDGE;
  return tfl;
}

// Reads the table as it was filled at start-up; a later change to the area's settings does not
// show until AAS_InitAreaContentsTravelFlags runs again.
int AAS_AreaContentsTravelFlags(int areanum) { return aasworld.areacontentstravelflags[areanum]; }

void AAS_InitAreaContentsTravelFlags(void) {
  FreeMemory(aasworld.areacontentstravelflags);
  aasworld.areacontentstravelflags =
      static_cast<int *>(GetClearedMemory(sizeof(int) * static_cast<size_t>(aasworld.numareas)));
  for (int i = 0; i < aasworld.numareas; i++) aasworld.areacontentstravelflags[i] = AAS_GetAreaContentsTravelFlags(i);
}

// The reachabilities an area leaves by that routing follows: the first MAX_REACHABILITYPASS of
// them, and only those inside the lump.
static int LinkedReachabilities(int areanum) {
  const aas_areasettings_t *settings = &aasworld.areasettings[areanum];
  int num = settings->numreachableareas < MAX_REACHABILITYPASS ? settings->numreachableareas : MAX_REACHABILITYPASS;
  return num;
}

// Turns the lists of links leaving each area into lists of links arriving at it. The link number
// and the area it comes from are kept, so a search can work backwards from a goal.
void AAS_CreateReversedReachability(void) {
  FreeMemory(aasworld.reversedreachability);
  const size_t size = sizeof(aas_reversedreachability_t) * static_cast<size_t>(aasworld.numareas) +
                      sizeof(aas_reversedlink_t) * static_cast<size_t>(aasworld.reachabilitysize);
  aasworld.reversedreachability = static_cast<aas_reversedreachability_t *>(GetClearedMemory(size));
  // The links are handed out in turn from the space right behind the area headers. Both share one
  // allocation, so freeing reversedreachability frees the links too, and no link may be freed
  // alone.
  aas_reversedlink_t *nextlink =
      reinterpret_cast<aas_reversedlink_t *>(aasworld.reversedreachability + aasworld.numareas);
  for (int i = 1; i < aasworld.numareas; i++) {
    const aas_areasettings_t *settings = &aasworld.areasettings[i];
    if (settings->numreachableareas > MAX_REACHABILITYPASS) {
      botimport.Print(BOTPRINT_WARNING, "area %d has more than %d reachabilities\n", i, MAX_REACHABILITYPASS);
    }
    for (int j = 0; j < LinkedReachabilities(i); j++) {
      const int linknum = settings->firstreachablearea + j;
      const int target = aasworld.reachability[linknum].areanum;
      aas_reversedlink_t *link = nextlink++;
      link->linknum = linknum;
      link->areanum = i;
      aas_reversedreachability_t *revreach = &aasworld.reversedreachability[target];
      // New links go in at the head, so the list runs opposite to the order of insertion: links 5
      // and then 9 are stored as 9, 5. AAS_CalculateAreaTravelTimes numbers its columns by this
      // order, so relinking a list without rebuilding the times would mismatch them.
      link->next = revreach->first;
      revreach->first = link;
      revreach->numlinks++;
    }
  }
}

// Scales the straight distance by how the area is crossed: 100 units cost 33 walking, 130
// crouching and 100 swimming. Crouching is tested first, so it also decides for an area that is
// both crouch and swim.
unsigned short AAS_AreaTravelTime(int areanum, const vec3_t start, const vec3_t end) {
  vec3_t dir;
  VectorSubtract(start, end, dir);
  float dist = VectorLength(dir);
  if (AAS_AreaCrouch(areanum)) {
    dist *= DISTANCEFACTOR_CROUCH;
  } else if (!AAS_AreaSwim(areanum)) {
    dist *= DISTANCEFACTOR_WALK;
  }
  // Compared as a float first: a distance beyond the 16 bits, or not a number, must not be
  // converted to an integer that does not hold it.
  if (!(dist < static_cast<float>(AAS_MAX_TRAVELTIME))) return dist != dist ? 1 : AAS_MAX_TRAVELTIME;
  const int t = static_cast<int>(dist);
  // Short distances truncate to 0 and are raised to 1: walking 3 units gives 0.99, then 0, then 1.
  // That keeps 0 from ever being a crossing time.
  return static_cast<unsigned short>(t > 0 ? t : 1);
}

// Fills areatraveltimes[area][l][n] with the time from where the n-th arriving link ends to where
// the l-th leaving reachability starts. The reversed lists must already exist, since they give
// both the row length and the column order.
void AAS_CalculateAreaTravelTimes(void) {
  FreeMemory(aasworld.areatraveltimes);
  // One allocation: a row pointer list per area, a row per leaving reachability, then the rows,
  // each rounded up to four entries.
  size_t size = sizeof(unsigned short **) * static_cast<size_t>(aasworld.numareas);
  // This sum must match the pointer steps of the second loop exactly, or the rows would run past
  // the allocation. With 5 arriving and 2 leaving links a row is rounded up to 8 entries, so the
  // area takes two pointers and 32 bytes of times. Rows in steps of four 16-bit entries also keep
  // the next area's pointers on 8-byte boundaries.
  for (int i = 0; i < aasworld.numareas; i++) {
    const size_t numlinks = static_cast<size_t>(aasworld.reversedreachability[i].numlinks);
    const size_t numreach = static_cast<size_t>(aasworld.areasettings[i].numreachableareas);
    size += numreach * sizeof(unsigned short *) + numreach * ((numlinks + 3) & ~static_cast<size_t>(3)) *
                                                      sizeof(unsigned short);
  }
  char *ptr = static_cast<char *>(GetClearedMemory(size));
  aasworld.areatraveltimes = reinterpret_cast<unsigned short ***>(ptr);
  ptr += sizeof(unsigned short **) * static_cast<size_t>(aasworld.numareas);
  for (int i = 0; i < aasworld.numareas; i++) {
    const aas_reversedreachability_t *revreach = &aasworld.reversedreachability[i];
    const aas_areasettings_t *settings = &aasworld.areasettings[i];
    const size_t rowsize = (static_cast<size_t>(revreach->numlinks) + 3) & ~static_cast<size_t>(3);
    aasworld.areatraveltimes[i] = reinterpret_cast<unsigned short **>(ptr);
    ptr += sizeof(unsigned short *) * static_cast<size_t>(settings->numreachableareas);
    for (int l = 0; l < settings->numreachableareas; l++) {
      unsigned short *row = reinterpret_cast<unsigned short *>(ptr);
      aasworld.areatraveltimes[i][l] = row;
      ptr += rowsize * sizeof(unsigned short);
      const aas_reachability_t *reach = &aasworld.reachability[settings->firstreachablearea + l];
      int n = 0;
      for (const aas_reversedlink_t *link = revreach->first; link; link = link->next, n++) {
        row[n] = AAS_AreaTravelTime(i, aasworld.reachability[link->linknum].end, reach->start);
      }
    }
  }
}

// Takes the slowest way through the portal's area, over every pair of arriving and leaving links.
// It reads areatraveltimes, so that table comes first. An area with no arriving or no leaving
// links gives 0.
int AAS_PortalMaxTravelTime(int portalnum) {
  const int areanum = aasworld.portals[portalnum].areanum;
  const aas_areasettings_t *settings = &aasworld.areasettings[areanum];
  const int numlinks = aasworld.reversedreachability[areanum].numlinks;
  unsigned short maxt = 0;
  for (int l = 0; l < settings->numreachableareas; l++) {
    for (int n = 0; n < numlinks; n++) {
      const unsigned short t = aasworld.areatraveltimes[areanum][l][n];
      if (t > maxt) maxt = t;
    }
  }
  return maxt;
}

void AAS_InitPortalMaxTravelTimes(void) {
  FreeMemory(aasworld.portalmaxtraveltimes);
  aasworld.portalmaxtraveltimes =
      static_cast<int *>(GetClearedMemory(sizeof(int) * static_cast<size_t>(aasworld.numportals)));
  for (int i = 0; i < aasworld.numportals; i++) aasworld.portalmaxtraveltimes[i] = AAS_PortalMaxTravelTime(i);
}

// Records, for barrier jumps, water jumps, ledge drops and grapples, the areas passed on the way.
// All lists are packed into one index array, and each reachability keeps its first position and
// its count.
void AAS_InitReachabilityAreas(void) {
  FreeMemory(aasworld.reachabilityareas);
  FreeMemory(aasworld.reachabilityareaindex);
  const size_t numreach = static_cast<size_t>(aasworld.reachabilitysize);
  aasworld.reachabilityareas =
      static_cast<aas_reachabilityareas_t *>(GetClearedMemory(sizeof(aas_reachabilityareas_t) * numreach));
  // Sized for the worst case of MAX_PASSAREAS per reachability. Each trace below is held to that
  // limit, so writing at numareas cannot run past the end.
  aasworld.reachabilityareaindex = static_cast<int *>(GetClearedMemory(sizeof(int) * numreach * MAX_PASSAREAS));
  int numareas = 0;
  for (int i = 0; i < aasworld.reachabilitysize; i++) {
    const aas_reachability_t *reach = &aasworld.reachability[i];
    vec3_t start, end;
    switch (reach->traveltype & TRAVELTYPE_MASK) {
      case TRAVELTYPE_BARRIERJUMP:
      case TRAVELTYPE_WATERJUMP:
        // These moves go straight up before going across, so the line rises above the start point.
        // From (0, 0, 0) to (40, 0, 32) it is traced from (0, 0, 0) to (0, 0, 32).
        VectorCopy(reach->start, start);
        VectorCopy(reach->start, end);
        end[2] = reach->end[2];
        break;
      case TRAVELTYPE_WALKOFFLEDGE:
        // A ledge drop is followed down above its landing point. From (0, 0, 128) to (40, 0, 0)
        // the line runs from (40, 0, 128) to (40, 0, 0).
        VectorCopy(reach->end, start);
        start[2] = reach->start[2];
        VectorCopy(reach->end, end);
        break;
      case TRAVELTYPE_GRAPPLE:
        VectorCopy(reach->start, start);
        VectorCopy(reach->end, end);
        break;
      default:
        // The continue belongs to the for loop, not the switch, so the trace is skipped while
        // start and end are unset. The count stays 0 from the cleared memory, which makes an empty
        // list.
        aasworld.reachabilityareas[i].firstarea = numareas;
        continue;
    }
    aasworld.reachabilityareas[i].firstarea = numareas;
    aasworld.reachabilityareas[i].numareas =
        AAS_TraceAreas(start, end, &aasworld.reachabilityareaindex[numareas], nullptr, MAX_PASSAREAS);
    numareas += aasworld.reachabilityareas[i].numareas;
  }
}

// The order matters: the crossing times read the reversed lists, and the portal maxima read the
// crossing times. The route cache file is read last, when the tables are in place.
void AAS_InitRouting(void) {
  AAS_InitTravelFlagFromType();
  AAS_InitAreaContentsTravelFlags();
  AAS_InitRoutingUpdate();
  AAS_CreateReversedReachability();
  AAS_InitClusterAreaCache();
  AAS_InitPortalCache();
  AAS_CalculateAreaTravelTimes();
  AAS_InitPortalMaxTravelTimes();
  AAS_InitReachabilityAreas();
  // Cleared before the route cache file is read, so that nothing counted during the read is lost.
  numareacacheupdates = 0;
  numportalcacheupdates = 0;
  routingcachesize = 0;
  AAS_ReadRouteCache();
}

// Takes the address of the pointer so it can be cleared as well. Otherwise the next start-up,
// which frees each old table before building a new one, would free the same memory twice.
template <typename T>
static void FreeTable(T **table) {
  FreeMemory(*table);
  *table = nullptr;
}

// The caches are released before the tables, and only if their arrays exist, so a shutdown without
// a finished start-up passes through. AAS_InitRouting can build everything again afterwards.
void AAS_FreeRoutingCaches(void) {
  if (aasworld.clusterareacache) AAS_FreeAllClusterAreaCache();
  if (aasworld.portalcache) AAS_FreeAllPortalCache();
  FreeTable(&aasworld.areatraveltimes);
  FreeTable(&aasworld.portalmaxtraveltimes);
  FreeTable(&aasworld.reversedreachability);
  FreeTable(&aasworld.areaupdate);
  FreeTable(&aasworld.portalupdate);
  FreeTable(&aasworld.reachabilityareas);
  FreeTable(&aasworld.reachabilityareaindex);
  FreeTable(&aasworld.areacontentstravelflags);
}
