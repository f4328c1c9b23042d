// Navigation debug drawing through the import table's debug lines and polygons.
#pragma once

#include "botlib/aas_def.h"

void AAS_ClearShownDebugLines(void);
void AAS_ClearShownPolygons(void);
void AAS_DebugLine(const vec3_t start, const vec3_t end, int color);
