// Inside the collision model: the clip map, the working state of a trace, shared helpers.
#pragma once

#include "collision/bspfile.h"
#include "collision/cm.h"
#include "core/common.h"

#define BOX_MODEL_PLANES 12
#define BOX_MODEL_SIDES 6
#define MAX_PATCH_VERTS 1024
#define TRACE_SURFACE_EPSILON 0.125   // distance kept in front of a surface; bounds margin (double)
#define CAPSULE_RADIUS_EPSILON 1.0f   // margin of the capsule tests
#define POSITION_TEST_MAX_LEAVES 1024
#define MAX_TREE_DEPTH 1024           // deepest node tree accepted (the walks recurse)

struct patchCollide_t;

// The walks read a node and its plane at every step: the node holds what an axial plane needs,
// in 16 bytes (four to a cache line); slanted planes are read from the planes.
struct clipNode_t {
  float dist;           // the plane's distance
  uint32_t plane;       // plane number; the plane's type (0 .. 3) in the top two bits
  int32_t children[2];  // >= 0 node number; < 0 leaf -1 - child
};
static_assert(sizeof(clipNode_t) == 16);

// What the trace walk reads of a leaf, in 8 bytes instead of clipLeaf_t's 24: three to one
// clipLeaf_t's lines, so that more of them stay near the core.
struct clipLeafRun_t {
  int32_t firstLeafBrush;
  uint32_t numLeafBrushes;  // CM_LEAF_SURFACES set when the leaf lists surfaces
};
#define CM_LEAF_SURFACES 0x80000000u

struct clipLeaf_t {
  int32_t cluster;
  int32_t area;
  int32_t firstLeafBrush;
  int32_t numLeafBrushes;
  int32_t firstLeafSurface;
  int32_t numLeafSurfaces;
};

// Clipping reads every side's plane in turn: the side holds a copy, so that a brush's sides
// and planes lie together.
struct clipBrushSide_t {
  plane_t plane;
  int32_t surfaceFlags;
  int32_t shaderNum;
};

struct clipBrush_t {
  int32_t shaderNum;
  int32_t contents;
  vec3_t bounds[2];
  int32_t numsides;
  clipBrushSide_t *sides;
};

// A brush as the leaf loops see it, one record per leaf-brush entry in the entry's order.
// Most brushes of a leaf lie outside a query's bounds, and their records are all the loops
// read of them: two records to a cache line, nothing else of the brush until its bounds meet
// the query's and its check count says it is new.
struct clipLeafBrush_t {
  vec3_t bounds[2];  // the brush's
  int32_t contents;  // the brush's
  uint32_t brush;    // brush number (also indexes the check counts); CM_BOX_BRUSH set: see below
};
static_assert(sizeof(clipLeafBrush_t) == 32);

// Set in a record's brush word when the brush's six sides are exactly its axial bound planes in
// their order: a sweep then clips it from the record's bounds and reads its sides only for a
// hit. Brush numbers stay far below (12-byte records in a file of at most 2 GB).
#define CM_BOX_BRUSH 0x80000000u
#define CM_RECORD_SLACK 3  // empty records after the last
inline int CM_RecordBrush(const clipLeafBrush_t &r) { return static_cast<int>(r.brush & ~CM_BOX_BRUSH); }
inline bool CM_RecordIsBox(const clipLeafBrush_t &r) { return (r.brush & CM_BOX_BRUSH) != 0; }

struct clipModel_t {
  vec3_t mins, maxs;
  clipLeaf_t leaf;  // the model's brushes and surfaces; empty for the world
};

struct clipPatch_t {
  int32_t checkcount;
  int32_t surfaceFlags;
  int32_t contents;
  patchCollide_t *pc;
};

struct clipArea_t {
  int32_t floodnum;
  int32_t floodvalid;
};

struct clipMap_t {
  char name[MAX_QPATH];

  int numShaders;
  bspShader_t *shaders;

  int numBrushSides;
  clipBrushSide_t *brushsides;

  int numPlanes;
  plane_t *planes;

  int numNodes;
  clipNode_t *nodes;

  int numLeafs;
  clipLeaf_t *leafs;
  clipLeafRun_t *leafRuns;  // parallel to leafs

  int numLeafBrushes;
  int32_t *leafbrushes;
  clipLeafBrush_t *leafBrushRecords;  // parallel to leafbrushes

  int numLeafSurfaces;
  int32_t *leafsurfaces;

  int numSubModels;
  clipModel_t *cmodels;

