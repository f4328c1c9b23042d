// Flares. Least stand-in (tr_flare_standin.cpp) until flares are drawn.
#pragma once

void R_ClearFlares(void);
