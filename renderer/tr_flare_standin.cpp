// The least flares: there are none to clear.
#include "renderer/tr_local.h"

void R_ClearFlares(void) {}
void RB_RenderFlares(void) {}
