// The shader registry. Least stand-ins (tr_shader_standin.cpp) until shaders are parsed.
#pragma once

#include "renderer/tr_public.h"

struct shader_t {
  char name[64];
  int32_t index;
};

void R_InitShaders(void);
// The shader of a handle; an invalid handle gives the default shader.
shader_t *R_GetShaderByHandle(rhandle_t hShader);
void R_ShaderList_f(void);
rhandle_t RE_RegisterShader(const char *name);
rhandle_t RE_RegisterShaderNoMip(const char *name);
void R_RemapShader(const char *oldShader, const char *newShader, const char *timeOffset);
