// The renderer's debug polygon drawer, which the renderer hands to the collision model's debug
// drawing. Until the renderer exists this is a stand-in that draws nothing
// (renderer/renderer_standin.cpp).
#pragma once

// color: bit 1 red, bit 2 green, bit 4 blue; numPoints points of 3 floats each. Draws the
// polygon filled, then outlined. Cannot fail.
void R_DebugPolygon(int color, int numPoints, float *points);
