// Long-range reachabilities: grappling-hook swings up to a wall or ceiling, and rocket jumps
// aimed only at areas worth the effort (powerful items, jump pads).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "botlib/aas_bspq.h"
#include "botlib/aas_move.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_reach_compute.h"
#include "botlib/aas_reach_local.h"
#include "botlib/aas_sample.h"
#include "botlib/bl_local.h"
#include "botlib/bl_log.h"
#include "collision/cm.h"

using namespace aasreach;

namespace {

// Matched whole and case-sensitively against an entity's classname, so an item left out here marks
// no area, however useful it is. Jump pads are found separately, by area.
const char *const kWeaponJumpItems[] = {
    "item_armor_body",       "item_armor_combat", "item_health_mega", "weapon_grenadelauncher",
    "weapon_rocketlauncher", "weapon_lightning",  "weapon_plasmagun", "weapon_railgun",
    "weapon_bfg",            "item_quad",         "item_regen",       "item_invulnerability",
};


// The floor below area 1's centre for the crouching box; false when the box starts in solid.
bool LongRangeStart(int area1num, vec3_t start) {
  const float *center = Area(area1num).center;
  // A centre that lies in no area is only logged. The trace below still decides, through
  // startsolid, whether the area has a usable start point.
  if (!AAS_PointAreaNum(center)) {
    Log_Write("area %d center %f %f %f in solid?\r\n", area1num, center[0], center[1], center[2]);
  }
  vec3_t down;
  VectorCopy(center, down);
  down[2] -= 1000;
  aas_trace_t trace = AAS_TraceClientBBox(center, down, PRESENCETYPE_CROUCH, -1);
  if (trace.startsolid) return false;
  VectorCopy(trace.endpos, start);
  return true;
}

}  // namespace

// Marks the areas that AAS_Reachability_WeaponJump accepts as targets, so it has to run before
// that function is tried on any pair of areas. Items are found through their entities, jump pads
// through the area list. The printed count is of marks made, not of distinct areas: two items in
// one area add 2.
void AAS_SetWeaponJumpAreaFlags(void) {
  const vec3_t mins = {-15, -15, -15}, maxs = {15, 15, 15};
  char classname[128];
  int count = 0;
  for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
    if (!AAS_ValueForBSPEpairKey(ent, "classname", classname, sizeof(classname))) continue;
    bool item = false;
    for (const char *name : kWeaponJumpItems) item = item || !strcmp(classname, name);
    vec3_t origin;
    if (!item || !AAS_VectorForBSPEpairKey(ent, "origin", origin)) continue;
    // A coordinate that is infinite or not a number would spoil the drop and the area search that
    // follow, so such an entity is passed over.
    if (!std::isfinite(origin[0]) || !std::isfinite(origin[1]) || !std::isfinite(origin[2])) continue;
    int spawnflags = 0;
    // The value stays 0 when the key is absent, so an item without spawnflags is dropped to the
    // floor. Bit 1 leaves the item at its own height. An item that fails to drop is reported, but
    // its area is still looked up.
    AAS_IntForBSPEpairKey(ent, "spawnflags", &spawnflags);
    if (!(spawnflags & 1) && !AAS_DropToFloor(origin, mins, maxs)) {
      botimport.Print(BOTPRINT_MESSAGE, "%s in solid at (%1.1f %1.1f %1.1f)\n", classname, origin[0], origin[1],
                      origin[2]);
    }
    vec3_t goalorigin;
    const int areanum = AAS_BestReachableArea(origin, mins, maxs, goalorigin);
    aasworld.areasettings[areanum].areaflags |= AREAFLAG_WEAPONJUMP;
    count++;
  }
  for (int i = 1; i < aasworld.numareas; i++) {
    if (AAS_AreaJumpPad(i)) {
      aasworld.areasettings[i].areaflags |= AREAFLAG_WEAPONJUMP;
      count++;
    }
  }
  botimport.Print(BOTPRINT_MESSAGE, "%d weapon jump areas\n", count);
}

