// The tessellators of the surface kinds, which append a surface's vertices and indexes to `tess`.
#pragma once

#include "renderer/tr_world.h"

// By surfaceKind_t.
extern void (*rb_surfaceTable[SURFKIND_COUNT])(void *surface);

// The skinning tessellators of the skeletal kinds (with their models).
void RB_MDRSurfaceAnim(void *surface);
void RB_IXMSurfaceAnim(void *surface);

// Ends the batch and starts another with the same shader and fog when the vertexes and indexes
// would not fit; a request that can never fit is a drop error.
void RB_CheckOverflow(int verts, int indexes);

// Appends a camera-facing quad: corners origin +left +up, -left +up, -left -up, +left -up with
// texture coordinates (s1, t1), (s2, t1), (s2, t2), (s1, t2) in both sets.
void RB_AddQuadStampExt(const vec3_t origin, const vec3_t left, const vec3_t up, const byte *color, float s1, float t1,
                        float s2, float t2);
void RB_AddQuadStamp(const vec3_t origin, const vec3_t left, const vec3_t up, const byte *color);
