// The surface tessellators of rb_surfaceTable: each appends one draw surface's vertices and
// indexes to the batch `tess` (world faces, curved grids, triangle soups, scene polygons, MD3
// meshes, flares and the entity kinds drawn without a model).
#include <climits>
#include <cmath>
#include <cstring>

#include "renderer/tr_local.h"
#include "renderer/tr_curve.h"
#include "renderer/tr_md3.h"
#include "renderer/tr_surface.h"

// Turns draw surfaces into triangles in the shared batch tess, reached through rb_surfaceTable by
// surface kind. A typical tessellator reserves room with RB_CheckOverflow, which ends a full batch
// and begins another with the same shader and fog, then writes from tess.numVertexes on, adds that
// base to its own indexes and advances the vertex count last. The base must be read after the
// reserve call, which may have changed it. Grids split themselves across batches instead. Meshes
// and entities also read backEnd.currentEntity, while beams and axis markers bypass the batch and
// draw at once.
void RB_CheckOverflow(int verts, int indexes) {
  if (tess.numVertexes + verts < SHADER_MAX_VERTEXES && tess.numIndexes + indexes < SHADER_MAX_INDEXES) {
    return;
  }
  RB_EndSurface();
  if (verts >= SHADER_MAX_VERTEXES) {
    ri.Error(ERRLEVEL_DROP, "RB_CheckOverflow: verts > MAX (%d > %d)", verts, SHADER_MAX_VERTEXES);
  }
  if (indexes >= SHADER_MAX_INDEXES) {
    ri.Error(ERRLEVEL_DROP, "RB_CheckOverflow: indices > MAX (%d > %d)", indexes, SHADER_MAX_INDEXES);
  }
  RB_BeginSurface(tess.shader, tess.fogNum);
}

