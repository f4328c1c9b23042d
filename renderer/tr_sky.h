// Skies: the sky stage iterator, which draws the sky box and cloud layer over the parts of the
// box that the batch's sky triangles show, the cloud layer's texture coordinates and the sun.
#pragma once

#include "core/shared.h"

struct shaderRecord_t;
struct shaderCommands_t;

void RB_StageIteratorSky(void);
// Fills the cloud texture coordinates for a cloud layer at that height (shared by every sky).
void R_InitSkyTexCoords(float cloudHeight);
// Draws the sun of the map's sky at scale with its shader, when a sky was drawn in this view.
void RB_DrawSun(float scale, shaderRecord_t *shader);

// Box faces by the dominant axis of a direction: 0 +x, 1 -x, 2 +y, 3 -y, 4 +z, 5 -z.
// Resets every face's bounds, then widens them by the batch's triangles seen from the view origin.
void RB_ClipSkyPolygons(shaderCommands_t *input);
// Splits the polygon (nump points, room for one more) at the planes between the faces from
// stage on and adds each piece to its face's bounds; drop error above 62 points.
void ClipSkyPolygon(int nump, vec3_t *vecs, int stage);
// The visible face bounds (s, t minima and maxima) of the last clip.
void R_SkyFaceBounds(int face, float *mins, float *maxs);
// Replaces the batch with the cloud layer over the visible faces (not the bottom one): one set of
// vertices that every stage of the shader draws.
void R_BuildCloudData(shaderCommands_t *input);
// The box point of face coordinates (s, t) in -1..1 for a box of half side boxSize, and its
// texture coordinates on the face's image.
void R_SkyPoint(int face, float s, float t, float boxSize, vec3_t point, vec2_t texCoord);
