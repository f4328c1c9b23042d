// Crack repair between the grids of one level-of-detail group, after a map's surfaces are
// parsed: missing edge vertexes are inserted into the coarser neighbour, shared edge vertexes
// get one error so that they are dropped together, and the grids move into level memory.
#include <cmath>
#include <vector>

#include "renderer/tr_curve.h"
#include "renderer/tr_bsp_local.h"

// Closes the gaps between neighbouring grids in s_worldData.surfaces, then replaces the zone grids
// with hunk copies. R_StitchAllPatches inserts vertexes until no grid is left unmarked,
// R_FixSharedVertexLodError then spreads errors along chains of touching grids, and
// R_MovePatchSurfacesToHunk comes last because it frees the grids the others work on. The surface
// table is the shared state: an insertion frees the old grid and stores a new one, so the
// stitching code passes surface numbers and looks the grid up again after each change.
static gridSurface_t *GridOf(int surfaceNum) {
  surfaceKind_t *data = s_worldData.surfaces[surfaceNum].data;
  // The table's pointers are set from &grid->surfaceType and cast back here, so surfaceType has to
  // stay the first member. Null data and other surface kinds both give null, which the loops over
  // the table skip.
  return data && *data == SURFKIND_GRID ? reinterpret_cast<gridSurface_t *>(data) : nullptr;
}

// Radius and origin must be exactly equal, without the tolerance used for vertexes: grids whose
// radius differs by 0.001 are neither stitched nor given common errors.
static bool SameLodGroup(const gridSurface_t *a, const gridSurface_t *b) {
  return a->lodRadius == b->lodRadius && a->lodOrigin[0] == b->lodOrigin[0] && a->lodOrigin[1] == b->lodOrigin[1] &&
         a->lodOrigin[2] == b->lodOrigin[2];
}

// The tolerance is tested per axis, so it is a box and not a sphere: (8, 0, 0) matches (8.05,
// 0.05, 0) but not (8.2, 0, 0).
static bool Coincident(const vec3_t a, const vec3_t b) {
  return fabsf(a[0] - b[0]) <= 0.1f && fabsf(a[1] - b[1]) <= 0.1f && fabsf(a[2] - b[2]) <= 0.1f;
}

// Finds edge steps of practically no length. A short segment could match such a step at both ends,
// and splitting it would add a column or row without closing anything.
static bool DegenerateStep(const vec3_t a, const vec3_t b) {
  return fabsf(a[0] - b[0]) < 0.01f && fabsf(a[1] - b[1]) < 0.01f && fabsf(a[2] - b[2]) < 0.01f;
}

// 1 when two interior vertexes of the row starting at offset coincide.
static int R_MergedWidthPoints(gridSurface_t *grid, int offset) {
  // The first and last vertex are left out, so a row that closes on itself still counts as
  // unmerged.
  worldVertex_t *v = R_GridVerts(grid);
  for (int i = 1; i < grid->width - 1; i++) {
    for (int j = i + 1; j < grid->width - 1; j++) {
      if (Coincident(v[i + offset].xyz, v[j + offset].xyz)) return 1;
    }
  }
  return 0;
}

// 1 when two interior vertexes of the column at offset coincide.
static int R_MergedHeightPoints(gridSurface_t *grid, int offset) {
  // Vertexes of one column lie width apart: in a grid 5 wide, row 2 of the column at offset 4 is
  // vertex 5 * 2 + 4 = 14.
  worldVertex_t *v = R_GridVerts(grid);
  for (int i = 1; i < grid->height - 1; i++) {
    for (int j = i + 1; j < grid->height - 1; j++) {
      if (Coincident(v[grid->width * i + offset].xyz, v[grid->width * j + offset].xyz)) return 1;
    }
  }
  return 0;
}

