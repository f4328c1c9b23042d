// Reachabilities on foot and in water between neighbouring areas: swimming across a shared
// water face, walking across a shared floor edge, steps, barrier jumps, water jumps, walking
// down and off ledges; and the per-area pass that walks off every open ledge.
#include <cmath>
#include <cstdlib>

#include "botlib/aas_bspq.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_reach_compute.h"
#include "botlib/aas_reach_local.h"
#include "botlib/aas_sample.h"
#include "collision/cm.h"

using namespace aasreach;

namespace {

bool Floor(const aas_face_t &f) { return (f.faceflags & FACEFLAG_GROUND) != 0; }

// The boxes of the two areas overlap, each side grown by tol, on the first `axes` axes.
bool BoxesOverlap(int a1, int a2, float tol, int axes) {
  // With a tol of 10, boxes 8 units apart still count as overlapping and boxes 12 apart do not.
  // Callers that pass two axes leave height out and judge it themselves.
  for (int i = 0; i < axes; i++) {
    if (Area(a1).mins[i] > Area(a2).maxs[i] + tol) return false;
    if (Area(a1).maxs[i] < Area(a2).mins[i] - tol) return false;
  }
  return true;
}

// The best edge pair of one kind (floor or water surface) of the step rule.
struct EdgeBest {
  // The distance starts far above real values so that the first pair found is taken. It is a
  // signed height, area 2 above area 1, so negative values mean a drop.
  double dist = 99999, length = 0;
  bool found = false;
  int edge = 0;
  vec3_t start{}, end{}, normal{};
};

void SetPoint(vec3_t out, const float *xy, float z) { VectorSet(out, xy[0], xy[1], z); }

}  // namespace

// Two swim areas are linked through the first face they share whose centre lies in liquid. The
// search ends at that face, whether or not the link could be made.
int AAS_Reachability_Swim(int area1num, int area2num) {
  if (!AAS_AreaSwim(area1num) || !AAS_AreaSwim(area2num)) return 0;
  if (!Standing(area2num)) return 0;
  if (!BoxesOverlap(area1num, area2num, 10, 3)) return 0;
  for (int i = 0; i < Area(area1num).numfaces; i++) {
    const int f1 = FaceEntry(area1num, i);
    for (int j = 0; j < Area(area2num).numfaces; j++) {
      // Each area lists a shared face with its own sign, so the numbers are compared without it.
      if (std::abs(f1) != std::abs(FaceEntry(area2num, j))) continue;
      vec3_t center;
      AAS_FaceCenter(std::abs(f1), center);
      if (!(AAS_PointContents(center) & (CONTENTFLAG_WATER | CONTENTFLAG_SLIME | CONTENTFLAG_LAVA))) continue;
      // The sign of area 1's entry turns the normal towards area 1, so moving 2 units against it
      // puts the end inside area 2.
      const aas_plane_t &plane = aasworld.planes[Face(f1).planenum ^ (f1 < 0)];
      vec3_t end;
      VectorMA(center, -2, plane.normal, end);
      // Areas with a volume below 800 cost 201 instead of 1, which steers routes towards roomier
      // water.
      const double time = AAS_AreaVolume(area2num) < 800 ? 201 : 1;
      return AAS_NewReachability(area1num, area2num, std::abs(f1), 0, center, end, TRAVELTYPE_SWIM, time) != nullptr;
    }
  }
  return 0;
}

