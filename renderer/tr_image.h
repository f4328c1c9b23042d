// The image registry: upload, texture modes, gamma ramps. Least stand-ins (tr_image_standin.cpp)
// until images exist.
#pragma once

void R_InitImages(void);
void R_DeleteTextures(void);
void R_InitFogTable(void);
// Applies a texture filter mode name ("GL_LINEAR_MIPMAP_NEAREST" ...) to every image.
void GL_TextureMode(const char *string);
// Builds the gamma ramps from r_gamma and the overbright bits and hands them to the window.
void R_SetColorMappings(void);
void R_ImageList_f(void);
