// Reachability helpers and area queries: area tests, face and area geometry, the fall and jump
// formulas, the closest points of two floor edges, and the areas a point, a box or a jump pad
// leads to. Everything reads the world and the settings and writes only its outputs.
#include "botlib/aas_reach.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "botlib/aas_bspq.h"
#include "botlib/aas_main.h"
#include "botlib/aas_move.h"
#include "botlib/aas_sample.h"
#include "botlib/bl_libvar.h"
#include "botlib/bl_local.h"
#include "collision/cm.h"

namespace {

// One size serves every buffer that receives an entity value here (model, target, targetname,
// classname); each call passes sizeof of its own array, so a change here reaches them all.
constexpr int kMaxEpairKey = 128;

// No range test is made, so the area tests built on this need a number inside the area settings
// array.
const aas_areasettings_t &Settings(int areanum) { return aasworld.areasettings[areanum]; }

// The vertex an edge-index entry starts from in face order.
const float *EdgeStart(int edgeentry) {
  // The sign of an entry is the direction in which the face walks the edge: entry 7 runs from v[0]
  // to v[1] of edge 7, entry -7 from v[1] to v[0]. The comparison itself is the vertex index, here
  // and in EdgeEnd.
  const aas_edge_t &edge = aasworld.edges[std::abs(edgeentry)];
  return aasworld.vertexes[edge.v[edgeentry < 0]];
}
const float *EdgeEnd(int edgeentry) {
  const aas_edge_t &edge = aasworld.edges[std::abs(edgeentry)];
  return aasworld.vertexes[edge.v[edgeentry >= 0]];
}

// The brush model number of a "model" value "*n" (read from its second character), 0 when
// empty; numbers beyond int's range are held at its ends.
int ModelNumber(const char *model) {
  // Skips the first character unchecked, so "*12" gives 12. Where long is no wider than int the
  // two limits below cannot trigger, and strtol does the clamping itself.
  if (!model[0]) return 0;
  long n = strtol(model + 1, nullptr, 10);
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int>(n);
}

// Projections of a1 and a2 onto the horizontal line through b1 along dir (a vertical line when
// dir.x is 0). The constant c is kept as the rule gives it.
void ProjectOntoLine(const vec3_t a1, const vec3_t a2, const vec3_t b1, const vec3_t dir, vec3_t p1, vec3_t p2) {
  if (dir[0]) {
    float m = dir[1] / dir[0];
    float q = b1[1] - m * b1[0];
    float c = m * dir[0] + q * dir[1];
    p1[0] = (DotProduct(a1, dir) - c) / dir[0];
    p1[1] = m * p1[0] + q;
    p2[0] = (DotProduct(a2, dir) - c) / dir[0];
    p2[1] = m * p2[0] + q;
  } else {
    p1[0] = b1[0];
    p1[1] = a1[1];
    p2[0] = b1[0];
    p2[1] = a2[1];
  }
}

// Height of the point (x, y) on the plane.
float HeightOnPlane(const aas_plane_t *plane, const vec3_t p) {
  // The plane equation solved for z. Only x and y of p are read, so p[2] may still be unset, but a
  // vertical plane (normal z of 0) would divide by zero.
  return (plane->dist - (plane->normal[0] * p[0] + plane->normal[1] * p[1])) / plane->normal[2];
}

// One more candidate pair: widens the best stretch when it is as close, else replaces it.
void TakeCandidate(const vec3_t s, const vec3_t e, float *beststart1, float *bestend1, float *beststart2,
                   float *bestend2, float *bestdist) {
  // Pairs within half a unit of the best distance count as equally close. They do not change
  // bestdist, so the tolerance stays centred on the pair that set it.
  float dist = VectorDistance(s, e);
  if (dist > *bestdist - 0.5f && dist < *bestdist + 0.5f) {
    // The two best start points are the ends of a stretch, and s replaces the nearer end only if
    // that lengthens it. With ends at 0 and 10 and s at 14, d1 is 14, d2 is 4 and d12 is 10, so
    // beststart2 moves to 14; an s at 6 changes nothing.
    float d1 = VectorDistance(beststart1, s), d2 = VectorDistance(beststart2, s);
    float d12 = VectorDistance(beststart1, beststart2);
    if (d1 > d2 && d1 > d12) {
      VectorCopy(s, beststart2);
    } else if (d1 <= d2 && d2 > d12) {
      VectorCopy(s, beststart1);
    }
    // The end points are widened by the same test but on their own, so bestend1 need not come from
    // the same candidate as beststart1.
    d1 = VectorDistance(bestend1, e);
    d2 = VectorDistance(bestend2, e);
    d12 = VectorDistance(bestend1, bestend2);
    if (d1 > d2 && d1 > d12) {
      VectorCopy(e, bestend2);
    } else if (d1 <= d2 && d2 > d12) {
      VectorCopy(e, bestend1);
    }
  } else if (dist < *bestdist) {
    *bestdist = dist;
    // A clearly closer pair discards the old stretch: both ends collapse onto the new pair, and
    // later ties can widen it again.
    VectorCopy(s, beststart1);
    VectorCopy(s, beststart2);
    VectorCopy(e, bestend1);
    VectorCopy(e, bestend2);
  }
}

}  // namespace

