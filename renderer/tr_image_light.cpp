// The colour tables of the images: overbright state, gamma and intensity tables, light scaling
// of uploads, gamma correction of read-back pixels, and the fog table and fog factor.
#include <cmath>

#include "renderer/tr_image_upload.h"
#include "renderer/tr_local.h"
#include "renderer/tr_present.h"

namespace {

// Builds and applies the two byte tables that adjust texture brightness, and computes fog density.
// R_SetColorMappings must fill the tables before R_GammaCorrect or R_LightScaleTexture gives
// useful results, and it also sets the overbright values in tr. When the device takes a gamma
// ramp, the gamma table goes there and uploads skip it; otherwise it is applied to the texels. The
// fog half is separate: R_InitFogTable fills the table that R_FogFactor reads.
byte s_gammatable[256];
byte s_intensitytable[256];

}  // namespace

void R_SetColorMappings(void) {
  R_PicturesChanged();
  int overbright = r_overBrightBits->integer;
  if (!glConfig.deviceSupportsGamma) {
    overbright = 0;
  }
  if (!glConfig.isFullscreen) {
    overbright = 0;
  }
  // More than 16 colour bits allow two overbright bits, fewer allow one.
  if (glConfig.colorBits > 16) {
    if (overbright > 2) overbright = 2;
  } else {
    if (overbright > 1) overbright = 1;
  }
  if (overbright < 0) {
    overbright = 0;
  }
  tr.overbrightBits = overbright;
  // Two overbright bits give 0.25 here and 63 as the byte, since 63.75 is cut off.
  tr.identityLight = 1.0f / static_cast<float>(1 << overbright);
  tr.identityLightByte = static_cast<int32_t>(255 * tr.identityLight);

  if (r_intensity->value <= 1) {
    ri.Cvar_Set("r_intensity", "1");
  }
  if (r_gamma->value < 0.5f) {
    ri.Cvar_Set("r_gamma", "0.5");
  } else if (r_gamma->value > 3.0f) {
    ri.Cvar_Set("r_gamma", "3.0");
  }
  // Read after the clamping above, so the divisor below is not zero.
  const float g = r_gamma->value;

  for (int i = 0; i < 256; i++) {
    int inf;
    if (g == 1) {
      inf = i;
    } else {
      inf = static_cast<int>(255 * pow(i * (1.0f / 255.0f), 1.0f / g) + 0.5);
    }
    // One overbright bit doubles the entry: 100 becomes 200, and 128 becomes 256, which is cut to
    // 255.
    inf <<= overbright;
    if (inf < 0) inf = 0;
    if (inf > 255) inf = 255;
    s_gammatable[i] = static_cast<byte>(inf);
  }
  for (int i = 0; i < 256; i++) {
    int j = static_cast<int>(i * r_intensity->value);
    if (j > 255) j = 255;
    s_intensitytable[i] = static_cast<byte>(j);
  }

  if (glConfig.deviceSupportsGamma) {
    GLimp_SetGamma(s_gammatable, s_gammatable, s_gammatable);
  }
}

void R_GammaCorrect(byte *buffer, int length) {
  for (int i = 0; i < length; i++) {
    buffer[i] = s_gammatable[buffer[i]];
  }
}

// Works in place on RGBA and leaves alpha alone. Intensity is applied before gamma.
void R_LightScaleTexture(byte *in, int width, int height, bool onlyGamma) {
  const int64_t count = static_cast<int64_t>(width) * height;
  byte *p = in;
  if (onlyGamma) {
    if (glConfig.deviceSupportsGamma) {
      return;
    }
    for (int64_t i = 0; i < count; i++, p += 4) {
      p[0] = s_gammatable[p[0]];
      p[1] = s_gammatable[p[1]];
      p[2] = s_gammatable[p[2]];
    }
  } else if (glConfig.deviceSupportsGamma) {
    for (int64_t i = 0; i < count; i++, p += 4) {
      p[0] = s_intensitytable[p[0]];
      p[1] = s_intensitytable[p[1]];
      p[2] = s_intensitytable[p[2]];
    }
  } else {
    for (int64_t i = 0; i < count; i++, p += 4) {
      p[0] = s_gammatable[s_intensitytable[p[0]]];
      p[1] = s_gammatable[s_intensitytable[p[1]]];
      p[2] = s_gammatable[s_intensitytable[p[2]]];
    }
  }
}

void R_InitFogTable(void) {
  for (int i = 0; i < FOG_TABLE_SIZE; i++) {
    tr.fogTable[i] = static_cast<float>(sqrt(static_cast<double>(i) / (FOG_TABLE_SIZE - 1)));
  }
}

float R_FogFactor(float s, float t) {
  if (!(s >= 1.0f / 512) || !(t >= 1.0f / 32)) {  // NaN too
    return 0;
  }
  s -= 1.0f / 512;
  // The ramp reaches exactly 1 at t = 31/32 (30/32 * 16/15), so there is no jump there.
  if (t < 31.0f / 32) {
    s *= (t - 1.0f / 32) * (16.0f / 15.0f);  // the depth ramp over the first 30/32
  }
  s *= 8;
  if (s > 1) {
    s = 1;
  }
  // With s at 0.5 the index is 127, giving about 0.71.
  return tr.fogTable[static_cast<int>(s * (FOG_TABLE_SIZE - 1))];
}
