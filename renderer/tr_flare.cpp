// Light flares: flare surfaces register where they land on the screen while a view is drawn;
// after the view one depth read per flare decides whether it is hidden, and the visible ones
// fade in (the hidden ones out) as screen-aligned glows.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "renderer/tr_local.h"

// Tracks flares in a fixed pool of records so that each can fade over several frames.
// R_ClearFlares must run first to put every record on the free list. RB_AddFlare then finds or
// takes a record while surfaces are drawn, and RB_RenderFlares afterwards tests the records of the
// current view, returns spent ones to the free list and draws the rest. The active and free lists
// share the records' next field, so a record is on one list at a time.
screenFlare_t r_flareStructs[MAX_FLARES];
screenFlare_t *r_activeFlares;
screenFlare_t *r_inactiveFlares;
// Whole-number copy of r_flareCoeff, refreshed when the variable is modified.
int flareCoeff;

namespace {

// A flare this much behind the depth buffer's surface (eye units) is hidden.
constexpr float kFlareDepthSlack = 24;

void R_SetFlareCoeff(void) {
  // The null check allows a call before the variables are registered. The value is truncated, so
  // 0.5 becomes 0 and gets the fallback 150 as well.
  flareCoeff = r_flareCoeff ? static_cast<int>(r_flareCoeff->value) : 0;
  if (flareCoeff == 0) flareCoeff = 150;
}

void RB_TestFlare(screenFlare_t *f) {
  backEnd.pc.c_flareTests++;
  glState.finishCalled = false;  // the read waits for the drawing like a finish would
  float depth = 1;
  xglReadPixels(f->windowX, f->windowY, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  const float *p = backEnd.viewParms.projectionMatrix;
  // Inverts the projection: (p[10] * z + p[14]) / (p[11] * z) = 2 * depth - 1, solved for z. With
  // the usual p[11] = -1, depth 0 gives minus the near distance.
  const float screenZ = p[14] / ((2 * depth - 1) * p[11] - p[10]);
  // Eye z is negative in front of the viewer. For a flare at -500, a surface at -480 differs by 20
  // and leaves it visible, while one at -470 differs by 30 and hides it.
  const bool visible = (screenZ - f->eyeZ) < kFlareDepthSlack;
  const int now = backEnd.refdef.time;
  float fade;
  if (visible) {
    if (!f->visible) {
      f->visible = 1;
      // One millisecond in the past makes the first fade value nonzero; at 0, RB_RenderFlares
      // would retire the record before it ever showed. With r_flareFade at 7 the flare starts at
      // 0.007 and is full after about 143 ms.
      f->fadeTime = now - 1;
    }
    fade = (now - f->fadeTime) * 0.001f * r_flareFade->value;
  } else {
    if (f->visible) {
      f->visible = 0;
      f->fadeTime = now - 1;
    }
    fade = 1.0f - (now - f->fadeTime) * 0.001f * r_flareFade->value;
  }
  f->drawIntensity = fade < 0 ? 0 : fade > 1 ? 1 : fade;
}

// Clamps before converting, since a float outside the byte's range has no defined conversion: 300
// gives 255, -2 gives 0.
byte ColorByte(float v) { return static_cast<byte>(v <= 0 ? 0 : v >= 255 ? 255 : static_cast<int>(v)); }

void RB_RenderFlare(screenFlare_t *f) {
  backEnd.pc.c_flareRenders++;
  // Never below 1, which keeps the division in the next line bounded for flares close to the eye.
  const float distance = f->eyeZ > -1.0f ? 1.0f : -f->eyeZ;
  const float size = backEnd.viewParms.viewportWidth * (r_flareSize->value / 640.0f + 8 / distance);
  const float factor = distance + size * std::sqrt(static_cast<float>(flareCoeff));
  // For a positive coefficient this stays below 1 and falls with distance. At width 640, flare
  // size 40 and distance 100, size is 91.2, factor about 1217 and intensity about 0.84.
  const float intensity = flareCoeff * size * size / (factor * factor);
  vec3_t color;
  VectorScale(f->color, f->drawIntensity * intensity, color);

  byte fogFactors[4] = {255, 255, 255, 255};
  if (tr.world && f->fogNum > 0 && f->fogNum < tr.world->numfogs) {
    // Borrows the shared vertex buffer to compute fog at the flare's position; the count returns
    // to 0 before the quad is built.
    tess.numVertexes = 1;
    VectorCopy(f->origin, tess.xyz[0]);
    tess.fogNum = f->fogNum;
    RB_CalcModulateColorsByFog(fogFactors);
    tess.numVertexes = 0;
    if (!fogFactors[0] && !fogFactors[1] && !fogFactors[2]) return;
  }
  byte rgba[4];
  for (int c = 0; c < 3; c++) rgba[c] = ColorByte(color[c] * fogFactors[c]);  // never wraps
  rgba[3] = 255;

  RB_BeginSurface(tr.flareShader, f->fogNum);
  const float x = static_cast<float>(f->windowX), y = static_cast<float>(f->windowY);
  const float corners[4][4] = {{x - size, y - size, 0, 0}, {x - size, y + size, 0, 1},
                               {x + size, y + size, 1, 1}, {x + size, y - size, 1, 0}};
  for (const auto &c : corners) {
    const int n = tess.numVertexes++;
    VectorSet(tess.xyz[n], c[0], c[1], 0);
    tess.texCoords[n][0][0] = c[2];
    tess.texCoords[n][0][1] = c[3];
    memcpy(tess.vertexColors[n], rgba, 4);
  }
  // The indexes are absolute, so they rely on the batch starting empty at RB_BeginSurface.
  for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) tess.indexes[tess.numIndexes++] = i;
  RB_EndSurface();
}

}  // namespace

