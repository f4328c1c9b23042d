// The vertex deforms a shader applies to the batch before its stages are drawn: waves, noisy
// normals, bulges, moves, sprites that face the viewer and sign text.
#include <cmath>
#include <cstring>

#include "renderer/tr_local.h"

namespace {

// The six edges of a quad, examined in this order by autosprite2.
const int edgeVerts[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};

// With a zero frequency the wave stands still and every vertex moves the same distance along its
// normal. Otherwise each vertex reads its own point of the wave, chosen by its position.
void DeformWave(const deformRecord_t *ds) {
  const float *table = TableForFunc(ds->wave.func);
  if (ds->wave.frequency == 0) {
    // Scaling by 1024 and masking wraps any phase into the table: 1.25 gives 1280 and then entry
    // 256, the same as 0.25, while -0.25 gives entry 768.
    float s = ds->wave.base +
              table[static_cast<int64_t>(static_cast<double>(ds->wave.phase) * FUNCTABLE_SIZE) & FUNCTABLE_MASK] *
                  ds->wave.amplitude;
    for (int i = 0; i < tess.numVertexes; i++) {
      VectorMA(tess.xyz[i], s, tess.normal[i], tess.xyz[i]);
    }
    return;
  }
  for (int i = 0; i < tess.numVertexes; i++) {
    float *v = tess.xyz[i];
    // A spread of 0.01 puts a vertex at (10, 20, 30) 0.6 of a cycle ahead of one at the origin, so
    // the surface ripples. The sum must be taken before v is moved.
    float offset = (v[0] + v[1] + v[2]) * ds->spread;
    float s = RB_EvalWaveForm(&ds->wave, offset + tess.shaderTime * ds->wave.frequency);
    VectorMA(v, s, tess.normal[i], v);
  }
}

void DeformNormals(const deformRecord_t *ds) {
  const float q = 0.98f;
  float T = static_cast<float>(tess.shaderTime * ds->wave.frequency);
  for (int i = 0; i < tess.numVertexes; i++) {
    const float *v = tess.xyz[i];
    float *n = tess.normal[i];
    // The shifts of 100 and 200 take the three samples from distant places in the noise, so the
    // components do not swing together.
    n[0] += ds->wave.amplitude * R_NoiseGet4f(v[0] * q, v[1] * q, v[2] * q, T);
    n[1] += ds->wave.amplitude * R_NoiseGet4f(100 + v[0] * q, v[1] * q, v[2] * q, T);
    n[2] += ds->wave.amplitude * R_NoiseGet4f(200 + v[0] * q, v[1] * q, v[2] * q, T);
    // DeformWave and DeformBulge multiply a distance by the normal, so it has to be brought back
    // to unit length for any deform that follows.
    RB_FastNormalize(n);
  }
}

void DeformBulge(const deformRecord_t *ds) {
  // Turns radians into table entries: a full turn is 1024 entries, so pi / 2 lands on entry 256.
  const float perRadian = 1024.0f / (2.0f * static_cast<float>(M_PI));
  // Uses the scene time and not tess.shaderTime, so a shader's time offset or clamp does not reach
  // a bulge.
  double now = backEnd.refdef.time * 0.001 * ds->bulgeSpeed;
  for (int i = 0; i < tess.numVertexes; i++) {
    int64_t idx = static_cast<int64_t>((tess.texCoords[i][0][0] * ds->bulgeWidth + now) * perRadian);
    float scale = tr.waveTableSin[idx & FUNCTABLE_MASK] * ds->bulgeHeight;
    VectorMA(tess.xyz[i], scale, tess.normal[i], tess.xyz[i]);
  }
}

void DeformMove(const deformRecord_t *ds) {
  float s = RB_EvalWaveForm(&ds->wave, tess.shaderTime * ds->wave.frequency);
  for (int i = 0; i < tess.numVertexes; i++) {
    VectorMA(tess.xyz[i], s, ds->moveVector, tess.xyz[i]);
  }
}

// A null entity counts as the world, so callers may read currentEntity once this has returned
// false.
bool IsWorldEntity() { return backEnd.currentEntity == &tr.worldEntity || !backEnd.currentEntity; }

// A direction of the view in the current entity's coordinates.
void ViewDirInEntity(const vec3_t dir, vec3_t out) {
  if (IsWorldEntity()) {
    VectorCopy(dir, out);
    return;
  }
  for (int k = 0; k < 3; k++) {
    out[k] = DotProduct(dir, backEnd.currentEntity->e.axis[k]);
  }
}

// Warns about a batch that is not made of whole quads; the rebuild goes on regardless.
void CheckQuads(const char *vertexWarning, const char *indexWarning) {
  if (tess.numVertexes & 3) {
    ri.Printf(REFPRINT_WARNING, vertexWarning, tess.shader->name);
  }
  if (tess.numIndexes != (tess.numVertexes >> 2) * 6) {
    ri.Printf(REFPRINT_WARNING, indexWarning, tess.shader->name);
  }
}

void AutospriteDeform() {
  CheckQuads("Autosprite shader %s had odd vertex count\n", "Autosprite shader %s had odd index count\n");
  int oldVerts = tess.numVertexes;
  static vec4_t xyz[SHADER_MAX_VERTEXES];
  static byte colors[SHADER_MAX_VERTEXES][4];
  // The quads are rebuilt over the same arrays, so corners and colours are set aside before the
  // counts drop to zero.
  std::memcpy(xyz, tess.xyz, sizeof(vec4_t) * oldVerts);
  std::memcpy(colors, tess.vertexColors, 4 * oldVerts);
  tess.numVertexes = 0;
  tess.numIndexes = 0;

  vec3_t leftDir, upDir;
  ViewDirInEntity(backEnd.viewParms.orientation.axis[1], leftDir);
  ViewDirInEntity(backEnd.viewParms.orientation.axis[2], upDir);
  for (int i = 0; i + 3 < oldVerts; i += 4) {
    vec3_t mid, delta, left, up;
    for (int k = 0; k < 3; k++) {
      mid[k] = 0.25f * (xyz[i][k] + xyz[i + 1][k] + xyz[i + 2][k] + xyz[i + 3][k]);
    }
    VectorSubtract(xyz[i], mid, delta);
    // Half the diagonal times 0.707 is half the side of a square: a side of 20 puts the corner
    // 14.14 from the middle and gives 10. One corner is measured, so an oblong quad comes out
    // square.
    float radius = VectorLength(delta) * 0.707f;
    VectorScale(leftDir, radius, left);
    VectorScale(upDir, radius, up);
    if (backEnd.viewParms.isMirror) {
      VectorSubtract(vec3_origin, left, left);
    }
    if (!IsWorldEntity() && backEnd.currentEntity->e.nonNormalizedAxes) {
      // Axes of length 2 double the dot products in ViewDirInEntity, so left and up are halved
      // here. The first axis stands for all three, and a zero length shrinks the sprite to a point
      // instead of dividing by zero.
      float axisLength = VectorLength(backEnd.currentEntity->e.axis[0]);
      axisLength = axisLength == 0 ? 0 : 1.0f / axisLength;
      VectorScale(left, axisLength, left);
      VectorScale(up, axisLength, up);
    }
    RB_AddQuadStamp(mid, left, up, colors[i]);
  }
}

// Turns each quad about its long axis: the midpoints of its two shortest edges stay in place while
// those edges swing round to lie across the view.
void Autosprite2Deform() {
  CheckQuads("Autosprite2 shader %s had odd vertex count", "Autosprite2 shader %s had odd index count");
  vec3_t forward;
  ViewDirInEntity(backEnd.viewParms.orientation.axis[0], forward);
  for (int i = 0, indexes = 0; i + 3 < tess.numVertexes; i += 4, indexes += 6) {
    float *xyz = tess.xyz[i];
    float lengths[2] = {999999, 999999};
    int nums[2] = {0, 0};
    for (int j = 0; j < 6; j++) {
      vec3_t temp;
      VectorSubtract(tess.xyz[i + edgeVerts[j][0]], tess.xyz[i + edgeVerts[j][1]], temp);
      // Squares are enough for comparing; the root is taken later for the two winners. A 2 by 10
      // quad has squares 4, 100 and 104, and its two edges of 4 are kept, the earlier one first.
      float l = DotProduct(temp, temp);
      if (l < lengths[0]) {
        nums[1] = nums[0];
        lengths[1] = lengths[0];
        nums[0] = j;
        lengths[0] = l;
      } else if (l < lengths[1]) {
        nums[1] = j;
        lengths[1] = l;
      }
    }
    vec3_t mid[2];
    for (int j = 0; j < 2; j++) {
      const float *v1 = tess.xyz[i + edgeVerts[nums[j]][0]];
      const float *v2 = tess.xyz[i + edgeVerts[nums[j]][1]];
      for (int k = 0; k < 3; k++) {
        mid[j][k] = 0.5f * (v1[k] + v2[k]);
      }
    }
    vec3_t major, minor;
    VectorSubtract(mid[1], mid[0], major);
    CrossProduct(major, forward, minor);
    VectorNormalize(minor);
    for (int j = 0; j < 2; j++) {
      int a = edgeVerts[nums[j]][0], b = edgeVerts[nums[j]][1];
      float l = 0.5f * std::sqrt(lengths[j]);
      bool found = false;
      for (int k = 0; k < 5; k++) {
        // Whether the indexes run from a to b decides which end goes to which side, so the rebuilt
        // quad keeps its winding. Stopping at k = 4 keeps k + 1 inside the quad's six indexes.
        if (tess.indexes[indexes + k] == static_cast<uint32_t>(i + a) &&
            tess.indexes[indexes + k + 1] == static_cast<uint32_t>(i + b)) {
          found = true;
          break;
        }
      }
      float sign = found ? -1.0f : 1.0f;
      for (int k = 0; k < 3; k++) {
        xyz[a * 4 + k] = mid[j][k] + sign * l * minor[k];
        xyz[b * 4 + k] = mid[j][k] - sign * l * minor[k];
      }
    }
  }
}

// Replaces the sign's quad with one quad per character. The first four vertices give the middle
// and the height, so the batch must hold at least those.
void DeformText(const char *text) {
  vec3_t height = {0, 0, -1}, width, mid = {0, 0, 0};
  CrossProduct(tess.normal[0], height, width);
  float bottom = 999999, top = -999999;
  for (int i = 0; i < 4; i++) {
    for (int k = 0; k < 3; k++) {
      mid[k] += 0.25f * tess.xyz[i][k];
    }
    bottom = std::fmin(bottom, tess.xyz[i][2]);
    top = std::fmax(top, tess.xyz[i][2]);
  }
  VectorSet(height, 0, 0, (top - bottom) * 0.5f);
  VectorScale(width, height[2] * -0.75f, width);
  // The scene's text slot is filled by the module and may lack a terminator.
  size_t len = strnlen(text, MAX_RENDER_STRING_LENGTH);
  vec3_t origin;
  // Characters are two half-widths apart, so starting len - 1 half-widths from the middle centres
  // the line: three characters sit at +2, 0 and -2.
  VectorMA(mid, static_cast<float>(len) - 1, width, origin);

  tess.numIndexes = 0;
  tess.numVertexes = 0;
  const byte white[4] = {255, 255, 255, 255};
  for (size_t i = 0; i < len; i++) {
    unsigned ch = static_cast<byte>(text[i]);
    if (ch != ' ') {
      // The character code picks a cell of a 16 by 16 grid: 'A' is 65, so column 1 and row 4,
      // which is s 0.0625 and t 0.25.
      float s = (ch & 15) * 0.0625f, t = (ch >> 4) * 0.0625f;
      RB_AddQuadStampExt(origin, width, height, white, s, t, s + 0.0625f, t + 0.0625f);
    }
    VectorMA(origin, -2, width, origin);
  }
}

}  // namespace