// Tries each solid face of area 2 as a hook point, then drops the player from there to see where
// he lands. The reachability leads to that landing area, which need not be area 2, and one call
// can add several. Every path returns 0, so the result tells a caller nothing about success.
int AAS_Reachability_Grapple(int area1num, int area2num) {
  if (!AAS_AreaGrounded(area1num) && !AAS_AreaSwim(area1num)) return 0;
  if (!(AAS_AreaPresenceType(area1num) & PRESENCETYPE_NORMAL)) return 0;
  if (AAS_AreaSwim(area1num)) return 0;
  if (Area(area2num).maxs[2] < Area(area1num).mins[2]) return 0;
  vec3_t start;
  if (!LongRangeStart(area1num, start)) return 0;
  for (int i = 0; i < Area(area2num).numfaces; i++) {
    const int faceentry = FaceEntry(area2num, i);
    const int facenum = std::abs(faceentry);
    const aas_face_t &face = aasworld.faces[facenum];
    if (!(face.faceflags & FACEFLAG_SOLID)) continue;
    const float *n = aasworld.planes[face.planenum].normal;
    vec3_t v;
    // Any vertex of the face will do for the side test. For a ceiling with normal (0, 0, -1) and a
    // start 100 below it, the product is -100 and the face is kept; a positive product means the
    // start is behind the face.
    VectorSubtract(aasworld.vertexes[aasworld.edges[std::abs(aasworld.edgeindex[face.firstedge])].v[0]], start, v);
    if (DotProduct(n, v) > 0) continue;
    vec3_t c;
    AAS_FaceCenter(facenum, c);
    // The hook point must be at least 64 units above the start, and faces that look upward are
    // dropped, leaving walls and undersides.
    if (c[2] - start[2] < 64 || n[2] > 0) continue;
    const double z = c[2] - start[2];
    const double dx = c[0] - start[0], dy = c[1] - start[1];
    const double h = std::sqrt(dx * dx + dy * dy);
    // The zero test comes first because z / h would divide by it. The ratio is the tangent of 15
    // degrees, the flattest climb accepted: rising 100 over 400 gives 0.25 and fails, while 100
    // over 300 gives 0.33 and passes.
    if (h == 0 || h > 2000 || z / h < 0.2679491924311227) continue;
    vec3_t far;
    // Looks up to 500 units behind the face for real solid, since the hook needs something to
    // hold. The fraction times 500 is the gap: 0.05 is 25 units and passes, 0.1 is 50 and fails.
    // Sky is refused at any distance.
    VectorMA(c, -500, n, far);
    const vec3_t nobox = {0, 0, 0};
    bsp_trace_t bsptrace = AAS_Trace(c, nobox, nobox, far, 0, CONTENTFLAG_SOLID);
    if ((bsptrace.surface.flags & SURFACEFLAG_SKY) || bsptrace.fraction * 500 > 32) continue;
    vec3_t hook, dir, from;
    VectorCopy(bsptrace.endPos, hook);
    VectorSubtract(c, start, dir);
    VectorNormalize(dir);
    VectorMA(start, 4, dir, from);
    aas_trace_t trace = AAS_TraceClientBBox(from, hook, PRESENCETYPE_NORMAL, -1);
    // The player's box stops before its origin reaches the wall, so the pull counts as clear when
    // it ends within 24 units of the face centre.
    if (VectorDistance(trace.endpos, c) > 24) continue;
    vec3_t down;
    VectorCopy(trace.endpos, down);
    down[2] -= AAS_FallDamageDistance();
    trace = AAS_TraceClientBBox(trace.endpos, down, PRESENCETYPE_NORMAL, -1);
    // A full fraction means no floor within the fall damage distance, so letting go there would be
    // too long a drop.
    if (trace.fraction >= 1) continue;
    const int r = AAS_PointAreaNum(trace.endpos);
    if (!r || AAS_AreaSlime(r) || AAS_AreaLava(r) || r == area1num || AAS_ReachabilityExists(area1num, r) ||
        !AAS_AreaGrounded(r))
      continue;
    int areas[20];
    const int numareas = AAS_TraceAreas(start, hook, areas, nullptr, 20);
    // A full list may have been cut short, and a cluster portal beyond the cut would go unnoticed,
    // so the swing is given up.
    if (numareas >= 20) continue;
    bool portal = false;
    for (int j = 0; j < numareas; j++) portal = portal || AAS_AreaClusterPortal(areas[j]);
    if (portal) continue;
    // The cost is the fixed start cost plus a quarter of the rope length: 400 units add 100. The
    // face entry is passed with its sign, unlike facenum.
    if (!AAS_NewReachability(area1num, r, faceentry, 0, start, hook, TRAVELTYPE_GRAPPLE,
                             aassettings.rs_startgrapple + VectorDistance(hook, start) * 0.25))
      return 0;
  }
  return 0;
}

// Solves a jump from area 1's floor to the centre of each ground face of area 2, then simulates it
// to confirm the landing. The first face that works ends the search, so a call adds at most one
// reachability, and the result says whether it was stored.
int AAS_Reachability_WeaponJump(int area1num, int area2num) {
  if (!AAS_AreaGrounded(area1num) || AAS_AreaSwim(area1num)) return 0;
  const int flags = aasworld.areasettings[area2num].areaflags;
  if (!(flags & AREAFLAG_GROUNDED) || !(flags & AREAFLAG_WEAPONJUMP)) return 0;
  if (Area(area2num).maxs[2] < Area(area1num).mins[2]) return 0;
  vec3_t start;
  if (!LongRangeStart(area1num, start)) return 0;
  for (int i = 0; i < Area(area2num).numfaces; i++) {
    const int facenum = std::abs(FaceEntry(area2num, i));
    if (!(aasworld.faces[facenum].faceflags & FACEFLAG_GROUND)) continue;
    vec3_t c;
    AAS_FaceCenter(facenum, c);
    if (c[2] - start[2] < 64) continue;
    const float zvel = AAS_RocketJumpZVelocity(start);
    float speed;
    // Written as a negated less-than so that a speed that is not a number is refused along with
    // those of 300 and more.
    if (!AAS_HorizontalVelocityForJump(zvel, start, c, &speed) || !(speed < 300)) continue;
    const vec3_t velocity = {0, 0, zvel};
    vec3_t cmdmove = {c[0] - start[0], c[1] - start[1], 0};
    VectorScale(cmdmove, speed, cmdmove);
    aas_clientmove_t move;
    AAS_PredictClientMovement(&move, -1, start, PRESENCETYPE_NORMAL, 1, velocity, cmdmove, 30, 30, 0.1f, 0x4bd,
                              area2num, 0);
    // Using up all 30 frames of 0.1 seconds means the player was still moving after 3 seconds
    // without a stop event.
    if (move.frames >= 30) continue;
    // The harmful events are tested first because stopevent is a set of bits: a landing in the
    // right area that also hurts must be refused.
    if (move.stopevent & (STOPEVENT_ENTERSLIME | STOPEVENT_ENTERLAVA | STOPEVENT_HITGROUNDDAMAGE)) continue;
    if (!(move.stopevent & (STOPEVENT_HITGROUNDAREA | STOPEVENT_TOUCHJUMPPAD))) continue;
    return AAS_NewReachability(area1num, area2num, 0, 0, start, c, TRAVELTYPE_ROCKETJUMP, aassettings.rs_rocketjump) !=
           nullptr;
  }
  return 0;
}
