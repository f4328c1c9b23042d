// Navigation debug drawing through the import table's debug lines and polygons: a pool of
// reusable lines, permanent lines, polygons, and the shapes built from them (crosses, arrows,
// boxes, faces, areas, reachabilities with their predicted movement, cluster floods).
#include "botlib/aas_debug.h"

#include <cstdlib>
#include <cstring>

#include "botlib/aas_main.h"
#include "botlib/aas_move.h"
#include "botlib/aas_sample.h"
#include "botlib/bl_local.h"
#include "botlib/bl_memory.h"

// Turns the index lists of aasworld into points and hands them to botimport as lines and polygons.
// A pooled line is a slot in two parallel arrays, one with its handle and one with its visible
// flag, and a zero handle marks an empty slot for lines and polygons alike. Drawing only takes
// slots; the two clear functions give them back, so repeated drawing without a clear ends in
// shapes that are cut short or dropped. The larger displays build on the smaller ones: a flood
// draws area polygons, these draw face polygons, and a reachability adds an arrow and a predicted
// path.
int debuglines[MAX_DEBUGLINES];
// Indexed like debuglines. A slot with a handle but a false flag has a line that can be shown
// again without creating a new one.
int debuglinevisible[MAX_DEBUGLINES];
int numdebuglines;
int debugpolygons[MAX_DEBUGPOLYGONS];
// Kept between calls of AAS_ShowReachableAreas so that it can step through an area's
// reachabilities over time.
aas_reachabilitydisplay_t reachabilitydisplay;

namespace {

constexpr int kMaxFacePoints = 128;  // the server's polygon limit
// Limit on the distinct edges AAS_ShowArea collects; edges beyond it are not drawn.
constexpr int kMaxAreaEdges = 1024;

// The next pool slot that is not visible, its line created when it has none; -1 when the pool is
// full or the server has no line to give.
int FreeLineSlot(void) {
  // The slot is not marked visible here. The caller must set the flag after showing the line, or
  // the next call hands out the same slot again.
  for (int i = 0; i < MAX_DEBUGLINES; i++) {
    if (debuglinevisible[i]) continue;
    if (!debuglines[i]) {
      debuglines[i] = botimport.DebugLineCreate();
      if (!debuglines[i]) return -1;
      numdebuglines++;
    }
    return i;
  }
  return -1;
}

// Takes up to n pool lines at once, marking them visible; the number taken.
int TakeLines(int *lines, int n) {
  // Unlike FreeLineSlot this marks each slot itself, so the caller has to show every line it gets.
  // Fewer than n may come back, and callers loop over the returned count instead of n.
  int taken = 0;
  for (int i = 0; i < MAX_DEBUGLINES && taken < n; i++) {
    if (!debuglines[i]) {
      debuglines[i] = botimport.DebugLineCreate();
      // A failed creation only skips this slot, since a later one may already own a line that is
      // not visible.
      if (!debuglines[i]) continue;
      numdebuglines++;
    } else if (debuglinevisible[i]) {
      continue;
    }
    debuglinevisible[i] = true;
    lines[taken++] = debuglines[i];
  }
  return taken;
}

int AreaInRange(int areanum) {
  // Valid numbers are 0 to numareas - 1, so area 0 passes this test.
  if (areanum < 0 || areanum >= aasworld.numareas) {
    botimport.Print(BOTPRINT_ERROR, "area %d out of range [0, %d]\n", areanum, aasworld.numareas);
    return false;
  }
  return true;
}

int FaceInRange(int facenum) {
  // Expects a plain face number: entries of faceindex carry a sign, which callers strip with abs
  // first.
  if (facenum < 0 || facenum >= aasworld.numfaces) {
    botimport.Print(BOTPRINT_ERROR, "facenum %d out of range\n", facenum);
    return false;
  }
  return true;
}

int EdgeInRange(int edgenum) {
  if (edgenum < 0 || edgenum >= aasworld.numedges) {
    botimport.Print(BOTPRINT_ERROR, "edgenum %d out of range\n", edgenum);
    return false;
  }
  return true;
}

int ShownFace(const aas_face_t *face, int groundfacesonly) {
  // With groundfacesonly zero every face passes; otherwise a face needs the ground or the ladder
  // flag, and either one is enough.
  return !groundfacesonly || (face->faceflags & (FACEFLAG_GROUND | FACEFLAG_LADDER));
}

void HorizontalDirection(const vec3_t start, const vec3_t end, vec3_t dir) {
  VectorSubtract(end, start, dir);
  // The height is dropped before normalizing, so the result has unit length in the horizontal
  // plane. From (0,0,0) to (30,40,100) it gives (0.6,0.8,0), which callers can scale by a
  // horizontal speed.
  dir[2] = 0;
  VectorNormalize(dir);
}

// One step of the depth-first flood: an area and where its neighbour scan stands (its faces
// first, then its reachabilities).
struct FloodFrame {
  int areanum;
  int next;  // faces 0 .. numfaces - 1, then reachabilities numfaces ..
};

// The neighbour of a flooded area at scan position next, or -1 past the last.
int FloodNeighbour(int areanum, int next) {
  const aas_area_t *area = &aasworld.areas[areanum];
  if (next < area->numfaces) {
    const aas_face_t *face = &aasworld.faces[std::abs(aasworld.faceindex[area->firstface + next])];
    // Gives the area on the other side of the face. A 0 from here does not end the scan: the
    // caller skips it and goes on, and only a negative result means there is nothing left.
    return face->frontarea == areanum ? face->backarea : face->frontarea;
  }
  const aas_areasettings_t *settings = &aasworld.areasettings[areanum];
  // With 6 faces and 2 reachabilities, next 0 to 5 reads faces, 6 and 7 read reachabilities 0 and
  // 1, and 8 gives -1.
  int r = next - area->numfaces;
  if (r < settings->numreachableareas) return aasworld.reachability[settings->firstreachablearea + r].areanum;
  return -1;
}

// Lines along x, y and z through the origin, each from origin + size to origin - size; a
// permanent cross draws each line in the pool and once more outside it.
void DrawCross(const vec3_t origin, float size, int color, bool permanent) {
  for (int i = 0; i < 3; i++) {
    vec3_t start, end;
    VectorCopy(origin, start);
    start[i] += size;
    VectorCopy(origin, end);
    end[i] -= size;
    AAS_DebugLine(start, end, color);
    if (permanent) AAS_PermanentLine(start, end, color);
  }
}

}  // namespace