// Looks for the segment A-B on grid 2's edges and inserts M there; 1 when it did.
static int InsertOnEdge(int surface2, const vec3_t a, const vec3_t b, const vec3_t m, float error) {
  // surface2 must be a grid, which R_TryStitchingPatch has checked; the result is not tested for
  // null here.
  gridSurface_t *grid2 = GridOf(surface2);
  worldVertex_t *v2 = R_GridVerts(grid2);
  // Rows grow by adding columns, so a grid already 65 wide can only be split along its side
  // columns below.
  if (grid2->width < MAX_GRID_SIZE) {
    for (int n = 0; n < 2; n++) {
      int row = n ? grid2->height - 1 : 0;
      int offset = row * grid2->width;
      for (int l = 0; l < grid2->width - 1; l++) {
        const float *p = v2[offset + l].xyz, *q = v2[offset + l + 1].xyz;
        if (!Coincident(a, p) || !Coincident(b, q) || DegenerateStep(p, q)) continue;
        // A match between vertexes 2 and 3 (l = 2) inserts column 3, and the old column 3 moves to
        // 4. The whole grid gains the column, though only the vertex in this row is placed at m.
        gridSurface_t *made = R_GridInsertColumn(grid2, l + 1, row, m, error);
        // A refused insertion leaves grid2 and v2 valid, so the search can go on; after a
        // successful one both are freed memory, hence the immediate return.
        if (!made) continue;
        // The new edge vertex may now be missing in other neighbours, so R_StitchAllPatches has to
        // visit this grid again.
        made->lodStitched = 0;
        s_worldData.surfaces[surface2].data = &made->surfaceType;
        return 1;
      }
    }
  }
  if (grid2->height < MAX_GRID_SIZE) {
    for (int n = 0; n < 2; n++) {
      int column = n ? grid2->width - 1 : 0;
      for (int l = 0; l < grid2->height - 1; l++) {
        const float *p = v2[l * grid2->width + column].xyz, *q = v2[(l + 1) * grid2->width + column].xyz;
        if (!Coincident(a, p) || !Coincident(b, q) || DegenerateStep(p, q)) continue;
        gridSurface_t *made = R_GridInsertRow(grid2, l + 1, column, m, error);
        if (!made) continue;
        made->lodStitched = 0;
        s_worldData.surfaces[surface2].data = &made->surfaceType;
        return 1;
      }
    }
  }
  return 0;
}

// One crack between grid 1's edges and grid 2 repaired: 1, else 0.
static int R_StitchPatches(int surface1, int surface2) {
  // Read again on every call, because surface1 may equal surface2 and then the previous stitch has
  // replaced this grid.
  gridSurface_t *grid1 = GridOf(surface1);
  worldVertex_t *v1 = R_GridVerts(grid1);
  const int w = grid1->width, h = grid1->height;
  // rows, forwards then backwards
  for (int backwards = 0; backwards < 2; backwards++) {
    for (int n = 0; n < 2; n++) {
      int offset = n ? (h - 1) * w : 0;
      if (R_MergedWidthPoints(grid1, offset)) continue;
      if (!backwards) {
        // Vertex k + 1 is the candidate that the neighbour may lack between k and k + 2. A row of
        // 5 tests 0-1-2 and 2-3-4.
        for (int k = 0; k < w - 2; k += 2) {
          if (InsertOnEdge(surface2, v1[k + offset].xyz, v1[k + 2 + offset].xyz, v1[k + 1 + offset].xyz,
                           grid1->widthLodError[k + 1])) {
            return 1;
          }
        }
      } else {
        // InsertOnEdge matches a segment in one direction only, so this pass finds neighbours
        // whose edge runs the other way. After an insertion the width can be even, and then it
        // also tests other triples: a row of 6 gives 0-1-2 and 2-3-4 forwards, but 5-4-3 and 3-2-1
        // here.
        for (int k = w - 1; k > 1; k -= 2) {
          if (InsertOnEdge(surface2, v1[k + offset].xyz, v1[k - 2 + offset].xyz, v1[k - 1 + offset].xyz,
                           grid1->widthLodError[k - 1])) {
            return 1;
          }
        }
      }
    }
    for (int n = 0; n < 2; n++) {
      int offset = n ? w - 1 : 0;
      if (R_MergedHeightPoints(grid1, offset)) continue;
      if (!backwards) {
        for (int k = 0; k < h - 2; k += 2) {
          if (InsertOnEdge(surface2, v1[k * w + offset].xyz, v1[(k + 2) * w + offset].xyz,
                           v1[(k + 1) * w + offset].xyz, grid1->heightLodError[k + 1])) {
            return 1;
          }
        }
      } else {
        for (int k = h - 1; k > 1; k -= 2) {
          if (InsertOnEdge(surface2, v1[k * w + offset].xyz, v1[(k - 2) * w + offset].xyz,
                           v1[(k - 1) * w + offset].xyz, grid1->heightLodError[k - 1])) {
            return 1;
          }
        }
      }
    }
  }
  return 0;
}

