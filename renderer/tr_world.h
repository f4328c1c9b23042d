// The world map record and the queries on it. The loader and the traversal are least stand-ins
// (tr_world_standin.cpp) until maps load.
#pragma once

#include "collision/bspfile.h"
#include "core/mathlib.h"
#include "renderer/tr_public.h"
#include "renderer/tr_shader.h"

struct sceneEntity_t;
struct sceneLight_t;
struct viewOrient_t;

// The first word of every drawable surface payload and the index into rb_surfaceTable.
enum surfaceKind_t : int32_t {
  SURFKIND_BAD,
  SURFKIND_SKIP,  // a patch that draws nothing
  SURFKIND_FACE,
  SURFKIND_GRID,
  SURFKIND_TRIANGLES,
  SURFKIND_POLY,  // a scene polygon
  SURFKIND_MD3,
  SURFKIND_MDR,
  SURFKIND_IXM,
  SURFKIND_FLARE,
  SURFKIND_ENTITY,  // an entity drawn without a model
  SURFKIND_COUNT
};

// A vertex of the map, the same 44 bytes in the file and in memory.
struct worldVertex_t {
  vec3_t xyz;
  float st[2];
  float lightmap[2];
  vec3_t normal;
  byte color[4];
};
static_assert(sizeof(worldVertex_t) == 44);

// A planar face: its points (8 floats each: position, s, t, lightmap s, t, the colour bytes in
// the eighth float's place) and then its indexes follow the record in one allocation.
struct faceSurface_t {
  surfaceKind_t surfaceType;  // SURFKIND_FACE
  plane_t plane;
  int32_t dlightBits;
  int32_t numPoints;
  int32_t numIndices;
  int32_t ofsIndices;  // bytes from the record's start to its indexes
  float points[1][8];  // numPoints of them
};

// A triangle soup; its vertex and index arrays follow the record in one allocation.
struct triangleSurface_t {
  surfaceKind_t surfaceType;  // SURFKIND_TRIANGLES
  int32_t dlightBits;
  vec3_t bounds[2];
  int32_t numIndexes;
  int32_t *indexes;
  int32_t numVerts;
  worldVertex_t *verts;
};

// A fog brush of the map; entry 0 of the world's array stays empty and stands for no fog.
struct fogVolume_t {
  int32_t originalBrushNumber;
  vec3_t bounds[2];  // mins, maxs
  uint32_t colorInt;  // ColorBytes4 of the fog colour
  float tcScale;
  fogDef_t parms;
  int32_t hasSurface;
  float surface[4];  // normal and distance
};

struct worldSurface_t {
  int32_t viewCount;  // the view or mark pass that last took it
  shaderRecord_t *shader;
  int32_t fogIndex;  // the file's fog index + 1
  surfaceKind_t *data;
};

// Inner nodes and leaves share the record; contents is -1 for an inner node.
struct worldNode_t {
  int32_t contents;
  int32_t visframe;
  vec3_t mins, maxs;
  worldNode_t *parent;
  plane_t *plane;           // inner nodes
  worldNode_t *children[2];
  int32_t cluster;          // leaves
  int32_t area;
  worldSurface_t **firstmarksurface;
  int32_t nummarksurfaces;
};

struct brushModel_t {
  vec3_t bounds[2];
  worldSurface_t *firstSurface;
  int32_t numSurfaces;
};

struct worldMap_t {
  char name[MAX_QPATH];
  char baseName[MAX_QPATH];  // without directories and extension
  int32_t dataSize;          // hunk bytes of the load
  int32_t numShaders;
  bspShader_t *shaders;
  brushModel_t *bmodels;
  int32_t numplanes;
  plane_t *planes;
  int32_t numnodes;  // nodes plus leaves
  int32_t numDecisionNodes;
  worldNode_t *nodes;
  int32_t numsurfaces;
  worldSurface_t *surfaces;
  int32_t nummarksurfaces;
  worldSurface_t **marksurfaces;
  int32_t numfogs;  // lump records + 1
  fogVolume_t *fogs;
  vec3_t lightGridOrigin;
  vec3_t lightGridSize;
  vec3_t lightGridInverseSize;
  int32_t lightGridBounds[3];
  byte *lightGridData;  // 8 bytes per point, or null
  int32_t numClusters;
  int32_t clusterBytes;
  const byte *vis;  // may be null
  byte *novis;      // the all-visible row
  char *entityString;
  char *entityParsePoint;
};

void RE_LoadWorldMap(const char *name);
void RE_SetWorldVisData(const byte *vis);
int R_GetEntityToken(char *buffer, int size);
int R_inPVS(const vec3_t p1, const vec3_t p2);
int R_LightForPoint(vec3_t point, vec3_t ambientLight, vec3_t directedLight, vec3_t lightDir);
int R_MarkFragments(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints,
                    vec3_t pointBuffer, int maxFragments, markFragment_t *fragmentBuffer);

// Adds the world surfaces the current view sees (first producer of R_GenerateDrawSurfs); leaves
// the view's visible bounds empty when no leaf was taken.
void R_AddWorldSurfaces(void);
// Adds the surfaces of the current entity's brush model.
void R_AddBrushModelSurfaces(sceneEntity_t *ent);
// Each light's origin expressed in the orientation's axes (sceneLight_t::transformed).
void R_TransformDlights(int count, sceneLight_t *dl, const viewOrient_t *orient);
