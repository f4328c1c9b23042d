// Between the image registry and its upload pipeline: the picture operations of the upload and
// the colour tables they scale with. Renderer-internal.
#pragma once

#include "renderer/tr_image.h"
#include "renderer/tr_local.h"

// GL names the upload uses beyond those of tr_gl.h.
#define GL_TEXTURE_MAG_FILTER 0x2800
#define GL_TEXTURE_MIN_FILTER 0x2801
#define GL_TEXTURE_WRAP_S 0x2802
#define GL_TEXTURE_WRAP_T 0x2803
#define GL_NEAREST 0x2600
#define GL_LINEAR 0x2601
#define GL_NEAREST_MIPMAP_NEAREST 0x2700
#define GL_LINEAR_MIPMAP_NEAREST 0x2701
#define GL_NEAREST_MIPMAP_LINEAR 0x2702
#define GL_LINEAR_MIPMAP_LINEAR 0x2703
#define GL_REPEAT 0x2901
#define GL_CLAMP_TO_EDGE 0x812F
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE

#define GL_LUMINANCE 0x1909
#define GL_LUMINANCE_ALPHA 0x190A
#define GL_RGB5 0x8050
#define GL_RGB8 0x8051
#define GL_RGBA4 0x8056
#define GL_RGBA8 0x8058
#define GL_LUMINANCE8 0x8040
#define GL_LUMINANCE16 0x8042
#define GL_LUMINANCE8_ALPHA8 0x8045
#define GL_LUMINANCE16_ALPHA16 0x8048
#define GL_RGB4_S3TC 0x83A1
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1

// Temporary hunk memory, released on every way out (a drop or GL error included); blocks made
// later go first, as the hunk wants.
struct TempBlock {
  byte *p = nullptr;
  TempBlock() = default;
  explicit TempBlock(int64_t size) { take(size); }
  void take(int64_t size) { p = static_cast<byte *>(ri.Hunk_AllocateTempMemory(static_cast<int>(size))); }
  ~TempBlock() {
    if (p) ri.Hunk_FreeTempMemory(p);
  }
  TempBlock(const TempBlock &) = delete;
  TempBlock &operator=(const TempBlock &) = delete;
};

// Filters of mipmapped images, set by GL_TextureMode.
extern int gl_filter_min, gl_filter_max;

// Uploads the width x height RGBA picture into the bound texture object as the flags ask and
// fills the image's upload size and internal format. Uses only temporary hunk memory.
void R_UploadImage(image_t *image, byte *pic, int width, int height, bool lightmap);

// Box-resamples in (inwidth x inheight) into out (outwidth x outheight); drop error for an output
// wider than 2048.
void ResampleTexture(const byte *in, int inwidth, int inheight, byte *out, int outwidth, int outheight);
// Halves a power-of-two picture in place (never below 1 on a side), with the 2x2 box or, when
// r_simpleMipMaps is 0, the 4x4 tiling filter.
void R_MipMap(byte *in, int width, int height);
// Scales red, green and blue by the intensity and gamma tables (onlyGamma: the gamma table alone,
// and only without hardware gamma).
void R_LightScaleTexture(byte *in, int width, int height, bool onlyGamma);
