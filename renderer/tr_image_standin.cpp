// The least image registry: there are no images.
#include "renderer/tr_local.h"

void R_InitImages(void) {}
void R_DeleteTextures(void) {}
void R_InitFogTable(void) {}
void GL_TextureMode(const char *) {}
void R_SetColorMappings(void) {}
void R_ImageList_f(void) {}