// Looks for floor edges that both areas use, meaning the floor runs on without a step, and makes
// one walking link across the best of them.
int AAS_Reachability_EqualFloorHeight(int area1num, int area2num) {
  if (!AAS_AreaGrounded(area1num) || !AAS_AreaGrounded(area2num)) return 0;
  if (!BoxesOverlap(area1num, area2num, 10, 2)) return 0;
  if (Area(area2num).mins[2] > Area(area1num).maxs[2]) return 0;
  double bestheight = 99999, bestlength = 0;
  bool found = false;
  int bestedge = 0;
  vec3_t beststart{}, bestend{};
  for (int i = 0; i < Area(area1num).numfaces; i++) {
    const aas_face_t &f1 = Face(FaceEntry(area1num, i));
    if (!Floor(f1)) continue;
    for (int j = 0; j < Area(area2num).numfaces; j++) {
      const aas_face_t &f2 = Face(FaceEntry(area2num, j));
      if (!Floor(f2)) continue;
      for (int k = 0; k < f1.numedges; k++) {
        const int e = EdgeEntry(f1, k);
        for (int l = 0; l < f2.numedges; l++) {
          if (std::abs(e) != std::abs(EdgeEntry(f2, l))) continue;
          // A negative entry means the face runs along the edge backwards. Swapping the vertices
          // keeps the cross product below pointing across the edge in a consistent direction.
          const int side = e < 0;
          const float *v0 = Vertex(e, side), *v1 = Vertex(e, 1 - side);
          vec3_t dir, normal, middle;
          VectorSubtract(v0, v1, dir);
          const double length = VectorLength(dir);
          VectorMiddle(v0, v1, middle);
          // Using the floor normal of area 2 keeps this direction in that floor's plane, so on a
          // slope the end point follows the ground instead of leaving it. The small lift added to
          // the end holds it just above the floor.
          CrossProduct(dir, aasworld.planes[f2.planenum].normal, normal);
          VectorNormalize(normal);
          vec3_t start, end;
          for (int a = 0; a < 3; a++) {
            start[a] = static_cast<float>(middle[a] + 0.1 * normal[a]);
            end[a] = static_cast<float>(middle[a] + 5.0 * normal[a]);
          }
          end[2] += 0.125f;
          const double height = start[2];
          // The lowest edge wins, and within one unit of height the longer one does. With a best
          // of height 40 and length 32, an edge at 40.5 with length 64 replaces it.
          if (height < bestheight || (height < bestheight + 1 && length > bestlength)) {
            bestheight = height;
            bestlength = length;
            bestedge = e;
            VectorCopy(start, beststart);
            VectorCopy(end, bestend);
            found = true;
          }
        }
      }
    }
  }
  if (!found) return 0;
  double time = 1;
  // Going from an area with standing room into one without it costs the extra time of crouching
  // down.
  if (Standing(area1num) && !Standing(area2num)) time += aassettings.rs_startcrouch;
  return AAS_NewReachability(area1num, area2num, 0, bestedge, beststart, bestend, TRAVELTYPE_WALK, time) != nullptr;
}

