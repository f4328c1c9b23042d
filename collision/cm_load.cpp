// Loading a BSP map into the clip map; clip handles, the temporary box model, accessors.
// Maps reach clients by download, so every index and run read from the file is checked here
// once; the queries then trust the clip map.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "collision/cm_local.h"
#include "filesystem/filesystem.h"

clipMap_t cm;
cvar_t *cm_noAreas;
cvar_t *cm_noCurves;
cvar_t *cm_playerCurveClip;

static int cm_lastChecksum;  // checksum of the last full load (client reloads reuse it)

// The temporary model and the spare entries at the end of the map's arrays that it uses.
static clipModel_t box_model;
static plane_t *box_planes;
static clipBrush_t *box_brush;

namespace {

// One lump of the file being loaded: its bytes and how many records of a size they hold.
struct lumpView_t {
  const byte *data;
  int length;
};

struct mapFile_t {
  const byte *base;
  int length;
  lumpView_t lumps[BSP_NUM_LUMPS];
};

int32_t ReadLong(const byte *p) {
  int32_t v;
  memcpy(&v, p, 4);
  return LittleLong(v);
}

float ReadFloat(const byte *p) {
  float v;
  memcpy(&v, p, 4);
  return LittleFloat(v);
}

// Field `word` (a 4-byte unit) of record `index` of a lump of `size`-byte records.
int32_t LumpLong(const lumpView_t &l, int size, int index, int word) {
  return ReadLong(l.data + static_cast<size_t>(index) * size + word * 4);
}
float LumpFloat(const lumpView_t &l, int size, int index, int word) {
  return ReadFloat(l.data + static_cast<size_t>(index) * size + word * 4);
}

// Record count of a lump; a length that is not a whole number of records is refused.
int LumpCount(const lumpView_t &l, int size, const char *message) {
  if (l.length % size) {
    Com_Error(ERRLEVEL_DROP, "%s", message);
  }
  return l.length / size;
}

void *LevelAlloc(int64_t bytes) {
  if (bytes < 0 || bytes > 0x7fffffff - 64) {
    Com_Error(ERRLEVEL_DROP, "CM_LoadMap: map data too large (%lld bytes)",
              static_cast<long long>(bytes));
  }
  return Hunk_Alloc(static_cast<int>(bytes), HUNK_PREF_HIGH);
}

// A run of `count` entries from `first` lies within [0, total).
bool RunInside(int64_t first, int64_t count, int64_t total) {
  return first >= 0 && count >= 0 && first + count <= total;
}

// 0, 1, 2 for a normal of exactly +x, +y, +z; 3 for any other.
int CM_PlaneTypeForNormal(const vec3_t n) {
  if (n[0] == 1.0f) return 0;
  if (n[1] == 1.0f) return 1;
  if (n[2] == 1.0f) return 2;
  return 3;
}

const char *const kFunnyLump = "MOD_LoadBmodel: funny lump size";

void CMod_LoadShaders(const lumpView_t &l) {
  int count = LumpCount(l, sizeof(bspShader_t), "CMod_LoadShaders: funny lump size");
  if (count < 1) {
    Com_Error(ERRLEVEL_DROP, "Map with no shaders");
  }
  cm.shaders = static_cast<bspShader_t *>(LevelAlloc(int64_t(count) * sizeof(bspShader_t)));
  cm.numShaders = count;
  memcpy(cm.shaders, l.data, static_cast<size_t>(count) * sizeof(bspShader_t));
  for (int i = 0; i < count; i++) {
    cm.shaders[i].surfaceFlags = LittleLong(cm.shaders[i].surfaceFlags);
    cm.shaders[i].contentFlags = LittleLong(cm.shaders[i].contentFlags);
  }
}

void CMod_LoadLeafs(const lumpView_t &l, int numLeafBrushes, int numLeafSurfaces) {
  const int size = sizeof(bspLeaf_t);
  int count = LumpCount(l, size, kFunnyLump);
  if (count < 1) {
    Com_Error(ERRLEVEL_DROP, "Map with no leafs");
  }
  cm.leafs = static_cast<clipLeaf_t *>(LevelAlloc(int64_t(count) * sizeof(clipLeaf_t)));
  cm.numLeafs = count;
  for (int i = 0; i < count; i++) {
    clipLeaf_t *out = &cm.leafs[i];
    out->cluster = LumpLong(l, size, i, 0);
    out->area = LumpLong(l, size, i, 1);
    out->firstLeafSurface = LumpLong(l, size, i, 8);
    out->numLeafSurfaces = LumpLong(l, size, i, 9);
    out->firstLeafBrush = LumpLong(l, size, i, 10);
    out->numLeafBrushes = LumpLong(l, size, i, 11);
    // Clusters are numbered over the leaves, so a real map never has more clusters than leaves.
    if (out->cluster < -1 || out->cluster >= count) {
      Com_Error(ERRLEVEL_DROP, "CMod_LoadLeafs: leaf %i has bad cluster %i", i, out->cluster);
    }
    if (out->area < -1 || out->area >= MAX_MAP_AREAS) {
      Com_Error(ERRLEVEL_DROP, "CMod_LoadLeafs: leaf %i has bad area %i (at most %i areas)", i,
                out->area, MAX_MAP_AREAS);
    }
    if (!RunInside(out->firstLeafBrush, out->numLeafBrushes, numLeafBrushes)) {
      Com_Error(ERRLEVEL_DROP, "CMod_LoadLeafs: leaf %i has bad leaf brushes %i+%i of %i", i,
                out->firstLeafBrush, out->numLeafBrushes, numLeafBrushes);
    }
    if (!RunInside(out->firstLeafSurface, out->numLeafSurfaces, numLeafSurfaces)) {
      Com_Error(ERRLEVEL_DROP, "CMod_LoadLeafs: leaf %i has bad leaf surfaces %i+%i of %i", i,
                out->firstLeafSurface, out->numLeafSurfaces, numLeafSurfaces);
    }
    if (out->cluster >= cm.numClusters) {
      cm.numClusters = out->cluster + 1;
    }
    if (out->area >= cm.numAreas) {
      cm.numAreas = out->area + 1;
    }
  }
  cm.areas = static_cast<clipArea_t *>(LevelAlloc(int64_t(cm.numAreas) * sizeof(clipArea_t)));
  cm.areaPortals = static_cast<int32_t *>(LevelAlloc(int64_t(cm.numAreas) * cm.numAreas * 4));
}

// A list of int32 entries, each an index below `limit`.
int32_t *LoadIndexList(const lumpView_t &l, int spare, int limit, const char *what, int *outCount) {
  int count = LumpCount(l, 4, kFunnyLump);
  int32_t *list = static_cast<int32_t *>(LevelAlloc((int64_t(count) + spare) * 4));
  for (int i = 0; i < count; i++) {
    list[i] = ReadLong(l.data + 4 * static_cast<size_t>(i));
    if (list[i] < 0 || list[i] >= limit) {
      Com_Error(ERRLEVEL_DROP, "CMod_Load%s: entry %i names %i of %i", what, i, list[i], limit);
    }
  }
  *outCount = count;
  return list;
}

void CMod_LoadPlanes(const lumpView_t &l) {
  const int size = sizeof(bspPlane_t);
  int count = LumpCount(l, size, kFunnyLump);
  if (count < 1) {
    Com_Error(ERRLEVEL_DROP, "Map with no planes");
  }
  cm.planes = static_cast<plane_t *>(LevelAlloc((int64_t(count) + BOX_MODEL_PLANES) * sizeof(plane_t)));
  cm.numPlanes = count;
  for (int i = 0; i < count; i++) {
    plane_t *out = &cm.planes[i];
    int bits = 0;
    for (int j = 0; j < 3; j++) {
      out->normal[j] = LumpFloat(l, size, i, j);
      if (out->normal[j] < 0) {
        bits |= 1 << j;
      }
    }
    out->dist = LumpFloat(l, size, i, 3);
    out->type = static_cast<byte>(CM_PlaneTypeForNormal(out->normal));
    out->signbits = static_cast<byte>(bits);
  }
}

int CheckShader(int shaderNum, const char *message) {
  if (shaderNum < 0 || shaderNum >= cm.numShaders) {
    Com_Error(ERRLEVEL_DROP, message, shaderNum);
  }
  return shaderNum;
}

void CMod_LoadBrushSides(const lumpView_t &l) {
  const int size = sizeof(bspBrushSide_t);
  int count = LumpCount(l, size, kFunnyLump);
  cm.brushsides = static_cast<clipBrushSide_t *>(
      LevelAlloc((int64_t(count) + BOX_MODEL_SIDES) * sizeof(clipBrushSide_t)));
  cm.numBrushSides = count;
  for (int i = 0; i < count; i++) {
    clipBrushSide_t *out = &cm.brushsides[i];
    int planeNum = LumpLong(l, size, i, 0);
    if (planeNum < 0 || planeNum >= cm.numPlanes) {
      Com_Error(ERRLEVEL_DROP, "CMod_LoadBrushSides: side %i has bad plane number %i", i, planeNum);
    }
    out->plane = cm.planes[planeNum];
    out->shaderNum = CheckShader(LumpLong(l, size, i, 1), "CMod_LoadBrushSides: bad shaderNum: %i");
    out->surfaceFlags = cm.shaders[out->shaderNum].surfaceFlags;
  }
}

void CMod_LoadBrushes(const lumpView_t &l) {
  const int size = sizeof(bspBrush_t);
  int count = LumpCount(l, size, kFunnyLump);
  cm.brushes = static_cast<clipBrush_t *>(LevelAlloc((int64_t(count) + 1) * sizeof(clipBrush_t)));
  cm.numBrushes = count;
  for (int i = 0; i < count; i++) {
    clipBrush_t *out = &cm.brushes[i];
    int firstSide = LumpLong(l, size, i, 0);
    out->numsides = LumpLong(l, size, i, 1);
    // The bounds come from the first six sides, so fewer cannot make a brush.
    if (out->numsides < 6) {
      Com_Error(ERRLEVEL_DROP, "CMod_LoadBrushes: brush %i has %i sides (at least 6)", i,
                out->numsides);
    }
    if (!RunInside(firstSide, out->numsides, cm.numBrushSides)) {
      Com_Error(ERRLEVEL_DROP, "CMod_LoadBrushes: brush %i has bad sides %i+%i of %i", i, firstSide,
                out->numsides, cm.numBrushSides);
    }
    out->sides = &cm.brushsides[firstSide];
    out->shaderNum = CheckShader(LumpLong(l, size, i, 2), "CMod_LoadBrushes: bad shaderNum: %i");
    out->contents = cm.shaders[out->shaderNum].contentFlags;
    for (int axis = 0; axis < 3; axis++) {
      out->bounds[0][axis] = -out->sides[axis * 2].plane.dist;
      out->bounds[1][axis] = out->sides[axis * 2 + 1].plane.dist;
    }
  }
}

void CMod_LoadSubmodels(const lumpView_t &l, int numSurfaces) {
  const int size = sizeof(bspModel_t);
  int count = LumpCount(l, size, "CMod_LoadSubmodels: funny lump size");
  if (count < 1) {
    Com_Error(ERRLEVEL_DROP, "Map with no models");
  }
  if (count > MAX_SUBMODELS) {
    Com_Error(ERRLEVEL_DROP, "MAX_SUBMODELS exceeded");
  }
  cm.cmodels = static_cast<clipModel_t *>(LevelAlloc(int64_t(count) * sizeof(clipModel_t)));
  cm.numSubModels = count;

  // The inline models' own lists go behind the map's leaf lists (after the box model's
  // spare leaf-brush entry), so a model's leaf reaches them as a map leaf reaches its runs.
  int64_t extraBrushes = 0, extraSurfaces = 0;
  for (int i = 0; i < count; i++) {
    int firstSurface = LumpLong(l, size, i, 6), nSurfaces = LumpLong(l, size, i, 7);
    int firstBrush = LumpLong(l, size, i, 8), nBrushes = LumpLong(l, size, i, 9);
    if (!RunInside(firstBrush, nBrushes, cm.numBrushes)) {
      Com_Error(ERRLEVEL_DROP, "CMod_LoadSubmodels: model %i has bad brushes %i+%i of %i", i,
                firstBrush, nBrushes, cm.numBrushes);
    }
    if (!RunInside(firstSurface, nSurfaces, numSurfaces)) {
      Com_Error(ERRLEVEL_DROP, "CMod_LoadSubmodels: model %i has bad surfaces %i+%i of %i", i,
                firstSurface, nSurfaces, numSurfaces);
    }
    if (i > 0) {
      extraBrushes += nBrushes;
      extraSurfaces += nSurfaces;
    }
  }
  int brushBase = cm.numLeafBrushes + 1;
  int surfaceBase = cm.numLeafSurfaces;
  int32_t *brushes = static_cast<int32_t *>(LevelAlloc((brushBase + extraBrushes) * 4));
  int32_t *surfaces = static_cast<int32_t *>(LevelAlloc((surfaceBase + extraSurfaces) * 4));
  memcpy(brushes, cm.leafbrushes, static_cast<size_t>(brushBase) * 4);
  memcpy(surfaces, cm.leafsurfaces, static_cast<size_t>(surfaceBase) * 4);
  cm.leafbrushes = brushes;
  cm.leafsurfaces = surfaces;

  for (int i = 0; i < count; i++) {
    clipModel_t *out = &cm.cmodels[i];
    for (int j = 0; j < 3; j++) {
      out->mins[j] = LumpFloat(l, size, i, j) - 1;
      out->maxs[j] = LumpFloat(l, size, i, 3 + j) + 1;
    }
    if (i == 0) {
      continue;  // the world is reached through the tree
    }
    int firstSurface = LumpLong(l, size, i, 6), nSurfaces = LumpLong(l, size, i, 7);
    int firstBrush = LumpLong(l, size, i, 8), nBrushes = LumpLong(l, size, i, 9);
    out->leaf.firstLeafBrush = brushBase;
    out->leaf.numLeafBrushes = nBrushes;
    for (int j = 0; j < nBrushes; j++) {
      brushes[brushBase++] = firstBrush + j;
    }
    out->leaf.firstLeafSurface = surfaceBase;
    out->leaf.numLeafSurfaces = nSurfaces;
    for (int j = 0; j < nSurfaces; j++) {
      surfaces[surfaceBase++] = firstSurface + j;
    }
  }
}

void CMod_LoadNodes(const lumpView_t &l) {
  const int size = sizeof(bspNode_t);
  int count = LumpCount(l, size, kFunnyLump);
  if (count < 1) {
    Com_Error(ERRLEVEL_DROP, "Map has no nodes");
  }
  cm.nodes = static_cast<clipNode_t *>(LevelAlloc(int64_t(count) * sizeof(clipNode_t)));
  cm.numNodes = count;
  std::vector<int> depth(static_cast<size_t>(count), 1);
  // Whether the walk from the root reaches each node and leaf: a second path to either would
  // make the walks visit it again (and a chain of shared children costs 2^depth visits).
  std::vector<bool> nodeReached(static_cast<size_t>(count));
  std::vector<bool> leafReached(static_cast<size_t>(cm.numLeafs));
  nodeReached[0] = true;
  for (int i = 0; i < count; i++) {
    clipNode_t *out = &cm.nodes[i];
    int planeNum = LumpLong(l, size, i, 0);
    if (planeNum < 0 || planeNum >= cm.numPlanes) {
      Com_Error(ERRLEVEL_DROP, "CMod_LoadNodes: node %i has bad plane number %i", i, planeNum);
    }
    // plane numbers stay below 2^27 (16-byte records in a file of at most 2 GB)
    out->dist = cm.planes[planeNum].dist;
    out->plane = uint32_t(cm.planes[planeNum].type) << 30 | static_cast<uint32_t>(planeNum);
    for (int j = 0; j < 2; j++) {
      int child = LumpLong(l, size, i, 1 + j);
      out->children[j] = child;
      // Children are numbered after their parent, which keeps the walks free of cycles;
      // the depth bound keeps their recursion within the stack.
      if (child >= 0) {
        if (child <= i || child >= count) {
          Com_Error(ERRLEVEL_DROP, "CMod_LoadNodes: node %i has bad child node %i", i, child);
        }
        depth[child] = std::max(depth[child], depth[i] + 1);
        if (depth[child] > MAX_TREE_DEPTH) {
          Com_Error(ERRLEVEL_DROP, "CMod_LoadNodes: tree deeper than %i nodes", MAX_TREE_DEPTH);
        }
        if (nodeReached[i]) {
          if (nodeReached[child]) {
            Com_Error(ERRLEVEL_DROP, "CMod_LoadNodes: node %i is reached twice from the root",
                      child);
          }
          nodeReached[child] = true;
        }
      } else if (-1 - int64_t(child) >= cm.numLeafs) {
        Com_Error(ERRLEVEL_DROP, "CMod_LoadNodes: node %i has bad child leaf %i", i, -1 - child);
      } else if (nodeReached[i]) {
        int leaf = -1 - child;
        if (leafReached[leaf]) {
          Com_Error(ERRLEVEL_DROP, "CMod_LoadNodes: leaf %i is reached twice from the root", leaf);
        }
        leafReached[leaf] = true;
      }
    }
  }
}

void CMod_LoadEntityString(const lumpView_t &l) {
  // Users read the text as a C string: it always gets a terminator.
  cm.entityString = static_cast<char *>(LevelAlloc(int64_t(l.length) + 1));
  cm.numEntityChars = l.length;
  memcpy(cm.entityString, l.data, static_cast<size_t>(l.length));
  cm.entityString[l.length] = 0;
}

void CMod_LoadVisibility(const lumpView_t &l) {
  if (!l.length) {
    cm.clusterBytes = (cm.numClusters + 31) & ~31;
    cm.visibility = static_cast<byte *>(LevelAlloc(cm.clusterBytes));
    memset(cm.visibility, 0xff, static_cast<size_t>(cm.clusterBytes));
    return;
  }
  if (l.length < 8) {
    Com_Error(ERRLEVEL_DROP, "CMod_LoadVisibility: lump of %i bytes has no header", l.length);
  }
  int numClusters = ReadLong(l.data);
  int clusterBytes = ReadLong(l.data + 4);
  if (numClusters < 0 || clusterBytes < ((int64_t(numClusters) + 7) >> 3)) {
    Com_Error(ERRLEVEL_DROP, "CMod_LoadVisibility: bad header (%i clusters of %i bytes)",
              numClusters, clusterBytes);
  }
  if (8 + int64_t(numClusters) * clusterBytes > l.length) {
    Com_Error(ERRLEVEL_DROP, "CMod_LoadVisibility: %i rows of %i bytes do not fit in %i bytes",
              numClusters, clusterBytes, l.length);
  }
  for (int i = 0; i < cm.numLeafs; i++) {
    if (cm.leafs[i].cluster >= numClusters) {
      Com_Error(ERRLEVEL_DROP, "CMod_LoadVisibility: leaf %i has cluster %i of %i", i,
                cm.leafs[i].cluster, numClusters);
    }
  }
  cm.vised = 1;
  cm.numClusters = numClusters;
  cm.clusterBytes = clusterBytes;
  // Room for one row at least, so that the first row can always be handed out.
  int64_t rows = l.length - 8;
  cm.visibility = static_cast<byte *>(LevelAlloc(std::max<int64_t>(rows, clusterBytes)));
  memcpy(cm.visibility, l.data + 8, static_cast<size_t>(rows));
}

void CMod_LoadPatches(const lumpView_t &surfs, const lumpView_t &verts) {
  const int size = sizeof(bspSurface_t);
  int count = LumpCount(surfs, size, kFunnyLump);
  int numVerts = LumpCount(verts, sizeof(bspVertex_t), kFunnyLump);
  cm.numSurfaces = count;
  cm.surfaces = static_cast<clipPatch_t **>(LevelAlloc(int64_t(count) * sizeof(clipPatch_t *)));

  static vec3_t points[MAX_PATCH_VERTS];
  for (int i = 0; i < count; i++) {
    if (LumpLong(surfs, size, i, 2) != BSPSURF_PATCH) {
      continue;
    }
    int shaderNum = LumpLong(surfs, size, i, 0);
    int firstVert = LumpLong(surfs, size, i, 3);
    int width = LumpLong(surfs, size, i, 24);
    int height = LumpLong(surfs, size, i, 25);
    int64_t c = int64_t(width) * height;
    if (c > MAX_PATCH_VERTS) {
      Com_Error(ERRLEVEL_DROP, "ParseMesh: MAX_PATCH_VERTS");
    }
    if (shaderNum < 0 || shaderNum >= cm.numShaders) {
      Com_Error(ERRLEVEL_DROP, "CMod_LoadPatches: surface %i has bad shaderNum %i", i, shaderNum);
    }
    clipPatch_t *patch = static_cast<clipPatch_t *>(LevelAlloc(sizeof(clipPatch_t)));
    cm.surfaces[i] = patch;
    int n = 0;
    if (width > 0 && height > 0) {
      n = static_cast<int>(c);
      if (!RunInside(firstVert, n, numVerts)) {
        Com_Error(ERRLEVEL_DROP, "CMod_LoadPatches: surface %i has bad vertices %i+%i of %i", i,
                  firstVert, n, numVerts);
      }
    }
    for (int j = 0; j < n; j++) {
      const byte *v = verts.data + (static_cast<size_t>(firstVert) + j) * sizeof(bspVertex_t);
      for (int k = 0; k < 3; k++) {
        points[j][k] = ReadFloat(v + 4 * k);
      }
    }
    patch->contents = cm.shaders[shaderNum].contentFlags;
    patch->surfaceFlags = cm.shaders[shaderNum].surfaceFlags;
    patch->pc = CM_GeneratePatchCollide(width, height, n ? points : nullptr);
  }
}

// Attaches the temporary model to the spare entries behind the map's arrays.
void CM_InitBoxHull() {
  box_planes = &cm.planes[cm.numPlanes];
  box_brush = &cm.brushes[cm.numBrushes];
  box_brush->numsides = BOX_MODEL_SIDES;
  box_brush->sides = &cm.brushsides[cm.numBrushSides];
  box_brush->contents = CONTENTFLAG_BODY;

  box_model.leaf.numLeafBrushes = 1;
  box_model.leaf.firstLeafBrush = cm.numLeafBrushes;
  box_model.leaf.numLeafSurfaces = 0;
  box_model.leaf.firstLeafSurface = 0;
  cm.leafbrushes[cm.numLeafBrushes] = cm.numBrushes;

  for (int i = 0; i < 6; i++) {
    int axis = i >> 1;
    plane_t *p = &box_planes[i * 2];
    p->type = static_cast<byte>(axis);
    VectorClear(p->normal);
    p->normal[axis] = 1;
    SetPlaneSignbits(p);

    p = &box_planes[i * 2 + 1];
    p->type = static_cast<byte>(3 + axis);
    VectorClear(p->normal);
    p->normal[axis] = -1;
    SetPlaneSignbits(p);

    clipBrushSide_t *s = &box_brush->sides[i];
    s->plane = box_planes[i * 2 + (i & 1)];
    s->surfaceFlags = 0;
  }
}

// Whether a brush is its bounds alone: six sides, side 2a with the normal -axis a and side
// 2a + 1 with +axis a, each component exact, and the sign bits those normals give.
bool CM_SidesAreBounds(const clipBrush_t *b) {
  if (b->numsides != 6) return false;
  for (int side = 0; side < 6; side++) {
    const plane_t &p = b->sides[side].plane;
    const int axis = side >> 1;
    const float sign = (side & 1) ? 1.0f : -1.0f;
    for (int j = 0; j < 3; j++) {
      if (p.normal[j] != (j == axis ? sign : 0.0f)) return false;
    }
    if (p.signbits != ((side & 1) ? 0 : 1 << axis)) return false;
  }
  return true;
}

// One record per leaf-brush entry (the map's leaves, the box's spare entry, the inline models'
// lists), made once every brush is known.
void CM_MakeLeafBrushRecords() {
  int64_t entries = cm.numLeafBrushes + 1;
  for (int i = 1; i < cm.numSubModels; i++) {
    const clipLeaf_t &leaf = cm.cmodels[i].leaf;
    entries = std::max<int64_t>(entries, int64_t(leaf.firstLeafBrush) + leaf.numLeafBrushes);
  }
  // the leaf loop reads records in fours: the last run may be read up to three records past
  // its end, into empty records that it never takes up
  cm.leafBrushRecords = static_cast<clipLeafBrush_t *>(
      LevelAlloc((entries + CM_RECORD_SLACK) * int64_t(sizeof(clipLeafBrush_t))));
  memset(&cm.leafBrushRecords[entries], 0, CM_RECORD_SLACK * sizeof(clipLeafBrush_t));
  for (int64_t i = 0; i < entries; i++) {
    clipLeafBrush_t *r = &cm.leafBrushRecords[i];
    const int num = cm.leafbrushes[i];
    const clipBrush_t *b = &cm.brushes[num];
    VectorCopy(b->bounds[0], r->bounds[0]);
    VectorCopy(b->bounds[1], r->bounds[1]);
    r->contents = b->contents;
    // The temporary box brush behind the map's brushes is never flagged: its planes move with
    // each use.
    const bool box = num < cm.numBrushes && CM_SidesAreBounds(b);
    r->brush = static_cast<uint32_t>(num) | (box ? CM_BOX_BRUSH : 0);
  }
  cm.brushCheckcounts = static_cast<int32_t *>(LevelAlloc((int64_t(cm.numBrushes) + 1) * 4));
}

// The leaves as the trace walk reads them; counts are never negative (checked at load).
void CM_MakeLeafRuns() {
  cm.leafRuns = static_cast<clipLeafRun_t *>(LevelAlloc(int64_t(cm.numLeafs) * sizeof(clipLeafRun_t)));
  for (int i = 0; i < cm.numLeafs; i++) {
    const clipLeaf_t &leaf = cm.leafs[i];
    cm.leafRuns[i].firstLeafBrush = leaf.firstLeafBrush;
    cm.leafRuns[i].numLeafBrushes =
        static_cast<uint32_t>(leaf.numLeafBrushes) | (leaf.numLeafSurfaces ? CM_LEAF_SURFACES : 0);
  }
}

// Reads the header and the lump directory; every lump must lie inside the file.
void ReadHeader(const char *name, const void *buffer, int length, mapFile_t *file) {
  if (length < static_cast<int>(sizeof(bspHeader_t))) {
    Com_Error(ERRLEVEL_DROP, "CM_LoadMap: %s is too short for a map header (%i bytes)", name, length);
  }
  file->base = static_cast<const byte *>(buffer);
  file->length = length;
  int version = ReadLong(file->base + 4);
  if (version != BSP_FORMAT_VERSION) {
    Com_Error(ERRLEVEL_DROP, "CM_LoadMap: %s has wrong version number (%i should be %i)", name,
              version, BSP_FORMAT_VERSION);
  }
  for (int i = 0; i < BSP_NUM_LUMPS; i++) {
    int ofs = ReadLong(file->base + 8 + 8 * i);
    int len = ReadLong(file->base + 12 + 8 * i);
    if (!RunInside(ofs, len, length)) {
      Com_Error(ERRLEVEL_DROP, "CM_LoadMap: %s has lump %i outside the file (%i+%i of %i)", name, i,
                ofs, len, length);
    }
    file->lumps[i].data = file->base + ofs;
    file->lumps[i].length = len;
  }
}

bool ReuseLoadedMap(const char *name, bool clientload, int *checksum) {
  if (!name || !name[0]) {
    Com_Error(ERRLEVEL_DROP, "CM_LoadMap: NULL name");
  }
  cm_noAreas = Cvar_Get("cm_noAreas", "0", CVAR_CHEAT);
  cm_noCurves = Cvar_Get("cm_noCurves", "0", CVAR_CHEAT);
  cm_playerCurveClip = Cvar_Get("cm_playerCurveClip", "1", CVAR_ARCHIVE | CVAR_CHEAT);
  Com_DPrintf("CM_LoadMap( %s, %i )\n", name, clientload);

  if (!strcmp(cm.name, name) && clientload) {
    *checksum = cm_lastChecksum;
    return true;
  }
  CM_ClearMap();
  return false;
}

void LoadLumps(const char *name, const void *buffer, int length, int *checksum) {
  cm_lastChecksum = LittleLong(static_cast<int>(Com_BlockChecksum(buffer, length)));
  *checksum = cm_lastChecksum;

  mapFile_t file;
  ReadHeader(name, buffer, length, &file);
  const lumpView_t *l = file.lumps;
  // Indices are checked against the lumps they name, so those lumps' sizes are checked first.
  int numBrushesInFile = LumpCount(l[BSPLUMP_BRUSHES], sizeof(bspBrush_t), kFunnyLump);
  int numSurfacesInFile = LumpCount(l[BSPLUMP_SURFACES], sizeof(bspSurface_t), kFunnyLump);
  int numLeafBrushesInFile = LumpCount(l[BSPLUMP_LEAFBRUSHES], 4, kFunnyLump);
  int numLeafSurfacesInFile = LumpCount(l[BSPLUMP_LEAFSURFACES], 4, kFunnyLump);

  CMod_LoadShaders(l[BSPLUMP_SHADERS]);
  CMod_LoadLeafs(l[BSPLUMP_LEAFS], numLeafBrushesInFile, numLeafSurfacesInFile);
  cm.leafbrushes = LoadIndexList(l[BSPLUMP_LEAFBRUSHES], 1, numBrushesInFile, "LeafBrushes",
                                 &cm.numLeafBrushes);
  cm.leafsurfaces = LoadIndexList(l[BSPLUMP_LEAFSURFACES], 0, numSurfacesInFile, "LeafSurfaces",
                                  &cm.numLeafSurfaces);
  CMod_LoadPlanes(l[BSPLUMP_PLANES]);
  CMod_LoadBrushSides(l[BSPLUMP_BRUSHSIDES]);
  CMod_LoadBrushes(l[BSPLUMP_BRUSHES]);
  CMod_LoadSubmodels(l[BSPLUMP_MODELS], numSurfacesInFile);
  CMod_LoadNodes(l[BSPLUMP_NODES]);
  CMod_LoadEntityString(l[BSPLUMP_ENTITIES]);
  CMod_LoadVisibility(l[BSPLUMP_VISIBILITY]);
  CMod_LoadPatches(l[BSPLUMP_SURFACES], l[BSPLUMP_VERTICES]);
  CM_InitBoxHull();
  CM_MakeLeafBrushRecords();
  CM_MakeLeafRuns();
}

// A refused map leaves an empty clip map: a part of one (a patch slot without its collision
// form, a tree over leaves that were never read) would mislead every query.
void LoadFromMemory(const char *name, const void *buffer, int length, int *checksum) {
  try {
    LoadLumps(name, buffer, length, checksum);
  } catch (...) {
    CM_ClearMap();
    throw;
  }
}

void FinishLoad(const char *name, bool clientload) {
  CM_FloodAreaConnections();
  if (!clientload) {
    X_strncpyz(cm.name, name, sizeof(cm.name));
  }
}

}  // namespace

