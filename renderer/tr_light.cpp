// Light grid sampling for entities and for the client game's point queries.
#include <cmath>

#include "renderer/tr_local.h"

// The shader calculations' sine table has 1024 entries over one turn; the grid's angles are
// bytes of 256 steps, so each step is four entries and a cosine is 256 entries on.
static float GridSine(int index) { return sinf(static_cast<float>(index & 1023) * static_cast<float>(2 * M_PI / 1024)); }

void R_LightGridSample(const vec3_t lightOrigin, vec3_t ambient, vec3_t directed, vec3_t lightDir) {
  const worldMap_t *w = tr.world;
  int pos[3];
  float frac[3];
  for (int i = 0; i < 3; i++) {
    float v = (lightOrigin[i] - w->lightGridOrigin[i]) * w->lightGridInverseSize[i];
    float fl = floorf(v);
    frac[i] = v - fl;
    // clamped in float first: a point far outside must not overflow the int
    if (!(fl >= 0)) fl = 0;  // NaN too
    if (fl > static_cast<float>(w->lightGridBounds[i] - 1)) fl = static_cast<float>(w->lightGridBounds[i] - 1);
    pos[i] = static_cast<int>(fl);
  }
  const int64_t step[3] = {8, 8 * static_cast<int64_t>(w->lightGridBounds[0]),
                           8 * static_cast<int64_t>(w->lightGridBounds[0]) * w->lightGridBounds[1]};
  const byte *base = w->lightGridData + pos[0] * step[0] + pos[1] * step[1] + pos[2] * step[2];

  VectorClear(ambient);
  VectorClear(directed);
  vec3_t direction = {0, 0, 0};
  float totalFactor = 0;
  for (int corner = 0; corner < 8; corner++) {
    float factor = 1;
    const byte *data = base;
    bool inside = true;
    for (int j = 0; j < 3; j++) {
      if (corner & (1 << j)) {
        if (pos[j] + 1 > w->lightGridBounds[j] - 1) {
          inside = false;  // past the last point on this axis
          break;
        }
        factor *= frac[j];
        data += step[j];
      } else {
        factor *= 1 - frac[j];
      }
    }
    if (!inside) continue;
    if (data[0] + data[1] + data[2] == 0) continue;  // inside a wall
    totalFactor += factor;
    for (int j = 0; j < 3; j++) {
      ambient[j] += factor * data[j];
      directed[j] += factor * data[3 + j];
    }
    int lng = data[6] * 4, lat = data[7] * 4;
    vec3_t normal = {GridSine(lat + 256) * GridSine(lng), GridSine(lat) * GridSine(lng), GridSine(lng + 256)};
    VectorMA(direction, factor, normal, direction);
  }
  if (totalFactor > 0 && totalFactor < 0.99f) {
    totalFactor = 1.0f / totalFactor;
    VectorScale(ambient, totalFactor, ambient);
    VectorScale(directed, totalFactor, directed);
  }
  VectorScale(ambient, r_ambientScale->value, ambient);
  VectorScale(directed, r_directedScale->value, directed);
  VectorNormalize2(direction, lightDir);
}

int R_LightForPoint(vec3_t point, vec3_t ambientLight, vec3_t directedLight, vec3_t lightDir) {
  if (!tr.world || !tr.world->lightGridData) return 0;
  R_LightGridSample(point, ambientLight, directedLight, lightDir);
  return 1;
}