namespace {

// The floor-edge pairs of the step rule: every edge of a floor (or, in water, a water surface)
// of area 1 against every floor edge of area 2 in the same vertical plane.
void FindStepEdges(int area1num, int area2num, EdgeBest *ground, EdgeBest *water) {
  const bool liquid1 = AAS_AreaSwim(area1num);
  for (int i = 0; i < Area(area1num).numfaces; i++) {
    const int fe1 = FaceEntry(area1num, i);
    const int faceside1 = fe1 < 0;
    const aas_face_t &f1 = Face(fe1);
    const bool floor1 = Floor(f1);
    // A face that is not floor counts just when area 1 is a swim area and the face is its upper
    // boundary: the normal turned away from the area must point up.
    if (!floor1) {
      if (!liquid1) continue;
      const int away = fe1 < 0 ? f1.planenum : f1.planenum ^ 1;
      if (static_cast<double>(aasworld.planes[away].normal[2]) < 0.7) continue;
    }
    for (int k = 0; k < f1.numedges; k++) {
      const int e1 = EdgeEntry(f1, k);
      int side1 = e1 < 0;
      // A water surface is seen from below, from inside area 1, while a floor is seen from above.
      // Its edges therefore run the other way round and the vertex choice has to be turned to keep
      // n pointing outwards.
      if (!floor1) side1 = side1 == faceside1;
      vec3_t p, q, n;
      VectorCopy(Vertex(e1, 1 - side1), p);
      VectorCopy(Vertex(e1, side1), q);
      // n is the horizontal direction across the edge and r the one along it. For p = (0,0) and q
      // = (64,0), n is (0,-1) and r is (1,0), so positions along r are plain distances along the
      // edge.
      VectorSet(n, q[1] - p[1], p[0] - q[0], 0);
      VectorNormalize(n);
      const double d = DotProduct(n, p);
      const vec3_t r = {-n[1], n[0], 0};
      const double rr = DotProduct(r, r);
      for (int j = 0; j < Area(area2num).numfaces; j++) {
        const aas_face_t &f2 = Face(FaceEntry(area2num, j));
        if (!Floor(f2)) continue;
        for (int l = 0; l < f2.numedges; l++) {
          const int e2 = EdgeEntry(f2, l);
          vec3_t a, b, pp, qq;
          VectorCopy(Vertex(e2, 0), a);
          VectorCopy(Vertex(e2, 1), b);
          const double da = DotProduct(n, a) - d, db = DotProduct(n, b) - d;
          // Both ends of edge 2 must lie within 0.1 of the vertical plane through edge 1;
          // otherwise the edges do not face each other across a step.
          if (da < -0.1 || da > 0.1 || db < -0.1 || db > 0.1) continue;
          VectorCopy(p, pp);
          VectorCopy(q, qq);
          double xp = DotProduct(pp, r) / rr, xq = DotProduct(qq, r) / rr;
          double xa = DotProduct(a, r) / rr, xb = DotProduct(b, r) / rr;
          // Both edges are ordered by their position along r so that first end meets first end.
          // The swap works on the copies pp and qq, because p and q are needed again for the next
          // edge of area 2.
          if (xp > xq) {
            std::swap(xp, xq);
            for (int c = 0; c < 3; c++) std::swap(pp[c], qq[c]);
          }
          if (xa > xb) {
            std::swap(xa, xb);
            for (int c = 0; c < 3; c++) std::swap(a[c], b[c]);
          }
          const double yp = pp[2], yq = qq[2], ya = a[2], yb = b[2];
          // Edges that merely touch at a point share no stretch to cross.
          if (xq <= xa || xb <= xp) continue;
          double dist1, dist2;
          vec3_t s1, s2, t1, t2;  // area-1 and area-2 points of the first and second end
          // When both ends agree to within half a unit, the vertices are used as they are and
          // nothing is interpolated.
          if (xp - 0.5 < xa && xb < xq + 0.5 && xa - 0.5 < xp && xq < xb + 0.5) {
            dist1 = ya - yp;
            dist2 = yb - yq;
            VectorCopy(pp, s1);
            VectorCopy(qq, s2);
            VectorCopy(a, t1);
            VectorCopy(b, t2);
          } else {
            if (std::fabs(xp - xa) < 0.1) {
              dist1 = ya - yp;
              VectorCopy(pp, s1);
              VectorCopy(a, t1);
            } else if (xp < xa) {
              const double y = yp + (xa - xp) * (yq - yp) / (xq - xp);
              dist1 = ya - y;
              SetPoint(s1, a, static_cast<float>(y));
              VectorCopy(a, t1);
            } else {
              const double y = ya + (xp - xa) * (yb - ya) / (xb - xa);
              dist1 = y - yp;
              VectorCopy(pp, s1);
              SetPoint(t1, pp, static_cast<float>(y));
            }
            if (std::fabs(xq - xb) < 0.1) {
              dist2 = yb - yq;
              VectorCopy(qq, s2);
              VectorCopy(b, t2);
            } else if (xq < xb) {
              const double y = ya + (xq - xa) * (yb - ya) / (xb - xa);
              dist2 = y - yq;
              VectorCopy(qq, s2);
              SetPoint(t2, qq, static_cast<float>(y));
            } else {
              const double y = yp + (xb - xp) * (yq - yp) / (xq - xp);
              dist2 = yb - y;
              SetPoint(s2, b, static_cast<float>(y));
              VectorCopy(b, t2);
            }
          }
          double dist;
          vec3_t start, end;
          // With nearly equal rises at both ends the crossing goes through the middle of the
          // shared stretch. Otherwise it goes where area 2 is lowest relative to area 1: rises of
          // 4 and 20 pick the first end.
          if (std::fabs(dist1 - dist2) < 1) {
            dist = dist1;
            VectorMiddle(s1, s2, start);
            VectorMiddle(t1, t2, end);
          } else if (dist1 < dist2) {
            dist = dist1;
            VectorCopy(s1, start);
            VectorCopy(t1, end);
          } else {
            dist = dist2;
            VectorCopy(s2, start);
            VectorCopy(t2, end);
          }
          const double length = VectorDistance(t1, t2);
          EdgeBest *best = floor1 ? ground : water;
          // The smallest signed rise wins, so a drop beats a step up. Within one unit the longer
          // shared stretch is preferred, as it leaves more room to cross.
          if (dist < best->dist || (dist < best->dist + 1 && length > best->length)) {
            best->dist = dist;
            best->length = length;
            best->found = true;
            best->edge = std::abs(e1);
            VectorCopy(start, best->start);
            VectorCopy(end, best->end);
            VectorCopy(n, best->normal);
          }
        }
      }
    }
  }
}

// p + f * n with the factor in double precision.
void MoveAlong(const vec3_t p, double f, const vec3_t n, vec3_t out) {
  for (int i = 0; i < 3; i++) out[i] = static_cast<float>(p[i] + f * n[i]);
}

// No area along the segment is a cluster portal (at most `max` areas are looked at).
bool CrossesNoPortal(const vec3_t start, const vec3_t end, int max) {
  // The array holds 20 entries, so max must not be larger than that.
  int areas[20];
  const int n = AAS_TraceAreas(start, end, areas, nullptr, max);
  for (int i = 0; i < n; i++) {
    if (AAS_AreaClusterPortal(areas[i])) return false;
  }
  return true;
}

}  // namespace