void R_ClearFlares(void) {
  memset(r_flareStructs, 0, sizeof(r_flareStructs));
  r_activeFlares = nullptr;
  r_inactiveFlares = nullptr;
  for (auto &f : r_flareStructs) {
    f.next = r_inactiveFlares;
    r_inactiveFlares = &f;
  }
  R_SetFlareCoeff();
}

void RB_AddFlare(void *surface, int fogNum, const vec3_t point, const vec3_t color, const vec3_t normal) {
  backEnd.pc.c_flareAdds++;
  float d = 1;
  // A null or zero normal means no direction, and the flare keeps full colour. Otherwise it dims
  // with the cosine: 60 degrees off the normal gives 0.5.
  if (normal && (normal[0] || normal[1] || normal[2])) {
    vec3_t local;
    VectorSubtract(backEnd.viewParms.orientation.origin, point, local);
    RB_FastNormalize(local);
    d = DotProduct(local, normal);
    if (d < 0) return;  // the viewer is behind the light
  }
  vec4_t eye, clip, normalized, window;
  R_TransformModelToClip(point, backEnd.orientation.modelMatrix, backEnd.viewParms.projectionMatrix, eye, clip);
  for (int i = 0; i < 3; i++) {
    // This also rejects points at or behind the eye: with clip[3] zero or negative, one of the two
    // comparisons is true for any value.
    if (clip[i] >= clip[3] || clip[i] <= -clip[3]) return;
  }
  R_TransformClipToWindow(clip, &backEnd.viewParms, normalized, window);
  if (window[0] < 0 || window[0] >= backEnd.viewParms.viewportWidth || window[1] < 0 ||
      window[1] >= backEnd.viewParms.viewportHeight) {
    return;
  }
  screenFlare_t *f = r_activeFlares;
  for (; f; f = f->next) {
    // Scene and portal flag are part of the key, so a surface seen directly and through a portal
    // fades separately in each.
    if (f->surface == surface && f->frameSceneNum == backEnd.viewParms.frameSceneNum &&
        f->inPortal == backEnd.viewParms.isPortal) {
      break;
    }
  }
  if (!f) {
    if (!r_inactiveFlares) return;  // every record tracks a flare
    f = r_inactiveFlares;
    r_inactiveFlares = f->next;
    f->next = r_activeFlares;
    r_activeFlares = f;
    f->surface = surface;
    f->frameSceneNum = backEnd.viewParms.frameSceneNum;
    f->inPortal = backEnd.viewParms.isPortal;
    f->addedFrame = -1;
  }
  if (f->addedFrame != backEnd.viewParms.frameCount - 1) {  // not seen in the previous frame
    f->visible = 0;
    // Puts the last change far enough back that, at a fade rate of 7, a hidden flare computes 1 -
    // 14, clamps to 0 and does not flash up.
    f->fadeTime = backEnd.refdef.time - 2000;
  }
  f->addedFrame = backEnd.viewParms.frameCount;
  f->fogNum = fogNum;
  VectorCopy(point, f->origin);
  VectorScale(color, d, f->color);
  // The viewport origin is added because both the depth read and the projection set up in
  // RB_RenderFlares use whole-window coordinates.
  f->windowX = backEnd.viewParms.viewportX + static_cast<int>(window[0]);
  f->windowY = backEnd.viewParms.viewportY + static_cast<int>(window[1]);
  f->eyeZ = eye[2];
}

void RB_RenderFlares(void) {
  if (!r_flares->integer) return;
  if (r_flareCoeff->modified) {
    R_SetFlareCoeff();
    r_flareCoeff->modified = false;
  }
  backEnd.currentEntity = &tr.worldEntity;
  backEnd.orientation = backEnd.viewParms.world;

  bool draw = false;
  screenFlare_t **prev = &r_activeFlares;
  while (screenFlare_t *f = *prev) {
    // Records last added before the previous frame are dropped: in frame 100, those from 99 and
    // 100 stay.
    bool keep = f->addedFrame >= backEnd.viewParms.frameCount - 1;
    if (keep) {
      f->drawIntensity = 0;
      // Records of other views stay listed with intensity 0, untested and undrawn here.
      if (f->frameSceneNum == backEnd.viewParms.frameSceneNum && f->inPortal == backEnd.viewParms.isPortal) {
        RB_TestFlare(f);
        if (f->drawIntensity) {
          draw = true;
        } else {
          keep = false;  // faded out completely
        }
      }
    }
    if (!keep) {
      *prev = f->next;
      f->next = r_inactiveFlares;
      r_inactiveFlares = f;
      // prev stays where it is, since *prev already holds the following record.
      continue;
    }
    prev = &f->next;
  }
  if (!draw) return;

  // The portal's clip plane would otherwise cut the screen-aligned quads.
  if (backEnd.viewParms.isPortal) xglDisable(GL_CLIP_PLANE0);
  xglPushMatrix();
  xglLoadIdentity();
  xglMatrixMode(GL_PROJECTION);
  xglPushMatrix();
  xglLoadIdentity();
  const viewSetup_t &v = backEnd.viewParms;
  // One unit equals one pixel, so windowX, windowY and size can be used directly as coordinates.
  xglOrtho(v.viewportX, v.viewportX + v.viewportWidth, v.viewportY, v.viewportY + v.viewportHeight, -99999, 99999);
  for (screenFlare_t *f = r_activeFlares; f; f = f->next) {
    if (f->frameSceneNum == v.frameSceneNum && f->inPortal == v.isPortal && f->drawIntensity) RB_RenderFlare(f);
  }
  // Popped in reverse order, projection first, leaving modelview as the current matrix mode.
  xglPopMatrix();
  xglMatrixMode(GL_MODELVIEW);
  xglPopMatrix();
}