void RB_DeformTessGeometry(void) {
  const shaderRecord_t *shader = tess.shader;
  for (int i = 0; i < shader->deformCount && i < MAX_SHADER_DEFORMS; i++) {
    const deformRecord_t *ds = &shader->deforms[i];
    switch (ds->kind) {
      case DEFORMKIND_NONE:
        break;
      case DEFORMKIND_WAVE:
        DeformWave(ds);
        break;
      case DEFORMKIND_NORMAL:
        DeformNormals(ds);
        break;
      case DEFORMKIND_BULGE:
        DeformBulge(ds);
        break;
      case DEFORMKIND_MOVE:
        DeformMove(ds);
        break;
      case DEFORMKIND_PROJECTIONSHADOW:
        RB_ProjectionShadowDeform();
        break;
      case DEFORMKIND_AUTOSPRITE:
        AutospriteDeform();
        break;
      case DEFORMKIND_AUTOSPRITE2:
        Autosprite2Deform();
        break;
      default:
        // The text kinds are consecutive, so the distance from DEFORMKIND_TEXT0 is the text slot;
        // kinds outside the range change nothing.
        if (ds->kind >= DEFORMKIND_TEXT0 && ds->kind < DEFORMKIND_TEXT0 + MAX_RENDER_STRINGS) {
          DeformText(backEnd.refdef.text[ds->kind - DEFORMKIND_TEXT0]);
        }
        break;
    }
  }
}