static int R_TryStitchingPatch(int surfaceNum) {
  int stitches = 0;
  for (int j = 0; j < s_worldData.numsurfaces; j++) {
    gridSurface_t *grid2 = GridOf(j);
    // The grid is also compared with itself, so its pointer is fetched anew in each round. The
    // repeated calls below end because each stitch enlarges grid j, which cannot pass 65 in either
    // direction.
    if (!grid2 || !SameLodGroup(GridOf(surfaceNum), grid2)) continue;
    while (R_StitchPatches(surfaceNum, j)) stitches++;
  }
  return stitches;
}

void R_StitchAllPatches(void) {
  int numStitches = 0;
  bool stitched;
  do {
    stitched = false;
    for (int i = 0; i < s_worldData.numsurfaces; i++) {
      gridSurface_t *grid = GridOf(i);
      if (!grid || grid->lodStitched) continue;
      // Set before the work, so that a stitch into this same grid, which clears the mark on its
      // replacement, is not overwritten.
      grid->lodStitched = 1;
      stitched = true;
      numStitches += R_TryStitchingPatch(i);
    }
  } while (stitched);
  ri.Printf(REFPRINT_ALL, "stitched %d LoD cracks\n", numStitches);
}

// Copies error into every interior vertex of grid 2's unmerged edges that coincides with xyz.
static bool CopyErrorToEdges(gridSurface_t *grid2, const vec3_t xyz, float error) {
  worldVertex_t *v2 = R_GridVerts(grid2);
  bool touched = false;
  for (int n = 0; n < 2; n++) {
    int offset = n ? (grid2->height - 1) * grid2->width : 0;
    if (R_MergedWidthPoints(grid2, offset)) continue;
    for (int l = 1; l < grid2->width - 1; l++) {
      if (!Coincident(xyz, v2[l + offset].xyz)) continue;
      // The error belongs to the whole column, so the vertex on the opposite edge takes it too.
      grid2->widthLodError[l] = error;
      touched = true;
    }
  }
  for (int n = 0; n < 2; n++) {
    int offset = n ? grid2->width - 1 : 0;
    if (R_MergedHeightPoints(grid2, offset)) continue;
    for (int l = 1; l < grid2->height - 1; l++) {
      if (!Coincident(xyz, v2[grid2->width * l + offset].xyz)) continue;
      grid2->heightLodError[l] = error;
      touched = true;
    }
  }
  return touched;
}

