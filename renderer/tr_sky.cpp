// Skies: the sky triangles only tell which parts of a box around the viewer show; the box's six
// images and a cloud layer curved as if on a large sphere are drawn there at the far end of the
// depth range, and the sun after them.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "renderer/tr_local.h"

namespace {

// Draws a sky in two passes over the box around the viewer. RB_ClipSkyPolygons projects the
// batch's sky triangles onto the six faces and records in sky_mins and sky_maxs the rectangle that
// shows on each; the box images and the cloud layer then cover just those rectangles in quarter
// steps. RB_StageIteratorSky keeps that order, because building the clouds empties the batch that
// the clip reads. The cloud table must have been filled by R_InitSkyTexCoords beforehand, and
// RB_DrawSun draws only once a sky has set skyRenderedThisView.
constexpr int kSkySubdivisions = 8;
constexpr int kHalfSkySubdivisions = kSkySubdivisions / 2;
constexpr int kGridSide = kSkySubdivisions + 1;
constexpr int kMaxClipVerts = 64;
// A vertex this close to a clip plane counts as lying on it and goes to both halves, so rounding
// noise does not cut off slivers.
constexpr float kOnPlaneEpsilon = 0.1f;
constexpr float kSphereRadius = 4096;

// Normals of the planes that separate neighbouring faces; the first is x + y = 0, the second x =
// y. They pass through the viewer, so no plane distance is needed.
const vec3_t sky_clip[6] = {{1, 1, 0}, {1, -1, 0}, {0, -1, 1}, {0, 1, 1}, {1, 0, 1}, {-1, 0, 1}};

// Per face: which component (1-based, negative for negated) of a direction gives s, t and the
// depth, and the way back from (s, t, box distance) to a direction.
const int vec_to_st[6][3] = {{-2, 3, 1}, {2, 3, -1}, {1, 3, 2}, {-1, 3, -2}, {-2, -1, 3}, {-2, 1, -3}};
// Row 0 turns (s, t, box) into (box, -s, t), the inverse of row 0 above, where s = -y/x and t =
// z/x. The two tables must change together.
const int st_to_vec[6][3] = {{3, -1, 2}, {-3, 1, 2}, {1, 3, 2}, {-1, -3, 2}, {-2, -1, 3}, {2, -1, -3}};
// The outer image of each face, in the parser's order rt, bk, lf, ft, up, dn.
const int sky_texorder[6] = {0, 2, 1, 3, 4, 5};

// The first index is 0 for s and 1 for t, the second is the face. A minimum above its maximum
// marks a face that nothing touched.
float sky_mins[2][6], sky_maxs[2][6];
float s_skyPoints[kGridSide][kGridSide][3];
float s_skyTexCoords[kGridSide][kGridSide][2];
float s_cloudTexCoords[6][kGridSide][kGridSide][2];

float Component(const float *v, int k) { return k > 0 ? v[k - 1] : -v[-k - 1]; }

// Expects a polygon already cut to one face. The sum of its vertices picks the dominant axis, and
// ties fall to a z face. For a sum of (10, -3, 2) the face is 0, where a vertex (10, -3, 2) counts
// as s = 0.3, t = 0.2.
void AddSkyPolygon(int n, const vec3_t *verts) {
  vec3_t sum = {0, 0, 0};
  for (int i = 0; i < n; i++) VectorAdd(sum, verts[i], sum);
  const float ax = std::fabs(sum[0]), ay = std::fabs(sum[1]), az = std::fabs(sum[2]);
  int face;
  if (ax > ay && ax > az) {
    face = sum[0] < 0 ? 1 : 0;
  } else if (ay > az && ay > ax) {
    face = sum[1] < 0 ? 3 : 2;
  } else {
    face = sum[2] < 0 ? 5 : 4;
  }
  for (int i = 0; i < n; i++) {
    const float depth = Component(verts[i], vec_to_st[face][2]);
    if (depth < 0.001f) continue;  // behind the viewer on this face
    const float s = Component(verts[i], vec_to_st[face][0]) / depth;
    const float t = Component(verts[i], vec_to_st[face][1]) / depth;
    if (s < sky_mins[0][face]) sky_mins[0][face] = s;
    if (t < sky_mins[1][face]) sky_mins[1][face] = t;
    if (s > sky_maxs[0][face]) sky_maxs[0][face] = s;
    if (t > sky_maxs[1][face]) sky_maxs[1][face] = t;
  }
}

// Rounds the face's bounds out to quarter steps; false when nothing of it shows. The grid range
// comes out in quarter steps, clamped to the face.
bool FaceGridRange(int face, int *sMin, int *sMax, int *tMin, int *tMax, bool nearest) {
  // The bounds are rounded in place, and rounding them again changes nothing, so the box pass and
  // the cloud pass can both call this after one clip. A minimum of -0.3 becomes floor(-1.2) / 4 =
  // -0.5, which is grid step -2.
  sky_mins[0][face] = std::floor(sky_mins[0][face] * kHalfSkySubdivisions) / kHalfSkySubdivisions;
  sky_mins[1][face] = std::floor(sky_mins[1][face] * kHalfSkySubdivisions) / kHalfSkySubdivisions;
  sky_maxs[0][face] = std::ceil(sky_maxs[0][face] * kHalfSkySubdivisions) / kHalfSkySubdivisions;
  sky_maxs[1][face] = std::ceil(sky_maxs[1][face] * kHalfSkySubdivisions) / kHalfSkySubdivisions;
  if (sky_mins[0][face] >= sky_maxs[0][face] || sky_mins[1][face] >= sky_maxs[1][face]) return false;
  // The clip tolerance can let bounds run a little past -1..1; the clamp to -4..4 keeps the later
  // array indexes within 0..8.
  auto toGrid = [&](float v) {
    const long g = nearest ? ri.ftol(v * kHalfSkySubdivisions) : static_cast<long>(v * kHalfSkySubdivisions);
    return static_cast<int>(g < -kHalfSkySubdivisions ? -kHalfSkySubdivisions
                            : g > kHalfSkySubdivisions ? kHalfSkySubdivisions
                                                       : g);
  };
  *sMin = toGrid(sky_mins[0][face]);
  *tMin = toGrid(sky_mins[1][face]);
  *sMax = toGrid(sky_maxs[0][face]);
  *tMax = toGrid(sky_maxs[1][face]);
  return true;
}

void DrawSkySide(image_t *image, int sMin, int sMax, int tMin, int tMax) {
  GL_Bind(image ? image : tr.defaultImage);
  for (int t = tMin + kHalfSkySubdivisions; t < tMax + kHalfSkySubdivisions; t++) {
    xglBegin(GL_TRIANGLE_STRIP);
    for (int s = sMin + kHalfSkySubdivisions; s <= sMax + kHalfSkySubdivisions; s++) {
      xglTexCoord2fv(s_skyTexCoords[t][s]);
      xglVertex3fv(s_skyPoints[t][s]);
      xglTexCoord2fv(s_skyTexCoords[t + 1][s]);
      xglVertex3fv(s_skyPoints[t + 1][s]);
    }
    xglEnd();
  }
}

void DrawSkyBox(const shaderRecord_t *shader) {
  memset(s_skyTexCoords, 0, sizeof(s_skyTexCoords));
  // A box corner lies sqrt(3) half sides away, so dividing by 1.75 puts it at about 0.99 of zFar,
  // just inside the far plane.
  const float boxSize = backEnd.viewParms.zFar / 1.75f;
  for (int face = 0; face < 6; face++) {
    int sMin, sMax, tMin, tMax;
    if (!FaceGridRange(face, &sMin, &sMax, &tMin, &tMax, false)) continue;
    for (int t = tMin; t <= tMax; t++) {
      for (int s = sMin; s <= sMax; s++) {
        R_SkyPoint(face, s / static_cast<float>(kHalfSkySubdivisions), t / static_cast<float>(kHalfSkySubdivisions),
                   boxSize, s_skyPoints[t + kHalfSkySubdivisions][s + kHalfSkySubdivisions],
                   s_skyTexCoords[t + kHalfSkySubdivisions][s + kHalfSkySubdivisions]);
      }
    }
    DrawSkySide(shader->sky.outerBox[sky_texorder[face]], sMin, sMax, tMin, tMax);
  }
}

// Appends the grid points of a face's visible part (and, once, its indexes) to the batch.
void FillCloudySkySide(int face, int sMin, int sMax, int tMin, int tMax, float boxSize) {
  const int first = tess.numVertexes;
  for (int t = tMin; t <= tMax; t++) {
    for (int s = sMin; s <= sMax; s++) {
      if (tess.numVertexes >= SHADER_MAX_VERTEXES) {
        ri.Error(ERRLEVEL_DROP, "SHADER_MAX_VERTEXES hit in FillCloudySkySide()");
      }
      vec3_t point;
      vec2_t unused;
      R_SkyPoint(face, s / static_cast<float>(kHalfSkySubdivisions), t / static_cast<float>(kHalfSkySubdivisions),
                 boxSize, point, unused);
      // R_SkyPoint works around the origin, so the view origin is added here; the box pass gets
      // the same effect by translating the matrix.
      VectorAdd(point, backEnd.viewParms.orientation.origin, tess.xyz[tess.numVertexes]);
      tess.texCoords[tess.numVertexes][0][0] = s_cloudTexCoords[face][t + kHalfSkySubdivisions][s + kHalfSkySubdivisions][0];
      tess.texCoords[tess.numVertexes][0][1] = s_cloudTexCoords[face][t + kHalfSkySubdivisions][s + kHalfSkySubdivisions][1];
      tess.numVertexes++;
    }
  }
  const int w = sMax - sMin + 1, h = tMax - tMin + 1;
  for (int t = 0; t < h - 1; t++) {
    for (int s = 0; s < w - 1; s++) {
      const uint32_t c = static_cast<uint32_t>(first + s + t * w);
      // Two triangles for each cell: with first 0 and w 3, the first cell gives 0, 3, 1 and 3, 4,
      // 1.
      const uint32_t idx[6] = {c, c + w, c + 1, c + w, c + w + 1, c + 1};
      for (uint32_t i : idx) tess.indexes[tess.numIndexes++] = i;
    }
  }
}

}  // namespace