void AAS_ClearShownPolygons(void) {
  for (int i = 0; i < MAX_DEBUGPOLYGONS; i++) {
    if (debugpolygons[i]) botimport.DebugPolygonDelete(debugpolygons[i]);
    // Zeroing the handle is what makes the slot free for AAS_ShowPolygon.
    debugpolygons[i] = 0;
  }
}

void AAS_ShowPolygon(int color, int numpoints, const vec3_t *points) {
  // Takes the first empty slot. When all are in use the polygon is silently not shown.
  for (int i = 0; i < MAX_DEBUGPOLYGONS; i++) {
    if (!debugpolygons[i]) {
      debugpolygons[i] = botimport.DebugPolygonCreate(color, numpoints, points);
      return;
    }
  }
}

void AAS_ClearShownDebugLines(void) {
  for (int i = 0; i < MAX_DEBUGLINES; i++) {
    // Deletes the lines instead of hiding them, so the next drawing creates new ones. Lines from
    // AAS_PermanentLine are not in the pool and stay.
    if (debuglines[i]) botimport.DebugLineDelete(debuglines[i]);
    debuglines[i] = 0;
    debuglinevisible[i] = false;
  }
}

void AAS_DebugLine(const vec3_t start, const vec3_t end, int color) {
  int slot = FreeLineSlot();
  if (slot < 0) return;
  botimport.DebugLineShow(debuglines[slot], start, end, color);
  debuglinevisible[slot] = true;
}

void AAS_PermanentLine(const vec3_t start, const vec3_t end, int color) {
  int line = botimport.DebugLineCreate();
  botimport.DebugLineShow(line, start, end, color);
}

void AAS_DrawPermanentCross(const vec3_t origin, float size, int color) { DrawCross(origin, size, color, true); }

void AAS_DrawPlaneCross(const vec3_t point, const vec3_t normal, float dist, int type, int color) {
  // Axis type, then the two axes the cross lies along; the plane's type is file data.
  int n0 = ((type % 3) + 3) % 3, n1 = (n0 + 1) % 3, n2 = (n0 + 2) % 3;
  static const float kEnds[2][2][2] = {{{-6, -6}, {6, 6}}, {{6, -6}, {-6, 6}}};
  int lines[2];
  int taken = TakeLines(lines, 2);
  for (int l = 0; l < taken; l++) {
    vec3_t ends[2];
    for (int e = 0; e < 2; e++) {
      ends[e][n1] = point[n1] + kEnds[l][e][0];
      ends[e][n2] = point[n2] + kEnds[l][e][1];
      // Solves the plane equation for the remaining axis, so both ends lie on the plane even if
      // point does not. With normal (0,0,1), dist 64 and type 2, both ends get z = 64 whatever the
      // height of point.
      ends[e][n0] = (dist - normal[n1] * ends[e][n1] - normal[n2] * ends[e][n2]) / normal[n0];
    }
    botimport.DebugLineShow(lines[l], ends[0], ends[1], color);
  }
}

