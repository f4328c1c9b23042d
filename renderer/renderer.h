// The renderer's debug polygon drawer, which the renderer hands to the collision model's debug
// drawing (through the host's CM_DrawDebugSurface).
#pragma once

// color: bit 1 red, bit 2 green, bit 4 blue; numPoints points of 3 floats each. Draws the
// polygon filled and additive, then outlined in white in front of everything. Needs GL.
void R_DebugPolygon(int color, int numPoints, float *points);
