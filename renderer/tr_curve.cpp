// Patch subdivision: control points to an on-curve vertex grid, split until each curve segment
// is within r_subdivisions of its chord, straight rows and columns dropped, normals found from
// the neighbours, and the grid edits the crack stitcher makes.
#include <cmath>

#include "renderer/tr_curve.h"
#include "renderer/tr_local.h"

// The working arrays are large (65 x 65 vertexes): one static set, used by one call at a time.
static worldVertex_t s_ctrl[MAX_GRID_SIZE][MAX_GRID_SIZE];
// Row 0 has a value per column and row 1 a value per row of the grid. Subdivision stores the
// reciprocal of the distance between curve and chord: 8 units give 0.125, half a unit gives 2. The
// mark 999 for straight ones cannot be confused with these, since distances under 0.1 count as
// straight and the reciprocal therefore stays at about 10 or less.
static float s_errorTable[2][MAX_GRID_SIZE];

// The normal is left out on purpose: MakeMeshNormals computes all normals once the grid has its
// final shape.
static void LerpDrawVert(const worldVertex_t *a, const worldVertex_t *b, worldVertex_t *out) {
  for (int i = 0; i < 3; i++) out->xyz[i] = 0.5f * (a->xyz[i] + b->xyz[i]);
  for (int i = 0; i < 2; i++) {
    out->st[i] = 0.5f * (a->st[i] + b->st[i]);
    out->lightmap[i] = 0.5f * (a->lightmap[i] + b->lightmap[i]);
  }
  // The bytes widen to int before the addition, so 255 + 254 makes 509 and halves to 254 instead
  // of wrapping.
  for (int i = 0; i < 4; i++) out->color[i] = static_cast<byte>((a->color[i] + b->color[i]) >> 1);
}

// Swaps rows and columns in place. Pairs inside the common square are exchanged; beyond it there
// is no partner, so the vertex is copied one way. With width 5 and height 3, columns 3 and 4
// become rows 3 and 4. The caller must exchange its own width and height afterwards.
static void Transpose(int width, int height, worldVertex_t ctrl[MAX_GRID_SIZE][MAX_GRID_SIZE]) {
  if (width > height) {
    for (int i = 0; i < height; i++) {
      for (int j = i + 1; j < width; j++) {
        if (j < height) {
          worldVertex_t temp = ctrl[j][i];
          ctrl[j][i] = ctrl[i][j];
          ctrl[i][j] = temp;
        } else {
          ctrl[j][i] = ctrl[i][j];
        }
      }
    }
  } else {
    for (int i = 0; i < width; i++) {
      for (int j = i + 1; j < height; j++) {
        if (j < width) {
          worldVertex_t temp = ctrl[i][j];
          ctrl[i][j] = ctrl[j][i];
          ctrl[j][i] = temp;
        } else {
          ctrl[i][j] = ctrl[j][i];
        }
      }
    }
  }
}