// Face 0 with s = 0.5, t = -0.25 and boxSize 100 gives the point (100, -50, -25) and texture
// coordinates (0.75, 0.625). The second is flipped, so t = 1 maps to 0.
void R_SkyPoint(int face, float s, float t, float boxSize, vec3_t point, vec2_t texCoord) {
  const float b[3] = {s * boxSize, t * boxSize, boxSize};
  for (int j = 0; j < 3; j++) point[j] = Component(b, st_to_vec[face][j]);
  float ts = (s + 1) * 0.5f, tt = (t + 1) * 0.5f;
  ts = ts < 0 ? 0 : ts > 1 ? 1 : ts;
  tt = tt < 0 ? 0 : tt > 1 ? 1 : tt;
  texCoord[0] = ts;
  texCoord[1] = 1.0f - tt;
}

// Handles one plane per call: a polygon that does not cross it passes on whole, a crossing one
// goes on as two pieces. After the sixth plane each piece belongs to one face. The array is
// written at index nump when a cut is made, hence the spare slot.
void ClipSkyPolygon(int nump, vec3_t *vecs, int stage) {
  if (nump > kMaxClipVerts - 2) ri.Error(ERRLEVEL_DROP, "ClipSkyPolygon: MAX_CLIP_VERTS");
  if (stage == 6) {
    AddSkyPolygon(nump, vecs);
    return;
  }
  float dists[kMaxClipVerts];
  int sides[kMaxClipVerts];
  bool front = false, back = false;
  const float *norm = sky_clip[stage];
  for (int i = 0; i < nump; i++) {
    const float d = DotProduct(vecs[i], norm);
    if (d > kOnPlaneEpsilon) {
      front = true;
      sides[i] = SIDE_FRONT;
    } else if (d < -kOnPlaneEpsilon) {
      back = true;
      sides[i] = SIDE_BACK;
    } else {
      sides[i] = 0;
    }
    dists[i] = d;
  }
  if (!front || !back) {
    ClipSkyPolygon(nump, vecs, stage + 1);
    return;
  }
  // The caller's array has room for the first vertex again after the last.
  sides[nump] = sides[0];
  dists[nump] = dists[0];
  VectorCopy(vecs[0], vecs[nump]);
  vec3_t newv[2][kMaxClipVerts];
  int newc[2] = {0, 0};
  for (int i = 0; i < nump; i++) {
    const float *v = vecs[i];
    switch (sides[i]) {
      case SIDE_FRONT: VectorCopy(v, newv[0][newc[0]++]); break;
      case SIDE_BACK: VectorCopy(v, newv[1][newc[1]++]); break;
      default:
        VectorCopy(v, newv[0][newc[0]++]);
        VectorCopy(v, newv[1][newc[1]++]);
        break;
    }
    if (sides[i] == 0 || sides[i + 1] == 0 || sides[i + 1] == sides[i]) continue;
    // The cut point's fraction along the edge: distances 3 and -1 give 3 / 4.
    const float d = dists[i] / (dists[i] - dists[i + 1]);
    for (int j = 0; j < 3; j++) {
      const float e = v[j] + d * (vecs[i + 1][j] - v[j]);
      newv[0][newc[0]][j] = e;
      newv[1][newc[1]][j] = e;
    }
    newc[0]++;
    newc[1]++;
  }
  ClipSkyPolygon(newc[0], newv[0], stage + 1);
  ClipSkyPolygon(newc[1], newv[1], stage + 1);
}

