// What the shader registry (tr_shader.cpp) and the script keyword parser (tr_shader_parse.cpp)
// share: the working records one creation fills, and the parser's entry.
#pragma once

#include "renderer/tr_local.h"

// The record being made: R_FindShader resets it, the parser or the implicit-shader step fills
// it, FinishShader copies it into level memory. Not reentrant.
struct shaderWorkState_t {
  shaderRecord_t shader;
  stageRecord_t stages[MAX_SHADER_STAGES];
  texModRecord_t texMods[MAX_SHADER_STAGES][TR_MAX_TEXMODS];  // stage i's first bundle uses row i
};
extern shaderWorkState_t s_work;

// Parses a definition's text after its name into s_work: false when the definition fails (the
// shader is then defaulted). Only too many tcMods raise (a drop error).
bool ParseShader(const char **text);

// The readers the keywords share (each warns in the working shader's name).
int NameToGenFunc(const char *funcname);
// "(" count numbers ")" on the keyword's line into v.
bool ParseVector(const char **text, int count, float *v);
void ParseWaveForm(const char **text, waveParms_t *wave);
void ParseSort(const char **text);
