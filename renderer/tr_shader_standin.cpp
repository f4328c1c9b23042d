// The least shader registry: every handle is the default shader.
#include "renderer/tr_local.h"

namespace {
shader_t defaultShader = {"<default>", 0};
}

void R_InitShaders(void) {}
shader_t *R_GetShaderByHandle(rhandle_t) { return &defaultShader; }
void R_ShaderList_f(void) {}
rhandle_t RE_RegisterShader(const char *) { return 0; }
rhandle_t RE_RegisterShaderNoMip(const char *) { return 0; }
void R_RemapShader(const char *, const char *, const char *) {}