void RB_ClipSkyPolygons(shaderCommands_t *input) {
  for (int i = 0; i < 6; i++) {
    sky_mins[0][i] = sky_mins[1][i] = 9999;
    sky_maxs[0][i] = sky_maxs[1][i] = -9999;
  }
  for (int i = 0; i + 2 < input->numIndexes; i += 3) {
    vec3_t p[5];  // room for the clipper's wrap-around vertex
    for (int j = 0; j < 3; j++) {
      VectorSubtract(input->xyz[input->indexes[i + j]], backEnd.viewParms.orientation.origin, p[j]);
    }
    ClipSkyPolygon(3, p, 0);
  }
}

void R_SkyFaceBounds(int face, float *mins, float *maxs) {
  mins[0] = sky_mins[0][face];
  mins[1] = sky_mins[1][face];
  maxs[0] = sky_maxs[0][face];
  maxs[1] = sky_maxs[1][face];
}

// Needs the bounds of a finished clip, since it discards the batch's triangles at once. Without a
// cloud height or a first stage the batch stays empty, and RB_StageIteratorSky then draws no
// clouds.
void R_BuildCloudData(shaderCommands_t *input) {
  input->numIndexes = 0;
  input->numVertexes = 0;
  const shaderRecord_t *shader = input->shader;
  if (shader->sky.cloudHeight == 0 || !input->xstages || !input->xstages[0]) return;
  // One set of vertices serves every cloud stage: the stage iterator draws it once per stage.
  const float boxSize = backEnd.viewParms.zFar / 1.75f;
  for (int face = 0; face < 5; face++) {  // no clouds below the horizon
    int sMin, sMax, tMin, tMax;
    if (!FaceGridRange(face, &sMin, &sMax, &tMin, &tMax, true)) continue;
    FillCloudySkySide(face, sMin, sMax, tMin, tMax, boxSize);
  }
}

