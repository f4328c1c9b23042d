// Builds without libjpeg read and write no JPEG.
#include "renderer/tr_image_file.h"
#include "renderer/tr_imageformats.h"

void R_LoadJPG(const char *, byte **pic, int *width, int *height) { R_InitLoaderOutputs(pic, width, height); }

size_t RE_SaveJPGToBuffer(byte *, size_t, int, int, int, const byte *, int) { return 0; }