// The cases are tried in a fixed order and the first that applies decides the link. Later tests
// rely on this: a rise that reaches the barrier test is already known to be at least a full step
// high.
int AAS_Reachability_Step_Barrier_WaterJump_WalkOffLedge(int area1num, int area2num) {
  if (!AAS_AreaGrounded(area1num) && !AAS_AreaSwim(area1num)) return 0;
  if (!AAS_AreaGrounded(area2num) && !AAS_AreaSwim(area2num)) return 0;
  if (!BoxesOverlap(area1num, area2num, 10, 2)) return 0;
  EdgeBest g, w;
  FindStepEdges(area1num, area2num, &g, &w);
  const aas_settings_t &s = aassettings;
  vec3_t start, end;
  // step up
  if (g.found && g.dist >= 0 && g.dist < s.phys_maxstep) {
    MoveAlong(g.start, 0.1, g.normal, start);
    MoveAlong(g.end, 5.0, g.normal, end);
    const double time = Standing(area1num) && !Standing(area2num) ? s.rs_startcrouch : 0;
    return AAS_NewReachability(area1num, area2num, 0, g.edge, start, end, TRAVELTYPE_WALK, time) != nullptr;
  }
  // water jump
  if (w.found) {
    // This point lies 2 units back from the edge, over area 1's side, and a full water jump height
    // below the ledge. It must be in swimmable water, so that the bot has depth to jump from. If
    // any condition fails, the barrier jump and the walking cases still get their turn.
    vec3_t below;
    MoveAlong(w.end, -2.0, w.normal, below);
    below[2] -= s.phys_maxwaterjump;
    const int belowarea = AAS_PointAreaNum(below);
    if (belowarea && AAS_AreaSwim(belowarea) && w.dist < s.phys_maxwaterjump + 24 && Standing(area1num) &&
        Standing(area2num)) {
      MoveAlong(w.end, 15.0, w.normal, end);
      return AAS_NewReachability(area1num, area2num, 0, w.edge, w.start, end, TRAVELTYPE_WATERJUMP, s.rs_waterjump) !=
             nullptr;
    }
  }
  // barrier jump
  if (g.found && g.dist > 0 && g.dist < s.phys_maxbarrier && (!w.found || g.dist - w.dist < 16) &&
      Standing(area1num) && Standing(area2num)) {
    MoveAlong(g.start, 0.1, g.normal, start);
    MoveAlong(g.end, 5.0, g.normal, end);
    return AAS_NewReachability(area1num, area2num, 0, g.edge, start, end, TRAVELTYPE_BARRIERJUMP,
                               s.rs_barrierjump) != nullptr;
  }
  // walk down
  if (g.found && g.dist > -s.phys_maxstep && g.dist < 0) {
    MoveAlong(g.start, 0.1, g.normal, start);
    MoveAlong(g.end, 5.0, g.normal, end);
    return AAS_NewReachability(area1num, area2num, 0, g.edge, start, end, TRAVELTYPE_WALK, 1) != nullptr;
  }
  // walk off a ledge
  if (g.found && g.dist <= -s.phys_maxstep && (s.rs_maxfallheight == 0 || std::fabs(g.dist) < s.rs_maxfallheight)) {
    vec3_t e2, top, bottom;
    MoveAlong(g.end, 2.0, g.normal, e2);
    // The box is dropped from area 1's floor height, 2 units past the edge, to 4 units above the
    // lower floor. Stopping short of the floor means that a hit of any kind is an obstacle, so the
    // trace has to finish in full.
    VectorSet(top, e2[0], e2[1], g.start[2]);
    VectorSet(bottom, e2[0], e2[1], e2[2] + 4);
    aas_trace_t trace = AAS_TraceClientBBox(top, bottom, PRESENCETYPE_NORMAL, -1);
    if (trace.startsolid || trace.fraction < 1) return 0;
    vec3_t landed;
    VectorCopy(trace.endpos, landed);
    landed[2] += 1;
    // The end of the drop must really belong to area 2; another area in between would make this
    // link misleading.
    if (AAS_PointAreaNum(landed) != area2num) return 0;
    if (!CrossesNoPortal(top, bottom, 10)) return 0;
    const double drop = std::fabs(g.dist);
    // The falling part grows with the drop: 160 units at a gravity of 800 add 160 * 50 / 800 = 10.
    // Landing in water or on a jump pad adds no time for fall damage.
    double time = s.rs_startwalkoffledge + drop * 50 / s.phys_gravity;
    if (!AAS_AreaSwim(area2num) && !AAS_AreaJumpPad(area2num)) time += AAS_FallDamageTime(g.dist, 1);
    return AAS_NewReachability(area1num, area2num, 0, g.edge, g.start, e2, TRAVELTYPE_WALKOFFLEDGE, time) != nullptr;
  }
  return 0;
}