// Crouch-only means that the normal presence bit is missing; the crouch bit itself is not looked
// at.
int AAS_AreaCrouch(int areanum) { return !(Settings(areanum).presencetype & PRESENCETYPE_NORMAL); }
int AAS_AreaSwim(int areanum) { return (Settings(areanum).areaflags & AREAFLAG_LIQUID) != 0; }
int AAS_AreaLiquid(int areanum) { return (Settings(areanum).areaflags & AREAFLAG_LIQUID) != 0; }
int AAS_AreaGrounded(int areanum) { return (Settings(areanum).areaflags & AREAFLAG_GROUNDED) != 0; }
// From here on the tests return the masked flag bit, not 0 or 1, so compare the result with zero
// and not with true.
int AAS_AreaLadder(int areanum) { return Settings(areanum).areaflags & AREAFLAG_LADDER; }
int AAS_AreaLava(int areanum) { return Settings(areanum).contents & AREACONTENTFLAG_LAVA; }
int AAS_AreaSlime(int areanum) { return Settings(areanum).contents & AREACONTENTFLAG_SLIME; }
int AAS_AreaJumpPad(int areanum) { return Settings(areanum).contents & AREACONTENTFLAG_JUMPPAD; }
int AAS_AreaTeleporter(int areanum) { return Settings(areanum).contents & AREACONTENTFLAG_TELEPORTER; }
int AAS_AreaClusterPortal(int areanum) { return Settings(areanum).contents & AREACONTENTFLAG_CLUSTERPORTAL; }
int AAS_AreaDoNotEnter(int areanum) { return Settings(areanum).contents & AREACONTENTFLAG_DONOTENTER; }

float VectorDistance(const vec3_t a, const vec3_t b) {
  vec3_t d;
  VectorSubtract(a, b, d);
  return VectorLength(d);
}

void VectorMiddle(const vec3_t a, const vec3_t b, vec3_t out) {
  for (int i = 0; i < 3; i++) out[i] = (a[i] + b[i]) * 0.5f;
}

// The vectors from a and b to p point in opposite directions when p lies between them. On a line
// with a at 0 and b at 10, p at 3 gives 3 * -7 = -21 (true) and p at 12 gives 12 * 2 = 24 (false);
// an end point gives 0 and counts as between.
int VectorBetweenVectors(const vec3_t p, const vec3_t a, const vec3_t b) {
  vec3_t pa, pb;
  VectorSubtract(p, a, pa);
  VectorSubtract(p, b, pb);
  return DotProduct(pa, pb) <= 0;
}

// Cuts the face into a fan of triangles around the start of its first edge, which relies on a
// convex face with its edges in order. The first and last edges touch that vertex and would add
// nothing, so the loop leaves them out: a four-edged face takes i = 1 and 2, two triangles.
float AAS_FaceArea(const aas_face_t *face) {
  if (face->numedges < 3) return 0;
  const int *entries = &aasworld.edgeindex[face->firstedge];
  const float *v = EdgeStart(entries[0]);
  float total = 0;
  for (int i = 1; i < face->numedges - 1; i++) {
    vec3_t d1, d2, cross;
    VectorSubtract(EdgeStart(entries[i]), v, d1);
    VectorSubtract(EdgeEnd(entries[i]), v, d2);
    CrossProduct(d1, d2, cross);
    total += 0.5f * VectorLength(cross);
  }
  return total;
}

