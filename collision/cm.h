// The collision model: the clip map loaded from a BSP map, clip handles, point and box
// queries, areas and area portals, cluster visibility, box and capsule traces.
// Main thread only; the clip map and the temporary box model are global.
#pragma once

#include "core/shared.h"
#include "core/mathlib.h"

// Content flags of map shaders, brushes and patches (compared with a query's content mask).
#define CONTENTFLAG_SOLID 0x1
#define CONTENTFLAG_LAVA 0x8
#define CONTENTFLAG_SLIME 0x10
#define CONTENTFLAG_WATER 0x20
#define CONTENTFLAG_FOG 0x40
#define CONTENTFLAG_AREAPORTAL 0x8000
#define CONTENTFLAG_PLAYERCLIP 0x10000
#define CONTENTFLAG_MONSTERCLIP 0x20000
#define CONTENTFLAG_CLUSTERPORTAL 0x100000
#define CONTENTFLAG_DONOTENTER 0x200000
#define CONTENTFLAG_ORIGIN 0x1000000
#define CONTENTFLAG_BODY 0x2000000  // the temporary box brush, capsule hits
#define CONTENTFLAG_DETAIL 0x8000000
#define CONTENTFLAG_STRUCTURAL 0x10000000
#define CONTENTFLAG_TRANSLUCENT 0x20000000
#define CONTENTFLAG_NODROP 0x80000000u

// Surface flags of map shaders (reported by traces for the surface hit).
#define SURFACEFLAG_NODAMAGE 0x1
#define SURFACEFLAG_SLICK 0x2
#define SURFACEFLAG_SKY 0x4
#define SURFACEFLAG_LADDER 0x8
#define SURFACEFLAG_NOIMPACT 0x10
#define SURFACEFLAG_NOMARKS 0x20
#define SURFACEFLAG_FLESH 0x40
#define SURFACEFLAG_NODRAW 0x80
#define SURFACEFLAG_HINT 0x100
#define SURFACEFLAG_NOLIGHTMAP 0x400
#define SURFACEFLAG_POINTLIGHT 0x800
#define SURFACEFLAG_METALSTEPS 0x1000
#define SURFACEFLAG_NOSTEPS 0x2000
#define SURFACEFLAG_NONSOLID 0x4000
#define SURFACEFLAG_LIGHTFILTER 0x8000
#define SURFACEFLAG_ALPHASHADOW 0x10000
#define SURFACEFLAG_NODLIGHT 0x20000
#define SURFACEFLAG_DUST 0x40000

// A clip handle names a collision model: 0 the world, 1 .. CM_NumInlineModels() - 1 the
// inline models, and the two temporary models of CM_TempBoxModel. A handle below the inline
// model count always means the inline model, even when it is 254 or 255.
typedef int32_t clipHandle_t;
#define TEMP_CAPSULE_HANDLE 254
#define TEMP_BOX_HANDLE 255
#define MAX_SUBMODELS 256        // most inline models in a map, the world included
#define MAX_MAP_AREAS 256        // most areas: the area mask of a snapshot holds 256 bits
#define MAX_MAP_AREA_BYTES (MAX_MAP_AREAS / 8)

// Result of a trace; shared with the game modules (56 bytes).
struct trace_t {
  int32_t allsolid;    // the whole move lies inside solid
  int32_t startsolid;  // the start lies inside solid
  float fraction;      // part of the move completed, 0..1; 1 = nothing hit
  vec3_t endpos;       // where the move stopped
  plane_t plane;       // surface hit
  int32_t surfaceFlags;  // SURFACEFLAG_* of the surface hit
  int32_t contents;      // CONTENTFLAG_* of what was hit
  int32_t entityNum;     // never written here; the server fills it
};
static_assert(sizeof(trace_t) == 56);
static_assert(offsetof(trace_t, plane) == 24);
static_assert(offsetof(trace_t, surfaceFlags) == 44);

// ---------------------------------------------------------------------------------------------
// Loading and clip handles.

// Loads the map at a game path (read through the filesystem) into the clip map and stores
// its checksum (the file's block checksum, the same value on every host) in *checksum.
// A client load of the map that the last server load stored is skipped. Drop errors on
// every fault of the file; a failed load leaves the clip map empty (as CM_ClearMap).
void CM_LoadMap(const char *name, bool clientload, int *checksum);
// The same from a whole file already in memory ([length] bytes, not modified).
void CM_LoadMapFromBuffer(const char *name, const void *buffer, int length, bool clientload,
                          int *checksum);
