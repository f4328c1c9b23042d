// Fonts. Least stand-ins (tr_font_standin.cpp) until fonts load.
#pragma once

#include "renderer/tr_public.h"

void R_InitFreeType(void);
void R_DoneFreeType(void);
void RE_RegisterFont(const char *fontName, int pointSize, fontData_t *font);