// Averages the vertexes through the edges, so the sign of an entry does not matter. In a closed
// face each vertex belongs to two edges and is added twice, hence the 0.5: a square makes 8
// additions, scaled by 0.125. A face without edges leaves the centre at 0 0 0.
void AAS_FaceCenter(int facenum, vec3_t center) {
  const aas_face_t *face = &aasworld.faces[facenum];
  VectorClear(center);
  if (face->numedges <= 0) return;
  for (int i = 0; i < face->numedges; i++) {
    const aas_edge_t &edge = aasworld.edges[std::abs(aasworld.edgeindex[face->firstedge + i])];
    VectorAdd(center, aasworld.vertexes[edge.v[0]], center);
    VectorAdd(center, aasworld.vertexes[edge.v[1]], center);
  }
  VectorScale(center, 0.5f / face->numedges, center);
}

// Sums pyramids that have a face as base and one shared corner as apex, each a third of base area
// times height. This relies on the area being convex. For a cube of side 64, the three faces at
// the corner have height 0 and the other three give 3 * 64 * 4096 / 3 = 262144.
float AAS_AreaVolume(int areanum) {
  const aas_area_t *area = &aasworld.areas[areanum];
  if (area->numfaces <= 0) return 0;
  const aas_face_t *first = &aasworld.faces[std::abs(aasworld.faceindex[area->firstface])];
  vec3_t corner = {0, 0, 0};
  if (first->numedges > 0) {
    int edgenum = std::abs(aasworld.edgeindex[first->firstedge]);
    VectorCopy(aasworld.vertexes[aasworld.edges[edgenum].v[0]], corner);
  }
  float volume = 0;
  for (int i = 0; i < area->numfaces; i++) {
    const aas_face_t *face = &aasworld.faces[std::abs(aasworld.faceindex[area->firstface + i])];
    // Planes are stored in opposite pairs, and the xor with 1 picks the twin. It is taken when the
    // area is not at the back of the face, so that the normal points out of the area and d is a
    // positive height.
    int side = face->backarea != areanum;
    const aas_plane_t *plane = &aasworld.planes[face->planenum ^ side];
    float d = -(DotProduct(corner, plane->normal) - plane->dist);
    volume += d * AAS_FaceArea(face);
  }
  return volume * (1.0f / 3.0f);
}

float AAS_AreaGroundFaceArea(int areanum) {
  const aas_area_t *area = &aasworld.areas[areanum];
  float total = 0;
  for (int i = 0; i < area->numfaces; i++) {
    const aas_face_t *face = &aasworld.faces[std::abs(aasworld.faceindex[area->firstface + i])];
    if (face->faceflags & FACEFLAG_GROUND) total += AAS_FaceArea(face);
  }
  return total;
}

// Turns a height into the landing speed sqrt(2 * height * gravity) and scales its square by
// 0.0001. With gravity 800, a fall of 200 units gives 320000 * 0.0001 = 32. The sign of the height
// is ignored; gravity must not be 0.
float AAS_FallDelta(float height) {
  const float g = aassettings.phys_gravity;
  float t = std::sqrt(std::fabs(height) * 2 / g);
  float delta = t * g;
  return delta * delta * 0.0001f;
}

// The inverse of AAS_FallDelta for a result of 30 (300000 * 0.0001). With gravity 800 the distance
// is 187.5, cut to 187.
int AAS_FallDamageDistance(void) {
  const float g = aassettings.phys_gravity;
  float t = 547.7225f / g;  // the square root of 300000
  return static_cast<int>(0.5f * g * t * t);
}

// Height at the top of the jump, jumpvel squared over twice the gravity: 270 with gravity 800
// gives 45.5625.
float AAS_MaxJumpHeight(float jumpvel) {
  const float g = aassettings.phys_gravity;
  float t = jumpvel / g;
  return 0.5f * g * t * t;
}

// Air time is the rise to the top plus a fall of rs_maxjumpfallheight from rest, all of it flown
// at phys_maxvelocity. The result is therefore an upper bound for level speed at that maximum.
float AAS_MaxJumpDistance(float jumpvel) {
  const float g = aassettings.phys_gravity;
  float t = jumpvel / g + std::sqrt(2 * aassettings.rs_maxjumpfallheight / g);
  return t * aassettings.phys_maxvelocity;
}

unsigned short AAS_BarrierJumpTravelTime(void) {
  // Ten times the rise time in seconds, with the fraction cut off: jump speed 270 and gravity 800
  // give 3.375, returned as 3.
  return static_cast<unsigned short>(aassettings.phys_jumpvel * 10 / aassettings.phys_gravity);
}

