// Entity lighting: light grid sampling, the dynamic lights on entities and brush models, and
// the client game's point queries.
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

// The red channel, unless green is larger, else blue when that is larger.
static float LargestChannel(const vec3_t c) {
  float max = c[0];
  if (c[1] > max) max = c[1];
  else if (c[2] > max) max = c[2];
  return max;
}

void R_SetupEntityLighting(const sceneState_t *refdef, sceneEntity_t *ent) {
  if (ent->lightingCalculated) return;  // once per scene
  ent->lightingCalculated = 1;

  vec3_t lightOrigin;
  VectorCopy((ent->e.renderfx & RENDERFLAG_LIGHTINGORIGIN) ? ent->e.lightingOrigin : ent->e.origin, lightOrigin);
  if (!(refdef->rdflags & SCENEFLAG_NOWORLD) && tr.world && tr.world->lightGridData) {
    R_LightGridSample(lightOrigin, ent->ambientLight, ent->directedLight, ent->lightDir);
  } else {
    float light = 150 * tr.identityLight;
    VectorSet(ent->ambientLight, light, light, light);
    VectorSet(ent->directedLight, light, light, light);
    VectorCopy(tr.sunDirection, ent->lightDir);
  }
  // every entity gets at least this much
  for (int i = 0; i < 3; i++) ent->ambientLight[i] += 32 * tr.identityLight;

  // Dynamic lights add to the directed light, weighted into the direction.
  VectorScale(ent->lightDir, VectorLength(ent->directedLight), ent->lightDir);
  for (int i = 0; i < refdef->num_dlights; i++) {
    const sceneLight_t &dl = refdef->dlights[i];
    vec3_t dir;
    VectorSubtract(dl.origin, lightOrigin, dir);
    float d = VectorNormalize(dir);
    if (d < DLIGHT_MINIMUM_RADIUS) d = DLIGHT_MINIMUM_RADIUS;  // no blow-up next to the light
    float factor = DLIGHT_AT_RADIUS * dl.radius * dl.radius / (d * d);
    VectorMA(ent->directedLight, factor, dl.color, ent->directedLight);
    VectorMA(ent->lightDir, factor, dir, ent->lightDir);
  }

  // ambient never passes what the overbright shift can show; directed may
  for (int i = 0; i < 3; i++) {
    if (ent->ambientLight[i] > tr.identityLightByte) ent->ambientLight[i] = static_cast<float>(tr.identityLightByte);
  }
  if (r_debuglight->integer && (ent->e.renderfx & RENDERFLAG_FIRSTPERSON)) {
    ri.Printf(REFPRINT_ALL, "amb:%i  dir:%i\n", static_cast<int>(LargestChannel(ent->ambientLight)),
              static_cast<int>(LargestChannel(ent->directedLight)));
  }
  byte *packed = reinterpret_cast<byte *>(&ent->ambientLightInt);
  for (int i = 0; i < 3; i++) packed[i] = static_cast<byte>(ri.ftol(ent->ambientLight[i]));
  packed[3] = 255;

  vec3_t lightDir;
  VectorNormalize2(ent->lightDir, lightDir);
  for (int i = 0; i < 3; i++) ent->lightDir[i] = DotProduct(lightDir, ent->e.axis[i]);
}

void R_TransformDlights(int count, sceneLight_t *dl, const viewOrient_t *orient) {
  for (int i = 0; i < count; i++, dl++) {
    vec3_t temp;
    VectorSubtract(dl->origin, orient->origin, temp);
    for (int j = 0; j < 3; j++) dl->transformed[j] = DotProduct(temp, orient->axis[j]);
  }
}

void R_DlightBmodel(brushModel_t *bmodel) {
  int count = tr.refdef.num_dlights < MAX_DLIGHTS ? tr.refdef.num_dlights : MAX_DLIGHTS;
  R_TransformDlights(count, tr.refdef.dlights, &tr.orientation);
  uint32_t mask = 0;
  for (int i = 0; i < count; i++) {
    const sceneLight_t &dl = tr.refdef.dlights[i];
    int j = 0;
    for (; j < 3; j++) {
      if (dl.transformed[j] - bmodel->bounds[1][j] > dl.radius) break;
      if (bmodel->bounds[0][j] - dl.transformed[j] > dl.radius) break;
    }
    if (j == 3) mask |= 1u << i;
  }
  tr.currentEntity->needDlights = mask != 0;
  for (int i = 0; i < bmodel->numSurfaces; i++) {
    surfaceKind_t *data = bmodel->firstSurface[i].data;
    switch (*data) {
      case SURFKIND_FACE: reinterpret_cast<faceSurface_t *>(data)->dlightBits = static_cast<int32_t>(mask); break;
      case SURFKIND_GRID: reinterpret_cast<gridSurface_t *>(data)->dlightBits = static_cast<int32_t>(mask); break;
      case SURFKIND_TRIANGLES:
        reinterpret_cast<triangleSurface_t *>(data)->dlightBits = static_cast<int32_t>(mask);
        break;
      default: break;
    }
  }
}

int R_LightForPoint(vec3_t point, vec3_t ambientLight, vec3_t directedLight, vec3_t lightDir) {
  if (!tr.world || !tr.world->lightGridData) return 0;
  R_LightGridSample(point, ambientLight, directedLight, lightDir);
  return 1;
}
