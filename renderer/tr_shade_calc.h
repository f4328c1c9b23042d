// The arithmetic of animated shaders on the batch `tess`: waveform and noise tables, vertex
// deforms, and the colour, alpha and texture-coordinate generators and modifiers of a stage.
#pragma once

#include <cstdint>

#include "core/shared.h"

struct waveParms_t;
struct texModRecord_t;

#define FUNCTABLE_SIZE 1024
#define FUNCTABLE_MASK (FUNCTABLE_SIZE - 1)
#define NOISE_SIZE 256
#define NOISE_MASK (NOISE_SIZE - 1)

// Fills the five waveform tables of `tr`.
void R_InitWaveTables(void);
// Fills the noise tables from the C library's rand.
void R_NoiseInit(void);
// Value noise in [-1, 1].
float R_NoiseGet4f(float x, float y, float z, float t);

// The table of a wave function; none and noise are a drop error.
float *TableForFunc(int func);
// base + table[(phase + x) * 1024 AND 1023] * amplitude.
float RB_EvalWaveForm(const waveParms_t *wave, double x);

// 1 / sqrt(x) from the hardware estimate refined by one Newton-Raphson step.
float RB_FastRsqrt(float x);
// Scales v to unit length with the fast reciprocal square root (a zero vector stays zero).
void RB_FastNormalize(vec3_t v);

// Applies the batch shader's deforms in their order.
void RB_DeformTessGeometry(void);

// Colour generators: 4 bytes per batch vertex.
void RB_CalcDiffuseColor(byte *colors);
void RB_CalcWaveColor(const waveParms_t *wave, byte *colors);
void RB_CalcColorFromEntity(byte *colors);
void RB_CalcColorFromOneMinusEntity(byte *colors);
void RB_CalcModulateColorsByFog(byte *colors);
void RB_CalcModulateAlphasByFog(byte *colors);
void RB_CalcModulateRGBAsByFog(byte *colors);
// Alpha generators: only the fourth byte of each colour.
void RB_CalcWaveAlpha(const waveParms_t *wave, byte *colors);
void RB_CalcSpecularAlpha(byte *colors);
void RB_CalcAlphaFromEntity(byte *colors);
void RB_CalcAlphaFromOneMinusEntity(byte *colors);
// Coordinate generators and modifiers: (s, t) pairs per batch vertex.
void RB_CalcFogTexCoords(float *st);
void RB_CalcEnvironmentTexCoords(float *st);
void RB_CalcTurbulentTexCoords(const waveParms_t *wave, float *st);
void RB_CalcScaleTexCoords(const float scale[2], float *st);
void RB_CalcScrollTexCoords(const float speed[2], float *st);
void RB_CalcTransformTexCoords(const texModRecord_t *tmi, float *st);
void RB_CalcStretchTexCoords(const waveParms_t *wave, float *st);
void RB_CalcRotateTexCoords(float degreesPerSecond, float *st);
