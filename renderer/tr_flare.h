// Flares. Least stand-in (tr_flare_standin.cpp) until flares are drawn.
#pragma once

void R_ClearFlares(void);
// Draws the flares the view's surfaces left behind.
void RB_RenderFlares(void);
