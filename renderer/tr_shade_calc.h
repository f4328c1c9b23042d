// Waveform and noise tables of the shader calculations. Least stand-ins
// (tr_shade_calc_standin.cpp) until shaders animate.
#pragma once

// Fills the five waveform tables.
void R_InitWaveTables(void);
void R_NoiseInit(void);