void AAS_ShowBoundingBox(const vec3_t origin, const vec3_t mins, const vec3_t maxs) {
  vec3_t corners[8];
  // The top corners in turn around the box, then the bottom ones below them.
  static const int kSides[4][2] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
  for (int i = 0; i < 4; i++) {
    for (int top = 0; top < 2; top++) {
      // Corners 0 to 3 are the top and 4 to 7 the bottom, so corner i + 4 is straight below corner
      // i.
      float *c = corners[i + (top ? 0 : 4)];
      c[0] = origin[0] + (kSides[i][0] ? maxs[0] : mins[0]);
      c[1] = origin[1] + (kSides[i][1] ? maxs[1] : mins[1]);
      c[2] = origin[2] + (top ? maxs[2] : mins[2]);
    }
  }
  // Each round draws one top edge, the bottom edge below it and the upright at corner i, which
  // makes 12 lines in four rounds. If the pool runs out, the box stays partly drawn.
  for (int i = 0; i < 4; i++) {
    int lines[3];
    int taken = TakeLines(lines, 3);
    // Wraps from corner 3 back to corner 0 to close the ring.
    int next = (i + 1) & 3;
    const float *ends[3][2] = {{corners[i], corners[next]}, {corners[4 + i], corners[4 + next]},
                               {corners[i], corners[4 + i]}};
    for (int l = 0; l < taken; l++) botimport.DebugLineShow(lines[l], ends[l][0], ends[l][1], 1);
  }
}

void AAS_ShowFace(int facenum) {
  if (!FaceInRange(facenum)) return;
  const aas_face_t *face = &aasworld.faces[facenum];
  int color = 1;
  for (int i = 0; i < face->numedges; i++) {
    int edgenum = std::abs(aasworld.edgeindex[face->firstedge + i]);
    if (!EdgeInRange(edgenum)) continue;
    const aas_edge_t *edge = &aasworld.edges[edgenum];
    AAS_DebugLine(aasworld.vertexes[edge->v[0]], aasworld.vertexes[edge->v[1]], color);
    // Cycles 1, 2, 3, 4 and back to 1, so that neighbouring edges of the face can be told apart.
    color = color % 4 + 1;
  }
  if (face->numedges <= 0) return;
  // The plane normal is drawn 20 units long from a vertex of the first edge, which is why a face
  // without edges stops above.
  int edgenum = std::abs(aasworld.edgeindex[face->firstedge]);
  if (!EdgeInRange(edgenum)) return;
  const aas_plane_t *plane = &aasworld.planes[face->planenum];
  const float *start = aasworld.vertexes[aasworld.edges[edgenum].v[0]];
  vec3_t end;
  VectorMA(start, 20, plane->normal, end);
  AAS_DebugLine(start, end, 1);
}

void AAS_ShowFacePolygon(int facenum, int color, int flip) {
  if (!FaceInRange(facenum)) return;
  const aas_face_t *face = &aasworld.faces[facenum];
  vec3_t points[kMaxFacePoints];
  int numpoints = 0;
  // Points beyond the server's limit are dropped from the end of the walk.
  for (int i = 0; i < face->numedges && numpoints < kMaxFacePoints; i++) {
    // Walking the edges backwards lists the same vertices in reverse order, which turns the
    // polygon's winding round.
    int k = flip ? face->numedges - 1 - i : i;
    int edgenum = aasworld.edgeindex[face->firstedge + k];
    const aas_edge_t *edge = &aasworld.edges[std::abs(edgenum)];
    // A negative edge index means the face runs along that edge from v[1] to v[0]. Taking v[1]
    // then, and v[0] otherwise, gives each edge's starting vertex, so every corner of the face
    // appears once.
    VectorCopy(aasworld.vertexes[edge->v[edgenum < 0]], points[numpoints]);
    numpoints++;
  }
  AAS_ShowPolygon(color, numpoints, points);
}

void AAS_ShowAreaPolygons(int areanum, int color, int groundfacesonly) {
  if (!AreaInRange(areanum)) return;
  const aas_area_t *area = &aasworld.areas[areanum];
  for (int i = 0; i < area->numfaces; i++) {
    int facenum = std::abs(aasworld.faceindex[area->firstface + i]);
    const aas_face_t *face = &aasworld.faces[facenum];
    if (!ShownFace(face, groundfacesonly)) continue;
    // A face is shared by two areas. It is flipped when this area is not its front area, so the
    // winding depends on the side it is shown from.
    AAS_ShowFacePolygon(facenum, color, face->frontarea != areanum);
  }
}

