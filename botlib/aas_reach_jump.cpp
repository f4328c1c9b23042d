// Jump and ladder reachabilities: floors across a gap or a height, each crossing proven by a
// movement prediction; and ladder faces linked up, down, to their top and to the floor below.
#include <cmath>
#include <cstdlib>

#include "botlib/aas_bspq.h"
#include "botlib/aas_move.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_reach_compute.h"
#include "botlib/aas_reach_local.h"
#include "botlib/aas_sample.h"
#include "collision/cm.h"

using namespace aasreach;

namespace {


// A standing box dropped 100 units from `from` lands where a bot could simply step: the gap is
// not real. refused is set when the box starts in solid.
bool SteppableBelow(const vec3_t from, bool *refused) {
  vec3_t down;
  VectorCopy(from, down);
  down[2] -= 100;
  aas_trace_t trace = AAS_TraceClientBBox(from, down, PRESENCETYPE_NORMAL, -1);
  // A box that starts in solid also returns true, so the caller drops the link just as it does for
  // a floor that can be stepped onto.
  if (trace.startsolid) {
    *refused = true;
    return true;
  }
  // Nothing within 100 units below counts as a real drop. Floors with an upward normal below 0.7,
  // or landings in lava or slime, also leave the gap real, because a bot could not simply walk
  // there.
  if (trace.fraction >= 1) return false;
  const aas_plane_t *plane = AAS_PlaneFromNum(trace.planenum);
  if (static_cast<double>(plane->normal[2]) < 0.7) return false;
  if (AAS_PointContents(trace.endpos) & (CONTENTFLAG_LAVA | CONTENTFLAG_SLIME)) return false;
  return from[2] - trace.endpos[2] <= aassettings.phys_maxbarrier;
}

}  // namespace

