// The upload of one picture: power-of-two resampling, picmip and the size clamp, greyscale, the
// internal format, light scaling, the mipmap chain and the texture filters.
#include <cstring>

#include "renderer/tr_image_upload.h"
#include "renderer/tr_local.h"
#include "renderer/tr_present.h"

namespace {

// Turns an RGBA picture into the levels of the bound GL texture. R_UploadImage drives it all: it
// settles a power-of-two size, resamples if needed, applies greyscale, picks the internal format,
// halves down to the target size, light-scales a copy and sends that with its mip chain. The
// halving routines work in place and leave the new size to their caller, so R_UploadImage halves
// its own width and height after each R_MipMap. They also count on power-of-two sides, which is
// why resampling comes first. Behaviour is steered by the image's flags, the r_ settings and
// glConfig.
constexpr int MAX_RESAMPLE_WIDTH = 2048;

// Tints of r_colorMipLevels, one per level.
const byte mipBlendColors[16][4] = {
    {0, 0, 0, 0},       {255, 0, 0, 128}, {0, 255, 0, 128}, {0, 0, 255, 128},
    {255, 0, 0, 128},   {0, 255, 0, 128}, {0, 0, 255, 128}, {255, 0, 0, 128},
    {0, 255, 0, 128},   {0, 0, 255, 128}, {255, 0, 0, 128}, {0, 255, 0, 128},
    {0, 0, 255, 128},   {255, 0, 0, 128}, {0, 255, 0, 128}, {0, 0, 255, 128},
};

// Halves along the longer side of a picture one pixel high or wide.
void mipMapLine(byte *in, int width, int height) {
  const int count = (width > height ? width : height) >> 1;
  byte *out = in;
  for (int i = 0; i < count; i++, out += 4, in += 8) {
    // Writing in place works because out moves 4 bytes while in moves 8, so no texel is
    // overwritten before it has been read.
    for (int c = 0; c < 4; c++) out[c] = static_cast<byte>((in[c] + in[c + 4]) >> 1);
  }
}

void mipMapSimple(byte *in, int width, int height) {
  if (width == 1 && height == 1) {
    return;
  }
  // With one side at 1 there is no second row or column for the 2x2 box to read, so pairs along
  // the longer side are averaged instead.
  if (width == 1 || height == 1) {
    mipMapLine(in, width, height);
    return;
  }
  const int row = width * 4;
  byte *out = in;
  width >>= 1;
  height >>= 1;
  // The inner loop has already carried in across one full row; adding row skips the second row of
  // the pair, which was read through in[row + c].
  for (int i = 0; i < height; i++, in += row) {
    for (int j = 0; j < width; j++, out += 4, in += 8) {
      for (int c = 0; c < 4; c++) {
        out[c] = static_cast<byte>((in[c] + in[c + 4] + in[row + c] + in[row + c + 4]) >> 2);
      }
    }
  }
}

// The 4x4 filter 1 2 2 1 / 2 4 4 2 / 2 4 4 2 / 1 2 2 1 over the tiled picture.
void mipMapFiltered(byte *in, int inWidth, int inHeight) {
  if (inWidth == 1 || inHeight == 1) {
    mipMapSimple(in, inWidth, inHeight);
    return;
  }
  static const int weights[4] = {1, 2, 2, 1};
  const int outWidth = inWidth >> 1, outHeight = inHeight >> 1;
  // Masking wraps coordinates around the picture only when the sides are powers of two: for a
  // width of 8, column -1 & 7 gives 7 and column 8 & 7 gives 0.
  const int widthMask = inWidth - 1, heightMask = inHeight - 1;
  // The result is built apart from the input because each output texel reads neighbours that other
  // outputs share, and the last row and column wrap to the start, which an in-place pass would
  // already have overwritten.
  TempBlock temp(static_cast<int64_t>(outWidth) * outHeight * 4);
  byte *out = temp.p;
  for (int i = 0; i < outHeight; i++) {
    for (int j = 0; j < outWidth; j++, out += 4) {
      int total[4] = {0, 0, 0, 0};
      for (int dy = 0; dy < 4; dy++) {
        const byte *row = in + static_cast<int64_t>((i * 2 - 1 + dy) & heightMask) * inWidth * 4;
        for (int dx = 0; dx < 4; dx++) {
          const byte *p = row + ((j * 2 - 1 + dx) & widthMask) * 4;
          const int w = weights[dy] * weights[dx];
          for (int c = 0; c < 4; c++) total[c] += w * p[c];
        }
      }
      // 36 is the sum of all sixteen weights, (1 + 2 + 2 + 1) squared, so a flat colour comes out
      // unchanged.
      for (int c = 0; c < 4; c++) out[c] = static_cast<byte>(total[c] / 36);
    }
  }
  memcpy(in, temp.p, static_cast<size_t>(outWidth) * outHeight * 4);
}

// blend[3] only sets how strongly the tint counts; the alpha of the texels themselves stays as it
// was.
void blendOverTexture(byte *data, int pixelCount, const byte blend[4]) {
  const int inverseAlpha = 255 - blend[3];
  const int premult[3] = {blend[0] * blend[3], blend[1] * blend[3], blend[2] * blend[3]};
  for (int i = 0; i < pixelCount; i++, data += 4) {
    for (int c = 0; c < 3; c++) data[c] = static_cast<byte>((data[c] * inverseAlpha + premult[c]) >> 9);
  }
}

// Smallest power of two not below v: 300 gives 512, 256 stays 256, and anything up to 1 gives 1.
int nextPowerOfTwo(int v) {
  int p = 1;
  while (p < v) p <<= 1;
  return p;
}

// Tests the integer part of the setting, so a fraction such as 0.5 counts as off here and is
// handled as a partial blend by applyGreyscale.
bool greyscaleOn(void) { return r_greyscale->integer != 0; }

// Works in place and leaves alpha alone. With r_greyscale at 0.5, pure red (255, 0, 0) has a luma
// of about 54.2 and becomes (154, 27, 27).
void applyGreyscale(byte *data, int64_t pixels) {
  const float v = r_greyscale->value;
  if (!greyscaleOn() && v == 0) {
    return;
  }
  for (int64_t i = 0; i < pixels; i++, data += 4) {
    const float luma = 0.2126f * data[0] + 0.7152f * data[1] + 0.0722f * data[2];
    if (greyscaleOn()) {
      data[0] = data[1] = data[2] = static_cast<byte>(luma);
    } else {
      for (int c = 0; c < 3; c++) data[c] = static_cast<byte>(data[c] * (1 - v) + luma * v);
    }
  }
}

// Lightmaps skip the alpha scan and the r_texturebits choice. For other pictures a single texel
// with alpha below 255 is enough to select a format with alpha, and neither such pictures nor
// greyscale ones get a compressed format. An r_texturebits other than 16 or 32 yields an unsized
// format, leaving the precision to the driver.
int chooseInternalFormat(const byte *data, int64_t pixels, int flags, bool lightmap) {
  const bool grey = greyscaleOn();
  if (lightmap) {
    return grey ? GL_LUMINANCE : GL_RGB;
  }
  bool alpha = false;
  for (int64_t i = 0; i < pixels; i++) {
    if (data[i * 4 + 3] != 255) {
      alpha = true;
      break;
    }
  }
  const int bits = r_texturebits->integer;
  if (alpha) {
    if (grey) return bits == 16 ? GL_LUMINANCE8_ALPHA8 : bits == 32 ? GL_LUMINANCE16_ALPHA16 : GL_LUMINANCE_ALPHA;
    return bits == 16 ? GL_RGBA4 : bits == 32 ? GL_RGBA8 : GL_RGBA;
  }
  if (grey) return bits == 16 ? GL_LUMINANCE8 : bits == 32 ? GL_LUMINANCE16 : GL_LUMINANCE;
  if (!(flags & IMGFLAG_NO_COMPRESSION)) {
    if (glConfig.textureCompression == 2) return GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
    if (glConfig.textureCompression == 1) return GL_RGB4_S3TC;
  }
  return bits == 16 ? GL_RGB5 : bits == 32 ? GL_RGB8 : GL_RGB;
}

// The source is RGBA bytes whatever the internal format; GL does the conversion.
void texImage(int level, int format, int width, int height, const byte *data) {
  R_PicturesChanged();
  xglTexImage2D(GL_TEXTURE_2D, level, format, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
}

void setFilters(bool mipmap) {
  if (mipmap) {
    if (textureFilterAnisotropic) {
      // Keeps the setting between 1, meaning no anisotropy, and the limit held in maxAnisotropy.
      xglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                       static_cast<GLint>(Com_Clamp(1, static_cast<float>(maxAnisotropy), r_ext_max_anisotropy->value)));
    }
    xglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLfloat>(gl_filter_min));
    xglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLfloat>(gl_filter_max));
  } else {
    if (textureFilterAnisotropic) {
      xglTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1);
    }
    // Only level 0 was uploaded for such an image, so a mipmapping minification filter would leave
    // the texture incomplete.
    xglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    xglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  }
}

}  // namespace

