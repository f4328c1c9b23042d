// Geometric queries on the navigation world (the area of a point, areas along a line or in a
// box, a player box's trace through the areas, faces containing a point) and the link heap
// that keeps every area's list of entities.
#include "botlib/aas_sample.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "botlib/aas_bspq.h"
#include "botlib/aas_main.h"
#include "botlib/bl_libvar.h"
#include "botlib/bl_local.h"
#include "botlib/bl_memory.h"

// Number of links on the free list: AAS_AllocAASLink lowers it and AAS_DeAllocAASLink raises it.
int numaaslinks;

namespace {

constexpr int kTraceStack = 127;
constexpr int kLinkStack = 128;
constexpr int kContentsSolid = 0x1, kContentsPlayerClip = 0x10000;

// The node the tree walks start from; a world without real nodes is all solid.
int RootNode(void) { return aasworld.numnodes > 1 ? 1 : 0; }

// Above 0 in front of the plane, below 0 behind it, and 0 on it.
float PlaneDiff(const vec3_t p, const aas_plane_t *plane) { return DotProduct(p, plane->normal) - plane->dist; }

// A piece of the line still to be searched and the node to search it from. planenum is the plane
// crossed to reach its start, which Blocked reports as the plane that was hit.
struct TraceEntry {
  vec3_t start, end;
  int planenum;
  int nodenum;
};

float PointDistance(const vec3_t a, const vec3_t b) {
  vec3_t d;
  VectorSubtract(b, a, d);
  return VectorLength(d);
}

// Exact comparison is enough for Blocked, because the first piece keeps an unchanged copy of the
// trace start until a split moves it.
bool SamePoint(const vec3_t a, const vec3_t b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

bool ValidArea(int areanum) { return areanum > 0 && areanum < aasworld.numareas; }

}  // namespace

// Boxes are relative to the player origin. Standing reaches from -24 to 32, a height of 56, and
// crouching from -24 to 8, a height of 32.
void AAS_PresenceTypeBoundingBox(int presencetype, vec3_t mins, vec3_t maxs) {
  static const vec3_t kBoxMins = {-15, -15, -24};
  static const vec3_t kNormalMaxs = {15, 15, 32}, kCrouchMaxs = {15, 15, 8};
  if (presencetype != PRESENCETYPE_NORMAL && presencetype != PRESENCETYPE_CROUCH) {
    botimport.Print(BOTPRINT_FATAL, "AAS_PresenceTypeBoundingBox: unknown presence type\n");
  }
  VectorCopy(kBoxMins, mins);
  VectorCopy(presencetype == PRESENCETYPE_NORMAL ? kNormalMaxs : kCrouchMaxs, maxs);
}

// Walks down the tree one plane at a time. A positive child is another node, a negative one is a
// negated area number and 0 is solid space, so a child of -12 gives area 12 and a result of 0
// means solid. A point exactly on a plane goes to child 1.
int AAS_PointAreaNum(const vec3_t point) {
  if (!aasworld.loaded) {
    botimport.Print(BOTPRINT_ERROR, "AAS_PointAreaNum: aas not loaded\n");
    return 0;
  }
  // The tree was checked at load: children in range, no node reached twice, so this ends.
  int nodenum = RootNode();
  while (nodenum > 0) {
    const aas_node_t *node = &aasworld.nodes[nodenum];
    nodenum = node->children[PlaneDiff(point, &aasworld.planes[node->planenum]) > 0 ? 0 : 1];
  }
  return -nodenum;
}

int AAS_PointPresenceType(const vec3_t point) {
  if (!aasworld.loaded) return 0;
  int areanum = AAS_PointAreaNum(point);
  if (!areanum) return PRESENCETYPE_NONE;
  return aasworld.areasettings[areanum].presencetype;
}

int AAS_AreaPresenceType(int areanum) {
  if (!aasworld.loaded) return 0;
  if (!ValidArea(areanum)) {
    botimport.Print(BOTPRINT_ERROR, "AAS_AreaPresenceType: invalid area number\n");
    return 0;
  }
  return aasworld.areasettings[areanum].presencetype;
}

// The result is negative for a portal area, whose number is the negated value.
int AAS_AreaCluster(int areanum) {
  if (!ValidArea(areanum)) {
    botimport.Print(BOTPRINT_ERROR, "AAS_AreaCluster: invalid area number\n");
    return 0;
  }
  return aasworld.areasettings[areanum].cluster;
}

// Numbers the reachability areas of all clusters in one row: the counts of the earlier clusters
// plus the area's number in its own. With counts of 0, 50 and 30, area 4 of cluster 2 gets 0 + 50
// + 4 = 54. A null origin asks for the total, here 80.
int AAS_PointReachabilityAreaIndex(const vec3_t origin) {
  if (!aasworld.initialized) return 0;
  if (!origin) {
    int index = 0;
    for (int i = 0; i < aasworld.numclusters; i++) index += aasworld.clusters[i].numreachabilityareas;
    return index;
  }
  int areanum = AAS_PointAreaNum(origin);
  if (!areanum || !AAS_AreaReachability(areanum)) return 0;
  int cluster = aasworld.areasettings[areanum].cluster;
  int areanumInCluster = aasworld.areasettings[areanum].clusterareanum;
  if (cluster < 0) {
    // a file without clusters carries cluster fields nothing has checked
    if (-static_cast<int64_t>(cluster) >= aasworld.numportals) return 0;
    // A portal area has a number in both of its clusters. Taking the front one each time gives it
    // a single index.
    const aas_portal_t &portal = aasworld.portals[-cluster];
    cluster = portal.frontcluster;
    areanumInCluster = portal.clusterareanum[0];
  }
  if (cluster >= aasworld.numclusters) return 0;
  int index = 0;
  for (int i = 0; i < cluster; i++) index += aasworld.clusters[i].numreachabilityareas;
  return index + areanumInCluster;
}

// Success is the size of the structure, and 0 means that info was left untouched.
int AAS_AreaInfo(int areanum, aas_areainfo_t *info) {
  if (!info) return 0;
  if (!ValidArea(areanum)) {
    botimport.Print(BOTPRINT_ERROR, "AAS_AreaInfo: areanum %d out of range\n", areanum);
    return 0;
  }
  const aas_areasettings_t &s = aasworld.areasettings[areanum];
  const aas_area_t &a = aasworld.areas[areanum];
  info->cluster = s.cluster;
  info->contents = s.contents;
  info->flags = s.areaflags;
  info->presencetype = s.presencetype;
  VectorCopy(a.mins, info->mins);
  VectorCopy(a.maxs, info->maxs);
  VectorCopy(a.center, info->center);
  return sizeof(aas_areainfo_t);
}

// Gives the number of reachabilities, which callers can also use as a yes or no. Unlike ValidArea,
// it accepts area 0.
int AAS_AreaReachability(int areanum) {
  if (areanum < 0 || areanum >= aasworld.numareas) {
    AAS_Error("AAS_AreaReachability: areanum %d out of range\n", areanum);
    return 0;
  }
  return aasworld.areasettings[areanum].numreachableareas;
}

// The pointer leads into the loaded world and is no copy, so it lasts only as long as that data.
aas_plane_t *AAS_PlaneFromNum(int planenum) {
  if (!aasworld.loaded || planenum < 0 || planenum >= aasworld.numplanes) return nullptr;
  return &aasworld.planes[planenum];
}

// Nothing is checked here: the world must be loaded and facenum in range. Entries of faceindex can
// be negative and must lose their sign first.
void AAS_FacePlane(int facenum, vec3_t normal, float *dist) {
  const aas_plane_t *plane = &aasworld.planes[aasworld.faces[facenum].planenum];
  VectorCopy(plane->normal, normal);
  *dist = plane->dist;
}

// ---------------------------------------------------------------------------------------------
// Traces

bool AAS_AreaEntityCollision(int areanum, const vec3_t start, const vec3_t end, int presencetype, int passent,
                             aas_trace_t *trace) {
  // Without the table of entity lists there is nothing to collide with.
  if (!aasworld.arealinkedentities) return false;
  vec3_t boxmins, boxmaxs;
  AAS_PresenceTypeBoundingBox(presencetype, boxmins, boxmaxs);
  bsp_trace_t bsptrace;
  memset(&bsptrace, 0, sizeof(bsptrace));
  // One result is handed to each collision test in turn. A fraction of 1 stands for a path with
  // nothing in the way.
  bsptrace.fraction = 1;
  bool collision = false;
  for (aas_link_t *link = aasworld.arealinkedentities[areanum]; link; link = link->next_ent) {
    // The moving entity is linked in these areas too and must not block itself.
    if (link->entnum == passent) continue;
    if (AAS_EntityCollision(link->entnum, start, boxmins, boxmaxs, end, kContentsSolid | kContentsPlayerClip,
                            &bsptrace))
      collision = true;
  }
  if (!collision) return false;
  // fraction and lastarea are left alone. This function sees only the piece of the line inside one
  // area, so the caller works out the fraction of the whole trace.
  trace->startsolid = bsptrace.startSolid;
  trace->ent = bsptrace.entityNum;
  VectorCopy(bsptrace.endPos, trace->endpos);
  trace->area = 0;
  trace->planenum = 0;
  return true;
}

namespace {

// Part of the line travelled to `point`.
float LineFraction(const vec3_t start, const vec3_t end, const vec3_t point) {
  float total = PointDistance(start, end);
  // A trace of no length gives 0 instead of a division by zero.
  return total > 0 ? PointDistance(start, point) / total : 0;
}

// The box stopped where `entry` begins, in `areanum` (0: solid space).
aas_trace_t Blocked(const vec3_t start, const vec3_t end, TraceEntry *entry, int areanum, int lastarea) {
  aas_trace_t trace;
  memset(&trace, 0, sizeof(trace));
  vec3_t dir = {0, 0, 0};
  // If the piece still begins at the trace start, the box was blocked before it moved. dir then
  // stays zero and the plane is not flipped below.
  if (SamePoint(start, entry->start)) {
    trace.startsolid = 1;
    trace.fraction = 0;
  } else {
    // Measured before the start is pulled back, so fraction describes the blocked place and endpos
    // lies slightly short of it.
    trace.fraction = LineFraction(start, end, entry->start);
    VectorSubtract(end, start, dir);
    VectorNormalize(dir);
    // The end is drawn back an eighth of a unit along the path, to keep it out of the space that
    // stopped the box.
    VectorMA(entry->start, -0.125f, dir, entry->start);
  }
  VectorCopy(entry->start, trace.endpos);
  trace.area = areanum;
  trace.lastarea = lastarea;
  trace.planenum = entry->planenum;
  // Planes come in pairs that face opposite ways and differ in the lowest bit. A plane facing
  // along the movement is swapped for its partner, for example 6 for 7, so that the reported
  // normal points against the movement.
  if (DotProduct(dir, aasworld.planes[entry->planenum].normal) > 0) trace.planenum ^= 1;
  return trace;
}

// Splits the entry just popped (stack[*top]) at frac: the far part stays in it with the node's plane and the child 1 - side, the near part
// goes on top of it with the entry's plane and the child `side`, so the part nearer the start
// is searched first. False when a push filled the stack.
bool SplitEntry(TraceEntry *stack, int *top, const aas_node_t *node, float frac, int side) {
  TraceEntry *entry = &stack[*top];
  vec3_t mid;
  for (int i = 0; i < 3; i++) mid[i] = entry->start[i] + (entry->end[i] - entry->start[i]) * frac;
  // Copied before the entry changes, so the near part keeps the old start and the plane that led
  // to it.
  TraceEntry nearPart = *entry;
  VectorCopy(mid, nearPart.end);
  nearPart.nodenum = node->children[side];
  VectorCopy(mid, entry->start);
  entry->planenum = node->planenum;
  entry->nodenum = node->children[!side];
  // The first increment puts the far part back on the stack, and the second, below, adds the near
  // part. The test stands between them so that the write stays inside the array.
  if (++*top >= kTraceStack) return false;
  stack[(*top)++] = nearPart;
  return true;
}

}  // namespace

// Moves a single point through the tree. The size of the box enters through the presence types of
// the areas, which tell which boxes fit with their origin there. Pieces are searched from start to
// end, so the first obstacle found is the nearest. An unloaded world gives a trace of zeros, with
// fraction 0.
aas_trace_t AAS_TraceClientBBox(const vec3_t start, const vec3_t end, int presencetype, int passent) {
  aas_trace_t trace;
  memset(&trace, 0, sizeof(trace));
  if (!aasworld.loaded) return trace;
  TraceEntry stack[kTraceStack];
  int top = 0;
  VectorCopy(start, stack[0].start);
  VectorCopy(end, stack[0].end);
  stack[0].planenum = 0;
  stack[0].nodenum = RootNode();
  top = 1;
  int lastarea = 0;
  while (top > 0) {
    // The slot stays in use after the pop: the code below changes the entry in place and raises
    // top to put it back.
    TraceEntry *entry = &stack[--top];
    int nodenum = entry->nodenum;
    if (nodenum < 0) {
      int areanum = -nodenum;
      // Presence types are bits, and the area must share at least one with the box.
      if (!(aasworld.areasettings[areanum].presencetype & presencetype)) {
        return Blocked(start, end, entry, areanum, lastarea);
      }
      // A negative passent turns entity collision off altogether.
      if (passent >= 0 && AAS_AreaEntityCollision(areanum, entry->start, entry->end, presencetype, passent, &trace)) {
        // The hit was found on one piece of the line, so its fraction is worked out again over the
        // whole trace. A start in solid keeps the 0 set at the beginning.
        if (!trace.startsolid) trace.fraction = LineFraction(start, end, trace.endpos);
        return trace;
      }
      // The last area passed before an obstacle, which AAS_TraceEndFace later searches for the
      // face that was hit.
      lastarea = areanum;
      continue;
    }
    if (!nodenum) return Blocked(start, end, entry, 0, lastarea);
    const aas_node_t *node = &aasworld.nodes[nodenum];
    const aas_plane_t *plane = &aasworld.planes[node->planenum];
    float front = PlaneDiff(entry->start, plane), back = PlaneDiff(entry->end, plane);
    // A point on the plane counts as in front here, while AAS_PointAreaNum and AAS_TraceAreas
    // count it as behind.
    if (front >= 0 && back >= 0) {
      entry->nodenum = node->children[0];
      top++;
    } else if (front < 0 && back < 0) {
      entry->nodenum = node->children[1];
      top++;
    } else {
      if (front == back) front -= 0.001f;
      // The split falls an eighth of a unit before the plane, on the side of the start. From 10 in
      // front to 10 behind, frac is 9.875 / 20 = 0.49375, and the opposite direction gives the
      // same value.
      float frac = front < 0 ? (front + 0.125f) / (front - back) : (front - 0.125f) / (front - back);
      // A start closer to the plane than that eighth gives a negative frac. The small positive
      // value still leaves a near part to search.
      if (frac < 0) frac = 0.001f;
      else if (frac > 1) frac = 0.999f;
      // A start behind the plane makes child 1 the near side.
      if (!SplitEntry(stack, &top, node, frac, front < 0)) {
        botimport.Print(BOTPRINT_ERROR, "AAS_TraceBoundingBox: stack overflow\n");
        return trace;
      }
    }
    if (top >= kTraceStack) {
      botimport.Print(BOTPRINT_ERROR, "AAS_TraceBoundingBox: stack overflow\n");
      return trace;
    }
  }
  trace.startsolid = 0;
  trace.fraction = 1;
  VectorCopy(end, trace.endpos);
  trace.ent = 0;
  trace.area = 0;
  trace.planenum = 0;
  trace.lastarea = lastarea;
  return trace;
}

// Lists the areas in the order the line passes them and returns their number. Solid space is
// skipped and does not end the walk, so neighbours in the list need not touch. The first entry is
// set to 0 for callers that look at it when nothing is found.
int AAS_TraceAreas(const vec3_t start, const vec3_t end, int *areas, vec3_t *points, int maxareas) {
  if (!areas || maxareas <= 0) return 0;  // a module-given maximum of 0 or less: nothing to write
  areas[0] = 0;
  if (!aasworld.loaded) return 0;
  TraceEntry stack[kTraceStack];
  VectorCopy(start, stack[0].start);
  VectorCopy(end, stack[0].end);
  stack[0].planenum = 0;
  stack[0].nodenum = RootNode();
  int top = 1, numareas = 0;
  while (top > 0) {
    TraceEntry *entry = &stack[--top];
    int nodenum = entry->nodenum;
    if (nodenum < 0) {
      areas[numareas] = -nodenum;
      // The place where the line enters the area, or the start of the line if it begins there.
      if (points) VectorCopy(entry->start, points[numareas]);
      // Stops as soon as the array is full, before another area could be written past its end.
      if (++numareas >= maxareas) return numareas;
      continue;
    }
    if (!nodenum) continue;
    const aas_node_t *node = &aasworld.nodes[nodenum];
    const aas_plane_t *plane = &aasworld.planes[node->planenum];
    float front = PlaneDiff(entry->start, plane), back = PlaneDiff(entry->end, plane);
    if (front > 0 && back > 0) {
      entry->nodenum = node->children[0];
      top++;
    } else if (front <= 0 && back <= 0) {
      entry->nodenum = node->children[1];
      top++;
    } else {
      // The exact crossing, without the margin of the box trace: 30 in front and 10 behind gives
      // 30 / 40 = 0.75.
      float frac = front / (front - back);
      if (frac < 0) frac = 0;
      else if (frac > 1) frac = 1;
      if (!SplitEntry(stack, &top, node, frac, front < 0)) {
        botimport.Print(BOTPRINT_ERROR, "AAS_TraceAreas: stack overflow\n");
        return numareas;
      }
    }
    if (top >= kTraceStack) {
      botimport.Print(BOTPRINT_ERROR, "AAS_TraceAreas: stack overflow\n");
      return numareas;
    }
  }
  return numareas;
}

// ---------------------------------------------------------------------------------------------
// Faces

bool AAS_InsideFace(const aas_face_t *face, const vec3_t pnormal, const vec3_t point, float epsilon) {
  // Tests the point against each edge in turn. The cross product of edge and normal points inwards
  // along the face, so a negative product puts the point outside that edge. Distance from the face
  // along pnormal plays no part.
  if (!aasworld.loaded) return false;
  for (int i = 0; i < face->numedges; i++) {
    int edgenum = aasworld.edgeindex[face->firstedge + i];
    const aas_edge_t *edge = &aasworld.edges[edgenum < 0 ? -edgenum : edgenum];
    // A negative number means the edge is walked backwards: -5 is edge 5 from v[1] to v[0]. This
    // keeps the edges running one way round the face.
    int side = edgenum < 0;
    const float *v0 = aasworld.vertexes[edge->v[side]], *v1 = aasworld.vertexes[edge->v[!side]];
    vec3_t edgevec, sepnormal, pointvec;
    VectorSubtract(v1, v0, edgevec);
    CrossProduct(edgevec, pnormal, sepnormal);
    VectorSubtract(point, v0, pointvec);
    // sepnormal is not scaled to length 1, so epsilon is a distance multiplied by the edge length.
    // With a unit normal and an edge of 64, 0.01 allows about 0.00016 units.
    if (DotProduct(pointvec, sepnormal) < -epsilon) return false;
  }
  return true;
}

bool AAS_PointInsideFace(int facenum, const vec3_t point, float epsilon) {
  if (!aasworld.loaded || facenum < 0 || facenum >= aasworld.numfaces) return false;
  const aas_face_t *face = &aasworld.faces[facenum];
  return AAS_InsideFace(face, aasworld.planes[face->planenum].normal, point, epsilon);
}

// Finds the ground face above or below the point, since height is not tested. The first match in
// the area's face list is returned.
aas_face_t *AAS_AreaGroundFace(int areanum, const vec3_t point) {
  if (!aasworld.loaded || areanum < 0 || areanum >= aasworld.numareas) return nullptr;
  const aas_area_t *area = &aasworld.areas[areanum];
  for (int i = 0; i < area->numfaces; i++) {
    int facenum = aasworld.faceindex[area->firstface + i];
    aas_face_t *face = &aasworld.faces[facenum < 0 ? -facenum : facenum];
    if (!(face->faceflags & FACEFLAG_GROUND)) continue;
    vec3_t up = {0, 0, 1};
    // The edges run round the plane's own normal. A face stored with a downward plane needs a
    // downward vector, or the inside test would be reversed.
    if (aasworld.planes[face->planenum].normal[2] < 0) up[2] = -1;
    if (AAS_InsideFace(face, up, point, 0.01f)) return face;
  }
  return nullptr;
}

aas_face_t *AAS_TraceEndFace(const aas_trace_t *trace) {
  if (trace->startsolid || trace->lastarea < 0 || trace->lastarea >= aasworld.numareas) return nullptr;
  const aas_area_t *area = &aasworld.areas[trace->lastarea];
  for (int i = 0; i < area->numfaces; i++) {
    int facenum = aasworld.faceindex[area->firstface + i];
    facenum = facenum < 0 ? -facenum : facenum;
    aas_face_t *face = &aasworld.faces[facenum];
    // Clearing the lowest bit makes both planes of a pair equal, since Blocked may have swapped
    // one for the other.
    if ((face->planenum & ~1) != (trace->planenum & ~1)) continue;
    // endpos lies a little before the face, which does not matter because the test ignores the
    // distance from its plane.
    if (AAS_PointInsideFace(facenum, trace->endpos, 0.01f)) return face;
  }
  return nullptr;
}

// Returns 1 for a box in front, 2 for one behind and 3 for one that crosses the plane. Only two
// corners are needed: the farthest along the normal and the farthest against it. For an upward
// plane at 50 and a box from 40 to 60, they give 10 and -10, so the result is 3.
int AAS_BoxOnPlaneSide2(const vec3_t absmins, const vec3_t absmaxs, const aas_plane_t *p) {
  vec3_t corners[2];
  for (int i = 0; i < 3; i++) {
    if (p->normal[i] < 0) {
      corners[0][i] = absmins[i];
      corners[1][i] = absmaxs[i];
    } else {
      corners[1][i] = absmins[i];
      corners[0][i] = absmaxs[i];
    }
  }
  int sides = 0;
  if (PlaneDiff(corners[0], p) >= 0) sides = 1;
  if (PlaneDiff(corners[1], p) < 0) sides |= 2;
  return sides;
}

float AAS_BoxOriginDistanceFromPlane(const vec3_t normal, const vec3_t mins, const vec3_t maxs, int side) {
  vec3_t v;
  for (int i = 0; i < 3; i++) {
    const float *first = side ? maxs : mins, *second = side ? mins : maxs;
    if (normal[i] > 0.001f) v[i] = first[i];
    else if (normal[i] < -0.001f) v[i] = second[i];
    else v[i] = 0;
  }
  return -DotProduct(v, normal);
}

// ---------------------------------------------------------------------------------------------
// Link heap and entity links

void AAS_InitAASLinkHeap(void) {
  // The memory is taken once, and later calls only rebuild the free list. That makes every link
  // free again, so no area list or entity may still hold one.
  if (!aasworld.linkheap) {
    float value = LibVarValue("max_aaslinks", "6144");
    // held so that the heap's bytes fit the engine's int sizes
    const float most = static_cast<float>(INT_MAX / 2 / sizeof(aas_link_t));
    int size = value > 0 ? static_cast<int>(value < most ? value : most) : 0;
    aasworld.linkheapsize = size;
    aasworld.linkheap = static_cast<aas_link_t *>(GetHunkMemory(static_cast<size_t>(size) * sizeof(aas_link_t)));
  }
  int size = aasworld.linkheapsize;
  // Free links are chained through the same two fields that serve the entity lists once a link is
  // in use.
  for (int i = 0; i < size; i++) {
    aasworld.linkheap[i].prev_ent = i > 0 ? &aasworld.linkheap[i - 1] : nullptr;
    aasworld.linkheap[i].next_ent = i + 1 < size ? &aasworld.linkheap[i + 1] : nullptr;
  }
  aasworld.freelinks = size > 0 ? &aasworld.linkheap[0] : nullptr;
  numaaslinks = size;
}

void AAS_FreeAASLinkHeap(void) {
  FreeMemory(aasworld.linkheap);
  aasworld.linkheap = nullptr;
  aasworld.linkheapsize = 0;
  aasworld.freelinks = nullptr;
  numaaslinks = 0;
}

// Takes the first free link, or gives null when none is left. The fields keep their old values, so
// the caller must set them all.
aas_link_t *AAS_AllocAASLink(void) {
  aas_link_t *link = aasworld.freelinks;
  if (!link) {
    if (botDeveloper) botimport.Print(BOTPRINT_FATAL, "empty aas link heap\n");
    return nullptr;
  }
  aasworld.freelinks = link->next_ent;
  if (aasworld.freelinks) aasworld.freelinks->prev_ent = nullptr;
  numaaslinks--;
  return link;
}

// Only puts the link on the free list. It must already be out of its area's entity list, as
// AAS_UnlinkFromAreas ensures.
void AAS_DeAllocAASLink(aas_link_t *link) {
  if (aasworld.freelinks) aasworld.freelinks->prev_ent = link;
  link->prev_ent = nullptr;
  link->next_ent = aasworld.freelinks;
  link->prev_area = nullptr;
  link->next_area = nullptr;
  aasworld.freelinks = link;
  numaaslinks++;
}

// Makes one list head for each area, cleared so that every list starts empty. The world must be
// loaded, because its area count sets the size.
void AAS_InitAASLinkedEntities(void) {
  if (!aasworld.loaded) return;
  FreeMemory(aasworld.arealinkedentities);
  aasworld.arealinkedentities =
      static_cast<aas_link_t **>(GetClearedHunkMemory(static_cast<size_t>(aasworld.numareas) * sizeof(aas_link_t *)));
}

void AAS_FreeAASLinkedEntities(void) {
  FreeMemory(aasworld.arealinkedentities);
  aasworld.arealinkedentities = nullptr;
}

// Visits every area the box touches. Each new link joins two lists: the entities of its area,
// through the ent fields, and the areas of this entity, through the area fields. The head of the
// second is returned and must be kept for AAS_UnlinkFromAreas.
aas_link_t *AAS_AASLinkEntity(const vec3_t absmins, const vec3_t absmaxs, int entnum) {
  if (!aasworld.loaded) {
    botimport.Print(BOTPRINT_ERROR, "AAS_LinkEntity: aas not loaded\n");
    return nullptr;
  }
  aas_link_t *areas = nullptr;
  if (!aasworld.arealinkedentities) return nullptr;
  int stack[kLinkStack];
  int top = 0;
  stack[top++] = RootNode();
  while (top > 0) {
    int nodenum = stack[--top];
    if (nodenum < 0) {
      int areanum = -nodenum;
      aas_link_t *link = aasworld.arealinkedentities[areanum];
      while (link && link->entnum != entnum) link = link->next_ent;
      if (link) continue;  // an area in several leaves is linked once
      link = AAS_AllocAASLink();
      // With the heap empty, the links made so far are still returned, so the caller can release
      // them.
      if (!link) return areas;
      link->entnum = entnum;
      link->areanum = areanum;
      link->prev_area = nullptr;
      link->next_area = areas;
      if (areas) areas->prev_area = link;
      areas = link;
      link->prev_ent = nullptr;
      link->next_ent = aasworld.arealinkedentities[areanum];
      if (link->next_ent) link->next_ent->prev_ent = link;
      aasworld.arealinkedentities[areanum] = link;
      continue;
    }
    if (!nodenum) continue;
    const aas_node_t *node = &aasworld.nodes[nodenum];
    // A box that crosses the plane has both bits set and continues into both children.
    int side = AAS_BoxOnPlaneSide2(absmins, absmaxs, &aasworld.planes[node->planenum]);
    for (int s = 0; s < 2; s++) {
      if (!(side & (1 << s))) continue;
      stack[top++] = node->children[s];
      // Tested after each push, so the stack never fills its last slot. As with an empty heap, the
      // links made so far are returned.
      if (top >= kLinkStack - 1) {
        botimport.Print(BOTPRINT_ERROR, "AAS_LinkEntity: stack overflow\n");
        return areas;
      }
    }
  }
  return areas;
}

// Grows the entity's box by the player's, so that a player origin inside the result means the two
// boxes touch. Heights of 0 to 40 with a standing player become 0 - 32 = -32 and 40 + 24 = 64.
aas_link_t *AAS_LinkEntityClientBBox(const vec3_t absmins, const vec3_t absmaxs, int entnum, int presencetype) {
  vec3_t mins, maxs, newabsmins, newabsmaxs;
  AAS_PresenceTypeBoundingBox(presencetype, mins, maxs);
  VectorSubtract(absmins, maxs, newabsmins);
  VectorSubtract(absmaxs, mins, newabsmaxs);
  return AAS_AASLinkEntity(newabsmins, newabsmaxs, entnum);
}

void AAS_UnlinkFromAreas(aas_link_t *areas) {
  aas_link_t *next;
  for (aas_link_t *link = areas; link; link = next) {
    // Read first, because AAS_DeAllocAASLink clears next_area.
    next = link->next_area;
    // A link without a predecessor is the head of its area's list, so the table entry moves on
    // instead.
    if (link->prev_ent) link->prev_ent->next_ent = link->next_ent;
    else aasworld.arealinkedentities[link->areanum] = link->next_ent;
    if (link->next_ent) link->next_ent->prev_ent = link->prev_ent;
    AAS_DeAllocAASLink(link);
  }
}

// Borrows the entity links to collect areas: the box is linked as entity -1, the chain is copied
// out and everything is unlinked again. It therefore needs the entity table and enough free links.
// Areas come out in reverse order of discovery, since each new link goes to the front.
int AAS_BBoxAreas(const vec3_t absmins, const vec3_t absmaxs, int *areas, int maxareas) {
  if (!areas || maxareas <= 0) return 0;  // a module-given maximum of 0 or less: nothing to write
  aas_link_t *linked = AAS_AASLinkEntity(absmins, absmaxs, -1);
  int num = 0;
  for (aas_link_t *link = linked; link && num < maxareas; link = link->next_area) areas[num++] = link->areanum;
  // Releases the whole chain, including the areas that did not fit in the array.
  AAS_UnlinkFromAreas(linked);
  return num;
}
