// The least sky: nothing is drawn and no cloud layer is kept.
#include "renderer/tr_local.h"

void RB_StageIteratorSky(void) { RB_StageIteratorGeneric(); }
void R_InitSkyTexCoords(float) {}
void RB_DrawSun(float, shaderRecord_t *) {}
