// The least renderer: there is no window, so nothing is drawn.
#include "renderer/renderer.h"

void R_DebugPolygon(int, int, float *) {}
