// The BSP map file, version 46: header, lump directory and the on-disk records.
// Every integer is a little-endian int32 and every real a little-endian float; readers convert
// each field with LittleLong / LittleFloat as they copy it. Sizes are pinned below.
#pragma once

#include "core/shared.h"

#define BSP_FORMAT_VERSION 46

enum bspLump_t {
  BSPLUMP_ENTITIES = 0,     // entity text, 1-byte records, not terminated
  BSPLUMP_SHADERS = 1,      // bspShader_t
  BSPLUMP_PLANES = 2,       // bspPlane_t
  BSPLUMP_NODES = 3,        // bspNode_t
  BSPLUMP_LEAFS = 4,        // bspLeaf_t
  BSPLUMP_LEAFSURFACES = 5, // int32 surface numbers
  BSPLUMP_LEAFBRUSHES = 6,  // int32 brush numbers
  BSPLUMP_MODELS = 7,       // bspModel_t
  BSPLUMP_BRUSHES = 8,      // bspBrush_t
  BSPLUMP_BRUSHSIDES = 9,   // bspBrushSide_t
  BSPLUMP_VERTICES = 10,    // bspVertex_t
  BSPLUMP_INDEXES = 11,     // int32 (renderer only)
  BSPLUMP_FOGS = 12,        // bspFog_t (renderer only)
  BSPLUMP_SURFACES = 13,    // bspSurface_t
  BSPLUMP_LIGHTMAPS = 14,   // 128 x 128 RGB pages (renderer only)
  BSPLUMP_LIGHTGRID = 15,   // 8-byte grid cells (renderer only)
  BSPLUMP_VISIBILITY = 16,  // cluster count, row bytes, rows
  BSP_NUM_LUMPS = 17,
};

struct bspLumpEntry_t {
  int32_t fileofs;  // bytes from the start of the file
  int32_t filelen;  // bytes
};

struct bspHeader_t {
  int32_t ident;    // not checked
  int32_t version;  // BSP_FORMAT_VERSION
  bspLumpEntry_t lumps[BSP_NUM_LUMPS];
};
static_assert(sizeof(bspHeader_t) == 144);

struct bspShader_t {
  char shader[MAX_QPATH];  // zero-padded, not necessarily terminated
  int32_t surfaceFlags;    // SURFACEFLAG_*
  int32_t contentFlags;    // CONTENTFLAG_*
};
static_assert(sizeof(bspShader_t) == 72);

struct bspPlane_t {
  float normal[3];
  float dist;  // normal . p == dist on the plane
};
static_assert(sizeof(bspPlane_t) == 16);

struct bspNode_t {
  int32_t planeNum;
  int32_t children[2];  // >= 0 node number; < 0 leaf -1 - child
  int32_t mins[3];      // not read by the collision model
  int32_t maxs[3];
};
static_assert(sizeof(bspNode_t) == 36);

struct bspLeaf_t {
  int32_t cluster;  // -1 for none
  int32_t area;     // -1 for none
  int32_t mins[3];
  int32_t maxs[3];
  int32_t firstLeafSurface;
  int32_t numLeafSurfaces;
  int32_t firstLeafBrush;
  int32_t numLeafBrushes;
};
static_assert(sizeof(bspLeaf_t) == 48);

struct bspModel_t {
  float mins[3];
  float maxs[3];
  int32_t firstSurface;
  int32_t numSurfaces;
  int32_t firstBrush;
  int32_t numBrushes;
};
static_assert(sizeof(bspModel_t) == 40);

struct bspBrush_t {
  int32_t firstSide;  // the first six sides bound the brush: -x, +x, -y, +y, -z, +z
  int32_t numSides;
  int32_t shaderNum;
};
static_assert(sizeof(bspBrush_t) == 12);

struct bspBrushSide_t {
  int32_t planeNum;
  int32_t shaderNum;
};
static_assert(sizeof(bspBrushSide_t) == 8);

struct bspVertex_t {
  float xyz[3];
  float st[2];        // texture coordinates
  float lightmap[2];  // lightmap coordinates
  float normal[3];
  byte color[4];
};
static_assert(sizeof(bspVertex_t) == 44);

enum bspSurfaceType_t {
  BSPSURF_BAD = 0,
  BSPSURF_PLANAR = 1,
  BSPSURF_PATCH = 2,
  BSPSURF_TRIANGLES = 3,
  BSPSURF_FLARE = 4,
};

struct bspSurface_t {
  int32_t shaderNum;
  int32_t fogNum;
  int32_t surfaceType;  // bspSurfaceType_t
  int32_t firstVert;
  int32_t numVerts;
  int32_t firstIndex;
  int32_t numIndexes;
  int32_t lightmapNum;
  int32_t lightmapX, lightmapY;
  int32_t lightmapWidth, lightmapHeight;
  float lightmapOrigin[3];
  float lightmapVecs[3][3];  // for patches, [0] and [1] are the bounds
  int32_t patchWidth;        // control points per row
  int32_t patchHeight;       // control points per column
};
static_assert(sizeof(bspSurface_t) == 104);

struct bspFog_t {
  char shader[MAX_QPATH];
  int32_t brushNum;
  int32_t visibleSide;  // -1 for none
};
static_assert(sizeof(bspFog_t) == 72);

#define BSP_LIGHTMAP_SIZE 128                                   // texels per side of a page
#define BSP_LIGHTMAP_BYTES (BSP_LIGHTMAP_SIZE * BSP_LIGHTMAP_SIZE * 3)
#define BSP_LIGHTGRID_CELL_BYTES 8                              // ambient RGB, directed RGB, 2 angles
