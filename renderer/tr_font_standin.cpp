// The least fonts: none registers, the caller's record stays as it was.
#include "renderer/tr_local.h"

void R_InitFreeType(void) {}
void R_DoneFreeType(void) {}
void RE_RegisterFont(const char *, int, fontData_t *) {}
