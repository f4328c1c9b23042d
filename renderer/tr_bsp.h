// The renderer's copy of the level: the world record built from a BSP version 46 map, its node
// tree, drawable surface payloads, submodels, fog volumes, light grid and visibility, and the
// load itself (tr_bsp.cpp, tr_bsp_tree.cpp).
#pragma once

#include <cstdint>

#include "core/mathlib.h"
#include "renderer/tr_shader.h"

#define BSP_VERSION 46
#define BSP_LUMP_COUNT 17
#define BSP_HEADER_SIZE (8 + 8 * BSP_LUMP_COUNT)
#define LIGHTMAP_SIZE 128
#define LIGHTMAP_BYTES (LIGHTMAP_SIZE * LIGHTMAP_SIZE * 3)
#define MAX_FACE_POINTS 64
#define MAX_PATCH_SIZE 32  // control points per direction the conversion buffer holds
#define SURFACEFLAG_NODRAW 0x80
#define SURFACEFLAG_NOIMPACT 0x10  // no marks, no impact effects
#define SURFACEFLAG_NOMARKS 0x20

// The first word of every drawable surface payload and the index into the tessellator table.
enum surfaceKind_t : int32_t {
  SURFKIND_BAD,
  SURFKIND_SKIP,  // collision-only patch: drawn as nothing
  SURFKIND_FACE,
  SURFKIND_GRID,
  SURFKIND_TRIANGLES,
  SURFKIND_POLY,
  SURFKIND_MD3,
  SURFKIND_MDR,
  SURFKIND_IXM,
  SURFKIND_FLARE,
  SURFKIND_ENTITY,
  SURFKIND_COUNT
};

// A map vertex: the same 44 bytes in the file (little-endian) and in memory (host order).
struct worldVertex_t {
  vec3_t xyz;
  float st[2];
  float lightmap[2];
  vec3_t normal;
  byte color[4];
};
static_assert(sizeof(worldVertex_t) == 44, "worldVertex_t is the map file's draw vertex");

// A shader record of lump 1 as the file has it (flags converted to host order).
struct worldShader_t {
  char name[MAX_QPATH];
  int32_t surfaceFlags;
  int32_t contentFlags;
};
static_assert(sizeof(worldShader_t) == 72);

// Planar face: header, numPoints points of 8 floats (position, st, lightmap st, colour bytes in
// the eighth float's place) and numIndices indexes, in one allocation.
struct faceSurface_t {
  surfaceKind_t surfaceType;
  plane_t plane;
  int32_t dlightBits;
  int32_t numPoints;
  int32_t numIndices;
  int32_t ofsIndices;  // bytes from the start of the record to the index array
};
#define FACE_POINT_FLOATS 8
inline float *R_FacePoints(faceSurface_t *face) { return reinterpret_cast<float *>(face + 1); }
inline int32_t *R_FaceIndexes(faceSurface_t *face) {
  return reinterpret_cast<int32_t *>(reinterpret_cast<byte *>(face) + face->ofsIndices);
}

// Curved surface grid: width x height vertices (at most 65 each) row by row after the record.
struct gridSurface_t {
  surfaceKind_t surfaceType;
  int32_t dlightBits;
  vec3_t meshBounds[2];  // cull box over all vertices
  vec3_t localOrigin;    // centre of the cull box
  float meshRadius;
  vec3_t lodOrigin;  // level-of-detail sphere, shared by the patches of one group
  float lodRadius;
  int32_t lodFixed;     // fix mark of the shared-error pass
  int32_t lodStitched;  // stitch mark of the crack pass
  int32_t width, height;
  float *widthLodError;   // width entries, one per column
  float *heightLodError;  // height entries, one per row
};
inline worldVertex_t *R_GridVerts(gridSurface_t *grid) { return reinterpret_cast<worldVertex_t *>(grid + 1); }

// Triangle soup: the vertex array, then the index array, follow the record.
struct triangleSurface_t {
  surfaceKind_t surfaceType;
  int32_t dlightBits;
  vec3_t bounds[2];
  int32_t numIndexes;
  int32_t *indexes;
  int32_t numVerts;
  worldVertex_t *verts;
};

struct flareSurface_t {
  surfaceKind_t surfaceType;
  vec3_t origin;
  vec3_t normal;
  vec3_t color;
};

struct worldSurface_t {
  int32_t viewCount;  // the view or mark pass that last took it
  shaderRecord_t *shader;
  int32_t fogIndex;      // 0 no fog
  surfaceKind_t *data;   // the payload
};

// Node and leaf share one record.
struct worldNode_t {
  int32_t contents;  // -1 inner node, 0 leaf
  int32_t visframe;  // visibility count of the last marking that reached it
  vec3_t mins, maxs;
  worldNode_t *parent;
  // inner nodes
  plane_t *plane;
  worldNode_t *children[2];
  // leaves
  int32_t cluster;
  int32_t area;
  worldSurface_t **firstmarksurface;
  int32_t nummarksurfaces;
};

struct brushModel_t {
  vec3_t bounds[2];
  worldSurface_t *firstSurface;
  int32_t numSurfaces;
};

struct fogVolume_t {
  int32_t originalBrushNumber;
  vec3_t bounds[2];
  uint32_t colorInt;  // ColorBytes4 of the fog colour times the identity light
  float tcScale;      // texture coordinate scale over distance
  fogDef_t parms;
  int32_t hasSurface;
  float surface[4];  // normal and distance of the visible side, facing out of the fog
};

struct worldMap_t {
  char name[MAX_QPATH];
  char baseName[MAX_QPATH];  // without directories and extension
  int32_t dataSize;          // hunk bytes the load took

  int32_t numShaders;
  worldShader_t *shaders;

  int32_t numBModels;
  brushModel_t *bmodels;

  int32_t numplanes;
  plane_t *planes;

  int32_t numnodes;  // inner nodes and leaves
  int32_t numDecisionNodes;
  worldNode_t *nodes;

  int32_t numsurfaces;
  worldSurface_t *surfaces;

  int32_t nummarksurfaces;
  worldSurface_t **marksurfaces;

  int32_t numfogs;  // records + 1: entry 0 is no fog
  fogVolume_t *fogs;

  vec3_t lightGridOrigin;
  vec3_t lightGridSize;
  vec3_t lightGridInverseSize;
  int32_t lightGridBounds[3];
  byte *lightGridData;  // 8 bytes per point, x fastest; null without a grid

  int32_t numClusters;
  int32_t clusterBytes;
  const byte *vis;  // numClusters rows of clusterBytes, or null
  byte *novis;      // all-visible row

  char *entityString;
  const char *entityParsePoint;
};

extern worldMap_t s_worldData;

// Reads the map file into s_worldData; every fault of the file is a drop error and leaves no
// world. Once per level (after RE_BeginRegistration).
void RE_LoadWorldMap(const char *name);
// Visibility rows the next load uses instead of copying its own.
void RE_SetWorldVisData(const byte *vis);
// Next token of the world's entity text into buffer (cut to size): 0 once at the end, after
// which the text starts over.
int R_GetEntityToken(char *buffer, int size);
// Colour-shifts r, g, b by the map's overbright shift keeping the hue; in and out may be equal.
// The fourth byte, where present, is the caller's.
void R_ColorShiftLightingBytes(const byte in[3], byte out[3]);