void R_InitSkyTexCoords(float heightCloud) {
  const float radius = kSphereRadius;
  // Only the direction of each grid point matters, because p shrinks as d grows, so this size need
  // not match the one used for drawing.
  const float boxSize = 1024 / 1.75f;
  for (int face = 0; face < 6; face++) {
    for (int t = 0; t <= kSkySubdivisions; t++) {
      for (int s = 0; s <= kSkySubdivisions; s++) {
        vec3_t d;
        vec2_t unused;
        R_SkyPoint(face, (s - kHalfSkySubdivisions) / static_cast<float>(kHalfSkySubdivisions),
                   (t - kHalfSkySubdivisions) / static_cast<float>(kHalfSkySubdivisions), boxSize, d, unused);
        // Where the ray along d meets a sphere of radius + height centred radius below the viewer.
        const float len2 = DotProduct(d, d);
        // The positive root of |p * d + (0, 0, radius)| = radius + heightCloud. Straight up, p *
        // d[2] equals heightCloud and both coordinates become X_acos(0).
        const float p = (std::sqrt(d[2] * d[2] * radius * radius + heightCloud * (heightCloud + 2 * radius) * len2) -
                         radius * d[2]) /
                        len2;
        vec3_t w;
        VectorScale(d, p, w);
        w[2] += radius;
        VectorNormalize(w);
        s_cloudTexCoords[face][t][s][0] = X_acos(w[0]);
        s_cloudTexCoords[face][t][s][1] = X_acos(w[1]);
      }
    }
  }
}

