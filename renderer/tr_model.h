// The model registry. Least stand-ins (tr_model_standin.cpp) until models load.
#pragma once

#include "renderer/tr_public.h"

void R_ModelInit(void);
void R_Modellist_f(void);
rhandle_t RE_RegisterModel(const char *name);
int R_LerpTag(orientation_t *tag, rhandle_t handle, int startFrame, int endFrame, float frac, const char *tagName);
void R_ModelBounds(rhandle_t handle, vec3_t mins, vec3_t maxs);