  int numBrushes;
  clipBrush_t *brushes;
  int32_t *brushCheckcounts;  // per brush: the check count of the last query that reached it

  int numClusters;
  int clusterBytes;
  byte *visibility;
  int vised;

  int numEntityChars;
  char *entityString;

  int numAreas;
  clipArea_t *areas;
  int32_t *areaPortals;  // numAreas x numAreas open-portal counts

  int numSurfaces;
  clipPatch_t **surfaces;  // null for surfaces that are not patches

  int floodvalid;
  int checkcount;
};

extern clipMap_t cm;
extern cvar_t *cm_noAreas;
extern cvar_t *cm_noCurves;
extern cvar_t *cm_playerCurveClip;

// Moving capsule of a trace.
struct traceSphere_t {
  int32_t use;
  float radius;
  float halfheight;
  vec3_t offset;  // from the capsule centre to the centre of its upper sphere
};

struct traceState_t {
  vec3_t start, end;     // moved so that the box is symmetric about them
  vec3_t size[2];        // size[0] = -size[1]
  vec3_t offsets[8];     // box corner for each combination of sign bits
  vec3_t extents;        // size[1]; zero for a point trace
  vec3_t bounds[2];      // box enclosing the whole sweep
  // the same as float thresholds on a brush's bounds, for the leaf loop: its low bound at or
  // above reach[0] or its high bound at or below reach[1] (on any axis) is CM_BoundsTouch's
  // false; the fourth lane (NaN) never decides
  alignas(16) float reach[2][4];
  vec3_t modelOrigin;
  int contents;          // content mask
  int isPoint;
  int finite;            // start, end, size and sphere hold no infinity and no NaN
  trace_t trace;
  traceSphere_t sphere;
};

struct clipLeafList_t {
  int count;
  int maxcount;
  int overflowed;
  int *list;
  vec3_t bounds[2];
  int lastLeaf;
  void (*storeLeafs)(clipLeafList_t *ll, int nodenum);
};

clipModel_t *CM_ClipHandleToModel(clipHandle_t handle);
// Sets up a sweep (or, start == end, a position test) as every trace does: no sphere given
// makes the capsule of the box when capsule is set. For sweeps that clip brushes themselves.
void CM_BeginSweep(traceState_t *tw, const vec3_t start, const vec3_t end, const vec3_t mins,
                   const vec3_t maxs, int brushmask, bool capsule, const traceSphere_t *sphere);
// Clips the sweep against one brush whose bounds the caller found within reach.
void CM_TraceThroughBrush(traceState_t *tw, const clipLeafBrush_t *brush);
void CM_StoreLeafs(clipLeafList_t *ll, int nodenum);
// An empty leaf list over the box that stores leaf numbers into list (at most listsize).
void CM_InitLeafList(clipLeafList_t *ll, const vec3_t mins, const vec3_t maxs, int *list,
                     int listsize);
void CM_BoxLeafnums_r(clipLeafList_t *ll, int nodenum);

// Patch collision (cm_patch.cpp).
patchCollide_t *CM_GeneratePatchCollide(int width, int height, const vec3_t *points);
void CM_ClearLevelPatches();
void CM_TraceThroughPatchCollide(traceState_t *tw, const patchCollide_t *pc);
bool CM_PositionTestInPatchCollide(traceState_t *tw, const patchCollide_t *pc);

// CM_BoundsIntersect for the leaf loops: false when the boxes lie apart by more than 0.125 on
// some axis (the margins in double precision).
inline bool CM_BoundsTouch(const vec3_t mins, const vec3_t maxs, const vec3_t mins2,
                           const vec3_t maxs2) {
  bool apart = false;
  for (int i = 0; i < 3; i++) {
    apart |= maxs[i] < mins2[i] - static_cast<double>(TRACE_SURFACE_EPSILON);
    apart |= mins[i] > maxs2[i] + static_cast<double>(TRACE_SURFACE_EPSILON);
  }
  return !apart;
}

inline int CM_NodeType(const clipNode_t *node) { return static_cast<int>(node->plane >> 30); }
inline const plane_t *CM_NodePlane(const clipNode_t *node) {
  return &cm.planes[node->plane & 0x3fffffff];
}

inline float CM_Square(float x) { return x * x; }
// Copies a plane of four floats (normal and distance).
inline void CM_Vector4Copy(const float *in, float *out) {
  out[0] = in[0];
  out[1] = in[1];
  out[2] = in[2];
  out[3] = in[3];
}