void AAS_ShowArea(int areanum, int groundfacesonly) {
  if (!AreaInRange(areanum)) return;
  // Static storage, so the list is shared by all calls; numareaedges starts at 0 each time and old
  // entries are never read.
  static int areaedges[kMaxAreaEdges];
  int numareaedges = 0;
  const aas_area_t *area = &aasworld.areas[areanum];
  for (int i = 0; i < area->numfaces; i++) {
    const aas_face_t *face = &aasworld.faces[std::abs(aasworld.faceindex[area->firstface + i])];
    if (!ShownFace(face, groundfacesonly)) continue;
    for (int j = 0; j < face->numedges && numareaedges < kMaxAreaEdges; j++) {
      int edgenum = std::abs(aasworld.edgeindex[face->firstedge + j]);
      // Adjoining faces share edges. The linear search keeps each edge once, so that a shared edge
      // does not use up two pool lines.
      int k = 0;
      while (k < numareaedges && areaedges[k] != edgenum) k++;
      if (k == numareaedges) areaedges[numareaedges++] = edgenum;
    }
  }
  static const int kColors[4] = {1, 3, 2, 4};
  for (int i = 0; i < numareaedges; i++) {
    int slot = FreeLineSlot();
    // No slot now means none for the remaining edges either, so the rest of the area is left out.
    if (slot < 0) return;
    const aas_edge_t *edge = &aasworld.edges[areaedges[i]];
    botimport.DebugLineShow(debuglines[slot], aasworld.vertexes[edge->v[0]], aasworld.vertexes[edge->v[1]],
                            kColors[i % 4]);
    debuglinevisible[slot] = true;
  }
}

void AAS_DrawCross(const vec3_t origin, float size, int color) { DrawCross(origin, size, color, false); }

void AAS_PrintTravelType(int) {}

void AAS_DrawArrow(const vec3_t start, const vec3_t end, int linecolor, int arrowcolor) {
  vec3_t dir, cross, p1, p2;
  const vec3_t up = {0, 0, 1};
  VectorSubtract(end, start, dir);
  VectorNormalize(dir);
  // For a nearly vertical arrow the cross product with up shrinks towards zero and the head would
  // collapse into the shaft, so the x axis is used as the sideways direction.
  if (dir[2] > 0.99f || dir[2] < -0.99f) {
    VectorSet(cross, 1, 0, 0);
  } else {
    CrossProduct(dir, up, cross);
  }
  VectorMA(end, -6, dir, p1);
  VectorCopy(p1, p2);
  // Both head lines start 6 units behind the tip and up to 6 units to either side. An arrow from
  // (0,0,0) to (100,0,0) gets cross (0,-1,0), so p1 is (94,-6,0) and p2 is (94,6,0).
  VectorMA(p1, 6, cross, p1);
  VectorMA(p2, -6, cross, p2);
  AAS_DebugLine(start, end, linecolor);
  AAS_DebugLine(p1, end, arrowcolor);
  AAS_DebugLine(p2, end, arrowcolor);
}