// Each output texel is the average of four input texels, taken at one and three quarters of its
// width and height. The input is only read, and out must hold outwidth * outheight * 4 bytes.
void ResampleTexture(const byte *in, int inwidth, int inheight, byte *out, int outwidth, int outheight) {
  // Must come before the tables are filled, since p1 and p2 have room for one entry per output
  // column up to this limit.
  if (outwidth > MAX_RESAMPLE_WIDTH) {
    ri.Error(ERRLEVEL_DROP, "ResampleTexture: max width");
  }
  int64_t p1[MAX_RESAMPLE_WIDTH], p2[MAX_RESAMPLE_WIDTH];
  // 16.16 fixed point. Going from 3 to 4 columns the step is 49152, p1 starts at 12288 and picks
  // columns 0, 0, 1, 2, while p2 starts at 36864 and picks 0, 1, 2, 2; the entries are these times
  // 4, as byte offsets.
  const int64_t fracstep = static_cast<int64_t>(inwidth) * 0x10000 / outwidth;
  int64_t frac = fracstep >> 2;
  for (int i = 0; i < outwidth; i++, frac += fracstep) p1[i] = 4 * (frac >> 16);
  frac = 3 * (fracstep >> 2);
  for (int i = 0; i < outwidth; i++, frac += fracstep) p2[i] = 4 * (frac >> 16);

  const double scale = (1.0 / outheight) * inheight;
  for (int i = 0; i < outheight; i++, out += outwidth * 4) {
    const byte *inrow = in + static_cast<int64_t>(inwidth) * 4 * static_cast<int64_t>((i + 0.25) * scale);
    const byte *inrow2 = in + static_cast<int64_t>(inwidth) * 4 * static_cast<int64_t>((i + 0.75) * scale);
    for (int j = 0; j < outwidth; j++) {
      const byte *pix1 = inrow + p1[j], *pix2 = inrow + p2[j];
      const byte *pix3 = inrow2 + p1[j], *pix4 = inrow2 + p2[j];
      for (int c = 0; c < 4; c++) out[j * 4 + c] = static_cast<byte>((pix1[c] + pix2[c] + pix3[c] + pix4[c]) >> 2);
    }
  }
}

