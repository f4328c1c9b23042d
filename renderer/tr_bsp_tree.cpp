// Map loading, second half: leaf surface lists, the node and leaf tree with its parent links,
// submodels, visibility, the entity text with its worldspawn keys, and the light grid.
#include <cmath>
#include <cstdio>

#include "renderer/tr_bsp_local.h"

// Second half of the level load: each step checks one lump's counts and indexes, copies it into
// level memory and stores the result in s_worldData. The surfaces and planes must already be
// loaded. Leaves point into the leaf surface list, so that list comes first, and the leaves set a
// cluster count that the visibility step then compares with its own. The light grid needs submodel
// 0's bounds and the grid size from the entity text, so it comes after both. Once a world is set,
// the entity text kept here is handed out token by token.
enum { LUMP_ENTITIES = 0, LUMP_NODES = 3, LUMP_LEAFS = 4, LUMP_LEAFSURFACES = 5, LUMP_MODELS = 7, LUMP_LIGHTGRID = 15,
       LUMP_VISIBILITY = 16 };

#define NODE_RECORD 36
#define LEAF_RECORD 48
#define MODEL_RECORD 40
#define MAX_MAP_AREAS 256  // the scene's area mask has a bit for each
#define MAX_TREE_DEPTH 1024  // far beyond what map compilers make

// Turns surface numbers into pointers once, so a leaf needs only a start and a count in this list.
// One surface may appear many times, since several leaves can touch it.
void R_LoadMarksurfaces(void) {
  int count = R_BspRecords(LUMP_LEAFSURFACES, 4);
  auto *out = static_cast<worldSurface_t **>(R_BspHunk(static_cast<int64_t>(count) * sizeof(worldSurface_t *)));
  const byte *in = s_bspLoad.lumps[LUMP_LEAFSURFACES].data;
  for (int i = 0; i < count; i++) {
    int surface = R_BspInt(in + 4 * i);
    if (surface < 0 || surface >= s_worldData.numsurfaces) R_BspError("leaf surface %i out of range", surface);
    out[i] = &s_worldData.surfaces[surface];
  }
  s_worldData.nummarksurfaces = count;
  s_worldData.marksurfaces = out;
}