void AAS_ShowReachability(const aas_reachability_t *reach) {
  AAS_ShowAreaPolygons(reach->areanum, 5, true);
  AAS_DrawArrow(reach->start, reach->end, 3, 4);
  // The mask strips everything but the travel type itself, which the comparisons below need.
  int type = reach->traveltype & TRAVELTYPE_MASK;
  vec3_t dir, velocity, cmdmove;
  aas_clientmove_t move;
  HorizontalDirection(reach->start, reach->end, dir);
  if (type == TRAVELTYPE_JUMP || type == TRAVELTYPE_WALKOFFLEDGE) {
    float speed;
    AAS_HorizontalVelocityForJump(aassettings.phys_jumpvel, reach->start, reach->end, &speed);
    VectorScale(dir, speed, velocity);
    VectorSet(cmdmove, 0, 0, aassettings.phys_jumpvel);
    // The predicted result in move is not read afterwards; the call is made for the path it draws.
    AAS_PredictClientMovement(&move, -1, reach->start, PRESENCETYPE_NORMAL, true, velocity, cmdmove, 3, 30, 0.1f,
                              STOPEVENT_HITGROUND | STOPEVENT_ENTERWATER | STOPEVENT_ENTERSLIME |
                                  STOPEVENT_ENTERLAVA | STOPEVENT_HITGROUNDDAMAGE,
                              0, true);
    if (type == TRAVELTYPE_JUMP) {
      vec3_t runstart;
      AAS_JumpReachRunStart(reach, runstart);
      AAS_DrawCross(runstart, 4, 3);
    }
    return;
  }
  const int kFlightStops = STOPEVENT_ENTERWATER | STOPEVENT_ENTERSLIME | STOPEVENT_ENTERLAVA |
                           STOPEVENT_HITGROUNDDAMAGE | STOPEVENT_TOUCHJUMPPAD | STOPEVENT_HITGROUNDAREA;
  if (type == TRAVELTYPE_ROCKETJUMP) {
    float zvel = AAS_RocketJumpZVelocity(reach->start), speed;
    AAS_HorizontalVelocityForJump(zvel, reach->start, reach->end, &speed);
    VectorScale(dir, speed, cmdmove);
    VectorSet(velocity, 0, 0, zvel);
  } else if (type == TRAVELTYPE_JUMPPAD) {
    // For a jump pad, edgenum and facenum hold speeds, not indices: horizontal and vertical. With
    // edgenum 300, facenum 800 and dir (1,0,0) the velocity is (300,0,800).
    VectorScale(dir, static_cast<float>(reach->edgenum), velocity);
    velocity[2] = static_cast<float>(reach->facenum);
    VectorClear(cmdmove);
  } else {
    // Other travel types get only the area polygons and the arrow.
    return;
  }
  AAS_PredictClientMovement(&move, -1, reach->start, PRESENCETYPE_NORMAL, true, velocity, cmdmove, 30, 30, 0.1f,
                            kFlightStops, reach->areanum, true);
}

void AAS_ShowReachableAreas(int areanum) {
  if (!AreaInRange(areanum)) return;
  aas_reachabilitydisplay_t &d = reachabilitydisplay;
  // A new area restarts at its first reachability. The timer is not reset, so the one shown before
  // stays until the interval has passed.
  if (areanum != d.areanum) {
    d.index = 0;
    d.areanum = areanum;
  }
  const aas_areasettings_t *settings = &aasworld.areasettings[areanum];
  if (!settings->numreachableareas) return;
  // The index is advanced past the last entry below and wrapped here on the next call: with 3
  // reachabilities it goes 0, 1, 2, then 3 becomes 0. This must come before the index is used.
  if (d.index >= settings->numreachableareas) d.index = 0;
  if (AAS_Time() - d.lasttime > 1.5f) {
    d.reach = aasworld.reachability[settings->firstreachablearea + d.index];
    d.shown = true;
    d.index++;
    d.lasttime = AAS_Time();
    AAS_PrintTravelType(d.reach.traveltype & TRAVELTYPE_MASK);
    botimport.Print(BOTPRINT_MESSAGE, "\n");
  }
  // Runs on every call, also between steps, so the current reachability is drawn again each time;
  // shown stays false until one has been copied into reach.
  if (d.shown) AAS_ShowReachability(&d.reach);
}

void AAS_FloodAreas(const vec3_t origin) {
  int areanum = AAS_PointAreaNum(origin);
  if (!areanum) return;
  int cluster = AAS_AreaCluster(areanum);
  // The start is flagged too, so that no neighbour floods it (and draws it) a second time. An
  // area is pushed only when it is flagged: the stack never holds more than every area.
  int *done = static_cast<int *>(GetClearedMemory(aasworld.numareas * sizeof(int)));
  FloodFrame *stack = static_cast<FloodFrame *>(GetClearedMemory(aasworld.numareas * sizeof(FloodFrame)));
  done[areanum] = true;
  int depth = 0;
  stack[depth++] = {areanum, 0};
  AAS_ShowAreaPolygons(areanum, 1, true);
  while (depth > 0) {
    FloodFrame &frame = stack[depth - 1];
    int other = FloodNeighbour(frame.areanum, frame.next);
    if (other < 0) {
      depth--;
      continue;
    }
    // Advanced before a neighbour is pushed, so that the scan resumes behind it once that
    // neighbour's own frame has been popped.
    frame.next++;
    if (other <= 0 || other >= aasworld.numareas || done[other]) continue;
    // Flagged before the two tests below, so an area rejected as a view portal or for its cluster
    // is not tested again when reached from another side.
    done[other] = true;
    if (aasworld.areasettings[other].contents & AREACONTENTFLAG_VIEWPORTAL) continue;
    if (AAS_AreaCluster(other) != cluster) continue;
    stack[depth++] = {other, 0};
    AAS_ShowAreaPolygons(other, 1, true);
  }
  FreeMemory(stack);
  FreeMemory(done);
}