// Forgets the clip map (its memory belongs to the hunk, which is cleared with it).
void CM_ClearMap();

// Model number in [0, CM_NumInlineModels()) to its handle; drop error otherwise.
clipHandle_t CM_InlineModel(int index);
// Makes the temporary box (255) or, with capsule, the temporary capsule (254) from the
// corners; the handle stays meaningful until the next call.
clipHandle_t CM_TempBoxModel(const vec3_t mins, const vec3_t maxs, bool capsule);
// Copies the model's corners (a loaded model's file corners widened by 1 unit).
void CM_ModelBounds(clipHandle_t model, vec3_t mins, vec3_t maxs);

int CM_NumInlineModels();
// Entity text, always zero-terminated.
const char *CM_EntityString();
// Leaf number in [0, leaf count); drop error otherwise.
int CM_LeafCluster(int leafnum);
int CM_LeafArea(int leafnum);

// ---------------------------------------------------------------------------------------------
// Point and box queries, areas, visibility.

// Leaf that holds the point; 0 with no map.
int CM_PointLeafnum(const vec3_t p);
// OR of the contents of the model's brushes that hold the point; 0 with no map.
int CM_PointContents(const vec3_t p, clipHandle_t model);
// The same for the model placed at origin and rotated by angles (degrees).
int CM_TransformedPointContents(const vec3_t p, clipHandle_t model, const vec3_t origin,
                                const vec3_t angles);
// Fills list (listsize entries at most) with the leaves the box touches, front before back;
// returns the count; *lastLeaf gets the last leaf reached that has a cluster (0 if none).
int CM_BoxLeafnums(const vec3_t mins, const vec3_t maxs, int *list, int listsize, int *lastLeaf);
// Visibility row of a cluster (bit c & 7 of byte c >> 3: cluster c may be seen); cluster
// out of range or no visibility data: the first row.
const byte *CM_ClusterPVS(int cluster);

// Opens (open true) or closes one area portal between two areas; negative areas are ignored.
void CM_AdjustAreaPortalState(int area1, int area2, bool open);
bool CM_AreasConnected(int area1, int area2);
// ORs the mask of areas connected to area into buffer ((area count + 7) >> 3 bytes, at most
// MAX_MAP_AREA_BYTES); returns that byte count. Area -1 sets every bit.
int CM_WriteAreaBits(byte *buffer, int area);
// Recomputes the flood groups of the areas.
void CM_FloodAreaConnections();
// False when the boxes lie apart by more than 0.125 on some axis.
bool CM_BoundsIntersect(const vec3_t mins, const vec3_t maxs, const vec3_t mins2,
                        const vec3_t maxs2);

// ---------------------------------------------------------------------------------------------
// Traces (start == end is a position test). mins and maxs may be null (zero box).

void CM_BoxTrace(trace_t *results, const vec3_t start, const vec3_t end, const vec3_t mins,
                 const vec3_t maxs, clipHandle_t model, int brushmask, bool capsule);
// Against the model placed at origin and rotated by angles (pitch, yaw, roll in degrees).
void CM_TransformedBoxTrace(trace_t *results, const vec3_t start, const vec3_t end,
                            const vec3_t mins, const vec3_t maxs, clipHandle_t model,
                            int brushmask, const vec3_t origin, const vec3_t angles, bool capsule);

// ---------------------------------------------------------------------------------------------
// Patch debug view: draws the facets of the patch last hit through the renderer's polygon
// callback (colour bits 1 red, 2 green, 4 blue; count points of 3 floats).
typedef void (*cmDebugPolygon_t)(int color, int numPoints, float *points);
void CM_DrawDebugSurface(cmDebugPolygon_t drawPoly);

// Counters of the frame's statistics (com_showtrace).
extern int c_pointcontents;
extern int c_traces;
extern int c_brush_traces;
extern int c_patch_traces;

// What the collision model calls of the layers above it; engine/ fills the table at start-up, a
// test may point entries at recorders. Each entry starts as the do-nothing default described.
struct cmHooks_t {
  // The bot library's debug polygons through drawPoly, for r_debugSurface values other than 1
  // (value). Default: nothing drawn.
  void (*drawBotDebugPolygons)(cmDebugPolygon_t drawPoly, int value);
};

extern cmHooks_t cm_hooks;
// Puts every entry back to its default.
void CM_ResetHooks(void);