// Nodes and leaves go into one array, nodes first, so leaf n is entry numNodes + n. With no nodes
// but at least one leaf, entry 0 is that leaf and serves as the root.
void R_LoadNodesAndLeafs(void) {
  int numNodes = R_BspRecords(LUMP_NODES, NODE_RECORD);
  int numLeafs = R_BspRecords(LUMP_LEAFS, LEAF_RECORD);
  if (numNodes + static_cast<int64_t>(numLeafs) == 0) R_BspError("no nodes");
  int64_t total = static_cast<int64_t>(numNodes) + numLeafs;
  auto *out = static_cast<worldNode_t *>(R_BspHunk(total * static_cast<int64_t>(sizeof(worldNode_t))));
  s_worldData.nodes = out;
  s_worldData.numnodes = static_cast<int32_t>(total);
  s_worldData.numDecisionNodes = numNodes;

  // Every node and leaf below the root is some node's child exactly once: one tree, no sharing.
  // depth[i] is 0 until entry i is some node's child; the walk recurses, so depth is bounded.
  auto *depth = static_cast<int32_t *>(ri.Hunk_AllocateTempMemory(static_cast<int>(total * 4)));
  memset(depth, 0, static_cast<size_t>(total) * 4);
  struct TempGuard {
    void *p;
    ~TempGuard() { ri.Hunk_FreeTempMemory(p); }
  } tempGuard{depth};
  // The root counts as level 1, so its children are at 2 and the limit applies to levels, not
  // links.
  depth[0] = 1;

  const byte *in = s_bspLoad.lumps[LUMP_NODES].data;
  // Record layout: plane at byte 0, the two children at 4 and 8, mins at 12, maxs at 24.
  for (int i = 0; i < numNodes; i++, in += NODE_RECORD) {
    worldNode_t *node = &out[i];
    node->contents = -1;
    for (int j = 0; j < 3; j++) {
      node->mins[j] = static_cast<float>(R_BspInt(in + 12 + 4 * j));
      node->maxs[j] = static_cast<float>(R_BspInt(in + 24 + 4 * j));
    }
    int plane = R_BspInt(in);
    if (plane < 0 || plane >= s_worldData.numplanes) R_BspError("node %i plane %i out of range", i, plane);
    node->plane = &s_worldData.planes[plane];
    for (int j = 0; j < 2; j++) {
      int child = R_BspInt(in + 4 + 4 * j);
      int64_t index;
      if (child >= 0) {
        // a child numbered after its parent: the tree has no cycle
        if (child <= i || child >= numNodes) R_BspError("node %i child %i out of range", i, child);
        index = child;
      } else {
        // Negative children are leaves counted from -1, as 0 is a valid node number. With 10
        // nodes, child -1 is leaf 0 (entry 10) and child -5 is leaf 4 (entry 14).
        int64_t leaf = -1 - static_cast<int64_t>(child);
        if (leaf >= numLeafs) R_BspError("node %i leaf %lld out of range", i, static_cast<long long>(leaf));
        index = numNodes + leaf;
      }
      // A nonzero depth means an earlier link already took this entry. A second parent would
      // overwrite the single parent link set below. Children of an unreached node get depth 1, so
      // sharing is caught there too.
      if (depth[index]) R_BspError("node %i shares a child", i);
      // children come after their parent, so the parent's depth is known (0: never walked)
      depth[index] = depth[i] + 1;
      if (depth[index] > MAX_TREE_DEPTH) R_BspError("tree deeper than %i", MAX_TREE_DEPTH);
      node->children[j] = &out[index];
    }
  }

  // The cluster count is read ahead because R_LoadVisibility runs later. It is -1 when the lump is
  // too short for its header, and then only the leaf count limits cluster numbers.
  const int visClusters =
      s_bspLoad.lumps[LUMP_VISIBILITY].length >= 8 ? R_BspInt(s_bspLoad.lumps[LUMP_VISIBILITY].data) : -1;
  in = s_bspLoad.lumps[LUMP_LEAFS].data;
  for (int i = 0; i < numLeafs; i++, in += LEAF_RECORD) {
    worldNode_t *leaf = &out[numNodes + i];
    leaf->contents = 0;
    for (int j = 0; j < 3; j++) {
      leaf->mins[j] = static_cast<float>(R_BspInt(in + 8 + 4 * j));
      leaf->maxs[j] = static_cast<float>(R_BspInt(in + 20 + 4 * j));
    }
    leaf->cluster = R_BspInt(in);
    leaf->area = R_BspInt(in + 4);
    // Cluster -1 is accepted and does not raise numClusters.
    if (leaf->cluster < -1) R_BspError("leaf %i cluster %i", i, leaf->cluster);
    // -1: no area (never hidden by the area mask)
    if (leaf->area < -1 || leaf->area >= MAX_MAP_AREAS) R_BspError("leaf %i area %i out of range", i, leaf->area);
    if (leaf->cluster >= 0) {
      if (visClusters >= 0 && leaf->cluster >= visClusters) R_BspError("leaf %i cluster %i past the visibility", i, leaf->cluster);
      // every cluster has a leaf: a larger number would only size the all-visible row
      if (leaf->cluster >= numLeafs) R_BspError("leaf %i cluster %i past the leaf count", i, leaf->cluster);
      // Keeps the highest cluster plus one: clusters 0, 3 and 7 give 8.
      if (leaf->cluster >= s_worldData.numClusters) s_worldData.numClusters = leaf->cluster + 1;
    }
    int first = R_BspInt(in + 32), count = R_BspInt(in + 36);
    // The sum is taken in 64 bits because two large positive ints could wrap negative and pass. An
    // empty list may start right at the end of the lump.
    if (first < 0 || count < 0 || static_cast<int64_t>(first) + count > s_worldData.nummarksurfaces) {
      R_BspError("leaf %i surfaces outside the leaf surface lump", i);
    }
    leaf->firstmarksurface = s_worldData.marksurfaces + first;
    leaf->nummarksurfaces = count;
  }
  // Parent links: the checks above made it one tree rooted at entry 0.
  out[0].parent = nullptr;
  // Every node had both children filled in above, so neither pointer needs a test here.
  for (int i = 0; i < numNodes; i++) {
    out[i].children[0]->parent = &out[i];
    out[i].children[1]->parent = &out[i];
  }
}