namespace {

// The integer part of a length or count, kept inside int (lengths come from module origins).
int IntegerPart(double v) {
  // Converting a double outside the range of int is undefined, hence the limits. The negated
  // comparison is true for NaN as well; written as v <= -1e9 it would let NaN through to the cast.
  if (!(v > -1e9)) return v < 0 ? -1000000000 : 0;  // NaN gives 0
  if (v > 1e9) return 1000000000;
  return static_cast<int>(v);
}

// Leaves the fourth byte, alpha, as the batch had it.
void SetColorRGB(byte *out, const byte *rgb) {
  out[0] = rgb[0];
  out[1] = rgb[1];
  out[2] = rgb[2];
}

// Shared by triangle soups and grids, which store the same vertex type. Set 0 takes the surface's
// texture coordinates and set 1 the lightmap's; the normal is copied only when the shader needs
// it.
void CopyWorldVertex(int n, const worldVertex_t &v, bool normal) {
  VectorCopy(v.xyz, tess.xyz[n]);
  if (normal) {
    VectorCopy(v.normal, tess.normal[n]);
  }
  tess.texCoords[n][0][0] = v.st[0];
  tess.texCoords[n][0][1] = v.st[1];
  tess.texCoords[n][1][0] = v.lightmap[0];
  tess.texCoords[n][1][1] = v.lightmap[1];
  std::memcpy(tess.vertexColors[n], v.color, 4);
}

void RB_SurfaceBad(void *) { ri.Printf(REFPRINT_ALL, "Bad surface tesselated.\n"); }

void RB_SurfaceSkip(void *) {}

void RB_SurfaceFace(void *data) {
  faceSurface_t *face = static_cast<faceSurface_t *>(data);
  RB_CheckOverflow(face->numPoints, face->numIndices);
  // Merged after the overflow check, so the light bits go to the batch that receives this face and
  // not to one just ended.
  tess.dlightBits |= face->dlightBits;
  const int base = tess.numVertexes;
  const int32_t *indexes = R_FaceIndexes(face);
  for (int i = 0; i < face->numIndices; i++) {
    // Face indexes count from the face's own first point: index 2 with 100 vertices already in the
    // batch becomes 102.
    tess.indexes[tess.numIndexes + i] = static_cast<uint32_t>(base + indexes[i]);
  }
  tess.numIndexes += face->numIndices;
  if (tess.shader->needsNormal) {
    for (int i = 0; i < face->numPoints; i++) {
      VectorCopy(face->plane.normal, tess.normal[base + i]);
    }
  }
  const float *p = R_FacePoints(face);
  // Each point is a run of floats: position at 0 to 2, texture at 3 and 4, lightmap at 5 and 6.
  // The four colour bytes sit where float 7 would be and are copied as raw bytes, since they are
  // not a float value.
  for (int i = 0; i < face->numPoints; i++, p += FACE_POINT_FLOATS) {
    const int n = base + i;
    VectorCopy(p, tess.xyz[n]);
    tess.texCoords[n][0][0] = p[3];
    tess.texCoords[n][0][1] = p[4];
    tess.texCoords[n][1][0] = p[5];
    tess.texCoords[n][1][1] = p[6];
    std::memcpy(tess.vertexColors[n], p + 7, 4);
  }
  tess.numVertexes += face->numPoints;
}

void RB_SurfaceTriangles(void *data) {
  const triangleSurface_t *tri = static_cast<const triangleSurface_t *>(data);
  tess.dlightBits |= tri->dlightBits;
  RB_CheckOverflow(tri->numVerts, tri->numIndexes);
  const int base = tess.numVertexes;
  // Only whole triangles are taken: with 7 indexes the loop copies 6, and the counter below grows
  // by 7 - 7 % 3 = 6 to match.
  for (int i = 0; i + 2 < tri->numIndexes; i += 3) {
    for (int k = 0; k < 3; k++) {
      tess.indexes[tess.numIndexes + i + k] = static_cast<uint32_t>(base + tri->indexes[i + k]);
    }
  }
  tess.numIndexes += tri->numIndexes - tri->numIndexes % 3;
  const bool normal = tess.shader->needsNormal != 0;
  for (int i = 0; i < tri->numVerts; i++) {
    CopyWorldVertex(base + i, tri->verts[i], normal);
    // Stored per vertex besides the batch-wide bits, because one batch can hold surfaces touched
    // by different lights.
    tess.vertexDlightBits[base + i] = tri->dlightBits;
  }
  tess.numVertexes += tri->numVerts;
}

// Builds a fan around the first point, which suits convex polygons. Five points make (0, 1, 2),
// (0, 2, 3) and (0, 3, 4), the 3 * (5 - 2) = 9 indexes reserved here. Normals and the second
// texture set are not written.
void RB_SurfacePolychain(void *data) {
  const srfPoly_t *p = static_cast<const srfPoly_t *>(data);
  RB_CheckOverflow(p->numVerts, 3 * (p->numVerts - 2));
  const int base = tess.numVertexes;
  for (int i = 0; i < p->numVerts; i++) {
    const int n = base + i;
    VectorCopy(p->verts[i].xyz, tess.xyz[n]);
    tess.texCoords[n][0][0] = p->verts[i].st[0];
    tess.texCoords[n][0][1] = p->verts[i].st[1];
    std::memcpy(tess.vertexColors[n], p->verts[i].modulate, 4);
  }
  for (int i = 0; i < p->numVerts - 2; i++) {
    tess.indexes[tess.numIndexes + 0] = static_cast<uint32_t>(base);
    tess.indexes[tess.numIndexes + 1] = static_cast<uint32_t>(base + i + 1);
    tess.indexes[tess.numIndexes + 2] = static_cast<uint32_t>(base + i + 2);
    tess.numIndexes += 3;
  }
  tess.numVertexes += p->numVerts;
}

// --- curved grids ---

// The error a grid may show at its distance along the view's forward axis.
float LodErrorForVolume(const vec3_t local, float radius) {
  // A negative setting gives a limit of 0, so LodTable keeps just those interior entries whose
  // stored error is zero or less.
  if (r_lodCurveError->value < 0) {
    return 0;
  }
  const viewOrient_t &ori = backEnd.orientation;
  vec3_t world;
  VectorCopy(ori.origin, world);
  VectorMA(world, local[0], ori.axis[0], world);
  VectorMA(world, local[1], ori.axis[1], world);
  VectorMA(world, local[2], ori.axis[2], world);
  VectorSubtract(world, backEnd.viewParms.orientation.origin, world);
  float d = std::fabs(DotProduct(world, backEnd.viewParms.orientation.axis[0])) - radius;
  // Raising the distance to 1 keeps the division valid when the viewer is inside or beside the
  // volume, and the negated test also catches NaN. With a setting of 250, a depth of 110 and a
  // radius of 10, the limit is 250 / 100 = 2.5.
  if (!(d >= 1)) {
    d = 1;
  }
  return r_lodCurveError->value / d;
}

// The first and last entries and every interior one whose error is within the limit.
int LodTable(const float *errors, int size, float allowed, int *table) {
  // Needs a size of at least 2, which RB_SurfaceGrid checks; with 1 the same entry would be listed
  // twice. Errors 0, 3, 1, 0 with a limit of 2 give the table 0, 2, 3.
  int count = 0;
  table[count++] = 0;
  for (int i = 1; i < size - 1; i++) {
    if (errors[i] <= allowed) {
      table[count++] = i;
    }
  }
  table[count++] = size - 1;
  return count;
}

void RB_SurfaceGrid(void *data) {
  gridSurface_t *grid = static_cast<gridSurface_t *>(data);
  if (grid->width < 2 || grid->height < 2 || grid->width > MAX_GRID_SIZE || grid->height > MAX_GRID_SIZE) {
    return;  // the curve code never makes such a grid
  }
  tess.dlightBits |= grid->dlightBits;
  // A nearer grid gets a larger limit and so keeps more rows and columns; the two directions are
  // thinned separately.
  const float allowed = LodErrorForVolume(grid->lodOrigin, grid->lodRadius);
  int widthTable[MAX_GRID_SIZE], heightTable[MAX_GRID_SIZE];
  const int lodWidth = LodTable(grid->widthLodError, grid->width, allowed, widthTable);
  const int lodHeight = LodTable(grid->heightLodError, grid->height, allowed, heightTable);
  const worldVertex_t *verts = R_GridVerts(grid);
  const bool normal = tess.shader->needsNormal != 0;

  // Pieces that fit the room left; each repeats the last row of the one before.
  int used = 0;
  while (used < lodHeight - 1) {
    int vrows, irows;
    for (;;) {
      vrows = (SHADER_MAX_VERTEXES - tess.numVertexes) / lodWidth;
      irows = (SHADER_MAX_INDEXES - tess.numIndexes) / (lodWidth * 6);
      if (vrows >= 2 && irows >= 1) {
        break;
      }
      RB_EndSurface();
      RB_BeginSurface(tess.shader, tess.fogNum);
    }
    int rows = vrows <= irows ? vrows - 1 : irows;
    if (rows > lodHeight - used) {
      rows = lodHeight - used;
    }

    const int base = tess.numVertexes;
    for (int i = 0; i < rows; i++) {
      // The tables lead from reduced positions back to the full grid, so source rows are
      // grid->width apart while batch rows are lodWidth apart.
      const worldVertex_t *row = verts + heightTable[used + i] * grid->width;
      for (int j = 0; j < lodWidth; j++) {
        const int n = base + i * lodWidth + j;
        CopyWorldVertex(n, row[widthTable[j]], normal);
        tess.vertexDlightBits[n] = grid->dlightBits;
      }
    }
    for (int i = 0; i < rows - 1; i++) {
      for (int j = 0; j < lodWidth - 1; j++) {
        // The corners of one cell: with base 0 and lodWidth 3, the first cell has i1 = 1, i2 = 0,
        // i3 = 3 and i4 = 4, giving triangles 0, 3, 1 and 1, 3, 4.
        const uint32_t i1 = static_cast<uint32_t>(base + i * lodWidth + j + 1);
        const uint32_t i2 = i1 - 1;
        const uint32_t i3 = i2 + static_cast<uint32_t>(lodWidth);
        const uint32_t i4 = i3 + 1;
        uint32_t *out = tess.indexes + tess.numIndexes;
        out[0] = i2;
        out[1] = i3;
        out[2] = i1;
        out[3] = i1;
        out[4] = i3;
        out[5] = i4;
        tess.numIndexes += 6;
      }
    }
    tess.numVertexes += rows * lodWidth;
    // One less than the rows written, so the next piece begins on the shared row. If the first
    // piece writes rows 0 to 2 of 5, used becomes 2 and the next can write rows 2 to 4.
    used += rows - 1;
  }
}

// --- MD3 meshes ---

void DecodeNormal(int16_t packed, vec3_t out) {
  const float *sinTable = tr.waveTableSin;
  const int bits = static_cast<uint16_t>(packed);
  // The high byte is the angle around the z axis, the low byte the angle away from +z. Adding a
  // quarter of the table turns the sine into a cosine, and the mask wraps positions past the end.
  // A packed value of 0 gives (0, 0, 1).
  const int lat = ((bits >> 8) & 0xff) * 4;
  const int lng = (bits & 0xff) * 4;
  out[0] = sinTable[(lat + FUNCTABLE_SIZE / 4) & FUNCTABLE_MASK] * sinTable[lng];
  out[1] = sinTable[lat] * sinTable[lng];
  out[2] = sinTable[(lng + FUNCTABLE_SIZE / 4) & FUNCTABLE_MASK];
}

// A frame number the surface holds (frame 0 for any other).
int MeshFrame(int frame, const md3Surface_t *surface) {
  return frame >= 0 && frame < surface->numFrames ? frame : 0;
}

// Writes positions and normals only, and leaves numVertexes alone so that RB_SurfaceMesh can use
// the same base for indexes and texture coordinates.
void LerpMeshVertexes(const md3Surface_t *surface, float backlerp) {
  const sceneEntity_t *ent = backEnd.currentEntity;
  const byte *start = reinterpret_cast<const byte *>(surface);
  const md3XyzNormal_t *all = reinterpret_cast<const md3XyzNormal_t *>(start + surface->ofsXyzNormals);
  const int count = surface->numVerts;
  // Frames lie one after another, numVerts entries each; the 64-bit product keeps frame times
  // count from overflowing int.
  const md3XyzNormal_t *cur = all + static_cast<int64_t>(MeshFrame(ent->e.frame, surface)) * count;
  const int base = tess.numVertexes;
  if (backlerp == 0) {
    for (int v = 0; v < count; v++) {
      for (int k = 0; k < 3; k++) {
        tess.xyz[base + v][k] = cur[v].xyz[k] * MD3_XYZ_SCALE;
      }
      DecodeNormal(cur[v].normal, tess.normal[base + v]);
    }
    return;
  }
  const md3XyzNormal_t *old = all + static_cast<int64_t>(MeshFrame(ent->e.oldframe, surface)) * count;
  // Putting the scale into the weights unpacks and blends in one step: a backlerp of 0.25 takes a
  // quarter of the old frame and three quarters of the current one.
  const float oldScale = backlerp * MD3_XYZ_SCALE;
  const float newScale = (1.0f - backlerp) * MD3_XYZ_SCALE;
  for (int v = 0; v < count; v++) {
    vec3_t oldNormal, newNormal;
    for (int k = 0; k < 3; k++) {
      tess.xyz[base + v][k] = old[v].xyz[k] * oldScale + cur[v].xyz[k] * newScale;
    }
    DecodeNormal(old[v].normal, oldNormal);
    DecodeNormal(cur[v].normal, newNormal);
    for (int k = 0; k < 3; k++) {
      tess.normal[base + v][k] = oldNormal[k] * backlerp + newNormal[k] * (1.0f - backlerp);
    }
  }
  // A blend of two differing unit normals is shorter than one, so the length has to be restored.
  for (int v = 0; v < count; v++) {
    RB_FastNormalize(tess.normal[base + v]);
  }
}

void RB_SurfaceMesh(void *data) {
  const md3Surface_t *surface = static_cast<const md3Surface_t *>(data);
  const sceneEntity_t *ent = backEnd.currentEntity;
  // Equal frames need no blend whatever the entity's backlerp says; zero selects the single-frame
  // path.
  const float backlerp = ent->e.oldframe == ent->e.frame ? 0.0f : ent->e.backlerp;
  RB_CheckOverflow(surface->numVerts, surface->numTriangles * 3);
  LerpMeshVertexes(surface, backlerp);

  const byte *start = reinterpret_cast<const byte *>(surface);
  const md3Triangle_t *triangles = reinterpret_cast<const md3Triangle_t *>(start + surface->ofsTriangles);
  const int base = tess.numVertexes;
  for (int i = 0; i < surface->numTriangles; i++) {
    for (int k = 0; k < 3; k++) {
      tess.indexes[tess.numIndexes++] = static_cast<uint32_t>(base + triangles[i].indexes[k]);
    }
  }
  const md3St_t *st = reinterpret_cast<const md3St_t *>(start + surface->ofsSt);
  for (int v = 0; v < surface->numVerts; v++) {
    tess.texCoords[base + v][0][0] = st[v].st[0];
    tess.texCoords[base + v][0][1] = st[v].st[1];
  }
  tess.numVertexes += surface->numVerts;
}

// --- flares and entities ---

void RB_SurfaceFlare(void *data) {
  // Adds nothing to the batch: the flare goes to RB_AddFlare with the batch's fog number, unless
  // r_flares is off.
  flareSurface_t *flare = static_cast<flareSurface_t *>(data);
  if (r_flares->integer) {
    RB_AddFlare(flare, tess.fogNum, flare->origin, flare->color, flare->normal);
  }
}

void RB_SurfaceSprite(void) {
  const refEntity_t &e = backEnd.currentEntity->e;
  const vec3_t *axis = backEnd.viewParms.orientation.axis;
  const float radius = e.radius;
  vec3_t left, up;
  if (e.rotation == 0) {
    VectorScale(axis[1], radius, left);
    VectorScale(axis[2], radius, up);
  } else {
    // Turns the quad's axes within the view plane, from an angle in degrees. At 90 degrees left
    // becomes -radius * axis[2] and up becomes radius * axis[1].
    const float angle = static_cast<float>(M_PI) * e.rotation / 180;
    const float s = std::sin(angle), c = std::cos(angle);
    VectorScale(axis[1], c * radius, left);
    VectorMA(left, -s * radius, axis[2], left);
    VectorScale(axis[2], c * radius, up);
    VectorMA(up, s * radius, axis[1], up);
  }
  // A mirrored view reverses the winding, so one axis is negated to keep the quad's front towards
  // the viewer.
  if (backEnd.viewParms.isMirror) {
    VectorSubtract(vec3_origin, left, left);
  }
  RB_AddQuadStamp(e.origin, left, up, e.shaderRGBA);
}

// A six-sided red tube from the origin to the old origin, drawn at once.
void RB_SurfaceBeam(void) {
  const refEntity_t &e = backEnd.currentEntity->e;
  vec3_t direction, normalized, perpendicular;
  VectorSubtract(e.oldorigin, e.origin, direction);
  // Without a length there is no direction to build the tube around.
  if (VectorNormalize2(direction, normalized) == 0) {
    return;
  }
  PerpendicularVector(perpendicular, normalized);
  VectorScale(perpendicular, 4, perpendicular);
  vec3_t starts[6], ends[6];
  for (int i = 0; i < 6; i++) {
    // Points on a circle of radius 4 around the beam. They are relative to the entity's origin, so
    // the matrix in force must already place the entity.
    RotatePointAroundVector(starts[i], normalized, perpendicular, (360.0f / 6) * i);
    VectorAdd(starts[i], direction, ends[i]);
  }
  GL_Bind(tr.whiteImage);
  GL_State(GLSTATE_SRCBLEND_ONE | GLSTATE_DSTBLEND_ONE);
  xglColor3f(1, 0, 0);
  xglBegin(GL_TRIANGLE_STRIP);
  // Runs one step past the last side: i % 6 returns to the first pair and closes the tube, 14
  // vertices in all.
  for (int i = 0; i <= 6; i++) {
    xglVertex3fv(starts[i % 6]);
    xglVertex3fv(ends[i % 6]);
  }
  xglEnd();
}

void DoRailCore(const vec3_t start, const vec3_t end, const vec3_t up, int length, float spanWidth) {
  const byte *rgb = backEnd.currentEntity->e.shaderRGBA;
  RB_CheckOverflow(4, 6);
  const int base = tess.numVertexes;
  // The texture repeats every 256 units, so a length of 512 gives t = 2.
  const float t = static_cast<float>(length) / 256.0f;
  struct Corner {
    const float *point;
    float side, s, t;
  } corners[4] = {{start, spanWidth, 0, 0}, {start, -spanWidth, 0, 1}, {end, spanWidth, t, 0}, {end, -spanWidth, t, 1}};
  for (int i = 0; i < 4; i++) {
    const int n = base + i;
    VectorMA(corners[i].point, corners[i].side, up, tess.xyz[n]);
    tess.texCoords[n][0][0] = corners[i].s;
    tess.texCoords[n][0][1] = corners[i].t;
    if (i == 0) {
      for (int k = 0; k < 3; k++) tess.vertexColors[n][k] = static_cast<byte>(rgb[k] * 0.25f);
    } else {
      SetColorRGB(tess.vertexColors[n], rgb);
    }
  }
  const uint32_t order[6] = {0, 1, 2, 2, 1, 3};
  for (uint32_t k : order) {
    tess.indexes[tess.numIndexes++] = static_cast<uint32_t>(base) + k;
  }
  tess.numVertexes += 4;
}

// The unit vector across a segment as the viewer sees it.
void ViewSide(const vec3_t start, const vec3_t end, vec3_t side) {
  const float *eye = backEnd.viewParms.orientation.origin;
  vec3_t v1, v2;
  VectorSubtract(start, eye, v1);
  VectorNormalize(v1);
  VectorSubtract(end, eye, v2);
  VectorNormalize(v2);
  // Both directions lie in the plane through the eye and the segment, so the cross product is at
  // right angles to the segment and turns the strip's flat side to the viewer.
  CrossProduct(v1, v2, side);
  VectorNormalize(side);
}

void RB_SurfaceRailCore(void) {
  const refEntity_t &e = backEnd.currentEntity->e;
  vec3_t start, end, vec, side;
  VectorCopy(e.oldorigin, start);
  VectorCopy(e.origin, end);
  VectorSubtract(end, start, vec);
  const int length = IntegerPart(VectorNormalize(vec));
  ViewSide(start, end, side);
  DoRailCore(start, end, side, length, static_cast<float>(r_railCoreWidth->integer));
}

void RB_SurfaceRailRings(void) {
  const refEntity_t &e = backEnd.currentEntity->e;
  vec3_t start, end, vec, right, up;
  VectorCopy(e.oldorigin, start);
  VectorCopy(e.origin, end);
  VectorSubtract(end, start, vec);
  const int length = IntegerPart(VectorNormalize(vec));
  MakeNormalVectors(vec, right, up);
  const float segmentLength = r_railSegmentLength->value;
  // A length of 100 with 32 per segment gives 3, reduced to 2 below; the corners then start one
  // step along, so the rings lie at 32 and 64. A setting of zero or less gives a single ring.
  int segments = segmentLength > 0 ? IntegerPart(length / static_cast<double>(segmentLength)) : 1;
  if (segments <= 0) {
    segments = 1;
  }
  VectorScale(vec, segmentLength, vec);
  const float width = static_cast<float>(r_railWidth->integer);
  if (segments > 1) {
    segments--;
  }
  vec3_t corners[4];
  for (int i = 0; i < 4; i++) {
    const float angle = DEG2RAD(45 + i * 90);
    const float c = std::cos(angle), s = std::sin(angle);
    vec3_t v;
    VectorScale(right, c, v);
    VectorMA(v, s, up, v);
    VectorMA(start, 0.25f * width, v, corners[i]);
    if (segments > 1) {
      VectorAdd(corners[i], vec, corners[i]);  // the first ring one segment from the start
    }
  }
  const float st[4][2] = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};
  for (int i = 0; i < segments; i++) {
    // Room is reserved per ring, so a long trail can spread over several batches; the base is read
    // again each time for that reason.
    RB_CheckOverflow(4, 6);
    const int base = tess.numVertexes;
    for (int j = 0; j < 4; j++) {
      VectorCopy(corners[j], tess.xyz[base + j]);
      tess.texCoords[base + j][0][0] = st[j][0];
      tess.texCoords[base + j][0][1] = st[j][1];
      SetColorRGB(tess.vertexColors[base + j], e.shaderRGBA);
      VectorAdd(corners[j], vec, corners[j]);
    }
    const uint32_t order[6] = {0, 1, 3, 3, 1, 2};
    for (uint32_t k : order) {
      tess.indexes[tess.numIndexes++] = static_cast<uint32_t>(base) + k;
    }
    tess.numVertexes += 4;
  }
}

