// Light flares of the map's flare surfaces: registered while a view's surfaces are drawn,
// depth-tested, faded and drawn as screen-aligned glows after the view.
#pragma once

#include <cstdint>

#include "core/shared.h"

#define MAX_FLARES 256

struct screenFlare_t {
  screenFlare_t *next;  // active or free list
  int32_t addedFrame;   // view frame count of the last registration
  int32_t inPortal;
  int32_t frameSceneNum;
  void *surface;  // identity only
  int32_t fogNum;
  int32_t fadeTime;  // scene milliseconds of the last change of visibility
  int32_t visible;   // of the last depth test
  float drawIntensity;  // 0 .. 1
  int32_t windowX, windowY;  // pixels, from the bottom left
  float eyeZ;  // negative in front of the viewer
  vec3_t origin;
  vec3_t color;
};

extern screenFlare_t r_flareStructs[MAX_FLARES];
extern screenFlare_t *r_activeFlares;
extern screenFlare_t *r_inactiveFlares;
extern int flareCoeff;  // intensity coefficient from r_flareCoeff (0 there means 150)

// Forgets every flare (at each registration start).
void R_ClearFlares(void);
// Registers the flare of a surface at point (the current orientation's coordinates) with its
// colour; a normal (null or zero: none) facing away from the viewer keeps it out.
void RB_AddFlare(void *surface, int fogNum, const vec3_t point, const vec3_t color, const vec3_t normal);
// Tests and draws the flares the view's surfaces left behind.
void RB_RenderFlares(void);