void CM_LoadMap(const char *name, bool clientload, int *checksum) {
  if (ReuseLoadedMap(name, clientload, checksum)) {
    return;
  }
  void *buffer = nullptr;
  int length = FS_ReadFile(name, &buffer);
  if (!buffer) {
    Com_Error(ERRLEVEL_DROP, "Couldn't load %s", name);
  }
  try {
    LoadFromMemory(name, buffer, length, checksum);
  } catch (...) {
    FS_FreeFile(buffer);  // a refused map leaves no file buffer behind
    throw;
  }
  FS_FreeFile(buffer);
  FinishLoad(name, clientload);
}

void CM_LoadMapFromBuffer(const char *name, const void *buffer, int length, bool clientload,
                          int *checksum) {
  if (ReuseLoadedMap(name, clientload, checksum)) {
    return;
  }
  LoadFromMemory(name, buffer, length, checksum);
  FinishLoad(name, clientload);
}

void CM_ClearMap() {
  memset(&cm, 0, sizeof(cm));
  memset(&box_model, 0, sizeof(box_model));
  box_planes = nullptr;
  box_brush = nullptr;
  CM_ClearLevelPatches();
}

clipModel_t *CM_ClipHandleToModel(clipHandle_t handle) {
  if (handle < 0) {
    Com_Error(ERRLEVEL_DROP, "CM_ClipHandleToModel: bad handle %i", handle);
  }
  if (handle < cm.numSubModels) {
    return &cm.cmodels[handle];
  }
  if (handle == TEMP_BOX_HANDLE || handle == TEMP_CAPSULE_HANDLE) {
    return &box_model;
  }
  if (handle < MAX_SUBMODELS) {
    Com_Error(ERRLEVEL_DROP, "CM_ClipHandleToModel: bad handle %i < %i < %i", cm.numSubModels,
              handle, MAX_SUBMODELS);
  }
  Com_Error(ERRLEVEL_DROP, "CM_ClipHandleToModel: bad handle %i", handle);
}

