// The tessellators of the surface kinds, which append a surface's vertices and indexes to `tess`.
// Least stand-ins (tr_surface_standin.cpp) until every kind is tessellated.
#pragma once

#include "renderer/tr_world.h"

// By surfaceKind_t.
extern void (*rb_surfaceTable[SURFKIND_COUNT])(void *surface);

// Ends the batch and starts another with the same shader and fog when the vertexes and indexes
// would not fit; a request that can never fit is a drop error.
void RB_CheckOverflow(int verts, int indexes);