// Four rail cores at 45 degrees around the bolt.
void RB_SurfaceLightningBolt(void) {
  const refEntity_t &e = backEnd.currentEntity->e;
  vec3_t start, end, vec, side;
  VectorCopy(e.origin, start);
  VectorCopy(e.oldorigin, end);
  VectorSubtract(end, start, vec);
  const int length = IntegerPart(VectorNormalize(vec));
  ViewSide(start, end, side);
  for (int i = 0; i < 4; i++) {
    DoRailCore(start, end, side, length, 8);
    vec3_t turned;
    // Turning into a separate vector keeps the input unchanged while it is read. Each strip
    // extends to both sides of the bolt, so 0, 45, 90 and 135 degrees cover the full circle.
    RotatePointAroundVector(turned, vec, side, 45);
    VectorCopy(turned, side);
  }
}

// Red, green and blue lines along the entity's axes, drawn at once.
void RB_SurfaceAxis(void) {
  GL_Bind(tr.whiteImage);
  GL_State(GLSTATE_DEPTHMASK_TRUE);
  xglLineWidth(3);
  xglBegin(GL_LINES);
  xglColor3f(1, 0, 0);
  xglVertex3f(0, 0, 0);
  xglVertex3f(16, 0, 0);
  xglColor3f(0, 1, 0);
  xglVertex3f(0, 0, 0);
  xglVertex3f(0, 16, 0);
  xglColor3f(0, 0, 1);
  xglVertex3f(0, 0, 0);
  xglVertex3f(0, 0, 16);
  xglEnd();
  xglLineWidth(1);
}

