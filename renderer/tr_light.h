// Entity lighting: the world's light grid sampled at a point (eight surrounding points,
// trilinearly weighted, walls skipped), and the dynamic lights added to an entity's light.
#pragma once

#include "renderer/tr_public.h"

// Ambient and directed light (0..255 scale, times r_ambientScale and r_directedScale) and the
// unit direction towards the light, in world space, at lightOrigin. The world must have grid
// data.
void R_LightGridSample(const vec3_t lightOrigin, vec3_t ambient, vec3_t directed, vec3_t lightDir);
// The grid's light at point: 1, or 0 (outputs untouched) without a world or grid data.
int R_LightForPoint(vec3_t point, vec3_t ambientLight, vec3_t directedLight, vec3_t lightDir);
