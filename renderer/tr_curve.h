// Curved surface grids: map patches (quadratic Bezier control points) subdivided into vertex
// grids with level-of-detail errors per row and column (tr_curve.cpp), and the load-time passes
// that close the cracks between neighbouring grids (tr_curve_stitch.cpp).
#pragma once

#include "renderer/tr_bsp.h"

#define MAX_GRID_SIZE 65  // vertexes per direction

// A new grid in zone memory from width x height control points (row by row, each at most 32,
// odd). Drop error when the zone refuses.
gridSurface_t *R_SubdividePatchToGrid(int width, int height, const worldVertex_t *points);
// ctrl is MAX_GRID_SIZE x MAX_GRID_SIZE, row-major; errorTable[0] per column, [1] per row.
gridSurface_t *R_CreateSurfaceGridMesh(int width, int height, worldVertex_t ctrl[MAX_GRID_SIZE][MAX_GRID_SIZE],
                                       float errorTable[2][MAX_GRID_SIZE]);
void R_FreeSurfaceGridMesh(gridSurface_t *grid);
// A copy of grid with a column (row) inserted at the index, the vertex in the given row (column)
// at point; the old grid is freed. Null, grid untouched, when it would pass 65.
gridSurface_t *R_GridInsertColumn(gridSurface_t *grid, int column, int row, const vec3_t point, float loderror);
gridSurface_t *R_GridInsertRow(gridSurface_t *grid, int row, int column, const vec3_t point, float loderror);

// The passes of the load over s_worldData's surfaces, in this order.
void R_StitchAllPatches(void);
void R_FixSharedVertexLodError(void);
void R_MovePatchSurfacesToHunk(void);
