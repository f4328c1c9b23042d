// The upload pipeline on arbitrary sizes, flags and settings: every level handed to GL must have
// the size the chain implies, fit the largest texture size and be readable in full.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "renderer/tr_image_upload.h"
#include "renderer/tr_local.h"

namespace {

struct Drop {};

cvar_t vars[11];
int expectWidth, expectHeight, expectLevel;

void *tempAlloc(int n) { return malloc(n > 0 ? static_cast<size_t>(n) : 1); }
void tempFree(void *p) { free(p); }
void print(int, const char *, ...) {}
void cvarSet(const char *, const char *) {}
[[noreturn]] void error(int, const char *, ...) { throw Drop{}; }

void texImage(GLenum, GLint level, GLint, GLsizei w, GLsizei h, GLint, GLenum, GLenum, const GLvoid *pixels) {
  if (level != expectLevel || w < 1 || h < 1 || w > glConfig.maxTextureSize || h > glConfig.maxTextureSize)
    __builtin_trap();
  if (level > 0 && (w != expectWidth || h != expectHeight)) __builtin_trap();
  volatile byte sum = 0;
  const byte *p = static_cast<const byte *>(pixels);
  for (int64_t i = 0; i < int64_t{w} * h * 4; i++) sum = sum + p[i];
  expectWidth = w > 1 ? w >> 1 : 1;
  expectHeight = h > 1 ? h >> 1 : 1;
  expectLevel = level + 1;
}
void texParameterf(GLenum, GLenum, GLfloat) {}
void texParameteri(GLenum, GLenum, GLint) {}
GLenum getError(void) { return GL_NO_ERROR; }

void setVar(cvar_t *&slot, cvar_t &record, float value) {
  record.value = value;
  record.integer = static_cast<int>(value);
  slot = &record;
}

}  // namespace

// Bytes 0-1 width, 2-3 height, 4 flags, 5 picmip and rounding, 6 mipmap filter, greyscale and
// tints, 7 the largest texture size, 8 texture bits and compression; the rest are the pixels,
// repeated to fill the picture.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 9) return 0;
  const int width = 1 + ((data[0] | data[1] << 8) & 4095);
  const int height = 1 + ((data[2] | data[3] << 8) & 4095);
  if (int64_t{width} * height > (1 << 18)) return 0;

  memset(&ri, 0, sizeof(ri));
  ri.Hunk_AllocateTempMemory = tempAlloc;
  ri.Hunk_FreeTempMemory = tempFree;
  ri.Printf = print;
  ri.Error = error;
  ri.Cvar_Set = cvarSet;
  xglTexImage2D = texImage;
  xglTexParameterf = texParameterf;
  xglTexParameteri = texParameteri;
  xglGetError = getError;

  setVar(r_picmip, vars[0], data[5] & 7);
  setVar(r_roundImagesDown, vars[1], (data[5] >> 3) & 1);
  setVar(r_simpleMipMaps, vars[2], (data[6] & 1));
  setVar(r_greyscale, vars[3], ((data[6] >> 1) & 3) / 2.0f);
  setVar(r_colorMipLevels, vars[4], (data[6] >> 3) & 1);
  setVar(r_texturebits, vars[5], (data[8] & 3) * 16);
  setVar(r_ext_max_anisotropy, vars[6], 2);
  setVar(r_ignoreGLErrors, vars[7], 0);
  setVar(r_intensity, vars[8], 1 + (data[6] >> 4) / 8.0f);
  setVar(r_gamma, vars[9], 0.5f + (data[8] >> 4) / 6.0f);
  setVar(r_overBrightBits, vars[10], (data[8] >> 2) & 3);
  glConfig.maxTextureSize = 1 << (data[7] % 13);
  glConfig.textureCompression = (data[8] >> 2) % 3;
  glConfig.deviceSupportsGamma = data[7] >> 7;
  glConfig.isFullscreen = (data[7] >> 6) & 1;
  glConfig.colorBits = 32;
  textureFilterAnisotropic = (data[5] >> 4) & 1;
  maxAnisotropy = 8;
  R_SetColorMappings();

  std::vector<byte> pixels(static_cast<size_t>(width) * height * 4);
  const size_t have = size - 9;
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = have ? data[9 + i % have] : 0;

  image_t image = {};
  image.flags = data[4] & (IMGFLAG_MIPMAP | IMGFLAG_PICMIP | IMGFLAG_NO_COMPRESSION | IMGFLAG_CLAMPTOEDGE);
  expectLevel = 0;
  try {
    R_UploadImage(&image, pixels.data(), width, height, (data[4] & 0x80) != 0);
  } catch (const Drop &) {
    return 0;  // only an output wider than the resampler takes
  }
  if (expectLevel == 0 || image.uploadWidth < 1 || image.uploadHeight < 1) __builtin_trap();
  return 0;
}