// Tries each edge's end points against the other edge and falls back to pairs of end points. Start
// points lie on the edge v1 v2 and end points on v3 v4. The bestdist passed in is a limit: when
// nothing comes near it, the outputs stay untouched and the limit itself is returned.
float AAS_ClosestEdgePoints(const vec3_t v1, const vec3_t v2, const vec3_t v3, const vec3_t v4,
                            const aas_plane_t *plane1, const aas_plane_t *plane2, vec3_t beststart1,
                            vec3_t bestend1, vec3_t beststart2, vec3_t bestend2, float bestdist) {
  vec3_t dir1, dir2, p1, p2, p3, p4;
  VectorSubtract(v2, v1, dir1);
  VectorSubtract(v4, v3, dir2);
  dir1[2] = 0;
  dir2[2] = 0;
  ProjectOntoLine(v1, v2, v3, dir2, p1, p2);
  ProjectOntoLine(v3, v4, v1, dir1, p3, p4);
  // p1 and p2 were placed on the line of v3 v4 and so take their height from plane2, p3 and p4
  // from plane1. This must come before the candidate tests, which measure in three dimensions.
  p1[2] = HeightOnPlane(plane2, p1);
  p2[2] = HeightOnPlane(plane2, p2);
  p3[2] = HeightOnPlane(plane1, p3);
  p4[2] = HeightOnPlane(plane1, p4);

  int found = false;
  if (VectorBetweenVectors(p1, v3, v4)) {
    TakeCandidate(v1, p1, beststart1, bestend1, beststart2, bestend2, &bestdist);
    found = true;
  }
  if (VectorBetweenVectors(p2, v3, v4)) {
    TakeCandidate(v2, p2, beststart1, bestend1, beststart2, bestend2, &bestdist);
    found = true;
  }
  if (VectorBetweenVectors(p3, v1, v2)) {
    // The projected point comes first here, because p3 lies on the first edge and start points
    // must stay on that edge.
    TakeCandidate(p3, v3, beststart1, bestend1, beststart2, bestend2, &bestdist);
    found = true;
  }
  if (VectorBetweenVectors(p4, v1, v2)) {
    TakeCandidate(p4, v4, beststart1, bestend1, beststart2, bestend2, &bestdist);
    found = true;
  }
  // No projection fell inside the opposite edge, so the closest points are end points. Only a
  // strictly smaller distance wins, without the half-unit tolerance, so the first of equal pairs
  // is kept.
  if (!found) {
    const float *pairs[4][2] = {{v1, v3}, {v1, v4}, {v2, v3}, {v2, v4}};
    for (const auto &pair : pairs) {
      float dist = VectorDistance(pair[0], pair[1]);
      if (dist < bestdist) {
        bestdist = dist;
        VectorCopy(pair[0], beststart1);
        VectorCopy(pair[0], beststart2);
        VectorCopy(pair[1], bestend1);
        VectorCopy(pair[1], bestend2);
      }
    }
  }
  return bestdist;
}

int AAS_NearbySolidOrGap(const vec3_t start, const vec3_t end) {
  vec3_t dir, testpoint;
  VectorSubtract(end, start, dir);
  dir[2] = 0;
  VectorNormalize(dir);
  // Looks 48 units past end on the level. Being in no area there and also 16 units higher counts
  // as solid; the second look lets a low rise pass.
  VectorMA(end, 48, dir, testpoint);
  if (!AAS_PointAreaNum(testpoint)) {
    testpoint[2] += 16;
    if (!AAS_PointAreaNum(testpoint)) return true;
  }
  // Starts again from end, which drops the 16-unit lift. An area that has neither ground nor
  // liquid is a gap; a point in no area is not reported at this distance.
  VectorMA(end, 64, dir, testpoint);
  int areanum = AAS_PointAreaNum(testpoint);
  if (areanum && !AAS_AreaSwim(areanum) && !AAS_AreaGrounded(areanum)) return true;
  return false;
}

// Takes the first area in list order that can be stood or swum in, then any area with a nonzero
// number. An empty list gives 0.
int AAS_BestReachableLinkArea(const aas_link_t *areas) {
  for (const aas_link_t *link = areas; link; link = link->next_area) {
    if (AAS_AreaGrounded(link->areanum) || AAS_AreaSwim(link->areanum)) return link->areanum;
  }
  for (const aas_link_t *link = areas; link; link = link->next_area) {
    if (link->areanum) return link->areanum;
  }
  return 0;
}

