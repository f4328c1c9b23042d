// The defaults of the collision model's upward calls.
#include "collision/cm.h"

static void CM_NoBotDebugPolygons(cmDebugPolygon_t, int) {}

static const cmHooks_t cm_defaultHooks = {CM_NoBotDebugPolygons};

cmHooks_t cm_hooks = cm_defaultHooks;

void CM_ResetHooks(void) { cm_hooks = cm_defaultHooks; }
