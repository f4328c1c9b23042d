// The least scene code: nothing is collected, so every scene is empty.
#include "renderer/tr_local.h"

void R_InitNextFrame(void) { backEndData->commands.used = 0; }

void RE_ClearScene(void) {}
void RE_AddRefEntityToScene(const refEntity_t *) {}
void RE_AddPolyToScene(rhandle_t, int, const polyVert_t *, int) {}
void RE_AddLightToScene(const vec3_t, float, float, float, float) {}
void RE_AddAdditiveLightToScene(const vec3_t, float, float, float, float) {}
void RE_RenderScene(const sceneDef_t *) {}