int AAS_BestReachableArea(const vec3_t origin, const vec3_t mins, const vec3_t maxs, vec3_t goalorigin) {
  if (!aasworld.loaded) {
    botimport.Print(BOTPRINT_ERROR, "AAS_BestReachableArea: aas not loaded\n");
    return 0;
  }
  vec3_t start;
  VectorCopy(origin, start);
  // The loops below run only when the origin itself is in no area. Each loop also tests areanum,
  // so a hit ends all four with start still at the point found. For example i = 1, j = 2, k = -1,
  // l = 1 tries the origin moved by -8, 8, 4.
  int areanum = AAS_PointAreaNum(start);
  // Search around the origin: height steps outermost, then radius, then the x and y signs.
  for (int i = 0; i < 5 && !areanum; i++) {
    for (int j = 0; j < 5 && !areanum; j++) {
      for (int k = -1; k <= 1 && !areanum; k++) {
        for (int l = -1; l <= 1 && !areanum; l++) {
          VectorCopy(origin, start);
          start[0] += 4.0f * j * k;
          start[1] += 4.0f * j * l;
          start[2] += 4.0f * i;
          areanum = AAS_PointAreaNum(start);
        }
      }
    }
  }
  if (areanum) {
    vec3_t end;
    VectorCopy(start, end);
    end[2] -= 50;
    // Raised after end was copied, so the downward trace starts slightly above the point found and
    // ends 50 below it. If it starts solid, the raised point and its area are the answer.
    start[2] += 0.25f;
    aas_trace_t trace = AAS_TraceClientBBox(start, end, PRESENCETYPE_CROUCH, -1);
    if (trace.startsolid) {
      VectorCopy(start, goalorigin);
      return areanum;
    }
    VectorCopy(trace.endpos, goalorigin);
    int endarea = AAS_PointAreaNum(goalorigin);
    // A landing point in no area does not end the search; the box test below then decides and
    // goalorigin goes back to origin.
    if (endarea) return endarea;
  }
  VectorCopy(origin, goalorigin);
  vec3_t absmins, absmaxs;
  VectorAdd(origin, mins, absmins);
  VectorAdd(origin, maxs, absmaxs);
  aas_link_t *areas = AAS_LinkEntityClientBBox(absmins, absmaxs, -1, PRESENCETYPE_CROUCH);
  int best = AAS_BestReachableLinkArea(areas);
  // The list belongs to this call and is released only after the best area has been read from it.
  AAS_UnlinkFromAreas(areas);
  return best;
}

