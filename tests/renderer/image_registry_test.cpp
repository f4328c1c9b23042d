// The image registry on the recording GL table: the built-in images, lookup-or-load with the
// extension fallback, the drops, texture modes, deletion and the imagelist report.
#include <cstring>
#include <string>

#include "core/common.h"
#include "renderer/tr_image_upload.h"
#include "renderer/tr_imageformats.h"
#include "tests/fixtures/renderer/image_writers.h"
#include "tests/fixtures/tempdir.h"
#include "tests/renderer/renderer_env.h"

namespace rtest {
namespace {

using fixtures::gl;
using fixtures::refHost;
using fixtures::refPrinted;

// Runs the image registry of a started renderer and checks it from three sides: the entries in
// `tr`, the textures recorded by the GL fixture and the text printed through the host. Tests write
// image files into a temporary directory and let the lookup load them from there. fsRoot has to
// point at that directory again after a resetRefHost if more files are to be loaded. On the way
// out no renderer block may still be held.
struct ImageRegistryTest : RendererTest {
  fixtures::TempDir dir;

  // The renderer starts first and the host and GL records are cleared afterwards, so a test sees
  // only its own prints, allocations and GL calls. The 37 built-in images stay registered.
  void SetUp() override {
    RendererTest::SetUp();
    start();
    fixtures::resetRefHost();
    refHost().fsRoot = dir.path();
    fixtures::clearGlCalls();
  }
  void TearDown() override {
    EXPECT_EQ(refHost().rendererBlocks, 0) << "renderer blocks kept";
    RendererTest::TearDown();
  }
  void writeImage(const std::string &name, const fixtures::ImageBytes &bytes) {
    dir.write(name, std::string(bytes.begin(), bytes.end()));
  }
  void writeTga(const std::string &name, int w, int h, unsigned seed = 1) {
    writeImage(name, fixtures::writeTga(fixtures::testPicture(w, h, seed), 2, 24));
  }
  // Four samples of 77 per pixel, with colour type and depth left at the defaults of PngSpec.
  static fixtures::ImageBytes png(int w, int h) {
    fixtures::PngSpec spec;
    spec.width = w;
    spec.height = h;
    spec.samples.assign(static_cast<size_t>(w) * h * 4, 77);
    return fixtures::writePng(spec);
  }
  // Goes through the GL name, so pixel and filter checks look at what reached GL and not at the
  // registry's own fields.
  const fixtures::GlTexture &texture(const image_t *image) { return gl().state.textures[image->texnum]; }
};

TEST_F(ImageRegistryTest, BuiltinImagesComeFirstInTheirOrder) {
  // Three images, 32 scratch images, the dlight and the fog: 3 + 32 + 2 = 37. Later tests count on
  // from this number.
  ASSERT_EQ(tr.numImages, 37);
  struct Builtin {
    int index;
    const char *name;
    int width, height, flags;
    image_t *kept;
  };
  const Builtin builtins[] = {
      {0, "*default", 16, 16, IMGFLAG_MIPMAP, tr.defaultImage},
      {1, "*white", 8, 8, IMGFLAG_NONE, tr.whiteImage},
      {2, "*identityLight", 8, 8, IMGFLAG_NONE, tr.identityLightImage},
      {3, "*scratch", 16, 16, IMGFLAG_PICMIP | IMGFLAG_CLAMPTOEDGE, tr.scratchImage[0]},
      {34, "*scratch", 16, 16, IMGFLAG_PICMIP | IMGFLAG_CLAMPTOEDGE, tr.scratchImage[31]},
      {35, "*dlight", 16, 16, IMGFLAG_CLAMPTOEDGE, tr.dlightImage},
      {36, "*fog", 256, 32, IMGFLAG_CLAMPTOEDGE, tr.fogImage},
  };
  for (const Builtin &b : builtins) {
    SCOPED_TRACE(b.index);
    const image_t *image = tr.images[b.index];
    EXPECT_EQ(image, b.kept);
    EXPECT_STREQ(image->imgName, b.name);
    // Texture names follow the registry index, so scratch image 31 at index 34 has the name 1058.
    EXPECT_EQ(image->texnum, 1024u + b.index);
    EXPECT_EQ(image->width, b.width);
    EXPECT_EQ(image->height, b.height);
    EXPECT_EQ(image->flags, b.flags);
    EXPECT_EQ(image->type, 0);
  }
  // The table above checks only the first and last scratch image. This covers those between, which
  // all share one name and differ only in their index.
  for (int i = 0; i < MAX_SCRATCH_IMAGES; i++) EXPECT_EQ(tr.scratchImage[i], tr.images[3 + i]);
  // r_picmip defaults to 1: the scratch images are uploaded at half size.
  EXPECT_EQ(tr.scratchImage[0]->uploadWidth, 8);
  EXPECT_EQ(tr.defaultImage->internalFormat, GL_RGBA);  // alpha 32
  // The white image is opaque throughout, so its format needs no alpha channel.
  EXPECT_EQ(tr.whiteImage->internalFormat, GL_RGB);
}

TEST_F(ImageRegistryTest, BuiltinPixels) {
  const std::vector<GLubyte> &def = texture(tr.defaultImage).levels.at(0).pixels;
  ASSERT_EQ(def.size(), 16u * 16 * 4);
  // Pixels are packed RGBA without row padding: channel 0 of (15, 15) in a 16 wide image is byte
  // (15 * 16 + 15) * 4 = 1020.
  auto px = [](const std::vector<GLubyte> &p, int w, int x, int y, int c) { return p[(y * w + x) * 4 + c]; };
  // The default image has a border of 255 around an inside of 32. The points tested are a left
  // edge, a corner and an inner pixel.
  EXPECT_EQ(px(def, 16, 0, 5, 3), 255);
  EXPECT_EQ(px(def, 16, 15, 15, 0), 255);
  EXPECT_EQ(px(def, 16, 5, 5, 0), 32);
  EXPECT_EQ(px(def, 16, 5, 5, 3), 32);
  // A full mipmap chain for 16x16 has the sides 16, 8, 4, 2 and 1.
  EXPECT_EQ(texture(tr.defaultImage).levels.size(), 5u);

  const std::vector<GLubyte> &white = texture(tr.whiteImage).levels.at(0).pixels;
  EXPECT_EQ(white, std::vector<GLubyte>(8 * 8 * 4, 255));

  const std::vector<GLubyte> &ident = texture(tr.identityLightImage).levels.at(0).pixels;
  EXPECT_EQ(ident[0], tr.identityLightByte);
  EXPECT_EQ(ident[3], 255);

  // d = (7.5 - x)^2 + (7.5 - y)^2, 4000 / d limited to 255 and cut below 75.
  const std::vector<GLubyte> &dl = texture(tr.dlightImage).levels.at(0).pixels;
  struct Dl {
    int x, y, b;
  };
  // At (2, 7) d is 30.25 + 0.25 = 30.5 and 4000 / 30.5 gives 131. (1, 7) gives 94, just above the
  // cut, while (0, 0) gives 35 and becomes 0. At (4, 7) the result is 320, limited to 255. Alpha
  // is 255 even where the light is cut.
  for (Dl c : {Dl{7, 7, 255}, Dl{4, 7, 255}, Dl{2, 7, 131}, Dl{7, 2, 131}, Dl{0, 0, 0}, Dl{1, 7, 94}}) {
    EXPECT_EQ(px(dl, 16, c.x, c.y, 0), c.b) << c.x << "," << c.y;
    EXPECT_EQ(px(dl, 16, c.x, c.y, 3), 255);
  }

  const std::vector<GLubyte> &fog = texture(tr.fogImage).levels.at(0).pixels;
  ASSERT_EQ(fog.size(), 256u * 32 * 4);
  for (auto [x, y] : {std::pair{0, 0}, {3, 5}, {128, 16}, {255, 31}, {40, 1}}) {
    // Fog is sampled at texel centres, hence the added half, and cut to a whole number. Only alpha
    // carries the density, the colour is white throughout.
    EXPECT_EQ(px(fog, 256, x, y, 3), static_cast<int>(255 * R_FogFactor((x + 0.5f) / 256, (y + 0.5f) / 32)));
    EXPECT_EQ(px(fog, 256, x, y, 0), 255);
  }
  EXPECT_EQ(px(fog, 256, 255, 31, 3), 255);
  EXPECT_EQ(px(fog, 256, 0, 0, 3), 0);
}

TEST_F(ImageRegistryTest, FindLoadsOnceAndReusesByExactName) {
  writeTga("textures/a.tga", 4, 4);
  image_t *a = R_FindImageFile("textures/a.tga", 0, IMGFLAG_MIPMAP | IMGFLAG_PICMIP);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(tr.numImages, 38);
  EXPECT_EQ(a->width, 4);
  // The first image after the built-in ones gets index 37 and so the name 1061.
  EXPECT_EQ(a->texnum, 1024u + 37);
  // Found again without the file; other flags warn at developer level.
  dir.write("textures/a.tga", "");
  EXPECT_EQ(R_FindImageFile("textures/a.tga", 0, IMGFLAG_MIPMAP | IMGFLAG_PICMIP), a);
  EXPECT_EQ(refPrinted(), "");
  EXPECT_EQ(R_FindImageFile("textures/a.tga", 0, IMGFLAG_CLAMPTOEDGE), a);
  // 3 stands for the two flags the image was created with, 64 for the one asked for now. The
  // mismatch only warns, and the caller still gets the existing image.
  EXPECT_EQ(refPrinted(REFPRINT_DEVELOPER), "WARNING: reused image textures/a.tga with mixed flags (3 vs 64)\n");
  fixtures::resetRefHost();
  // The white image was created without flags and is asked for with one, yet this name must not
  // warn.
  EXPECT_EQ(R_FindImageFile("*white", 0, IMGFLAG_MIPMAP), tr.whiteImage);
  EXPECT_EQ(refPrinted(), "");
  EXPECT_EQ(tr.numImages, 38);
  // Names compare case-sensitively although they share a bucket.
  refHost().fsRoot = dir.path();
  writeTga("textures/A.tga", 2, 2);
  image_t *upper = R_FindImageFile("textures/A.tga", 0, 0);
  ASSERT_NE(upper, nullptr);
  EXPECT_NE(upper, a);
  EXPECT_EQ(R_FindImageFile(nullptr, 0, 0), nullptr);
}

TEST_F(ImageRegistryTest, UnreadableFileRegistersNothingAndIsRetried) {
  // A failed lookup leaves no entry behind, so the same name goes to the disk again and succeeds
  // once the file exists.
  EXPECT_EQ(R_FindImageFile("textures/missing.tga", 0, 0), nullptr);
  EXPECT_EQ(tr.numImages, 37);
  writeTga("textures/missing.tga", 2, 2);
  EXPECT_NE(R_FindImageFile("textures/missing.tga", 0, 0), nullptr);
  EXPECT_EQ(tr.numImages, 38);
}

TEST_F(ImageRegistryTest, ExtensionFallback) {
  writeTga("textures/a.tga", 2, 2);
  writeImage("textures/b.png", png(2, 2));
  writeTga("textures/c.xyz.tga", 2, 2);
  struct Case {
    const char *request;
    bool found;
    const char *warning;
  };
  // A warning is due only when the request named a known extension and another format stood in for
  // it. A name without a known extension tries the formats in silence, so "textures/c.xyz" ends up
  // at "textures/c.xyz.tga".
  const Case cases[] = {
      {"textures/a.jpg", true, "WARNING: textures/a.jpg not present, using textures/a.tga instead\n"},
      {"textures/b.tga", true, "WARNING: textures/b.tga not present, using textures/b.png instead\n"},
      {"textures/b", true, ""},
      {"textures/c.xyz", true, ""},  // unknown extensions stay part of the name
      // The extension's own loader had its turn and is not asked again.
      {"textures/a.TGA", false, ""},
      {"textures/none.jpg", false, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.request);
    fixtures::resetRefHost();
    refHost().fsRoot = dir.path();
    byte *pic;
    int w, h;
    // The three outputs have no value yet, so R_LoadImage must write them even when it finds
    // nothing: null and zero sizes.
    R_LoadImage(c.request, &pic, &w, &h);
    EXPECT_EQ(pic != nullptr, c.found);
    EXPECT_EQ(w, c.found ? 2 : 0);
    // The loaded pixels belong to the caller, and TearDown would count a block left here.
    if (pic) ri.Free(pic);
    EXPECT_EQ(refPrinted(REFPRINT_DEVELOPER), c.warning);
  }
}

TEST_F(ImageRegistryTest, LongNameAndFullRegistryAreDropsThatKeepNothing) {
  // 9 + 51 + 4 characters make 64, one more than the longest name allowed.
  const std::string longName = "textures/" + std::string(51, 'n') + ".tga";  // 64 characters
  ASSERT_EQ(longName.size(), 64u);
  byte pixels[4 * 4] = {};
  fixtures::RefError e = refError([&] { R_CreateImage(longName.c_str(), pixels, 2, 2, 0, 0, 0); });
  EXPECT_EQ(e.level, ERRLEVEL_DROP);
  EXPECT_EQ(e.message, "R_CreateImage: \"" + longName + "\" is too long");
  // Through the lookup: the loaded picture is given back when the creation drops.
  // The load reads the name cut to 63 characters ("...n.tg"), and so finds "...n.tg.tga".
  writeTga(longName.substr(0, 63) + ".tga", 2, 2);
  e = refError([&] { R_FindImageFile(longName.c_str(), 0, 0); });
  EXPECT_EQ(e.message, "R_CreateImage: \"" + longName + "\" is too long");
  EXPECT_EQ(refHost().rendererBlocks, 0);
  EXPECT_EQ(tr.numImages, 37);
  // 63 characters are allowed.
  EXPECT_NE(R_CreateImage(longName.substr(0, 63).c_str(), pixels, 2, 2, 0, 0, 0), nullptr);

  while (tr.numImages < MAX_DRAWIMAGES) R_CreateImage("filler", pixels, 2, 2, 0, 0, 0);
  // R_CreateImage does not look for an existing name, so one filler name is enough to fill the
  // registry. This picture is loaded before the limit is hit, and the drop must give its pixels
  // back, or TearDown finds the block.
  writeTga("textures/last.tga", 2, 2);
  e = refError([&] { R_FindImageFile("textures/last.tga", 0, 0); });
  EXPECT_EQ(e.level, ERRLEVEL_DROP);
  EXPECT_EQ(e.message, "R_CreateImage: MAX_DRAWIMAGES hit");
  EXPECT_EQ(tr.numImages, MAX_DRAWIMAGES);
}

TEST_F(ImageRegistryTest, FailedAllocationIsARefusal) {
  struct Case {
    const char *name;
    fixtures::ImageBytes file;
    int allocations;  // blocks the reader takes on success
  };
  const fixtures::Picture p = fixtures::testPicture(3, 2, 5);
  std::vector<Case> cases = {
      // One folder each, so that no other format's file is found instead.
      {"tga/a.tga", fixtures::writeTga(p, 2, 24), 1},
      {"bmp/a.bmp", fixtures::writeBmp(p, 24), 1},
      {"pcx/a.pcx", fixtures::writePcx(fixtures::palettePicture(3, 2, 4, 1)), 2},
      {"png/a.png", png(3, 2), 3},
  };
#if VDL_TEST_MEDIA
  // The writer's return value is the encoded size, to which the roomy buffer is cut. Six pixels
  // fit easily in 4096 bytes.
  fixtures::ImageBytes jpeg(4096);
  const fixtures::ImageBytes rgb(3 * 2 * 3, 100);
  jpeg.resize(RE_SaveJPGToBuffer(jpeg.data(), jpeg.size(), 90, 3, 2, rgb.data(), 0));
  cases.push_back({"jpg/a.jpg", jpeg, 1});
#endif
  for (const Case &c : cases) {
    writeImage(c.name, c.file);
    // Lets failAt allocations succeed and fails the next one, so each block the reader takes is
    // refused once. The PNG reader is stopped at its first, second and third block. If a reader
    // comes to take more or fewer blocks, the count in the table has to follow.
    for (int failAt = 0; failAt < c.allocations; failAt++) {
      SCOPED_TRACE(testing::Message() << c.name << " allocation " << failAt);
      fixtures::resetRefHost();
      refHost().fsRoot = dir.path();
      refHost().mallocsBeforeFailure = failAt;
      EXPECT_EQ(R_FindImageFile(c.name, 0, 0), nullptr);
      // Exactly one failure means that nothing tried to allocate again after the refusal. A count
      // in the table that is too high would show up here as 0.
      EXPECT_EQ(refHost().failedMallocs, 1);
      // Blocks taken before the failing one must be released: two of them when the PNG reader
      // fails at its third.
      EXPECT_EQ(refHost().rendererBlocks, 0);
      EXPECT_NE(refPrinted(REFPRINT_WARNING).find("no memory for image"), std::string::npos);
    }
    fixtures::resetRefHost();
    refHost().fsRoot = dir.path();
    // The same file loads once memory is back, so the refusals came from the allocation and left
    // nothing in the registry.
    EXPECT_NE(R_FindImageFile(c.name, 0, 0), nullptr) << c.name;
  }
}

TEST_F(ImageRegistryTest, TextureModeSetsTheFiltersOfMipmappedImages) {
  writeTga("a.tga", 4, 4);
  image_t *mip = R_FindImageFile("a.tga", 0, IMGFLAG_MIPMAP);
  image_t *flat = tr.whiteImage;
  // This is the mode in force at the start. An image without mipmaps gets plain GL_LINEAR, because
  // GL treats a texture as incomplete when its filter asks for levels it does not have.
  EXPECT_EQ(texture(mip).params.at(GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
  EXPECT_EQ(texture(flat).params.at(GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  struct Case {
    const char *name;
    int min, mag;
  };
  // Names match whatever their case. The magnifying filter is only ever nearest or linear, as GL
  // has no mipmap modes for it.
  for (Case c : {Case{"gl_nearest", GL_NEAREST, GL_NEAREST}, Case{"GL_LINEAR", GL_LINEAR, GL_LINEAR},
                 Case{"GL_Nearest_Mipmap_Nearest", GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
                 Case{"GL_LINEAR_MIPMAP_NEAREST", GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},
                 Case{"GL_NEAREST_MIPMAP_LINEAR", GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST},
                 Case{"gl_linear_mipmap_linear", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR}}) {
    SCOPED_TRACE(c.name);
    GL_TextureMode(c.name);
    EXPECT_EQ(gl_filter_min, c.min);
    EXPECT_EQ(gl_filter_max, c.mag);
    EXPECT_EQ(texture(mip).params.at(GL_TEXTURE_MIN_FILTER), c.min);
    EXPECT_EQ(texture(mip).params.at(GL_TEXTURE_MAG_FILTER), c.mag);
    // The change reaches images that already exist, the built-in ones with mipmaps included, and
    // passes over those without mipmaps.
    EXPECT_EQ(texture(tr.defaultImage).params.at(GL_TEXTURE_MIN_FILTER), c.min);
    EXPECT_EQ(texture(flat).params.at(GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  }
  fixtures::resetRefHost();
  GL_TextureMode("GL_BILINEAR");
  EXPECT_EQ(refPrinted(REFPRINT_ALL), "bad filter name\n");
  // An unknown name changes nothing, so the filter of the last case above is still set.
  EXPECT_EQ(gl_filter_min, GL_LINEAR_MIPMAP_LINEAR);
  // The filters are globals that outlive the test, so the mode found at the start is put back.
  GL_TextureMode("GL_LINEAR_MIPMAP_NEAREST");
}

TEST_F(ImageRegistryTest, DeleteTexturesDeletesEveryNameAndUnbinds) {
  // Binds an image on each of two texture units, so that the checks below can tell whether both
  // are cleared and not just the selected one.
  installMultitexture();
  GL_SelectTexture(1);
  GL_Bind(tr.whiteImage);
  GL_SelectTexture(0);
  GL_Bind(tr.defaultImage);
  R_DeleteTextures();
  ASSERT_EQ(gl().state.deletedTextures.size(), 37u);
  // Names go in registry order, 1024 to 1060.
  for (GLuint i = 0; i < 37; i++) EXPECT_EQ(gl().state.deletedTextures[i], 1024 + i);
  EXPECT_EQ(tr.numImages, 0);
  EXPECT_EQ(tr.images[0], nullptr);
  // The renderer's own note of what is bound and the GL binding must both be cleared. A stale note
  // would name a texture that no longer exists.
  EXPECT_EQ(glState.currenttextures[0], 0);
  EXPECT_EQ(glState.currenttextures[1], 0);
  EXPECT_EQ(gl().state.boundTexture[0], 0u);
  EXPECT_EQ(gl().state.boundTexture[1], 0u);
  EXPECT_EQ(glState.currenttmu, 0);
}

TEST_F(ImageRegistryTest, ShutdownDeletesTheTextures) {
  // The textures go even though the argument is 0.
  re->Shutdown(0);
  EXPECT_EQ(gl().state.deletedTextures.size(), 37u);
  EXPECT_EQ(tr.numImages, 0);
}

TEST_F(ImageRegistryTest, ImageListReportsSizesAndFormats) {
  R_ImageList_f();
  const std::string out = refPrinted(REFPRINT_ALL);
  // Position 0 means that the heading is the first thing printed.
  EXPECT_EQ(out.find("\n      -w-- -h-- type  -size- --name-------\n"), 0u);
  // The default image has mipmaps and counts 16 * 16 * 4 * 1.5 = 1536 bytes, shown as 1kb because
  // the division drops the rest. The scratch images are listed at their uploaded 8x8 size: 8 * 8 *
  // 3 = 192 bytes. Fog takes 256 * 32 * 4 = 32768 bytes, shown as 32kb.
  for (const char *line : {"   0:   16x  16 RGBA     1kb *default\n", "   1:    8x   8 RGB    192b  *white\n",
                           "   3:    8x   8 RGB    192b  *scratch\n", "  36:  256x  32 RGBA    32kb *fog\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  }
  // 1536 + 192 + 192 + 32 x 192 + 16 x 16 x 3 + 32768
  EXPECT_NE(out.find(" ---------\n approx 41600 bytes\n 37 total images\n\n"), std::string::npos) << out;
}

TEST_F(ImageRegistryTest, ImageListLabels) {
  struct Case {
    int format;
    const char *line;
  };
  const Case cases[] = {
      // 32 x 32 pixels: 1024 bytes or fewer are counted in bytes.
      {GL_RGB5, "RGB      3kb"}, {GL_RGBA4, "RGBA     4kb"}, {GL_LUMINANCE16, "L     1024b "},
      {GL_LUMINANCE8_ALPHA8, "LA       2kb"}, {GL_RGB4_S3TC, "S3TC   512b "},
      {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, "DXT1   512b "}, {33779, "DXT5  1024b "}, {35905, "sRGB     3kb"},
      {35907, "sRGBA    4kb"}, {35909, "sLA      2kb"}, {35910, "sL    1024b "}, {35917, "sDXT1  512b "},
      {35919, "sDXT5 1024b "}, {35954, "LATC  1024b "}, {36492, "BPTC  1024b "}, {36493, "sBPTC 1024b "},
      {12345, "????  1024b "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    // The report works from these fields alone, so they can be changed without a new upload. The
    // white image has no mipmaps, which keeps its size free of the extra half.
    tr.whiteImage->internalFormat = c.format;
    tr.whiteImage->uploadWidth = tr.whiteImage->uploadHeight = 32;
    fixtures::resetRefHost();
    R_ImageList_f();
    EXPECT_NE(refPrinted().find(std::string("   1:   32x  32 ") + c.line), std::string::npos) << refPrinted();
  }
  // Mipmapped images count half again; sizes past a megabyte.
  tr.defaultImage->internalFormat = GL_RGBA;
  // 2048 * 2048 * 4 is 16 megabytes, and half again for the mipmaps makes 24.
  tr.defaultImage->uploadWidth = tr.defaultImage->uploadHeight = 2048;
  fixtures::resetRefHost();
  R_ImageList_f();
  EXPECT_NE(refPrinted().find("   0: 2048x2048 RGBA    24Mb *default\n"), std::string::npos) << refPrinted();
}

TEST_F(ImageRegistryTest, SumOfUsedImagesCountsThisFramesBinds) {
  // GL_Bind stamps an image with the current frame number, and the sum takes in the images whose
  // stamp equals it. Nothing has been bound in frame 5 yet.
  tr.frameCount = 5;
  EXPECT_EQ(R_SumOfUsedImages(), 0);
  GL_Bind(tr.fogImage);
  GL_Bind(tr.whiteImage);
  GL_Bind(tr.whiteImage);
  EXPECT_EQ(tr.fogImage->frameUsed, 5);
  // The sum is in pixels, not bytes, and the white image counts once although it was bound twice:
  // 8192 + 64 = 8256.
  EXPECT_EQ(R_SumOfUsedImages(), 256 * 32 + 8 * 8);
  tr.frameCount = 6;
  // Moving to the next frame is enough to empty the sum, since the old stamps no longer match.
  EXPECT_EQ(R_SumOfUsedImages(), 0);
}

TEST_F(ImageRegistryTest, BindSubstitutesAndSelectChecksTheUnit) {
  // A null image warns and binds the default image, so something valid is always bound.
  GL_Bind(nullptr);
  EXPECT_EQ(refPrinted(REFPRINT_WARNING), "GL_Bind: NULL image\n");
  EXPECT_EQ(gl().state.boundTexture[0], tr.defaultImage->texnum);
  // With r_nobind set, the dlight image is bound in place of the one asked for.
  Cvar_Set("r_nobind", "1");
  GL_Bind(tr.whiteImage);
  EXPECT_EQ(gl().state.boundTexture[0], tr.dlightImage->texnum);
  Cvar_Set("r_nobind", "0");
  // Only units 0 and 1 exist, so 2 is the first number refused, and the refusal is a drop.
  fixtures::RefError e = refError([] { GL_SelectTexture(2); });
  EXPECT_EQ(e.level, ERRLEVEL_DROP);
  EXPECT_EQ(e.message, "GL_SelectTexture: unit = 2");
}

}  // namespace
}  // namespace rtest
