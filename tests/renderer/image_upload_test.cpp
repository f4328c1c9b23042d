// The upload pipeline on the recording GL table: sizes after rounding, picmip and the clamp,
// levels and their pixels, internal formats, light scaling, filters and wrap; the resampler and
// both mipmap filters against the rules; the colour tables and the fog factor.
#include <cmath>
#include <cstring>
#include <vector>

#include "core/common.h"
#include "renderer/tr_image_upload.h"
#include "tests/fixtures/renderer/image_writers.h"
#include "tests/renderer/renderer_env.h"
#if VDL_TEST_MEDIA
#include "tests/fixtures/renderer/sdl/sdl_script.h"
#endif

namespace rtest {
namespace {

using fixtures::gl;
using fixtures::refHost;
using fixtures::refPrinted;
using Pixels = std::vector<byte>;

struct ImageUploadTest : RendererTest {
  void SetUp() override {
    RendererTest::SetUp();
    start();
    fixtures::resetRefHost();
    fixtures::clearGlCalls();
  }
  const fixtures::GlTexture &texture(const image_t *image) { return gl().state.textures[image->texnum]; }
  // Creates an image from a copy of the pixels (the upload may change what it is given).
  image_t *create(const Pixels &pixels, int w, int h, int flags, const char *name = "test") {
    Pixels copy = pixels;
    return R_CreateImage(name, copy.data(), w, h, 0, flags, 0);
  }
  // Sets the window facts the colour tables depend on and rebuilds them.
  void colourSetup(bool hardwareGamma, bool fullscreen, int colorBits) {
    glConfig.deviceSupportsGamma = hardwareGamma;
    glConfig.isFullscreen = fullscreen;
    glConfig.colorBits = colorBits;
    R_SetColorMappings();
  }
};

Pixels picture(int w, int h, unsigned seed, bool alpha = false) { return fixtures::testPicture(w, h, seed, alpha).rgba; }

Pixels filled(int w, int h, byte r, byte g, byte b, byte a) {
  Pixels p;
  for (int i = 0; i < w * h; i++) p.insert(p.end(), {r, g, b, a});
  return p;
}

TEST_F(ImageUploadTest, SizesAfterRoundingPicmipAndTheClamp) {
  struct Case {
    const char *name;
    int w, h;
    const char *roundDown, *picmip;
    int flags, maxTexture;
    int uploadW, uploadH;
  };
  const Case cases[] = {
      {"round down", 100, 60, "1", "0", 0, 2048, 64, 32},
      {"round up", 100, 60, "0", "0", 0, 2048, 128, 64},
      {"round down and picmip", 100, 60, "1", "1", IMGFLAG_PICMIP, 2048, 32, 16},
      {"picmip not asked for", 100, 60, "1", "1", IMGFLAG_MIPMAP, 2048, 64, 32},
      {"picmip to one", 4, 2, "1", "3", IMGFLAG_PICMIP, 2048, 1, 1},
      {"clamp halves both", 64, 16, "1", "0", 0, 8, 8, 2},
      {"clamp keeps a side of one", 32, 1, "1", "0", IMGFLAG_MIPMAP, 8, 8, 1},
      {"power of two kept", 32, 8, "0", "0", 0, 2048, 32, 8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Cvar_Set("r_roundImagesDown", c.roundDown);
    Cvar_Set("r_picmip", c.picmip);
    glConfig.maxTextureSize = c.maxTexture;
    fixtures::clearGlCalls();
    image_t *image = create(picture(c.w, c.h, 3), c.w, c.h, c.flags);
    EXPECT_EQ(image->width, c.w);
    EXPECT_EQ(image->height, c.h);
    EXPECT_EQ(image->uploadWidth, c.uploadW);
    EXPECT_EQ(image->uploadHeight, c.uploadH);
    const fixtures::GlTexLevel &level0 = texture(image).levels.at(0);
    EXPECT_EQ(level0.width, c.uploadW);
    EXPECT_EQ(level0.height, c.uploadH);
    EXPECT_EQ(level0.format, static_cast<GLenum>(GL_RGBA));
    EXPECT_EQ(level0.type, static_cast<GLenum>(GL_UNSIGNED_BYTE));
  }
}

TEST_F(ImageUploadTest, SameSizeWithoutMipmapsIsSentAsItIs) {
  Cvar_Set("r_intensity", "2");
  Cvar_Set("r_gamma", "2");
  colourSetup(false, false, 32);
  const Pixels p = picture(16, 16, 7);
  Pixels given = p;
  image_t *image = R_CreateImage("flat", given.data(), 16, 16, 0, IMGFLAG_NONE, 0);
  const fixtures::GlTexture &t = texture(image);
  ASSERT_EQ(t.levels.size(), 1u);
  EXPECT_EQ(t.levels.at(0).pixels, p);
  EXPECT_EQ(fixtures::glCallsNamed("glTexImage2D").size(), 1u);
  EXPECT_EQ(given, p);  // straight from the caller's buffer
}

TEST_F(ImageUploadTest, MipmappedImagesAreLightScaledInFiveLevels) {
  Cvar_Set("r_intensity", "2");
  Cvar_Set("r_gamma", "2");
  for (bool hardwareGamma : {true, false}) {
    SCOPED_TRACE(hardwareGamma);
    colourSetup(hardwareGamma, false, 32);
    const Pixels p = filled(16, 16, 20, 64, 200, 255);
    image_t *image = create(p, 16, 16, IMGFLAG_MIPMAP);
    const fixtures::GlTexture &t = texture(image);
    ASSERT_EQ(t.levels.size(), 5u);
    for (int level = 0; level < 5; level++) {
      EXPECT_EQ(t.levels.at(level).width, 16 >> level);
      EXPECT_EQ(t.levels.at(level).height, 16 >> level);
    }
    // Intensity 2 doubles (64 -> 128, 200 -> 255); without hardware gamma the gamma table of 2
    // follows: 255 * sqrt(v / 255) + 0.5.
    auto g = [&](int v) { return hardwareGamma ? v : static_cast<int>(255 * pow(v * (1.0f / 255.0f), 0.5f) + 0.5); };
    const Pixels &top = t.levels.at(0).pixels;
    EXPECT_EQ(top[0], g(40));
    EXPECT_EQ(top[1], g(128));
    EXPECT_EQ(top[2], g(255));
    EXPECT_EQ(top[3], 255);
    EXPECT_EQ(t.levels.at(4).pixels, Pixels(top.begin(), top.begin() + 4));  // a uniform picture stays uniform
  }
}

TEST_F(ImageUploadTest, ReducedPicturesWithoutMipmapsGetOnlyGamma) {
  Cvar_Set("r_intensity", "2");
  Cvar_Set("r_gamma", "2");
  colourSetup(false, false, 32);
  Cvar_Set("r_roundImagesDown", "0");
  Cvar_Set("r_picmip", "1");
  // Resampled to 4 x 4 and sent as it is; picmip then makes it smaller than the picture.
  image_t *resampled = create(filled(3, 3, 64, 64, 64, 255), 3, 3, IMGFLAG_NONE);
  EXPECT_EQ(resampled->uploadWidth, 4);
  EXPECT_EQ(texture(resampled).levels.at(0).pixels[0], 64);
  image_t *reduced = create(filled(3, 3, 64, 64, 64, 255), 3, 3, IMGFLAG_PICMIP, "b");
  EXPECT_EQ(reduced->uploadWidth, 2);
  EXPECT_EQ(texture(reduced).levels.at(0).pixels[0], 128);  // gamma 2 maps 64 to 128, no intensity
}

TEST_F(ImageUploadTest, InternalFormats) {
  struct Case {
    const char *name;
    bool alpha;
    const char *greyscale, *bits;
    int compression, flags;
    const char *imageName;
    int format;
  };
  const Case cases[] = {
      {"rgb", false, "0", "0", 0, 0, "a", GL_RGB},
      {"rgb 16", false, "0", "16", 0, 0, "a", GL_RGB5},
      {"rgb 32", false, "0", "32", 0, 0, "a", GL_RGB8},
      {"rgba", true, "0", "0", 0, 0, "a", GL_RGBA},
      {"rgba 16", true, "0", "16", 0, 0, "a", GL_RGBA4},
      {"rgba 32", true, "0", "32", 0, 0, "a", GL_RGBA8},
      {"grey", false, "1", "0", 0, 0, "a", GL_LUMINANCE},
      {"grey 16", false, "1", "16", 0, 0, "a", GL_LUMINANCE8},
      {"grey 32", false, "1", "32", 0, 0, "a", GL_LUMINANCE16},
      {"grey alpha", true, "1", "0", 0, 0, "a", GL_LUMINANCE_ALPHA},
      {"grey alpha 16", true, "1", "16", 0, 0, "a", GL_LUMINANCE8_ALPHA8},
      {"grey alpha 32", true, "1", "32", 0, 0, "a", GL_LUMINANCE16_ALPHA16},
      {"dxt1", false, "0", "32", 2, 0, "a", GL_COMPRESSED_RGBA_S3TC_DXT1_EXT},
      {"s3tc", false, "0", "0", 1, 0, "a", GL_RGB4_S3TC},
      {"no compression", false, "0", "0", 2, IMGFLAG_NO_COMPRESSION, "a", GL_RGB},
      {"compression and alpha", true, "0", "0", 2, 0, "a", GL_RGBA},
      {"lightmap", true, "0", "16", 2, 0, "*lightmap0", GL_RGB},
      {"grey lightmap", false, "1", "0", 0, 0, "*lightmap1", GL_LUMINANCE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Cvar_Set("r_greyscale", c.greyscale);
    Cvar_Set("r_texturebits", c.bits);
    glConfig.textureCompression = c.compression;
    Pixels p = filled(4, 4, 10, 20, 30, 255);
    if (c.alpha) p[4 * 5 + 3] = 254;  // one alpha below 255 is enough
    image_t *image = create(p, 4, 4, c.flags, c.imageName);
    EXPECT_EQ(image->internalFormat, c.format);
    EXPECT_EQ(texture(image).levels.at(0).internalFormat, c.format);
  }
}

TEST_F(ImageUploadTest, GreyscaleMixesTowardsLuma) {
  const int luma = static_cast<int>(0.2126f * 200 + 0.7152f * 100 + 0.0722f * 50);
  Cvar_Set("r_greyscale", "1");
  const fixtures::GlTexLevel &full = texture(create(filled(2, 2, 200, 100, 50, 77), 2, 2, 0)).levels.at(0);
  EXPECT_EQ(full.pixels, filled(2, 2, luma, luma, luma, 77));
  Cvar_Set("r_greyscale", "0.5");
  const fixtures::GlTexLevel &half = texture(create(filled(2, 2, 200, 100, 50, 77), 2, 2, 0, "b")).levels.at(0);
  auto mix = [&](int c) { return static_cast<byte>(c * (1 - 0.5f) + luma * 0.5f); };
  EXPECT_EQ(half.pixels, filled(2, 2, mix(200), mix(100), mix(50), 77));
}

TEST_F(ImageUploadTest, FiltersWrapAndAnisotropy) {
  struct Case {
    const char *name;
    int flags;
    int anisotropic;
    double min, mag, wrap, anisotropy;  // anisotropy -1: not set
  };
  const Case cases[] = {
      {"mipmapped", IMGFLAG_MIPMAP, 0, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, GL_REPEAT, -1},
      {"flat clamped", IMGFLAG_CLAMPTOEDGE, 0, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, -1},
      {"mipmapped anisotropic", IMGFLAG_MIPMAP, 1, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, GL_REPEAT, 2},
      {"flat anisotropic", 0, 1, GL_LINEAR, GL_LINEAR, GL_REPEAT, 1},
  };
  maxAnisotropy = 16;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    textureFilterAnisotropic = c.anisotropic;
    const fixtures::GlTexture &t = texture(create(picture(4, 4, 1), 4, 4, c.flags));
    EXPECT_EQ(t.params.at(GL_TEXTURE_MIN_FILTER), c.min);
    EXPECT_EQ(t.params.at(GL_TEXTURE_MAG_FILTER), c.mag);
    EXPECT_EQ(t.params.at(GL_TEXTURE_WRAP_S), c.wrap);
    EXPECT_EQ(t.params.at(GL_TEXTURE_WRAP_T), c.wrap);
    if (c.anisotropy < 0) {
      EXPECT_EQ(t.params.count(GL_TEXTURE_MAX_ANISOTROPY_EXT), 0u);
    } else {
      EXPECT_EQ(t.params.at(GL_TEXTURE_MAX_ANISOTROPY_EXT), c.anisotropy);
    }
  }
  textureFilterAnisotropic = 0;
  maxAnisotropy = 0;
  // Bound while uploading, unbound after.
  EXPECT_EQ(gl().state.boundTexture[0], 0u);
  EXPECT_EQ(glState.currenttextures[0], 0);
}

TEST_F(ImageUploadTest, LightmapsGoToTheSecondUnitWithMultitexture) {
  installMultitexture();
  image_t *lightmap = create(picture(4, 4, 2), 4, 4, IMGFLAG_NOLIGHTSCALE | IMGFLAG_CLAMPTOEDGE | IMGFLAG_NO_COMPRESSION,
                             "*lightmap3");
  EXPECT_EQ(lightmap->TMU, 1);
  EXPECT_EQ(fixtures::glCallsNamed("glActiveTextureARB").size(), 2u);  // to unit 1 and back
  EXPECT_EQ(gl().state.activeUnit, 0);
  EXPECT_EQ(glState.currenttmu, 0);
  EXPECT_EQ(create(picture(4, 4, 2), 4, 4, 0, "other")->TMU, 0);
}

TEST_F(ImageUploadTest, ColourMipLevelsTintEachLevel) {
  Cvar_Set("r_colorMipLevels", "1");
  const fixtures::GlTexture &t = texture(create(filled(4, 4, 100, 100, 100, 255), 4, 4, IMGFLAG_MIPMAP));
  ASSERT_EQ(t.levels.size(), 3u);
  EXPECT_EQ(t.levels.at(0).pixels[0], 100);
  // (c x (255 - a) + tint x a) >> 9: level 1 red, level 2 green on level 1's result.
  const int r1 = (100 * 127 + 255 * 128) >> 9, g1 = (100 * 127) >> 9;
  EXPECT_EQ(t.levels.at(1).pixels, filled(2, 2, r1, g1, g1, 255));
  EXPECT_EQ(t.levels.at(2).pixels, filled(1, 1, (r1 * 127) >> 9, (g1 * 127 + 255 * 128) >> 9, (g1 * 127) >> 9, 255));
}

TEST_F(ImageUploadTest, GlErrorAfterAnUploadIsFatalAndReleasesTheTemporaryMemory) {
  Cvar_Set("r_ignoreGLErrors", "0");
  Cvar_Set("r_roundImagesDown", "0");
  gl().answers.errors = {GL_OUT_OF_MEMORY};
  fixtures::RefError e = refError([&] { create(picture(3, 3, 1), 3, 3, IMGFLAG_MIPMAP); });
  EXPECT_EQ(e.level, ERRLEVEL_FATAL);
  EXPECT_EQ(e.message, "GL_CheckErrors: GL_OUT_OF_MEMORY");
  // Both temporary blocks went back: a new one starts where they began.
  void *a = ri.Hunk_AllocateTempMemory(16);
  ri.Hunk_FreeTempMemory(a);
  create(picture(3, 3, 1), 3, 3, IMGFLAG_MIPMAP, "again");
  void *b = ri.Hunk_AllocateTempMemory(16);
  ri.Hunk_FreeTempMemory(b);
  EXPECT_EQ(a, b);
}

TEST_F(ImageUploadTest, WideResampleIsADrop) {
  Cvar_Set("r_roundImagesDown", "0");
  Pixels p = picture(2049, 1, 1);
  fixtures::RefError e = refError([&] { R_CreateImage("wide", p.data(), 2049, 1, 0, 0, 0); });
  EXPECT_EQ(e.level, ERRLEVEL_DROP);
  EXPECT_EQ(e.message, "ResampleTexture: max width");
  // A power of two needs no resampling: the size clamp takes it down instead.
  Pixels q = picture(4096, 1, 1);
  EXPECT_EQ(R_CreateImage("wide2", q.data(), 4096, 1, 0, 0, 0)->uploadWidth, 2048);
}

TEST_F(ImageUploadTest, ResampleTexture) {
  // Upward: each source pixel repeated.
  const Pixels in = picture(2, 2, 4);
  Pixels out(4 * 4 * 4);
  ResampleTexture(in.data(), 2, 2, out.data(), 4, 4);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++)
      for (int c = 0; c < 4; c++) ASSERT_EQ(out[(y * 4 + x) * 4 + c], in[((y / 2) * 2 + x / 2) * 4 + c]);
  // Downward: pairs averaged.
  const Pixels row = {10, 20, 30, 40, 12, 22, 33, 41, 100, 0, 0, 0, 200, 3, 0, 255};
  Pixels half(2 * 4);
  ResampleTexture(row.data(), 4, 1, half.data(), 2, 1);
  EXPECT_EQ(half, (Pixels{11, 21, 31, 40, 150, 1, 0, 127}));
}

// The 4x4 filter written out directly from its weights.
Pixels filtered(const Pixels &in, int w, int h) {
  static const int weights[4] = {1, 2, 2, 1};
  Pixels out;
  for (int i = 0; i < h / 2; i++)
    for (int j = 0; j < w / 2; j++)
      for (int c = 0; c < 4; c++) {
        int total = 0;
        for (int dy = -1; dy <= 2; dy++)
          for (int dx = -1; dx <= 2; dx++) {
            const int y = (2 * i + dy + h) % h, x = (2 * j + dx + w) % w;
            total += weights[dy + 1] * weights[dx + 1] * in[(y * w + x) * 4 + c];
          }
        out.push_back(static_cast<byte>(total / 36));
      }
  return out;
}

TEST_F(ImageUploadTest, MipMapFilters) {
  const Pixels square = picture(4, 4, 9, true);
  Pixels box = square;
  R_MipMap(box.data(), 4, 4);
  for (int c = 0; c < 4; c++) {
    EXPECT_EQ(box[c], (square[c] + square[4 + c] + square[16 + c] + square[20 + c]) >> 2);
  }
  Cvar_Set("r_simpleMipMaps", "0");
  Pixels wide = square;
  R_MipMap(wide.data(), 4, 4);
  EXPECT_EQ(Pixels(wide.begin(), wide.begin() + 16), filtered(square, 4, 4));
  const Pixels tall = picture(2, 8, 3);
  Pixels t = tall;
  R_MipMap(t.data(), 2, 8);
  EXPECT_EQ(Pixels(t.begin(), t.begin() + 16), filtered(tall, 2, 8));

  // A single row is averaged in pairs by both filters; a single pixel stays.
  for (const char *simple : {"1", "0"}) {
    SCOPED_TRACE(simple);
    Cvar_Set("r_simpleMipMaps", simple);
    const Pixels line = picture(256, 1, 5);
    Pixels l = line;
    R_MipMap(l.data(), 256, 1);
    for (int i = 0; i < 128; i++)
      for (int c = 0; c < 4; c++) ASSERT_EQ(l[i * 4 + c], (line[i * 8 + c] + line[i * 8 + 4 + c]) >> 1);
    Pixels one = {1, 2, 3, 4};
    R_MipMap(one.data(), 1, 1);
    EXPECT_EQ(one, (Pixels{1, 2, 3, 4}));
  }
  // A mipmapped 256 x 1 picture: every level a single row.
  const fixtures::GlTexture &tex = texture(create(picture(256, 1, 5), 256, 1, IMGFLAG_MIPMAP));
  ASSERT_EQ(tex.levels.size(), 9u);
  for (int level = 0; level < 9; level++) {
    EXPECT_EQ(tex.levels.at(level).width, 256 >> level);
    EXPECT_EQ(tex.levels.at(level).height, 1);
  }
}

TEST_F(ImageUploadTest, GammaAndIntensityLimits) {
  struct Case {
    const char *gamma, *intensity;
    const char *gammaAfter, *intensityAfter;
    int in, out;  // a gamma table entry
  };
  const Case cases[] = {
      {"2", "1", "2", "1", 64, 128},       {"0.2", "1", "0.5", "1", 128, static_cast<int>(255 * pow(128 / 255.0, 2.0) + 0.5)},
      {"4", "0.5", "3.0", "1", 255, 255},  {"1", "1", "1", "1", 77, 77},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.gamma);
    Cvar_Set("r_gamma", c.gamma);
    Cvar_Set("r_intensity", c.intensity);
    colourSetup(false, false, 32);
    EXPECT_STREQ(r_gamma->text, c.gammaAfter);
    EXPECT_STREQ(r_intensity->text, c.intensityAfter);
    byte b = static_cast<byte>(c.in);
    R_GammaCorrect(&b, 1);
    EXPECT_EQ(b, c.out);
  }
}

TEST_F(ImageUploadTest, OverbrightBits) {
  struct Case {
    const char *bits;
    bool hardwareGamma, fullscreen;
    int colorBits;
    int overbright, identityByte;
  };
  const Case cases[] = {
      {"2", true, true, 32, 2, 63},  {"2", true, true, 16, 1, 127}, {"2", true, false, 32, 0, 255},
      {"2", false, true, 32, 0, 255}, {"-1", true, true, 32, 0, 255}, {"1", true, true, 24, 1, 127},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " " << c.hardwareGamma << c.fullscreen << " " << c.colorBits);
    Cvar_Set("r_overBrightBits", c.bits);
    colourSetup(c.hardwareGamma, c.fullscreen, c.colorBits);
    EXPECT_EQ(tr.overbrightBits, c.overbright);
    EXPECT_EQ(tr.identityLightByte, c.identityByte);
    EXPECT_FLOAT_EQ(tr.identityLight, 1.0f / (1 << c.overbright));
    // The shift is in the gamma table: 100 << overbright, limited to 255.
    byte b = 100;
    R_GammaCorrect(&b, 1);
    EXPECT_EQ(b, std::min(255, 100 << c.overbright));
  }
#if VDL_TEST_MEDIA
  // With hardware gamma the table goes to the window as all three ramps.
  fixtures::sdl().gammaRamps.clear();
  Cvar_Set("r_overBrightBits", "1");
  colourSetup(true, true, 32);
  ASSERT_EQ(fixtures::sdl().gammaRamps.size(), 1u);
  EXPECT_EQ(fixtures::sdl().gammaRamps[0][0][100], 200 * 257);
#endif
}

TEST_F(ImageUploadTest, FogFactor) {
  EXPECT_FLOAT_EQ(tr.fogTable[0], 0.0f);
  EXPECT_FLOAT_EQ(tr.fogTable[255], 1.0f);
  EXPECT_FLOAT_EQ(tr.fogTable[64], static_cast<float>(sqrt(64 / 255.0)));
  EXPECT_FLOAT_EQ(R_FogFactor(0.5f, 0.5f), 1.0f);
  EXPECT_FLOAT_EQ(R_FogFactor(0.001f, 1.0f), 0.0f);
  EXPECT_FLOAT_EQ(R_FogFactor(0.5f, 0.01f), 0.0f);
  EXPECT_FLOAT_EQ(R_FogFactor(NAN, 0.5f), 0.0f);
  // Past the depth ramp: s = (0.05 - 1/512) x 8 = 0.384..., entry 98.
  EXPECT_FLOAT_EQ(R_FogFactor(0.05f, 1.0f), tr.fogTable[static_cast<int>((0.05f - 1.0f / 512) * 8 * 255)]);
}

}  // namespace
}  // namespace rtest
