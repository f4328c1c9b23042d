// Skins. Least stand-ins (tr_skin_standin.cpp) until skins load.
#pragma once

#include "renderer/tr_public.h"

void R_InitSkins(void);
void R_SkinList_f(void);
rhandle_t RE_RegisterSkin(const char *name);