// Registers each submodel as a brush model named by its index: "*0", "*1" and so on. Its surfaces
// are one contiguous run of the world's surface array, shared rather than copied.
void R_LoadSubmodels(void) {
  int count = R_BspRecords(LUMP_MODELS, MODEL_RECORD);
  auto *out = static_cast<brushModel_t *>(R_BspHunk(static_cast<int64_t>(count) * sizeof(brushModel_t)));
  s_worldData.bmodels = out;
  s_worldData.numBModels = count;
  const byte *in = s_bspLoad.lumps[LUMP_MODELS].data;
  for (int i = 0; i < count; i++, in += MODEL_RECORD) {
    modelRecord_t *model = R_AllocModel();
    if (!model) ri.Error(ERRLEVEL_DROP, "R_LoadSubmodels: R_AllocModel() failed");
    model->type = MODELKIND_BRUSH;
    model->bmodel = &out[i];
    Com_sprintf(model->name, sizeof(model->name), "*%d", i);
    for (int j = 0; j < 3; j++) {
      out[i].bounds[0][j] = R_BspFloat(in + 4 * j);
      out[i].bounds[1][j] = R_BspFloat(in + 12 + 4 * j);
    }
    int first = R_BspInt(in + 24), num = R_BspInt(in + 28);
    if (first < 0 || num < 0 || static_cast<int64_t>(first) + num > s_worldData.numsurfaces) {
      R_BspError("model %i surfaces outside the surface lump", i);
    }
    out[i].firstSurface = s_worldData.surfaces + first;
    out[i].numSurfaces = num;
  }
}

// The lump holds a cluster count, a row size in bytes, then one row per cluster. Without a lump,
// numClusters stays as the leaves set it and vis is not touched.
void R_LoadVisibility(void) {
  const bspLump_t &lump = s_bspLoad.lumps[LUMP_VISIBILITY];
  int leafClusters = s_worldData.numClusters;
  if (lump.length > 0) {
    if (lump.length < 8) R_BspError("visibility lump cut short");
    int clusters = R_BspInt(lump.data), rowBytes = R_BspInt(lump.data + 4);
    // One bit per cluster, rounded up to bytes: 17 clusters need at least 3. Longer, padded rows
    // are accepted.
    if (clusters < 0 || rowBytes < (static_cast<int64_t>(clusters) + 7) / 8) {
      R_BspError("visibility of %i clusters in rows of %i bytes", clusters, rowBytes);
    }
    if (8 + static_cast<int64_t>(clusters) * rowBytes > lump.length) R_BspError("visibility rows outside the lump");
    s_worldData.numClusters = clusters;
    s_worldData.clusterBytes = rowBytes;
    // Only the pointer is kept, so the supplied rows must outlive the world. The counts still come
    // from this map's lump and must fit those rows.
    if (tr.externalVisData) {
      s_worldData.vis = tr.externalVisData;
    } else {
      byte *rows = static_cast<byte *>(R_BspHunk(lump.length - 8));
      memcpy(rows, lump.data + 8, static_cast<size_t>(lump.length - 8));
      s_worldData.vis = rows;
    }
  }
  // All-visible row, long enough for either count of clusters.
  int64_t clusters = leafClusters > s_worldData.numClusters ? leafClusters : s_worldData.numClusters;
  // Rounds the count up to a multiple of 64 and uses it as a byte count: 100 clusters give 128
  // bytes, though one bit each would do.
  int64_t bytes = ((clusters + 63) & ~static_cast<int64_t>(63));
  if (bytes == 0) bytes = 64;
  s_worldData.novis = static_cast<byte *>(R_BspHunk(bytes));
  memset(s_worldData.novis, 0xff, static_cast<size_t>(bytes));
}

// "old;new" of a remap key; false (with the warning) when there is no semicolon.
static bool RemapPair(const char *value, const char *warning) {
  const char *semi = strchr(value, ';');
  if (!semi) {
    ri.Printf(REFPRINT_WARNING, warning, value);
    return false;
  }
  char oldName[MAX_TOKEN_CHARS];
  int len = static_cast<int>(semi - value);
  // The size includes the terminator: for "old;new" len is 3 and the size 4, which leaves "old".
  // An overlong name is cut to the buffer.
  X_strncpyz(oldName, value, len + 1 < MAX_TOKEN_CHARS ? len + 1 : MAX_TOKEN_CHARS);
  R_RemapShader(oldName, semi + 1, "0");
  return true;
}

