// The least flares: none is queued, so there are none to clear or draw.
#include "renderer/tr_local.h"

void R_ClearFlares(void) {}
void RB_AddFlare(void *, int, vec3_t, vec3_t, vec3_t) {}
void RB_RenderFlares(void) {}
