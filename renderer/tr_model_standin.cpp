// The least model registry: every name gives the default model, which has no tags and no size.
#include "renderer/tr_local.h"

void R_ModelInit(void) {}
void R_Modellist_f(void) {}
rhandle_t RE_RegisterModel(const char *) { return 0; }
int R_LerpTag(orientation_t *, rhandle_t, int, int, float, const char *) { return 0; }

void R_ModelBounds(rhandle_t, vec3_t mins, vec3_t maxs) {
  for (int i = 0; i < 3; i++) {
    mins[i] = maxs[i] = 0;
  }
}