void R_LoadEntities(void) {
  // Set before parsing, so the default holds when the text has no gridsize key or the parse stops
  // early.
  VectorSet(s_worldData.lightGridSize, 64, 64, 128);
  const bspLump_t &lump = s_bspLoad.lumps[LUMP_ENTITIES];
  // The text ends at its first zero, or at the lump's end.
  const byte *end = static_cast<const byte *>(memchr(lump.data, 0, static_cast<size_t>(lump.length)));
  int length = end ? static_cast<int>(end - lump.data) : lump.length;
  s_worldData.entityString = static_cast<char *>(R_BspHunk(static_cast<int64_t>(length) + 1));
  memcpy(s_worldData.entityString, lump.data, static_cast<size_t>(length));
  s_worldData.entityString[length] = '\0';
  s_worldData.entityParsePoint = s_worldData.entityString;

  // A separate cursor reads the first entity only, leaving entityParsePoint at the start for
  // R_GetEntityToken.
  const char *p = s_worldData.entityString;
  const char *token = COM_ParseExt(&p, true);
  if (strcmp(token, "{") != 0) return;
  for (;;) {
    char key[MAX_TOKEN_CHARS], value[MAX_TOKEN_CHARS];
    token = COM_ParseExt(&p, true);
    if (!token[0] || !strcmp(token, "}")) break;
    X_strncpyz(key, token, sizeof(key));
    token = COM_ParseExt(&p, true);
    if (!token[0] || !strcmp(token, "}")) break;
    X_strncpyz(value, token, sizeof(value));

    // Only the first 17 characters are compared, so keys with a suffix match too and one map can
    // carry several remaps.
    if (!X_stricmpn(key, "vertexremapshader", 17)) {
      if (!strchr(value, ';')) {
        ri.Printf(REFPRINT_WARNING, "WARNING: no semi colon in vertexshaderremap '%s'\n", value);
        // Leaves the key loop altogether, so a gridsize key further on is not read.
        break;
      }
      if (r_vertexLight->integer) RemapPair(value, "");
      continue;
    }
    if (!X_stricmpn(key, "remapshader", 11)) {
      if (!RemapPair(value, "WARNING: no semi colon in shaderremap '%s'\n")) break;
      continue;
    }
    if (!X_stricmp(key, "gridsize")) {
      // Only the numbers that parse are stored: "32 32" keeps the default 128 for z. Zero or
      // negative sizes are caught in R_LoadLightGrid.
      sscanf(value, "%f %f %f", &s_worldData.lightGridSize[0], &s_worldData.lightGridSize[1],
             &s_worldData.lightGridSize[2]);
    }
  }
}

int R_GetEntityToken(char *buffer, int size) {
  if (!tr.world) {
    if (size > 0) buffer[0] = '\0';
    return 0;
  }
  const char *token = COM_Parse(&s_worldData.entityParsePoint);
  X_strncpyz(buffer, token, size);
  // Both tests are needed: an empty quoted string inside the text also gives an empty token, but
  // the parse point is then still set.
  if (!s_worldData.entityParsePoint && !token[0]) {
    s_worldData.entityParsePoint = s_worldData.entityString;
    return 0;
  }
  return 1;
}

// Grid points lie on multiples of the cell size inside submodel 0's box. For bounds -100 to 200
// and size 64 the origin is -64, the top 192 and the count 5. A mismatch only costs the map its
// grid; the load goes on.
void R_LoadLightGrid(void) {
  worldMap_t &w = s_worldData;
  const bspLump_t &lump = s_bspLoad.lumps[LUMP_LIGHTGRID];
  if (w.numBModels < 1) return;  // the grid's bounds are submodel 0's
  double points = 1;
  bool sane = true;
  for (int i = 0; i < 3; i++) {
    // Written as a negated test so that a NaN fails too, and the division below never sees zero.
    if (!(w.lightGridSize[i] > 0)) {
      sane = false;
      break;
    }
    w.lightGridInverseSize[i] = 1.0f / w.lightGridSize[i];
    w.lightGridOrigin[i] = w.lightGridSize[i] * ceilf(w.bmodels[0].bounds[0][i] * w.lightGridInverseSize[i]);
    float top = w.lightGridSize[i] * floorf(w.bmodels[0].bounds[1][i] * w.lightGridInverseSize[i]);
    double count = std::floor(static_cast<double>((top - w.lightGridOrigin[i]) * w.lightGridInverseSize[i] + 1));
    // A box that spans no grid line fails here: 10 to 50 at size 64 gives origin 64, top 0 and
    // count 0.
    if (!(count >= 1) || count > 0x7fffffff) {
      sane = false;
      break;
    }
    w.lightGridBounds[i] = static_cast<int32_t>(count);
    points *= count;
  }
  // The product is kept in double so that large counts cannot wrap. Equality also makes the length
  // a multiple of 8, which the loop below relies on.
  if (!sane || points * 8 != static_cast<double>(lump.length)) {
    ri.Printf(REFPRINT_WARNING, "WARNING: light grid mismatch\n");
    w.lightGridData = nullptr;
    return;
  }
  w.lightGridData = static_cast<byte *>(R_BspHunk(lump.length));
  memcpy(w.lightGridData, lump.data, static_cast<size_t>(lump.length));
  // Each point starts with two 3-byte colours, shifted in place; its last two bytes stay as they
  // are.
  for (int64_t i = 0; i < lump.length; i += 8) {
    R_ColorShiftLightingBytes(w.lightGridData + i, w.lightGridData + i);
    R_ColorShiftLightingBytes(w.lightGridData + i + 3, w.lightGridData + i + 3);
  }
}