// Whether grid 1's unmerged edges share interior vertexes with grid 2, copying grid 1's errors.
static bool CopySharedErrors(gridSurface_t *grid1, gridSurface_t *grid2) {
  worldVertex_t *v1 = R_GridVerts(grid1);
  bool touched = false;
  for (int n = 0; n < 2; n++) {
    int offset = n ? (grid1->height - 1) * grid1->width : 0;
    if (R_MergedWidthPoints(grid1, offset)) continue;
    for (int k = 1; k < grid1->width - 1; k++) {
      // The |= evaluates the call for every vertex; a short-circuiting || would stop copying after
      // the first match.
      touched |= CopyErrorToEdges(grid2, v1[k + offset].xyz, grid1->widthLodError[k]);
    }
  }
  for (int n = 0; n < 2; n++) {
    int offset = n ? grid1->width - 1 : 0;
    if (R_MergedHeightPoints(grid1, offset)) continue;
    for (int k = 1; k < grid1->height - 1; k++) {
      touched |= CopyErrorToEdges(grid2, v1[grid1->width * k + offset].xyz, grid1->heightLodError[k]);
    }
  }
  return touched;
}

// Depth-first through chains of neighbours, from the same start each time. The depth is the
// map's to choose, so the frames live on the heap.
static void R_FixSharedVertexLodError_r(int start, gridSurface_t *first) {
  struct Frame {
    gridSurface_t *grid;
    int next;
  };
  std::vector<Frame> stack{{first, start}};
  while (!stack.empty()) {
    Frame &top = stack.back();
    // Starting each frame at the same index misses nothing: the caller has already marked every
    // grid below it as fixed.
    if (top.next >= s_worldData.numsurfaces) {
      stack.pop_back();
      continue;
    }
    gridSurface_t *grid1 = top.grid;
    // The index advances before the push below, which may reallocate the stack and leave top
    // dangling.
    gridSurface_t *grid2 = GridOf(top.next++);
    if (!grid2 || grid2->lodFixed == 2 || !SameLodGroup(grid1, grid2)) continue;
    if (CopySharedErrors(grid1, grid2)) {
      // Marked before its own neighbours are searched, so a grid enters the stack once and its
      // errors are not overwritten by later ones. If A touches B and B touches C, A's error
      // reaches C through B.
      grid2->lodFixed = 2;
      stack.push_back({grid2, start});
    }
  }
}

void R_FixSharedVertexLodError(void) {
  for (int i = 0; i < s_worldData.numsurfaces; i++) {
    gridSurface_t *grid = GridOf(i);
    if (!grid || grid->lodFixed) continue;
    grid->lodFixed = 2;
    R_FixSharedVertexLodError_r(i + 1, grid);
  }
}

void R_MovePatchSurfacesToHunk(void) {
  for (int i = 0; i < s_worldData.numsurfaces; i++) {
    gridSurface_t *grid = GridOf(i);
    if (!grid) continue;
    // The vertexes follow the header in one block, while the two error arrays are separate: a 3 x
    // 5 grid has 15 vertexes and arrays of 12 and 20 bytes.
    int size = static_cast<int>(sizeof(gridSurface_t) + sizeof(worldVertex_t) * grid->width * grid->height);
    auto *hunkGrid = static_cast<gridSurface_t *>(ri.Hunk_Alloc(size, REF_HUNK_PREF_LOW));
    memcpy(hunkGrid, grid, static_cast<size_t>(size));
    // The block copy brought along the zone pointer, which has to be replaced before the zone grid
    // is freed.
    hunkGrid->widthLodError = static_cast<float *>(ri.Hunk_Alloc(grid->width * 4, REF_HUNK_PREF_LOW));
    memcpy(hunkGrid->widthLodError, grid->widthLodError, static_cast<size_t>(grid->width) * 4);
    hunkGrid->heightLodError = static_cast<float *>(ri.Hunk_Alloc(grid->height * 4, REF_HUNK_PREF_LOW));
    memcpy(hunkGrid->heightLodError, grid->heightLodError, static_cast<size_t>(grid->height) * 4);
    R_FreeSurfaceGridMesh(grid);
    s_worldData.surfaces[i].data = &hunkGrid->surfaceType;
    // Advanced only once the table points at the hunk copy, so every grid below this index is
    // already in hunk memory.
    s_bspLoad.gridsMovedBelow = i + 1;
  }
}