void R_MipMap(byte *in, int width, int height) {
  if (!r_simpleMipMaps->integer) {
    mipMapFiltered(in, width, height);
  } else {
    mipMapSimple(in, width, height);
  }
}

// May write into data: when no resampling is needed, greyscale and the halving passes work
// directly on the caller's picture. The target texture has to be bound beforehand.
void R_UploadImage(image_t *image, byte *data, int width, int height, bool lightmap) {
  const int flags = image->flags;
  const bool mipmap = (flags & IMGFLAG_MIPMAP) != 0;

  int scaledWidth = nextPowerOfTwo(width);
  int scaledHeight = nextPowerOfTwo(height);
  // A width of 300 went up to 512 and now drops to 256. An exact power of two fails the comparison
  // and keeps its size.
  if (r_roundImagesDown->integer && scaledWidth > width) scaledWidth >>= 1;
  if (r_roundImagesDown->integer && scaledHeight > height) scaledHeight >>= 1;

  // Declared first so that they go last, in reverse order of allocation.
  TempBlock resampled;
  TempBlock scaled;
  if (scaledWidth != width || scaledHeight != height) {
    resampled.take(static_cast<int64_t>(scaledWidth) * scaledHeight * 4);
    ResampleTexture(data, width, height, resampled.p, scaledWidth, scaledHeight);
    // From here on the resampled copy stands in for the caller's picture, and width and height
    // describe it.
    data = resampled.p;
    width = scaledWidth;
    height = scaledHeight;
  }

  if (flags & IMGFLAG_PICMIP) {
    // The clamp keeps the shifts below defined, as a negative count or one of 32 and more is not.
    const int picmip = r_picmip->integer < 0 ? 0 : r_picmip->integer > 30 ? 30 : r_picmip->integer;
    scaledWidth >>= picmip;
    scaledHeight >>= picmip;
  }
  if (scaledWidth < 1) scaledWidth = 1;
  if (scaledHeight < 1) scaledHeight = 1;
  // Both sides shrink together to keep the proportions: 4096x16 under a limit of 2048 becomes
  // 2048x8.
  while (scaledWidth > glConfig.maxTextureSize || scaledHeight > glConfig.maxTextureSize) {
    scaledWidth >>= 1;
    scaledHeight >>= 1;
  }
  // Halving both sides together can take the shorter one to 0.
  if (scaledWidth < 1) scaledWidth = 1;
  if (scaledHeight < 1) scaledHeight = 1;

  scaled.take(static_cast<int64_t>(scaledWidth) * scaledHeight * 4);

  const int64_t pixels = static_cast<int64_t>(width) * height;
  // Done before any halving, so every level derives from the same grey texels.
  applyGreyscale(data, pixels);
  // Chosen once and used for every level, because GL treats a mip chain with differing internal
  // formats as incomplete.
  const int internalFormat = chooseInternalFormat(data, pixels, flags, lightmap);

  // The picture already has its final size and needs no chain, so it goes up straight from data,
  // bypassing R_LightScaleTexture and the scaled block.
  if (scaledWidth == width && scaledHeight == height && !mipmap) {
    texImage(0, internalFormat, scaledWidth, scaledHeight, data);
    image->uploadWidth = scaledWidth;
    image->uploadHeight = scaledHeight;
    image->internalFormat = internalFormat;
  } else {
    // Both sizes are powers of two, so the halving lands exactly on the target: 256x64 reaches
    // 128x32 in one pass. The copy below depends on that, as it reads tightly packed rows of
    // scaledWidth.
    while (width > scaledWidth || height > scaledHeight) {
      R_MipMap(data, width, height);
      width >>= 1;
      height >>= 1;
      if (width < 1) width = 1;
      if (height < 1) height = 1;
    }
    memcpy(scaled.p, data, static_cast<size_t>(scaledWidth) * scaledHeight * 4);
    // Applied to the base level only; the smaller levels are made from these scaled texels and
    // must not be scaled a second time.
    R_LightScaleTexture(scaled.p, scaledWidth, scaledHeight, !mipmap);
    image->uploadWidth = scaledWidth;
    image->uploadHeight = scaledHeight;
    image->internalFormat = internalFormat;
    texImage(0, internalFormat, scaledWidth, scaledHeight, scaled.p);

    if (mipmap) {
      int level = 0;
      // Runs down to 1x1, since GL wants the full chain: 8x2 is followed by 4x1, 2x1 and 1x1 as
      // levels 1 to 3.
      while (scaledWidth > 1 || scaledHeight > 1) {
        R_MipMap(scaled.p, scaledWidth, scaledHeight);
        scaledWidth >>= 1;
        scaledHeight >>= 1;
        if (scaledWidth < 1) scaledWidth = 1;
        if (scaledHeight < 1) scaledHeight = 1;
        level++;
        if (r_colorMipLevels->integer) {
          // The tint goes into the buffer the next level is made from, so tints build up down the
          // chain. Level 0 is already uploaded and stays untinted.
          blendOverTexture(scaled.p, scaledWidth * scaledHeight, mipBlendColors[level & 15]);
        }
        texImage(level, internalFormat, scaledWidth, scaledHeight, scaled.p);
      }
    }
  }

  setFilters(mipmap);
  GL_CheckErrors();
}
