// The least shadows: no volume is built or marked, so there is nothing to darken, and projected
// shadows keep their geometry.
#include "renderer/tr_local.h"

void RB_ShadowTessEnd(void) {}
void RB_ShadowFinish(void) {}
void RB_ProjectionShadowDeform(void) {}