// Finds the closest pair of ground edges, picks the gentlest way across (walk off, fall across,
// then jump), checks that the gap is real and lets the movement prediction confirm it. The result
// is 0 even after a link was added, so a caller cannot read success from it.
int AAS_Reachability_Jump(int area1num, int area2num) {
  if (!AAS_AreaGrounded(area1num) || !AAS_AreaGrounded(area2num)) return 0;
  if (!Standing(area1num) || !Standing(area2num)) return 0;
  const aas_settings_t &s = aassettings;
  const float maxjumpdistance = 2 * AAS_MaxJumpDistance(s.phys_jumpvel);
  const float maxjumpheight = AAS_MaxJumpHeight(s.phys_jumpvel);
  const aas_area_t &a1 = Area(area1num), &a2 = Area(area2num);
  // Cheap rejection before the edge search, which compares each ground edge of one area with each
  // of the other. Width is tested on x and y alone, and height has its own one-sided test, since
  // dropping down is not limited here.
  for (int i = 0; i < 2; i++) {
    if (a1.mins[i] > a2.maxs[i] + maxjumpdistance || a1.maxs[i] < a2.mins[i] - maxjumpdistance) return 0;
  }
  if (a2.mins[2] > a1.maxs[2] + maxjumpheight) return 0;

  float bestdist = 999999;
  vec3_t beststart1{}, beststart2{}, bestend1{}, bestend2{};
  for (int i = 0; i < a1.numfaces; i++) {
    const aas_face_t &f1 = Face(FaceEntry(area1num, i));
    if (!(f1.faceflags & FACEFLAG_GROUND)) continue;
    for (int j = 0; j < a2.numfaces; j++) {
      const aas_face_t &f2 = Face(FaceEntry(area2num, j));
      if (!(f2.faceflags & FACEFLAG_GROUND)) continue;
      for (int k = 0; k < f1.numedges; k++) {
        const int e1 = EdgeEntry(f1, k);
        for (int l = 0; l < f2.numedges; l++) {
          const int e2 = EdgeEntry(f2, l);
          // The best distance so far goes in and the result replaces it, so bestdist and the four
          // points carry over from pair to pair and must not be reset inside the loops.
          bestdist = AAS_ClosestEdgePoints(Vertex(e1, 0), Vertex(e1, 1), Vertex(e2, 0), Vertex(e2, 1),
                                           &aasworld.planes[f1.planenum], &aasworld.planes[f2.planenum], beststart1,
                                           bestend1, beststart2, bestend2, bestdist);
        }
      }
    }
  }
  vec3_t start, end;
  // The search yields two points on each side, and the link runs between their middles. That keeps
  // it away from the ends when a whole stretch of the edges is equally close.
  VectorMiddle(beststart1, beststart2, start);
  VectorMiddle(bestend1, bestend2, end);
  if (!(bestdist > 4 && bestdist < maxjumpdistance)) return 0;

  int traveltype;
  float speed;
  // Short, nearly level gaps are crossed by running off the edge at a fixed speed. A gap of 40
  // with a height difference of 4 ends here, while one of 40 with a difference of 12 goes on to
  // the velocity tests.
  if (bestdist <= 48 && std::fabs(start[2] - end[2]) < 8) {
    traveltype = TRAVELTYPE_WALKOFFLEDGE;
    speed = 400;
  } else if (AAS_HorizontalVelocityForJump(0, start, end, &speed)) {
    traveltype = TRAVELTYPE_WALKOFFLEDGE;
    speed *= 1.2f;
  } else if (AAS_HorizontalVelocityForJump(s.phys_jumpvel, start, end, &speed)) {
    traveltype = TRAVELTYPE_JUMP;
    speed *= 1.05f;
    // A jump that covers less than 10 units horizontally is nearly straight up and is not linked.
    const float dx = end[0] - start[0], dy = end[1] - start[1];
    if (std::sqrt(dx * dx + dy * dy) < 10) return 0;
  } else {
    return 0;
  }

  // a real gap on both sides
  vec3_t dir, probe;
  VectorSubtract(end, start, dir);
  VectorNormalize(dir);
  bool refused = false;
  // The probes sit one unit beyond the start and one unit before the end, both over the gap. A
  // reachable floor under either one means the areas are not really separated there.
  VectorAdd(start, dir, probe);
  if (SteppableBelow(probe, &refused)) return 0;
  VectorSubtract(end, dir, probe);
  if (SteppableBelow(probe, &refused) || refused) return 0;

  // prove it
  vec3_t cmdmove = {0, 0, traveltype == TRAVELTYPE_JUMP ? s.phys_jumpvel : 0};
  vec3_t h = {end[0] - start[0], end[1] - start[1], 0};
  VectorNormalize(h);
  // Horizontal unit vector square to the jump. The second and third attempts shift the aim by one
  // unit to either side of it, which can get past an obstacle the straight line just clips.
  const vec3_t side = {h[1], -h[0], 0};
  int stopevent = STOPEVENT_HITGROUND | STOPEVENT_ENTERWATER | STOPEVENT_ENTERSLIME | STOPEVENT_ENTERLAVA |
                  STOPEVENT_HITGROUNDDAMAGE;
  // Portals stop the prediction when neither area is one itself, so a link between two ordinary
  // areas cannot silently cross a cluster border.
  if (!AAS_AreaClusterPortal(area1num) && !AAS_AreaClusterPortal(area2num)) stopevent |= STOPEVENT_TOUCHCLUSTERPORTAL;
  bool proven = false;
  for (int t = 0; t < 3 && !proven; t++) {
    vec3_t aim;
    VectorCopy(end, aim);
    if (t == 1) VectorAdd(aim, side, aim);
    if (t == 2) VectorSubtract(aim, side, aim);
    vec3_t velocity = {aim[0] - start[0], aim[1] - start[1], 0};
    VectorNormalize(velocity);
    VectorScale(velocity, speed, velocity);
    aas_clientmove_t move;
    AAS_PredictClientMovement(&move, -1, start, PRESENCETYPE_NORMAL, 1, velocity, cmdmove, 3, 30, 0.1f, stopevent, 0,
                              0);
    // Thirty frames of 0.1 make 3 seconds. Running out of them, or stopping in slime, lava or a
    // portal, rejects the whole link at once; the remaining aims are not tried.
    if (move.frames >= 30) return 0;
    if (move.stopevent & (STOPEVENT_ENTERSLIME | STOPEVENT_ENTERLAVA | STOPEVENT_TOUCHCLUSTERPORTAL)) return 0;
    vec3_t back;
    VectorNormalize(velocity);
    // The bot may overshoot the target, so the areas along the last 64 units of its path are
    // looked at as well, one unit up at the far end. Area 2 being among them proves the crossing.
    VectorMA(move.endpos, -64, velocity, back);
    back[2] += 1;
    int areas[10];
    const int n = AAS_TraceAreas(move.endpos, back, areas, nullptr, 10);
    for (int i = 0; i < n; i++) proven = proven || areas[i] == area2num;
  }
  if (!proven) return 0;

  float time;
  const float dx = end[0] - start[0], dy = end[1] - start[1];
  if (traveltype == TRAVELTYPE_WALKOFFLEDGE && end[2] - start[2] > std::sqrt(dx * dx + dy * dy)) {
    time = s.rs_startwalkoffledge + (end[2] - start[2]) * 50 / s.phys_gravity;
  } else {
    time = s.rs_startjump + VectorDistance(end, start) * 240 / s.phys_maxwalkvelocity;
  }
  if (!AAS_AreaJumpPad(area2num)) time += static_cast<float>(AAS_FallDamageTime(start[2] - end[2], 0));
  AAS_NewReachability(area1num, area2num, 0, 0, start, end, traveltype, time);
  return 0;
}