// Ignores its argument, since the data is in backEnd.currentEntity. A type not listed here shows
// as the axis marker.
void RB_SurfaceEntity(void *) {
  switch (backEnd.currentEntity->e.reType) {
    case REFTYPE_SPRITE:
      RB_SurfaceSprite();
      break;
    case REFTYPE_BEAM:
      RB_SurfaceBeam();
      break;
    case REFTYPE_RAILCORE:
      RB_SurfaceRailCore();
      break;
    case REFTYPE_RAILRINGS:
      RB_SurfaceRailRings();
      break;
    case REFTYPE_LIGHTNING:
      RB_SurfaceLightningBolt();
      break;
    default:
      RB_SurfaceAxis();
      break;
  }
}

}  // namespace

// ORDER SURFKIND
void (*rb_surfaceTable[SURFKIND_COUNT])(void *) = {
    RB_SurfaceBad,       // SURFKIND_BAD
    RB_SurfaceSkip,      // SURFKIND_SKIP
    RB_SurfaceFace,      // SURFKIND_FACE
    RB_SurfaceGrid,      // SURFKIND_GRID
    RB_SurfaceTriangles, // SURFKIND_TRIANGLES
    RB_SurfacePolychain, // SURFKIND_POLY
    RB_SurfaceMesh,      // SURFKIND_MD3
    RB_MDRSurfaceAnim,   // SURFKIND_MDR
    RB_IXMSurfaceAnim,   // SURFKIND_IXM
    RB_SurfaceFlare,     // SURFKIND_FLARE
    RB_SurfaceEntity,    // SURFKIND_ENTITY
};
// Confirms the last kind and the count, so adding a kind without a table entry stops the build;
// the order of the earlier entries must be kept by hand.
static_assert(SURFKIND_ENTITY == 10 && SURFKIND_COUNT == 11);