clipHandle_t CM_InlineModel(int index) {
  if (index < 0 || index >= cm.numSubModels) {
    Com_Error(ERRLEVEL_DROP, "CM_InlineModel: bad number");
  }
  return index;
}

int CM_NumInlineModels() { return cm.numSubModels; }

const char *CM_EntityString() { return cm.entityString ? cm.entityString : ""; }

int CM_LeafCluster(int leafnum) {
  if (leafnum < 0 || leafnum >= cm.numLeafs) {
    Com_Error(ERRLEVEL_DROP, "CM_LeafCluster: bad number");
  }
  return cm.leafs[leafnum].cluster;
}

int CM_LeafArea(int leafnum) {
  if (leafnum < 0 || leafnum >= cm.numLeafs) {
    Com_Error(ERRLEVEL_DROP, "CM_LeafArea: bad number");
  }
  return cm.leafs[leafnum].area;
}

clipHandle_t CM_TempBoxModel(const vec3_t mins, const vec3_t maxs, bool capsule) {
  VectorCopy(mins, box_model.mins);
  VectorCopy(maxs, box_model.maxs);
  // The capsule gets the box brush of its corners too: point contents on its handle read it.
  if (box_planes) {  // no spare planes before a map is loaded
    for (int axis = 0; axis < 3; axis++) {
      box_planes[axis * 4 + 0].dist = maxs[axis];
      box_planes[axis * 4 + 1].dist = -maxs[axis];
      box_planes[axis * 4 + 2].dist = mins[axis];
      box_planes[axis * 4 + 3].dist = -mins[axis];
    }
    for (int i = 0; i < BOX_MODEL_SIDES; i++) {
      box_brush->sides[i].plane.dist = box_planes[i * 2 + (i & 1)].dist;
    }
    VectorCopy(mins, box_brush->bounds[0]);
    VectorCopy(maxs, box_brush->bounds[1]);
    clipLeafBrush_t *r = &cm.leafBrushRecords[box_model.leaf.firstLeafBrush];
    VectorCopy(mins, r->bounds[0]);
    VectorCopy(maxs, r->bounds[1]);
  }
  return capsule ? TEMP_CAPSULE_HANDLE : TEMP_BOX_HANDLE;
}

void CM_ModelBounds(clipHandle_t model, vec3_t mins, vec3_t maxs) {
  clipModel_t *cmod = CM_ClipHandleToModel(model);
  VectorCopy(cmod->mins, mins);
  VectorCopy(cmod->maxs, maxs);
}