// Takes the largest pair of ladder faces that share an edge, then tries three cases in order:
// ladder continuing into ladder, ladder meeting a walkable top, and ladder ending above a floor.
// The last one links area 1 to whatever area lies at the foot, not to area 2.
int AAS_Reachability_Ladder(int area1num, int area2num) {
  if (!AAS_AreaLadder(area1num) || !AAS_AreaLadder(area2num)) return 0;
  const float maxjumpheight = AAS_MaxJumpHeight(aassettings.phys_jumpvel);
  float bestarea1 = -9999, bestarea2 = -9999;
  int face1num = 0, face2num = 0, sharededge = 0;
  const aas_face_t *ladder1 = nullptr, *ladder2 = nullptr;
  for (int i = 0; i < Area(area1num).numfaces; i++) {
    const int fe1 = FaceEntry(area1num, i);
    const aas_face_t &f1 = Face(fe1);
    if (!(f1.faceflags & FACEFLAG_LADDER)) continue;
    for (int j = 0; j < Area(area2num).numfaces; j++) {
      const int fe2 = FaceEntry(area2num, j);
      const aas_face_t &f2 = Face(fe2);
      if (!(f2.faceflags & FACEFLAG_LADDER)) continue;
      int shared = 0;
      for (int k = 0; k < f1.numedges && !shared; k++) {
        const int e1 = EdgeEntry(f1, k);
        for (int l = 0; l < f2.numedges; l++) {
          // Edge entries carry a sign for direction, so the comparison uses absolute values, but
          // the signed entry of area 1 is kept because it decides the vertex order below. Zero
          // stands for no shared edge.
          if (std::abs(EdgeEntry(f2, l)) == std::abs(e1)) {
            shared = e1;
            break;
          }
        }
      }
      if (!shared) continue;
      const float area1 = AAS_FaceArea(&f1), area2 = AAS_FaceArea(&f2);
      // Both faces must be larger than the best so far. After a pair of 100 and 200, a pair of 150
      // and 180 is not taken.
      if (area1 > bestarea1 && area2 > bestarea2) {
        bestarea1 = area1;
        bestarea2 = area2;
        ladder1 = &f1;
        ladder2 = &f2;
        face1num = fe1;
        face2num = fe2;
        sharededge = shared;
      }
    }
  }
  if (!ladder1) return 0;

  const int firstv = sharededge < 0;
  vec3_t p, q, pq, mid, dir, point1, point2;
  VectorCopy(Vertex(sharededge, firstv), p);
  VectorCopy(Vertex(sharededge, 1 - firstv), q);
  VectorMiddle(p, q, mid);
  // Planes are stored in opposite pairs, so flipping the lowest bit for a negative face entry
  // gives the normal as seen from that area's side.
  const aas_plane_t &plane1 = aasworld.planes[ladder1->planenum ^ (face1num < 0)];
  const aas_plane_t &plane2 = aasworld.planes[ladder2->planenum ^ (face2num < 0)];
  VectorSubtract(q, p, pq);
  // This direction lies in the ladder face, square to the shared edge, so the two points end up 32
  // units to either side of the edge on the ladder itself.
  CrossProduct(plane1.normal, pq, dir);
  VectorNormalize(dir);
  VectorMA(mid, -32, dir, point1);
  VectorMA(mid, 32, dir, point2);
  const bool vertical1 = std::fabs(static_cast<double>(plane1.normal[2])) < 0.1;
  const bool vertical2 = std::fabs(static_cast<double>(plane2.normal[2])) < 0.1;
  if (!vertical1) return 0;
  const int edge = std::abs(sharededge);

  vec3_t end;
  // Both faces are upright, face nearly the same way and meet at a level edge, so the ladder
  // simply continues. Each end point is pushed 3 units against the normal, towards the ladder, and
  // both directions are linked.
  if (vertical2 && static_cast<double>(DotProduct(plane1.normal, plane2.normal)) > 0.7 && std::fabs(q[2] - p[2]) < 0.7) {
    VectorMA(point2, -3, plane1.normal, end);
    AAS_NewReachability(area1num, area2num, face1num, edge, point1, end, TRAVELTYPE_LADDER, 10);
    VectorMA(point1, -3, plane1.normal, end);
    AAS_NewReachability(area2num, area1num, face2num, edge, point2, end, TRAVELTYPE_LADDER, 10);
    return 1;
  }
  // The second face can also be stood on, so this is the top. Going up ends 16 units higher and 15
  // units in past the ladder face; going back down is walking off the ledge.
  if (ladder2->faceflags & FACEFLAG_GROUND) {
    VectorCopy(point2, end);
    end[2] += 16;
    VectorMA(end, -15, plane1.normal, end);
    AAS_NewReachability(area1num, area2num, face1num, edge, point1, end, TRAVELTYPE_LADDER, 10);
    AAS_NewReachability(area2num, area1num, face2num, edge, point2, point1, TRAVELTYPE_WALKOFFLEDGE, 10);
    return 1;
  }

  // the foot of the ladder
  float lowestz = 99999;
  int lowestedge = 0;
  vec3_t low{};
  for (int k = 0; k < ladder1->numedges; k++) {
    const int e = EdgeEntry(*ladder1, k);
    vec3_t m;
    VectorMiddle(Vertex(e, 0), Vertex(e, 1), m);
    if (m[2] < lowestz) {
      lowestz = m[2];
      lowestedge = std::abs(e);
      VectorCopy(m, low);
    }
  }
  const aas_plane_t &stored1 = aasworld.planes[ladder1->planenum];
  vec3_t start, down;
  // The trace starts 5 units out from the lowest edge and 5 above it, so the box is clear of the
  // ladder, and ends 100 below it.
  VectorMA(low, 5, stored1.normal, start);
  start[2] += 5;
  VectorMA(low, 5, stored1.normal, down);
  down[2] -= 100;
  aas_trace_t trace = AAS_TraceClientBBox(start, down, PRESENCETYPE_NORMAL, -1);
  vec3_t foot;
  VectorCopy(trace.endpos, foot);
  foot[2] += 1;
  const int r = AAS_PointAreaNum(foot);
  // A foot in solid names no area: a link into area 0 would lead nowhere.
  if (!r) return 0;
  // An upright ladder face in the area at the foot means it is part of a ladder itself, so it is
  // not treated as the floor below.
  for (int i = 0; i < Area(r).numfaces; i++) {
    const aas_face_t &f = Face(FaceEntry(r, i));
    if ((f.faceflags & FACEFLAG_LADDER) && std::fabs(static_cast<double>(aasworld.planes[f.planenum].normal[2])) < 0.1)
      return 0;
  }
  if (r == area1num || AAS_ReachabilityExists(area1num, r) || AAS_ReachabilityExists(r, area1num)) return 0;
  // The way back up is a jump, so the foot must be within jump height. A trace that hits nothing
  // gives 5 + 100 - 1 = 104 units, which is refused unless a jump reaches higher than that.
  if (start[2] - foot[2] >= maxjumpheight) return 0;
  AAS_NewReachability(area1num, r, face1num, lowestedge, low, foot, TRAVELTYPE_LADDER, 10);
  VectorMA(low, -5, stored1.normal, end);
  end[2] += 10;
  AAS_NewReachability(r, area1num, face1num, lowestedge, foot, end, TRAVELTYPE_JUMP, 10);
  return 1;
}
