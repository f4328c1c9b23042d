// Scene submission: the frame's entities, lights and polygons, the scene description and the
// view records that the draw-surfaces command copies, and the front end's view code (view
// setup, culling, transforms, draw-surface keys and sorting, portals and mirrors).
#pragma once

#include <cstdint>

#include "core/mathlib.h"
#include "renderer/tr_public.h"

struct shaderRecord_t;
struct modelRecord_t;
enum surfaceKind_t : int32_t;

struct sceneLight_t {
  vec3_t origin;
  vec3_t color;  // red, green, blue
  float radius;  // the intensity given
  vec3_t transformed;  // origin in the current entity's space
  int32_t additive;
};

struct sceneEntity_t {
  refEntity_t e;  // the caller's record, copied whole
  float axisLength;  // 1 / |axis0| of a scaled axis, else 1
  int32_t needDlights;
  int32_t lightingCalculated;
  vec3_t lightDir;  // in the entity's own axes
  vec3_t ambientLight;
  uint32_t ambientLightInt;  // bytes red, green, blue, 255
  vec3_t directedLight;
};

// A scene polygon; its vertices live in the frame's polygon vertex array.
struct srfPoly_t {
  int32_t surfaceType;  // SURFKIND_POLY
  rhandle_t hShader;
  int32_t fogIndex;
  int32_t numVerts;
  polyVert_t *verts;
};

struct sortedSurf_t {
  uint32_t sort;   // key: see tr_sort.h
  surfaceKind_t *surface;  // the payload starts with its kind
};

struct sceneState_t {
  int32_t x, y, width, height;  // pixels, y from the top
  float fov_x, fov_y;
  vec3_t vieworg;
  vec3_t viewaxis[3];
  int32_t stereoFrame;
  int32_t time;  // milliseconds
  int32_t rdflags;
  byte areamask[REF_AREAMASK_BYTES];
  int32_t areamaskModified;
  double floatTime;  // seconds
  char text[MAX_RENDER_STRINGS][MAX_RENDER_STRING_LENGTH];
  int32_t num_entities;
  sceneEntity_t *entities;
  int32_t num_dlights;
  sceneLight_t *dlights;
  int32_t numPolys;
  srfPoly_t *polys;
  int32_t numDrawSurfs;  // the frame's count (taken modulo MAX_DRAWSURFS)
  sortedSurf_t *drawSurfs;
};

struct viewOrient_t {
  vec3_t origin;
  vec3_t axis[3];
  vec3_t viewOrigin;  // the viewer in this orientation's axes
  float modelMatrix[16];  // column by column
};

struct viewSetup_t {
  viewOrient_t orientation;  // of the viewer
  viewOrient_t world;        // the world's model-view matrix
  vec3_t pvsOrigin;          // decides visibility; not the view origin in portal views
  int32_t isPortal;
  int32_t isMirror;
  int32_t frameSceneNum;
  int32_t frameCount;
  plane_t portalPlane;  // clips what lies behind a portal's camera
  int32_t viewportX, viewportY, viewportWidth, viewportHeight;  // y from the bottom
  float fovX, fovY;
  float projectionMatrix[16];
  plane_t frustum[4];  // left, right, bottom, top
  vec3_t visBounds[2];
  float zFar;
  int32_t stereoFrame;
};

// Cull results.
enum cullResult_t { CULLRESULT_IN = 0, CULLRESULT_CLIP = 1, CULLRESULT_OUT = 2 };

#define REFENTITYNUM_WORLD 1023  // the entity number of world surfaces in the sort key

// Frame counters, reset by R_InitNextFrame: what the frame holds, and where the current scene
// starts in each array.
extern int r_numentities, r_firstSceneEntity;
extern int r_numdlights, r_firstSceneDlight;
extern int r_numpolys, r_firstScenePoly;
extern int r_numpolyverts;
extern int r_firstSceneDrawSurf;
extern bool r_drawSurfsDropped;  // the frame reached MAX_DRAWSURFS (warned once)

// Empties the frame: the command queue and every frame counter.
void R_InitNextFrame(void);
void RE_ClearScene(void);
void RE_AddRefEntityToScene(const refEntity_t *ent);
void RE_AddPolyToScene(rhandle_t hShader, int numVerts, const polyVert_t *verts, int numPolys);
void RE_AddLightToScene(const vec3_t org, float intensity, float r, float g, float b);
void RE_AddAdditiveLightToScene(const vec3_t org, float intensity, float r, float g, float b);
void RE_RenderScene(const sceneDef_t *fd);
// One draw surface per scene polygon, as world surfaces.
void R_AddPolygonSurfaces(void);

// --- views (tr_main.cpp) ---

// Queues surface with the key of shader, the current entity, fogIndex and dlightMap. Stops at
// MAX_DRAWSURFS surfaces in a frame.
void R_AddDrawSurf(surfaceKind_t *surface, shaderRecord_t *shader, int fogIndex, int dlightMap);
void R_DecomposeSort(uint32_t sort, int *entityNum, shaderRecord_t **shader, int *fogNum, int *dlightMap);
// Culls against the current view's frustum: bounds in the current orientation's space, a point
// and radius in world or local space.
int R_CullLocalBox(vec3_t bounds[2]);
int R_CullPointAndRadius(const vec3_t origin, float radius);
int R_CullLocalPointAndRadius(const vec3_t origin, float radius);
// Transforms with the current orientation.
void R_LocalNormalToWorld(const vec3_t local, vec3_t world);
void R_LocalPointToWorld(const vec3_t local, vec3_t world);
void R_WorldToLocal(const vec3_t world, vec3_t local);
void R_TransformModelToClip(const vec3_t src, const float *modelMatrix, const float *projectionMatrix, vec4_t eye,
                            vec4_t dst);
void R_TransformClipToWindow(const vec4_t clip, const viewSetup_t *view, vec4_t normalized, vec4_t window);
// out = a * b, 4x4 column by column; out must not be an input.
void myGlMultMatrix(const float *a, const float *b, float *out);
void R_RotateForEntity(sceneEntity_t *ent, const viewSetup_t *viewParms, viewOrient_t *orient);
void R_RotateForViewer(void);
void R_SetupProjection(viewSetup_t *dest, float zProj, bool computeFrustum);
void R_SetupProjectionZ(viewSetup_t *dest);
int R_SpriteFogNum(const sceneEntity_t *ent);
void R_AddEntitySurfaces(void);
void R_GenerateDrawSurfs(void);
void R_RenderView(const viewSetup_t *parms);
// One stable pass of the byte at bytePos (0 most significant) of the keys.
void R_Radix(int bytePos, int size, const sortedSurf_t *source, sortedSurf_t *dest);
void R_SortDrawSurfs(sortedSurf_t *drawSurfs, int numDrawSurfs);
// The flip from X forward, Y left, Z up into GL's eye space.
extern const float s_flipMatrix[16];

// --- portals and mirrors (tr_portal.cpp) ---

// 1 when a mirror or portal view of the surface was rendered.
int R_MirrorViewBySurface(sortedSurf_t *drawSurf, int entityNum);
void R_PlaneForSurface(const surfaceKind_t *surfType, plane_t *plane);
