// The least shadows: no volume was marked, so there is nothing to darken.
#include "renderer/tr_local.h"

void RB_ShadowFinish(void) {}
