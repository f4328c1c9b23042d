// The model registry. Least stand-ins (tr_model_standin.cpp) until models load.
#pragma once

#include <cstdint>

#include "renderer/tr_public.h"

#define MAX_MOD_KNOWN 1024

struct brushModel_t;
struct md3Header_t;  // renderer/tr_md3.h
struct sceneEntity_t;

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
