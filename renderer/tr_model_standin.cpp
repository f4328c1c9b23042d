// The least model registry: every name gives the default model, which has no tags, no size and
// no surfaces.
#include "renderer/tr_local.h"

namespace {
modelRecord_t defaultModel;
}

void R_ModelInit(void) {}
void R_Modellist_f(void) {}
rhandle_t RE_RegisterModel(const char *) { return 0; }
modelRecord_t *R_GetModelByHandle(rhandle_t) { return &defaultModel; }
int R_LerpTag(orientation_t *, rhandle_t, int, int, float, const char *) { return 0; }

void R_ModelBounds(rhandle_t, vec3_t mins, vec3_t maxs) {
  for (int i = 0; i < 3; i++) {
    mins[i] = maxs[i] = 0;
  }
}

void R_AddMD3Surfaces(sceneEntity_t *) {}
void R_MDRAddAnimSurfaces(sceneEntity_t *) {}
void R_AddIXMSurfaces(sceneEntity_t *) {}
