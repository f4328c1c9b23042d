// Scene submission: the frame's entities, lights and polygons and the scene and view records the
// draw-surfaces command copies. Least stand-ins (tr_scene_standin.cpp) until scenes are drawn.
#pragma once

#include <cstdint>

#include "renderer/tr_public.h"

struct dlight_t {
  vec3_t origin;
  vec3_t color;
  float radius;
  vec3_t transformed;
  int32_t additive;
};

struct trRefEntity_t {
  int32_t reserved;  // the caller's refEntity_t and the derived lighting come with the scene code
};

struct srfPoly_t {
  int32_t surfaceType;
  rhandle_t hShader;
  int32_t fogIndex;
  int32_t numVerts;
  polyVert_t *verts;
};

struct trRefdef_t {
  int32_t stereoFrame;
};

struct viewParms_t {
  float zFar;
};

// Empties the frame: the command queue and every frame counter.
void R_InitNextFrame(void);
void RE_ClearScene(void);
void RE_AddRefEntityToScene(const refEntity_t *ent);
void RE_AddPolyToScene(rhandle_t hShader, int numVerts, const polyVert_t *verts, int numPolys);
void RE_AddLightToScene(const vec3_t org, float intensity, float r, float g, float b);
void RE_AddAdditiveLightToScene(const vec3_t org, float intensity, float r, float g, float b);
void RE_RenderScene(const sceneDef_t *fd);