void RB_StageIteratorSky(void) {
  // Returning before the flag at the end is set also keeps RB_DrawSun from drawing a sun because
  // of this sky.
  if (r_fastsky->integer) return;
  RB_ClipSkyPolygons(&tess);
  // A collapsed range gives the whole sky one depth: 1.0 leaves it behind the world, 0.0 brings it
  // in front. The full range must be restored afterwards for the surfaces that follow.
  if (r_showsky->integer) {
    xglDepthRange(0.0, 0.0);
  } else {
    xglDepthRange(1.0, 1.0);
  }
  const shaderRecord_t *shader = tess.shader;
  if (shader->sky.outerBox[0] && shader->sky.outerBox[0] != tr.defaultImage) {
    xglColor3f(tr.identityLight, tr.identityLight, tr.identityLight);
    xglPushMatrix();
    GL_State(0);
    GL_Cull(CULLFACE_FRONT);
    const float *origin = backEnd.viewParms.orientation.origin;
    xglTranslatef(origin[0], origin[1], origin[2]);
    DrawSkyBox(shader);
    xglPopMatrix();
  }
  R_BuildCloudData(&tess);
  if (tess.numIndexes) RB_StageIteratorGeneric();
  xglDepthRange(0.0, 1.0);
  backEnd.skyRenderedThisView = true;
}

void RB_DrawSun(float scale, shaderRecord_t *shader) {
  if (!backEnd.skyRenderedThisView || !shader) return;
  xglLoadMatrixf(backEnd.viewParms.world.modelMatrix);
  const float *origin = backEnd.viewParms.orientation.origin;
  xglTranslatef(origin[0], origin[1], origin[2]);
  const float dist = backEnd.viewParms.zFar / 1.75f;
  // Distance and size both follow zFar, so the apparent size depends on scale alone: 0.1 makes the
  // half side a tenth of the distance.
  const float size = dist * scale;
  vec3_t centre, side, up;
  VectorScale(tr.sunDirection, dist, centre);
  PerpendicularVector(side, tr.sunDirection);
  CrossProduct(tr.sunDirection, side, up);
  VectorScale(side, size, side);
  VectorScale(up, size, up);
  xglDepthRange(1.0, 1.0);
  RB_BeginSurface(shader, 0);
  const byte white[4] = {255, 255, 255, 255};
  RB_AddQuadStamp(centre, side, up, white);
  RB_EndSurface();
  xglDepthRange(0.0, 1.0);
}
