// The model registry and what the animated kinds share: level of detail, whole-model cull, fog
// volume, skin shaders and the shadow surfaces.
#pragma once

#include <cstdint>

#include "renderer/tr_public.h"

#define MAX_MOD_KNOWN 1024

struct brushModel_t;
struct md3Header_t;  // renderer/tr_md3.h
struct md3Frame_t;
struct sceneEntity_t;
struct shaderRecord_t;
struct skin_t;
enum surfaceKind_t : int32_t;

enum modelKind_t { MODELKIND_BAD, MODELKIND_BRUSH, MODELKIND_MD3, MODELKIND_MDR, MODELKIND_IXM };

#define MD3_MAX_LODS 3

// One registered model, in level memory.
struct modelRecord_t {
  char name[MAX_QPATH];
  int32_t type;  // modelKind_t
  int32_t index;  // its own handle
  int32_t dataSize;
  brushModel_t *bmodel;
  md3Header_t *md3[MD3_MAX_LODS];  // index 0 the most detailed
  void *modelData;  // MDR or IXM data
  int32_t numLods;
};

// Empties the registry and makes handle 0, the bad model.
void R_ModelInit(void);
// A new zero-filled record with the next handle, or null when MAX_MOD_KNOWN exist.
modelRecord_t *R_AllocModel(void);
// The record of a handle; an unknown handle gives record 0.
modelRecord_t *R_GetModelByHandle(rhandle_t handle);
void R_Modellist_f(void);
rhandle_t RE_RegisterModel(const char *name);
int R_LerpTag(orientation_t *tag, rhandle_t handle, int startFrame, int endFrame, float frac, const char *tagName);
void R_ModelBounds(rhandle_t handle, vec3_t mins, vec3_t maxs);
// The surface producers of the animated kinds, for the current entity.
void R_AddMD3Surfaces(sceneEntity_t *ent);
void R_MDRAddAnimSurfaces(sceneEntity_t *ent);
void R_AddIXMSurfaces(sceneEntity_t *ent);

// The loaders of the registry's table: each returns the record's handle, or 0 with the record
// left MODELKIND_BAD.
rhandle_t R_RegisterMD3(const char *name, modelRecord_t *mod);
rhandle_t R_RegisterMDR(const char *name, modelRecord_t *mod);
rhandle_t R_RegisterIXM(const char *name, modelRecord_t *mod);
// The tag query of an IXM model's data; 1 when the joint was found.
int R_IXMLerpTag(orientation_t *tag, void *data, int startFrame, int endFrame, float frac, const char *tagName);

// --- shared by the animated kinds (tr_model.cpp) ---

// Drawn only in portal and mirror views, so in the main view only its shadows appear.
bool R_IsPersonalModel(const sceneEntity_t *ent);
// The level of detail of the current model (MD3 or MDR) for the entity, in 0..numLods-1.
int R_ComputeLOD(sceneEntity_t *ent);
// Whole-model cull of two frames' spheres and boxes (the first 40 bytes of MD3 and MDR frames)
// in the current orientation, counted in tr.pc: CULLRESULT_OUT when nothing can be seen.
int R_CullModel(const md3Frame_t *frame, const md3Frame_t *oldFrame, const sceneEntity_t *ent);
// The first world fog volume (from 1) whose box strictly overlaps the sphere's box; 0 for none,
// and always 0 in a scene without world.
int R_FogNumForSphere(const vec3_t centre, float radius);
// The fog volume of the entity's current frame of an MD3 level.
int R_ComputeFogNum(md3Header_t *header, const sceneEntity_t *ent);
// The custom skin's shader for a surface name (case-sensitive), or defaultShader when the skin
// has no such surface; null when the entity has no usable custom skin.
shaderRecord_t *R_CustomSkinShader(const sceneEntity_t *ent, const char *surfaceName, const skin_t **skinOut);
// Queues an animated model's surface: its stencil or projection shadow when they apply, then
// (unless personal) the surface itself with its shader and fog.
void R_AddModelSurface(surfaceKind_t *surface, shaderRecord_t *shader, int fogNum, const sceneEntity_t *ent,
                       bool personal);
// Applies RENDERFLAG_WRAPFRAMES and the frame check of the queuing (message of the caller's
// name); the entity's frames are within 0..numFrames-1 afterwards.
void R_CheckModelFrames(sceneEntity_t *ent, int numFrames, const char *caller);
