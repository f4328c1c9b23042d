// Skies: the sky stage iterator and the cloud layer's texture coordinates. Least stand-ins
// (tr_sky_standin.cpp) until skies are drawn.
#pragma once

void RB_StageIteratorSky(void);
// Fills the cloud texture coordinates for a cloud layer at that height.
void R_InitSkyTexCoords(float cloudHeight);
