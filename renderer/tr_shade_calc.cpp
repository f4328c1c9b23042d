// Waveform and noise tables, wave evaluation, and the colour, alpha and texture-coordinate
// generators and modifiers that the stage iterator runs over the batch.
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "renderer/tr_local.h"

namespace {

// Computes the per-vertex colours, alphas and texture coordinates of a stage. R_InitWaveTables and
// R_NoiseInit must fill the tables first; RB_EvalWaveForm then looks up waves for the colour,
// alpha and stretch functions. The generators take positions, normals and the vertex count from
// `tess` and the entity and view from backEnd, and write to the caller's array, four bytes or two
// floats per vertex. Coordinate modifiers change that array in place, and stretch and rotate do so
// by building a matrix for RB_CalcTransformTexCoords.
float s_noise_table[NOISE_SIZE];
int s_noise_perm[NOISE_SIZE];

// The fixed light of specular alpha, in the entity's own coordinates.
const vec3_t lightOrigin = {-960, 1980, 96};

// The mask wraps large and negative lattice coordinates into the table, so the noise repeats and
// no index falls outside.
int NoisePerm(int a) { return s_noise_perm[a & NOISE_MASK]; }
// Chains the four coordinates through the permutation, t first and x last. The same lattice point
// always yields the same value, which makes neighbouring cells meet without a jump.
float NoiseValue(int x, int y, int z, int t) { return s_noise_table[NoisePerm(x + NoisePerm(y + NoisePerm(z + NoisePerm(t))))]; }
float Lerp(float a, float b, float w) { return a * (1 - w) + b * w; }

// x counts whole cycles, so 0.25 and 1.25 select the same entry. The 64-bit step leaves room for
// long running times, and the mask also wraps negative values.
int WaveIndex(double x) { return static_cast<int>(static_cast<int64_t>(x * FUNCTABLE_SIZE) & FUNCTABLE_MASK); }

byte ClampedByte(long v) { return static_cast<byte>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

void R_InitWaveTables(void) {
  // Dividing by the size less one makes the last entry 360 degrees, where the sine is back at its
  // starting value.
  const float step = 360.0f / (FUNCTABLE_SIZE - 1);
  for (int i = 0; i < FUNCTABLE_SIZE; i++) {
    float degrees = static_cast<float>(i) * step;
    tr.waveTableSin[i] = static_cast<float>(std::sin(static_cast<double>(degrees) * (M_PI / 180.0)));
    tr.waveTableSquare[i] = i < FUNCTABLE_SIZE / 2 ? 1.0f : -1.0f;
    tr.waveTableSawtooth[i] = static_cast<float>(i) * (1.0f / FUNCTABLE_SIZE);
    tr.waveTableInvSawtooth[i] = 1.0f - tr.waveTableSawtooth[i];
    // Rises from 0 to 1 over the first quarter and falls back over the second; the second half is
    // the first one negated. The later branches read entries already written, so the loop must run
    // upwards.
    if (i < FUNCTABLE_SIZE / 4) {
      tr.waveTableTriangle[i] = static_cast<float>(i) / (FUNCTABLE_SIZE / 4);
    } else if (i < FUNCTABLE_SIZE / 2) {
      tr.waveTableTriangle[i] = 1.0f - tr.waveTableTriangle[i - FUNCTABLE_SIZE / 4];
    } else {
      tr.waveTableTriangle[i] = -tr.waveTableTriangle[i - FUNCTABLE_SIZE / 2];
    }
  }
}

void R_NoiseInit(void) {
  const float unit = 1.0f / static_cast<float>(RAND_MAX);
  const float perm = 255.0f / static_cast<float>(RAND_MAX);
  for (int i = 0; i < NOISE_SIZE; i++) {
    int r = rand();
    int r2 = rand();
    // Maps the random value to the range -1 to 1.
    s_noise_table[i] = static_cast<float>(r) * unit * 2.0f - 1.0f;
    s_noise_perm[i] = static_cast<int>(static_cast<float>(r2) * perm) & NOISE_MASK;
  }
}

float R_NoiseGet4f(float x, float y, float z, float t) {
  // Floor, not truncation, keeps the fraction between 0 and 1 for negative input: -0.25 lies in
  // cell -1 with fraction 0.75.
  int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
  int iz = static_cast<int>(std::floor(z)), it = static_cast<int>(std::floor(t));
  float fx = x - ix, fy = y - iy, fz = z - iz, ft = t - it;
  float value[2];
  // Each turn blends the eight corners of the spatial cell at one lattice time; the two results
  // are then blended by the time fraction.
  for (int k = 0; k < 2; k++) {
    float front = Lerp(Lerp(NoiseValue(ix, iy, iz, it + k), NoiseValue(ix + 1, iy, iz, it + k), fx),
                       Lerp(NoiseValue(ix, iy + 1, iz, it + k), NoiseValue(ix + 1, iy + 1, iz, it + k), fx), fy);
    float back = Lerp(Lerp(NoiseValue(ix, iy, iz + 1, it + k), NoiseValue(ix + 1, iy, iz + 1, it + k), fx),
                      Lerp(NoiseValue(ix, iy + 1, iz + 1, it + k), NoiseValue(ix + 1, iy + 1, iz + 1, it + k), fx), fy);
    value[k] = Lerp(front, back, fz);
  }
  return Lerp(value[0], value[1], ft);
}

// WAVE_NOISE has no table and ends in the drop error, so a caller that allows noise must test for
// it first, as RB_CalcWaveColor does.
float *TableForFunc(int func) {
  switch (func) {
    case WAVE_SIN:
      return tr.waveTableSin;
    case WAVE_SQUARE:
      return tr.waveTableSquare;
    case WAVE_TRIANGLE:
      return tr.waveTableTriangle;
    case WAVE_SAWTOOTH:
      return tr.waveTableSawtooth;
    case WAVE_INVERSE_SAWTOOTH:
      return tr.waveTableInvSawtooth;
    default:
      break;
  }
  ri.Error(ERRLEVEL_DROP, "TableForFunc called with invalid function '%d' in shader '%s'", func,
           tess.shader ? tess.shader->name : "");
  return nullptr;
}

// Phase is in cycles and is added to x. A sine with base 0.5, amplitude 0.5 and phase 0 gives
// about 1 at x = 0.25, a quarter of the way through the table.
float RB_EvalWaveForm(const waveParms_t *wave, double x) {
  const float *table = TableForFunc(wave->func);
  return static_cast<float>(wave->base + table[WaveIndex(static_cast<double>(wave->phase) + x)] * wave->amplitude);
}

// x must be above zero: at 0 the estimate is infinite and the refinement turns it into NaN. Both
// callers here test the squared length first.
float RB_FastRsqrt(float x) {
#if defined(__SSE__) || defined(__x86_64__)
  float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
#else
  float r = 1.0f / std::sqrt(x);
#endif
  // One Newton step, which sharpens the coarse SSE estimate.
  return r * (1.5f - 0.5f * x * r * r);
}

void RB_FastNormalize(vec3_t v) {
  float len2 = DotProduct(v, v);
  // A zero vector has no direction and is left as it is.
  if (len2 == 0) {
    return;
  }
  float r = RB_FastRsqrt(len2);
  VectorScale(v, r, v);
}

// --- colours ---

void RB_CalcColorFromEntity(byte *colors) {
  if (!backEnd.currentEntity) {
    return;
  }
  for (int i = 0; i < tess.numVertexes; i++) {
    std::memcpy(colors + 4 * i, backEnd.currentEntity->e.shaderRGBA, 4);
  }
}

void RB_CalcColorFromOneMinusEntity(byte *colors) {
  if (!backEnd.currentEntity) {
    return;
  }
  for (int i = 0; i < tess.numVertexes; i++) {
    for (int c = 0; c < 4; c++) {
      // Inverts alpha along with rgb, so an entity alpha of 255 becomes 0.
      colors[4 * i + c] = static_cast<byte>(255 - backEnd.currentEntity->e.shaderRGBA[c]);
    }
  }
}

void RB_CalcAlphaFromEntity(byte *colors) {
  if (!backEnd.currentEntity) {
    return;
  }
  for (int i = 0; i < tess.numVertexes; i++) {
    colors[4 * i + 3] = backEnd.currentEntity->e.shaderRGBA[3];
  }
}

void RB_CalcAlphaFromOneMinusEntity(byte *colors) {
  if (!backEnd.currentEntity) {
    return;
  }
  for (int i = 0; i < tess.numVertexes; i++) {
    colors[4 * i + 3] = static_cast<byte>(255 - backEnd.currentEntity->e.shaderRGBA[3]);
  }
}

void RB_CalcWaveColor(const waveParms_t *wave, byte *colors) {
  float g;
  // Noise adds the phase to the time before the frequency is applied, whereas the table waves take
  // it in cycles. The noise result is also not scaled by the identity light.
  if (wave->func == WAVE_NOISE) {
    g = wave->base + R_NoiseGet4f(0, 0, 0, static_cast<float>((tess.shaderTime + wave->phase) * wave->frequency)) *
                         wave->amplitude;
  } else {
    g = RB_EvalWaveForm(wave, tess.shaderTime * wave->frequency) * tr.identityLight;
  }
  // Clamped before the conversion so that the byte cannot wrap. The value is rounded here, so 0.5
  // gives 128, while RB_CalcWaveAlpha truncates to 127.
  g = g < 0 ? 0 : g > 1 ? 1 : g;
  byte v = static_cast<byte>(lrintf(255 * g));
  for (int i = 0; i < tess.numVertexes; i++) {
    byte *c = colors + 4 * i;
    c[0] = c[1] = c[2] = v;
    c[3] = 255;
  }
}

void RB_CalcWaveAlpha(const waveParms_t *wave, byte *colors) {
  // Alpha is not a brightness, so the identity light is not applied.
  float g = RB_EvalWaveForm(wave, tess.shaderTime * wave->frequency);
  g = g < 0 ? 0 : g > 1 ? 1 : g;
  byte v = static_cast<byte>(255 * g);
  for (int i = 0; i < tess.numVertexes; i++) {
    colors[4 * i + 3] = v;
  }
}

void RB_CalcDiffuseColor(byte *colors) {
  const sceneEntity_t *ent = backEnd.currentEntity;
  if (!ent) {
    return;
  }
  // The packed ambient colour is copied whole to vertexes that face away from the light, its alpha
  // byte included.
  byte ambientBytes[4];
  std::memcpy(ambientBytes, &ent->ambientLightInt, 4);
  for (int i = 0; i < tess.numVertexes; i++) {
    byte *c = colors + 4 * i;
    float incoming = DotProduct(tess.normal[i], ent->lightDir);
    if (incoming <= 0) {
      std::memcpy(c, ambientBytes, 4);
      continue;
    }
    for (int k = 0; k < 3; k++) {
      // Ambient 40 plus directed 100 at an incoming factor of 0.5 gives 90. Strong lights can pass
      // 255 and are clamped so that they do not wrap to dark.
      c[k] = ClampedByte(lrintf(ent->ambientLight[k] + incoming * ent->directedLight[k]));
    }
    c[3] = 255;
  }
}

void RB_CalcSpecularAlpha(byte *colors) {
  for (int i = 0; i < tess.numVertexes; i++) {
    const float *v = tess.xyz[i];
    const float *n = tess.normal[i];
    vec3_t light, reflected, viewer;
    VectorSubtract(lightOrigin, v, light);
    RB_FastNormalize(light);
    float d = DotProduct(n, light);
    for (int k = 0; k < 3; k++) {
      // Mirrors the direction to the light about the normal; the highlight is strongest where this
      // points at the viewer.
      reflected[k] = 2 * d * n[k] - light[k];
    }
    VectorSubtract(backEnd.orientation.viewOrigin, v, viewer);
    float len2 = DotProduct(viewer, viewer);
    // Divides by the viewer's distance only. A viewer exactly at the vertex gives 0 instead of a
    // division by zero.
    float l = DotProduct(reflected, viewer) * (len2 > 0 ? RB_FastRsqrt(len2) : 0.0f);
    int alpha;
    if (l < 0) {
      alpha = 0;
    } else {
      // The fourth power narrows the highlight: a cosine of 0.5 leaves 0.0625 * 255, stored as 15.
      float a = l * l * l * l * 255;
      // Compared before the conversion so that a huge value never overflows the integer.
      alpha = a >= 255 ? 255 : static_cast<int>(a);
    }
    colors[4 * i + 3] = static_cast<byte>(alpha);
  }
}

// --- fog ---

void RB_CalcFogTexCoords(float *st) {
  // Leaves st untouched without a valid volume, so callers that read it afterwards must fill it
  // beforehand.
  if (!tr.world || tess.fogNum <= 0 || tess.fogNum >= tr.world->numfogs) {
    return;
  }
  const fogVolume_t *fog = tr.world->fogs + tess.fogNum;
  const viewOrient_t &ori = backEnd.orientation;
  const viewOrient_t &view = backEnd.viewParms.orientation;
  vec3_t local;
  VectorSubtract(ori.origin, view.origin, local);
  // The negated third row of the model matrix measures depth in front of the eye, as OpenGL looks
  // along negative z. Scaled by tcScale, D turns a vertex position into s in one dot product.
  float D[4] = {-ori.modelMatrix[2], -ori.modelMatrix[6], -ori.modelMatrix[10], DotProduct(local, view.axis[0])};
  for (float &x : D) {
    x *= fog->tcScale;
  }
  float E[4] = {0, 0, 0, 0};
  float eyeT;
  if (fog->hasSurface) {
    for (int k = 0; k < 3; k++) {
      // Rotates the fog plane into the entity's axes, so that vertexes can be tested without being
      // transformed.
      E[k] = DotProduct(fog->surface, ori.axis[k]);
    }
    E[3] = -fog->surface[3] + DotProduct(ori.origin, fog->surface);
    eyeT = DotProduct(ori.viewOrigin, E) + E[3];
  } else {
    // Without a surface plane E stays zero and the eye counts as inside, so every vertex gets t =
    // 31/32.
    eyeT = 1;
  }
  bool eyeOutside = eyeT < 0;
  D[3] += 1.0f / 512;
  for (int i = 0; i < tess.numVertexes; i++, st += 2) {
    const float *v = tess.xyz[i];
    float s = DotProduct(v, D) + D[3];
    float t = DotProduct(v, E) + E[3];
    if (eyeOutside) {
      // With the eye outside, t is the share of the view ray that lies beyond the fog plane. A
      // vertex 30 units inside and an eye 10 outside give 30 / 40, so t is 1/32 + 30/32 * 0.75.
      // The divisor stays positive because t is at least 1 and eyeT is negative.
      t = t < 1.0f ? 1.0f / 32 : 1.0f / 32 + 30.0f / 32 * t / (t - eyeT);
    } else {
      // With the eye inside, a vertex counts as fully in or fully out.
      t = t < 0 ? 1.0f / 32 : 31.0f / 32;
    }
    st[0] = s;
    st[1] = t;
  }
}

namespace {

enum FogModulation { FOGMOD_RGB, FOGMOD_ALPHA, FOGMOD_RGBA };

void ModulateByFog(byte *colors, FogModulation which) {
  static float texCoords[SHADER_MAX_VERTEXES][2];
  // Cleared first because RB_CalcFogTexCoords may return without writing, and the loop below reads
  // every entry.
  std::memset(texCoords, 0, sizeof(float) * 2 * tess.numVertexes);
  RB_CalcFogTexCoords(texCoords[0]);
  // Picks the byte range within each colour: 0 to 2 for rgb, 3 alone for alpha, 0 to 3 for both.
  int first = which == FOGMOD_ALPHA ? 3 : 0;
  int last = which == FOGMOD_RGB ? 2 : 3;
  for (int i = 0; i < tess.numVertexes; i++) {
    // f is the part the fog leaves visible: a fog factor of 0.25 turns a colour of 200 into 150.
    float f = 1.0f - R_FogFactor(texCoords[i][0], texCoords[i][1]);
    for (int c = first; c <= last; c++) {
      colors[4 * i + c] = static_cast<byte>(colors[4 * i + c] * f);
    }
  }
}

}  // namespace

void RB_CalcModulateColorsByFog(byte *colors) { ModulateByFog(colors, FOGMOD_RGB); }
void RB_CalcModulateAlphasByFog(byte *colors) { ModulateByFog(colors, FOGMOD_ALPHA); }
void RB_CalcModulateRGBAsByFog(byte *colors) { ModulateByFog(colors, FOGMOD_RGBA); }

// --- texture coordinates ---

void RB_CalcEnvironmentTexCoords(float *st) {
  for (int i = 0; i < tess.numVertexes; i++, st += 2) {
    const float *n = tess.normal[i];
    vec3_t viewer, reflected;
    VectorSubtract(backEnd.orientation.viewOrigin, tess.xyz[i], viewer);
    RB_FastNormalize(viewer);
    float d = DotProduct(n, viewer);
    for (int k = 0; k < 3; k++) {
      reflected[k] = 2 * d * n[k] - viewer[k];
    }
    // Maps the reflected y and z from -1..1 to 0..1, with t flipped so that a reflection straight
    // up samples t = 0.
    st[0] = 0.5f + reflected[1] * 0.5f;
    st[1] = 0.5f - reflected[2] * 0.5f;
  }
}

void RB_CalcTurbulentTexCoords(const waveParms_t *wave, float *st) {
  double now = wave->phase + tess.shaderTime * wave->frequency;
  for (int i = 0; i < tess.numVertexes; i++, st += 2) {
    const float *v = tess.xyz[i];
    float s = st[0], t = st[1];
    // The position shifts the phase, one cycle per 1024 units, so the ripple travels across the
    // surface. Vertexes at the same position get the same shift, which keeps adjoining surfaces
    // together.
    st[0] = s + tr.waveTableSin[WaveIndex((v[0] + v[2]) * (1.0f / 1024) + now)] * wave->amplitude;
    st[1] = t + tr.waveTableSin[WaveIndex(v[1] * (1.0f / 1024) + now)] * wave->amplitude;
  }
}

void RB_CalcScaleTexCoords(const float scale[2], float *st) {
  for (int i = 0; i < tess.numVertexes; i++, st += 2) {
    st[0] *= scale[0];
    st[1] *= scale[1];
  }
}

void RB_CalcScrollTexCoords(const float speed[2], float *st) {
  double a = speed[0] * tess.shaderTime;
  double b = speed[1] * tess.shaderTime;
  // Only the fraction: large times would lose the coordinates' precision.
  a -= std::floor(a);
  // Floor keeps the fraction positive for negative speeds too: -0.25 becomes 0.75, the same place
  // in a repeating image.
  b -= std::floor(b);
  for (int i = 0; i < tess.numVertexes; i++, st += 2) {
    st[0] = static_cast<float>(st[0] + a);
    st[1] = static_cast<float>(st[1] + b);
  }
}

void RB_CalcTransformTexCoords(const texModRecord_t *tmi, float *st) {
  for (int i = 0; i < tess.numVertexes; i++, st += 2) {
    // Both inputs are saved first, since st[0] is overwritten before t's result is computed from
    // s.
    float s = st[0], t = st[1];
    st[0] = s * tmi->matrix[0][0] + t * tmi->matrix[1][0] + tmi->translate[0];
    st[1] = s * tmi->matrix[0][1] + t * tmi->matrix[1][1] + tmi->translate[1];
  }
}

void RB_CalcStretchTexCoords(const waveParms_t *wave, float *st) {
  // The wave is the size of the image, so its inverse scales the coordinates. A wave value of 2
  // gives p = 0.5 and a translation of 0.25: 0 maps to 0.25 and 1 to 0.75, with the centre fixed
  // at 0.5.
  float p = 1.0f / RB_EvalWaveForm(wave, tess.shaderTime * wave->frequency);
  texModRecord_t tmi = {};
  tmi.matrix[0][0] = p;
  tmi.matrix[1][1] = p;
  tmi.translate[0] = 0.5f - 0.5f * p;
  tmi.translate[1] = 0.5f - 0.5f * p;
  RB_CalcTransformTexCoords(&tmi, st);
}

void RB_CalcRotateTexCoords(float degreesPerSecond, float *st) {
  const float perDegree = 1024.0f / 360.0f;
  // Counts in steps of 1/1024 turn, negated for the direction: 90 degrees per second after one
  // second gives -256. The masks below wrap negative values.
  int64_t index = static_cast<int64_t>(tess.shaderTime * perDegree * -degreesPerSecond);
  float sn = tr.waveTableSin[index & FUNCTABLE_MASK];
  // The cosine is read from the sine table a quarter turn ahead.
  float cs = tr.waveTableSin[(index + FUNCTABLE_SIZE / 4) & FUNCTABLE_MASK];
  texModRecord_t tmi = {};
  tmi.matrix[0][0] = cs;
  tmi.matrix[1][0] = -sn;
  // The translations keep the image's centre in place: s = t = 0.5 maps back to 0.5 at every
  // angle.
  tmi.translate[0] = 0.5f - 0.5f * cs + 0.5f * sn;
  tmi.matrix[0][1] = sn;
  tmi.matrix[1][1] = cs;
  tmi.translate[1] = 0.5f - 0.5f * sn - 0.5f * cs;
  RB_CalcTransformTexCoords(&tmi, st);
}