int AAS_GetJumpPadInfo(int ent, vec3_t areastart, vec3_t absmins, vec3_t absmaxs, vec3_t velocity) {
  const float g = aassettings.phys_gravity;
  char model[kMaxEpairKey];
  AAS_ValueForBSPEpairKey(ent, "model", model, sizeof(model));
  const vec3_t angles = {0, 0, 0};
  vec3_t origin;
  AAS_BSPModelMinsMaxsOrigin(ModelNumber(model), angles, absmins, absmaxs, origin);
  // The model's bounds are shifted by its origin to make them absolute, as the box linking in
  // AAS_BestReachableFromJumpPadArea needs.
  VectorAdd(origin, absmins, absmins);
  VectorAdd(origin, absmaxs, absmaxs);
  vec3_t center;
  VectorMiddle(absmins, absmaxs, center);

  vec3_t start;
  VectorCopy(center, start);
  // Drops a crouching box from 64 units above the middle of the trigger to find where the flight
  // begins; a blocked start falls back to the middle itself.
  start[2] += 64;
  aas_trace_t trace = AAS_TraceClientBBox(start, center, PRESENCETYPE_CROUCH, -1);
  if (trace.startsolid) {
    botimport.Print(BOTPRINT_MESSAGE, "trigger_push start solid\n");
    VectorCopy(center, areastart);
  } else {
    VectorCopy(trace.endpos, areastart);
  }
  areastart[2] += 0.125f;

  char target[kMaxEpairKey], targetname[kMaxEpairKey];
  AAS_ValueForBSPEpairKey(ent, "target", target, sizeof(target));
  // Entity 0 starts the walk and also marks its end. The first entity whose targetname matches is
  // used, even if several share the name.
  int ent2 = AAS_NextBSPEntity(0);
  for (; ent2; ent2 = AAS_NextBSPEntity(ent2)) {
    if (!AAS_ValueForBSPEpairKey(ent2, "targetname", targetname, sizeof(targetname))) continue;
    if (!strcmp(targetname, target)) break;
  }
  if (!ent2) {
    botimport.Print(BOTPRINT_MESSAGE, "trigger_push without target entity %s\n", target);
    return false;
  }
  vec3_t ent2origin;
  AAS_VectorForBSPEpairKey(ent2, "origin", ent2origin);
  // Height is measured from the middle of the trigger, not from areastart. The time is that of a
  // rise ending exactly at the target: 400 units with gravity 800 take 1 second.
  double height = ent2origin[2] - center[2];
  // A target below the pad has no rising time either: refused like a level one.
  double time = height > 0 ? std::sqrt(height / (0.5 * g)) : 0;
  if (!(time > 0)) {
    botimport.Print(BOTPRINT_MESSAGE, "trigger_push without time\n");
    return false;
  }
  VectorSubtract(ent2origin, center, velocity);
  // The direction is normalised in three dimensions and its z then replaced by the launch speed.
  // For a target 300 across and 400 up with gravity 800, dist is 500, horizontal is 550, the level
  // speed 0.6 * 550 = 330 and the upward speed 800, so the flight carries 10 percent beyond the
  // target.
  float dist = VectorNormalize(velocity);
  float horizontal = static_cast<float>(dist / time * 1.1);
  velocity[0] *= horizontal;
  velocity[1] *= horizontal;
  velocity[2] = static_cast<float>(time * g);
  return true;
}

// Simulates a launch from each trigger_push in entity order and returns the largest jump pad area
// of the first one whose flight touches the box, or 0 if none does.
int AAS_BestReachableFromJumpPadArea(const vec3_t origin, const vec3_t mins, const vec3_t maxs) {
  int visualize = static_cast<int>(LibVarValue("bot_visualizejumppads", "0"));
  vec3_t bboxmins, bboxmaxs;
  VectorAdd(origin, mins, bboxmins);
  VectorAdd(origin, maxs, bboxmaxs);
  char classname[kMaxEpairKey];
  for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
    if (!AAS_ValueForBSPEpairKey(ent, "classname", classname, sizeof(classname))) continue;
    if (strcmp(classname, "trigger_push")) continue;
    vec3_t areastart, absmins, absmaxs, velocity;
    if (!AAS_GetJumpPadInfo(ent, areastart, absmins, absmaxs, velocity)) continue;
    // The list is needed until the pad's areas have been compared, so each way out of this loop
    // body from here on must unlink it.
    aas_link_t *areas = AAS_LinkEntityClientBBox(absmins, absmaxs, -1, PRESENCETYPE_CROUCH);
    const aas_link_t *link = areas;
    while (link && !AAS_AreaJumpPad(link->areanum)) link = link->next_area;
    if (!link) {
      botimport.Print(BOTPRINT_MESSAGE, "trigger_push not in any jump pad area\n");
      AAS_UnlinkFromAreas(areas);
      continue;
    }
    const vec3_t cmdmove = {0, 0, 0};
    aas_clientmove_t move;
    // A failed prediction (zeroed record) is no hit.
    int predicted = AAS_ClientMovementHitBBox(&move, -1, areastart, PRESENCETYPE_NORMAL, false, velocity, cmdmove,
                                              0, 30, 0.1f, bboxmins, bboxmaxs, visualize);
    // The flight has no player input and lasts up to 30 frames of 0.1 seconds; ending earlier
    // means that the box was touched.
    if (predicted && move.frames < 30) {
      int bestareanum = 0;
      float bestvolume = 0;
      for (link = areas; link; link = link->next_area) {
        if (!AAS_AreaJumpPad(link->areanum)) continue;
        float volume = AAS_AreaVolume(link->areanum);
        // With >= even an area of volume 0 is accepted, and of equal volumes the later one in the
        // list wins.
        if (volume >= bestvolume) {
          bestareanum = link->areanum;
          bestvolume = volume;
        }
      }
      AAS_UnlinkFromAreas(areas);
      return bestareanum;
    }
    AAS_UnlinkFromAreas(areas);
  }
  return 0;
}
