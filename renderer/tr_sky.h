// Skies: the sky stage iterator and the cloud layer's texture coordinates. Least stand-ins
// (tr_sky_standin.cpp) until skies are drawn.
#pragma once

struct shaderRecord_t;

void RB_StageIteratorSky(void);
// Fills the cloud texture coordinates for a cloud layer at that height.
void R_InitSkyTexCoords(float cloudHeight);
// Draws the sun of the map's sky at scale with its shader.
void RB_DrawSun(float scale, shaderRecord_t *shader);