// For each floor edge, looks through the non-floor faces that share it to find open space beyond,
// then drops a box there and links to the area where it lands. Unlike the pairwise rules, this
// reaches areas that are not neighbours.
void AAS_Reachability_WalkOffLedge(int areanum) {
  if (!AAS_AreaGrounded(areanum) || AAS_AreaSwim(areanum)) return;
  const aas_settings_t &s = aassettings;
  for (int i = 0; i < Area(areanum).numfaces; i++) {
    const aas_face_t &f1 = Face(FaceEntry(areanum, i));
    if (!Floor(f1)) continue;
    for (int k = 0; k < f1.numedges; k++) {
      const int e1 = EdgeEntry(f1, k);
      for (int j = 0; j < Area(areanum).numfaces; j++) {
        const int f2num = std::abs(FaceEntry(areanum, j));
        const aas_face_t &f2 = aasworld.faces[f2num];
        if (Floor(f2)) continue;
        bool shares = false;
        for (int l = 0; l < f2.numedges && !shares; l++) shares = std::abs(EdgeEntry(f2, l)) == std::abs(e1);
        if (!shares) continue;
        const int beyond = f2.frontarea == areanum ? f2.backarea : f2.frontarea;
        // A grounded area beyond is a ledge just when its floor does not continue at this edge.
        // The first other face there that uses the edge decides: solid ground means the floor goes
        // on, and finding no such face also counts as no gap.
        if (AAS_AreaGrounded(beyond)) {
          bool gap = false;
          for (int m = 0; m < Area(beyond).numfaces; m++) {
            const int f3num = std::abs(FaceEntry(beyond, m));
            if (f3num == f2num) continue;
            const aas_face_t &f3 = aasworld.faces[f3num];
            bool has = false;
            for (int l = 0; l < f3.numedges && !has; l++) has = std::abs(EdgeEntry(f3, l)) == std::abs(e1);
            if (!has) continue;
            gap = (f3.faceflags & (FACEFLAG_SOLID | FACEFLAG_GROUND)) != (FACEFLAG_SOLID | FACEFLAG_GROUND);
            break;
          }
          if (!gap) continue;
        }
        const int side = e1 < 0;
        vec3_t p, q, pq, dir, mid, down;
        VectorCopy(Vertex(e1, side), p);
        VectorCopy(Vertex(e1, 1 - side), q);
        VectorSubtract(q, p, pq);
        // The floor normal crossed with the edge direction points outwards over the drop. A normal
        // of (0,0,1) and an edge along (64,0,0) give (0,1,0), and the drop starts 8 units that
        // way.
        CrossProduct(aasworld.planes[f1.planenum].normal, pq, dir);
        VectorNormalize(dir);
        VectorMiddle(p, q, mid);
        VectorMA(mid, 8, dir, mid);
        VectorCopy(mid, down);
        down[2] -= 1000;
        // The smaller crouching box is used, so that ledges with little headroom are found too. A
        // start in solid means a wall stands at the edge.
        aas_trace_t trace = AAS_TraceClientBBox(mid, down, PRESENCETYPE_CROUCH, -1);
        if (trace.startsolid) continue;
        const int reached = AAS_PointAreaNum(trace.endpos);
        // Landing back in the same area needs no link, and an area that is already linked keeps
        // the one it has.
        if (reached == areanum || AAS_ReachabilityExists(areanum, reached)) continue;
        if (!AAS_AreaGrounded(reached) && !AAS_AreaSwim(reached)) continue;
        if (AAS_AreaSlime(reached) || AAS_AreaLava(reached)) continue;
        if (!CrossesNoPortal(mid, down, 10)) continue;
        const double drop = std::fabs(mid[2] - trace.endpos[2]);
        if (s.rs_maxfallheight && drop > s.rs_maxfallheight) continue;
        double time = s.rs_startwalkoffledge + drop * 50 / s.phys_gravity;
        if (!AAS_AreaSwim(reached) && !AAS_AreaJumpPad(reached)) time += AAS_FallDamageTime(static_cast<float>(drop), 0);
        if (!AAS_NewReachability(areanum, reached, 0, e1, mid, trace.endpos, TRAVELTYPE_WALKOFFLEDGE, time)) {
          // A link that could not be made ends the pass when the heap is full; otherwise the
          // search goes on with the next face.
          if (!AAS_HeapHasRoom()) return;
        }
      }
    }
  }
}
