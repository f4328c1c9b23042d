// The least model registry: records exist (the world's submodels need them), but every name
// gives the default model, which has no tags and no size.
#include "renderer/tr_local.h"
#include "renderer/tr_surface.h"

void R_ModelInit(void) {
  tr.numModels = 0;
  modelRecord_t *bad = R_AllocModel();
  bad->type = MODELKIND_BAD;
}

modelRecord_t *R_AllocModel(void) {
  if (tr.numModels == MAX_MOD_KNOWN) return nullptr;
  auto *mod = static_cast<modelRecord_t *>(ri.Hunk_Alloc(sizeof(modelRecord_t), REF_HUNK_PREF_LOW));
  mod->index = tr.numModels;
  tr.models[tr.numModels++] = mod;
  return mod;
}

modelRecord_t *R_GetModelByHandle(rhandle_t handle) {
  if (handle < 1 || handle >= tr.numModels) return tr.models[0];
  return tr.models[handle];
}
void R_Modellist_f(void) {}
rhandle_t RE_RegisterModel(const char *) { return 0; }
int R_LerpTag(orientation_t *, rhandle_t, int, int, float, const char *) { return 0; }

void R_ModelBounds(rhandle_t, vec3_t mins, vec3_t maxs) {
  for (int i = 0; i < 3; i++) {
    mins[i] = maxs[i] = 0;
  }
}

void R_AddMD3Surfaces(sceneEntity_t *) {}
void R_MDRAddAnimSurfaces(sceneEntity_t *) {}
rhandle_t R_RegisterMD3(const char *, modelRecord_t *) { return 0; }
rhandle_t R_RegisterMDR(const char *, modelRecord_t *) { return 0; }
void RB_MDRSurfaceAnim(void *) {}