// Averages the normals of up to eight triangles around each vertex, formed by neighbouring
// directions. It needs final positions, so it runs after all points have been moved, dropped or
// inserted.
static void MakeMeshNormals(int width, int height, worldVertex_t ctrl[MAX_GRID_SIZE][MAX_GRID_SIZE]) {
  // The offsets go round the vertex in order, so entries k and k + 1 always span one triangle.
  static const int neighbors[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
  // The grid counts as closed when its first and last columns lie within one unit of each other in
  // every row. Normals then take in neighbours across the seam, which avoids a visible shading
  // edge on a cylinder. Rows are tested the same way below.
  bool wrapWidth = true;
  for (int i = 0; i < height; i++) {
    vec3_t delta;
    VectorSubtract(ctrl[i][0].xyz, ctrl[i][width - 1].xyz, delta);
    if (VectorLengthSquared(delta) > 1.0f) {
      wrapWidth = false;
      break;
    }
  }
  bool wrapHeight = true;
  for (int i = 0; i < width; i++) {
    vec3_t delta;
    VectorSubtract(ctrl[0][i].xyz, ctrl[height - 1][i].xyz, delta);
    if (VectorLengthSquared(delta) > 1.0f) {
      wrapHeight = false;
      break;
    }
  }

  for (int i = 0; i < width; i++) {
    for (int j = 0; j < height; j++) {
      worldVertex_t *dv = &ctrl[j][i];
      vec3_t around[8];
      bool good[8];
      for (int k = 0; k < 8; k++) {
        good[k] = false;
        VectorClear(around[k]);
        // Patches may have several control points in one place, which give no direction. Looking
        // up to three steps out usually finds a distinct one.
        for (int dist = 1; dist <= 3; dist++) {
          int x = i + neighbors[k][0] * dist;
          int y = j + neighbors[k][1] * dist;
          if (wrapWidth) {
            // The first and last columns are the same place, so wrapping skips the duplicate: with
            // width 9, column -1 becomes 7 and column 9 becomes 1.
            if (x < 0) x = width - 1 + x;
            else if (x >= width) x = 1 + x - width;
          }
          if (wrapHeight) {
            if (y < 0) y = height - 1 + y;
            else if (y >= height) y = 1 + y - height;
          }
          if (x < 0 || x >= width || y < 0 || y >= height) break;  // edge of the patch
          vec3_t temp;
          VectorSubtract(ctrl[y][x].xyz, dv->xyz, temp);
          if (VectorNormalize2(temp, temp) == 0) continue;  // same point: try further out
          good[k] = true;
          VectorCopy(temp, around[k]);
          break;
        }
      }
      vec3_t sum;
      VectorClear(sum);
      for (int k = 0; k < 8; k++) {
        // Both directions must exist. At an open edge just the triangles inside the patch
        // contribute.
        if (!good[k] || !good[(k + 1) & 7]) continue;
        vec3_t normal;
        // The operand order fixes the side the normal faces: with columns running along +x and
        // rows along +y it points to +z. The result is normalized before it is added, so each
        // triangle weighs the same whatever its angle.
        CrossProduct(around[(k + 1) & 7], around[k], normal);
        if (VectorNormalize2(normal, normal) == 0) continue;
        VectorAdd(normal, sum, sum);
      }
      VectorNormalize2(sum, dv->normal);
    }
  }
}

// Moves every middle control point onto its curve.
static void PutPointsOnCurve(worldVertex_t ctrl[MAX_GRID_SIZE][MAX_GRID_SIZE], int width, int height) {
  worldVertex_t prev{}, next{};
  for (int i = 0; i < width; i++) {
    for (int j = 1; j + 1 < height; j += 2) {
      // Averaging the two half-way points gives (a + 2b + c) / 4, the middle of the quadratic
      // curve. Heights 0, 16, 0 give 8 and 8, so the control point drops from 16 to 8. Even rows
      // are already on the curve and serve as ends.
      LerpDrawVert(&ctrl[j][i], &ctrl[j + 1][i], &prev);
      LerpDrawVert(&ctrl[j][i], &ctrl[j - 1][i], &next);
      LerpDrawVert(&prev, &next, &ctrl[j][i]);
    }
  }
  // The second pass works on the results of the first, so a point that is in the middle in both
  // directions gets both corrections.
  for (int j = 0; j < height; j++) {
    for (int i = 1; i + 1 < width; i += 2) {
      LerpDrawVert(&ctrl[j][i], &ctrl[j][i + 1], &prev);
      LerpDrawVert(&ctrl[j][i], &ctrl[j][i - 1], &next);
      LerpDrawVert(&prev, &next, &ctrl[j][i]);
    }
  }
}

// Matches the error values to a grid that is transposed and then has its columns reversed. Takes
// the sizes from before the exchange: old columns become rows in the same order, old rows become
// columns from last to first.
static void InvertErrorTable(float errorTable[2][MAX_GRID_SIZE], int width, int height) {
  float copy[2][MAX_GRID_SIZE];
  memcpy(copy, errorTable, sizeof(copy));
  for (int i = 0; i < width; i++) errorTable[1][i] = copy[0][i];
  for (int i = 0; i < height; i++) errorTable[0][i] = copy[1][height - 1 - i];
}

// Reverses the columns of each row. An odd width leaves the middle column where it is.
static void InvertCtrl(int width, int height, worldVertex_t ctrl[MAX_GRID_SIZE][MAX_GRID_SIZE]) {
  for (int i = 0; i < height; i++) {
    for (int j = 0; j < width / 2; j++) {
      worldVertex_t temp = ctrl[i][j];
      ctrl[i][j] = ctrl[i][width - 1 - j];
      ctrl[i][width - 1 - j] = temp;
    }
  }
}

// Copies the working arrays into memory owned by the new grid: one block for the header with its
// vertexes, and one for each error array. R_FreeSurfaceGridMesh releases all three.
gridSurface_t *R_CreateSurfaceGridMesh(int width, int height, worldVertex_t ctrl[MAX_GRID_SIZE][MAX_GRID_SIZE],
                                       float errorTable[2][MAX_GRID_SIZE]) {
  int size = static_cast<int>(sizeof(gridSurface_t) + sizeof(worldVertex_t) * width * height);
  auto *grid = static_cast<gridSurface_t *>(ri.Malloc(size));
  float *widthErr = static_cast<float *>(ri.Malloc(width * 4));
  float *heightErr = static_cast<float *>(ri.Malloc(height * 4));
  // Whatever was obtained is freed before the error is raised, since nothing else holds these
  // pointers. The code below relies on ri.Error not returning.
  if (!grid || !widthErr || !heightErr) {
    if (grid) ri.Free(grid);
    if (widthErr) ri.Free(widthErr);
    if (heightErr) ri.Free(heightErr);
    ri.Error(ERRLEVEL_DROP, "R_CreateSurfaceGridMesh: out of memory");
  }
  memset(grid, 0, static_cast<size_t>(size));
  grid->widthLodError = widthErr;
  memcpy(widthErr, errorTable[0], static_cast<size_t>(width) * 4);
  grid->heightLodError = heightErr;
  memcpy(heightErr, errorTable[1], static_cast<size_t>(height) * 4);
  grid->width = width;
  grid->height = height;
  grid->surfaceType = SURFKIND_GRID;
  ClearBounds(grid->meshBounds[0], grid->meshBounds[1]);
  worldVertex_t *verts = R_GridVerts(grid);
  for (int i = 0; i < width; i++) {
    for (int j = 0; j < height; j++) {
      worldVertex_t *vert = &verts[j * width + i];
      *vert = ctrl[j][i];
      AddPointToBounds(vert->xyz, grid->meshBounds[0], grid->meshBounds[1]);
    }
  }
  // The sphere is centred on the bounding box and reaches its corners. A box from 0 0 0 to 8 8 0
  // has its centre at 4 4 0 and a radius of about 5.66.
  VectorAdd(grid->meshBounds[0], grid->meshBounds[1], grid->localOrigin);
  VectorScale(grid->localOrigin, 0.5f, grid->localOrigin);
  vec3_t tmp;
  VectorSubtract(grid->meshBounds[0], grid->localOrigin, tmp);
  grid->meshRadius = VectorLength(tmp);
  // The level-of-detail sphere starts out equal to the mesh sphere but is kept apart, so that it
  // can be replaced without affecting the bounds.
  VectorCopy(grid->localOrigin, grid->lodOrigin);
  grid->lodRadius = grid->meshRadius;
  return grid;
}

// The two error arrays go first, because the grid holds the only pointers used to reach them.
void R_FreeSurfaceGridMesh(gridSurface_t *grid) {
  ri.Free(grid->widthLodError);
  ri.Free(grid->heightLodError);
  ri.Free(grid);
}

// The points are read row by row, width to a row. Both sizes should be odd and no larger than
// MAX_GRID_SIZE, since segments share their end points and the sizes are not checked here.
gridSurface_t *R_SubdividePatchToGrid(int width, int height, const worldVertex_t *points) {
  worldVertex_t (*ctrl)[MAX_GRID_SIZE] = s_ctrl;
  float (*errorTable)[MAX_GRID_SIZE] = s_errorTable;
  for (int i = 0; i < width; i++) {
    for (int j = 0; j < height; j++) ctrl[j][i] = points[j * width + i];
  }

  // The first pass splits along the width; the transpose at its end lets the same code split the
  // other direction. After two passes both sizes are back in their places.
  for (int dir = 0; dir < 2; dir++) {
    for (int j = 0; j < MAX_GRID_SIZE; j++) errorTable[dir][j] = 0;
    // Horizontal subdivisions of every row at once.
    for (int j = 0; j + 2 < width; j += 2) {
      float maxLen = 0;
      for (int i = 0; i < height; i++) {
        vec3_t midxyz, dir2, projected;
        for (int l = 0; l < 3; l++) {
          midxyz[l] = (ctrl[i][j].xyz[l] + ctrl[i][j + 1].xyz[l] * 2 + ctrl[i][j + 2].xyz[l]) * 0.25f;
        }
        // What remains after removing the part along the chord is the distance of the curve's
        // middle from the chord. The worst row decides, because a column has to be split in all
        // rows or in none.
        VectorSubtract(midxyz, ctrl[i][j].xyz, midxyz);
        VectorSubtract(ctrl[i][j + 2].xyz, ctrl[i][j].xyz, dir2);
        VectorNormalize(dir2);
        float d = DotProduct(midxyz, dir2);
        VectorScale(dir2, d, projected);
        VectorSubtract(midxyz, projected, midxyz);
        float len = VectorLengthSquared(midxyz);
        if (len > maxLen) maxLen = len;
      }
      maxLen = sqrtf(maxLen);
      if (maxLen < 0.1f) {
        errorTable[dir][j + 1] = 999;  // straight
        continue;
      }
      // Each split adds two columns, so the curve is accepted as it is once they would not fit.
      if (width + 2 > MAX_GRID_SIZE) {
        errorTable[dir][j + 1] = 1.0f / maxLen;  // no room for more
        continue;
      }
      if (maxLen <= r_subdivisions->value) {
        errorTable[dir][j + 1] = 1.0f / maxLen;
        continue;
      }
      // For 0 0, 16 16, 32 0 the middle is 8 units off the chord. With r_subdivisions at 4 the
      // segment splits into 0 0, 8 8, 16 8, 24 8, 32 0 and 0.125 is stored. The first half is then
      // about 1.8 units off and is accepted.
      errorTable[dir][j + 2] = 1.0f / maxLen;
      width += 2;
      for (int i = 0; i < height; i++) {
        worldVertex_t prev{}, next{}, mid{};
        LerpDrawVert(&ctrl[i][j], &ctrl[i][j + 1], &prev);
        LerpDrawVert(&ctrl[i][j + 1], &ctrl[i][j + 2], &next);
        LerpDrawVert(&prev, &next, &mid);
        // The shift runs from the right end so that no column is overwritten before it has been
        // moved. The three new vertexes were computed beforehand, as their sources are replaced
        // next.
        for (int k = width - 1; k > j + 3; k--) ctrl[i][k] = ctrl[i][k - 2];
        ctrl[i][j + 1] = prev;
        ctrl[i][j + 2] = mid;
        ctrl[i][j + 3] = next;
      }
      j -= 2;  // the same segment again: it may need more
    }
    Transpose(width, height, ctrl);
    int t = width;
    width = height;
    height = t;
  }

  // This has to wait until splitting is done, because the splits work on control points, not on
  // points of the curve.
  PutPointsOnCurve(ctrl, width, height);

  // Drop columns, then rows, that are straight; the one moving into place is not examined.
  for (int i = 1; i < width - 1; i++) {
    if (errorTable[0][i] != 999) continue;
    for (int j = i + 1; j < width; j++) {
      for (int k = 0; k < height; k++) ctrl[k][j - 1] = ctrl[k][j];
      // The error values move along with their columns, so each stays with the vertexes it
      // describes. The first and last columns are outside the loop and are kept, which preserves
      // the patch border.
      errorTable[0][j - 1] = errorTable[0][j];
    }
    width--;
  }
  for (int i = 1; i < height - 1; i++) {
    if (errorTable[1][i] != 999) continue;
    for (int j = i + 1; j < height; j++) {
      for (int k = 0; k < width; k++) ctrl[j - 1][k] = ctrl[j][k];
      errorTable[1][j - 1] = errorTable[1][j];
    }
    height--;
  }

  if (height > width) {
    // wider than tall, showing the same surface
    Transpose(width, height, ctrl);
    // It runs while width and height still hold the old sizes, which it expects.
    InvertErrorTable(errorTable, width, height);
    int t = width;
    width = height;
    height = t;
    // Transposing alone would mirror the grid and turn its normals to the other side. Reversing
    // the columns turns them back.
    InvertCtrl(width, height, ctrl);
  }

  MakeMeshNormals(width, height, ctrl);
  return R_CreateSurfaceGridMesh(width, height, ctrl, errorTable);
}

// The grid built in the working arrays replaces old, keeping old's level-of-detail sphere.
static gridSurface_t *ReplaceGrid(gridSurface_t *old, int width, int height) {
  MakeMeshNormals(width, height, s_ctrl);
  // the new grid first: the old one stays valid should the zone refuse
  gridSurface_t *made = R_CreateSurfaceGridMesh(width, height, s_ctrl, s_errorTable);
  // The new grid got a sphere from its own bounds. Restoring the old one keeps the level-of-detail
  // choice the same after an insertion.
  made->lodRadius = old->lodRadius;
  VectorCopy(old->lodOrigin, made->lodOrigin);
  R_FreeSurfaceGridMesh(old);
  return made;
}

// Builds a grid one column wider and frees the old one, so the caller must go on with the returned
// pointer. On null the old grid is untouched and still owned by the caller.
gridSurface_t *R_GridInsertColumn(gridSurface_t *grid, int column, int row, const vec3_t point, float loderror) {
  int width = grid->width + 1;
  // between two old columns only
  if (width > MAX_GRID_SIZE || column < 1 || column >= grid->width || row < 0 || row >= grid->height) return nullptr;
  int height = grid->height;
  worldVertex_t *verts = R_GridVerts(grid);
  for (int i = 0, j = 0; i < width; i++, j++) {
    if (i == column) {
      for (int k = 0; k < grid->height; k++) {
        // The new column is the average of its two neighbours. In the given row the position is
        // then replaced by point, while texture coordinates and colour keep the average.
        LerpDrawVert(&verts[k * grid->width + j - 1], &verts[k * grid->width + j], &s_ctrl[k][i]);
        if (k == row) VectorCopy(point, s_ctrl[k][i].xyz);
      }
      s_errorTable[0][i] = loderror;
      // Holds the source column back, as the new column used none up. Inserting at 1 in a grid of
      // 3 copies 0, makes 1, then copies old 1 and 2 to places 2 and 3.
      j--;
      continue;
    }
    s_errorTable[0][i] = grid->widthLodError[j];
    for (int k = 0; k < grid->height; k++) s_ctrl[k][i] = verts[k * grid->width + j];
  }
  for (int k = 0; k < grid->height; k++) s_errorTable[1][k] = grid->heightLodError[k];
  return ReplaceGrid(grid, width, height);
}

gridSurface_t *R_GridInsertRow(gridSurface_t *grid, int row, int column, const vec3_t point, float loderror) {
  int height = grid->height + 1;
  // The row needs an old row on both sides to average, so neither 0 nor the old height is
  // accepted.
  if (height > MAX_GRID_SIZE || row < 1 || row >= grid->height || column < 0 || column >= grid->width) return nullptr;
  int width = grid->width;
  worldVertex_t *verts = R_GridVerts(grid);
  for (int i = 0, j = 0; i < height; i++, j++) {
    if (i == row) {
      for (int k = 0; k < grid->width; k++) {
        LerpDrawVert(&verts[(j - 1) * grid->width + k], &verts[j * grid->width + k], &s_ctrl[i][k]);
        if (k == column) VectorCopy(point, s_ctrl[i][k].xyz);
      }
      s_errorTable[1][i] = loderror;
      // Source row j stays behind by one from here on, so the old row after the gap is still
      // copied.
      j--;
      continue;
    }
    s_errorTable[1][i] = grid->heightLodError[j];
    for (int k = 0; k < grid->width; k++) s_ctrl[i][k] = verts[j * grid->width + k];
  }
  for (int k = 0; k < grid->width; k++) s_errorTable[0][k] = grid->widthLodError[k];
  return ReplaceGrid(grid, width, height);
}
