// Fonts: glyph sheets described by "fonts/fontImage_<size>.dat", with one 2D shader per glyph.
#pragma once

#include "renderer/tr_public.h"

#define MAX_FONTS 6
#define FONT_FILE_SIZE 20548  // a fontData_t as the file holds it

// Empties the font cache (R_Init and RE_Shutdown).
void R_InitFreeType(void);
void R_DoneFreeType(void);
// Fills *font for the point size (12 when 0 or less) from the cache or the description file;
// on any failure *font is left as it was. fontName must not be null and is otherwise unused.
void RE_RegisterFont(const char *fontName, int pointSize, fontData_t *font);
