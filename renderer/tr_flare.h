// Flares. Least stand-in (tr_flare_standin.cpp) until flares are drawn.
#pragma once

#include "core/shared.h"

void R_ClearFlares(void);
// Queues a flare test at point (a map flare surface, or a dynamic light with a null normal).
void RB_AddFlare(void *surface, int fogNum, vec3_t point, vec3_t color, vec3_t normal);
// Draws the flares the view's surfaces left behind.
void RB_RenderFlares(void);
