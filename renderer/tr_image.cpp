// The image registry: the name hash, lookup-or-load, the loader dispatch by extension, image
// creation, the built-in images, texture modes, deletion and the imagelist report.
#include <cstring>

#include "renderer/tr_image_upload.h"
#include "renderer/tr_imageformats.h"
#include "renderer/tr_local.h"
#include "renderer/tr_present.h"

// Keeps the renderer's textures: tr.images holds them in creation order and a hash table finds
// them by name. R_FindImageFile answers from the table or reads a picture through R_LoadImage and
// hands it to R_CreateImage, which uploads it and enters it in both. R_InitImages must run before
// any lookup, as it empties the table and makes the built-in images; R_DeleteTextures gives the GL
// textures back. Texture binding goes through glState, which has to match what GL has bound.
int gl_filter_min = GL_LINEAR_MIPMAP_NEAREST;
int gl_filter_max = GL_LINEAR;

namespace {

// Heads of chains linked through image_t::next. R_DeleteTextures leaves them alone, so names may
// be looked up again only after R_InitImages has emptied the table.
image_t *hashTable[IMAGE_FILE_HASH_SIZE];

// Bytes are taken unsigned so that the bucket is the same whatever the sign of char.
int generateHashValue(const char *name) {
  // Unsigned, so a long name wraps harmlessly. "ab" gives 97 * 119 + 98 * 120 = 23303; the
  // position factor makes "ba" differ. The sum stops at the first dot, so "a.tga" and "a.jpg"
  // share a bucket and the full name comparison tells them apart.
  uint32_t hash = 0;
  for (uint32_t i = 0; name[i] != '\0'; i++) {
    unsigned char letter = static_cast<unsigned char>(name[i]);
    if (letter >= 'A' && letter <= 'Z') letter = static_cast<unsigned char>(letter - 'A' + 'a');
    if (letter == '.') break;
    if (letter == '\\') letter = '/';
    hash += letter * (i + 119);
  }
  // The mask picks a bucket evenly only if IMAGE_FILE_HASH_SIZE is a power of two.
  return static_cast<int>(hash & (IMAGE_FILE_HASH_SIZE - 1));
}

// A loader reports success by setting *pic; R_LoadImage looks at nothing else. The picture is
// later released with ri.Free.
struct ImageLoader {
  const char *ext;
  void (*load)(const char *name, byte **pic, int *width, int *height);
};

// The order is the order of preference when a name has no known extension or its own file fails.
// "jpg" and "jpeg" share a loader but are separate rows, so each spelling of the file name gets
// tried.
const ImageLoader imageLoaders[] = {
    {"tga", R_LoadTGA}, {"jpg", R_LoadJPG}, {"jpeg", R_LoadJPG},
    {"png", R_LoadPNG}, {"pcx", R_LoadPCX}, {"bmp", R_LoadBMP},
};
constexpr int numImageLoaders = sizeof(imageLoaders) / sizeof(imageLoaders[0]);

// A loader's picture, given back on every way out (a drop error from R_CreateImage included).
struct LoadedPicture {
  byte *pic = nullptr;
  ~LoadedPicture() {
    if (pic) ri.Free(pic);
  }
};

// The two filters differ because GL takes mipmap modes for minifying only; magnifying is plain
// nearest or linear.
struct TextureModeName {
  const char *name;
  int minimize, maximize;
};

const TextureModeName modes[] = {
    {"GL_NEAREST", GL_NEAREST, GL_NEAREST},
    {"GL_LINEAR", GL_LINEAR, GL_LINEAR},
    {"GL_NEAREST_MIPMAP_NEAREST", GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
    {"GL_LINEAR_MIPMAP_NEAREST", GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},
    {"GL_NEAREST_MIPMAP_LINEAR", GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST},
    {"GL_LINEAR_MIPMAP_LINEAR", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
};

constexpr int DEFAULT_SIZE = 16;
constexpr int FOG_S = 256;
constexpr int FOG_T = 32;

// Reads tr.identityLightByte, which must therefore be set before the built-in images are made.
void fillIdentityLight(byte (*data)[DEFAULT_SIZE][4]) {
  for (int y = 0; y < DEFAULT_SIZE; y++)
    for (int x = 0; x < DEFAULT_SIZE; x++) {
      data[y][x][0] = data[y][x][1] = data[y][x][2] = static_cast<byte>(tr.identityLightByte);
      data[y][x][3] = 255;
    }
}

void createDefaultImage(void) {
  byte data[DEFAULT_SIZE][DEFAULT_SIZE][4];
  // Fills all four channels, so the inside is dark grey with an alpha of 32, while the border
  // drawn next is opaque white.
  memset(data, 32, sizeof(data));
  for (int i = 0; i < DEFAULT_SIZE; i++) {
    memset(data[0][i], 255, 4);
    memset(data[i][0], 255, 4);
    memset(data[DEFAULT_SIZE - 1][i], 255, 4);
    memset(data[i][DEFAULT_SIZE - 1], 255, 4);
  }
  tr.defaultImage = R_CreateImage("*default", &data[0][0][0], DEFAULT_SIZE, DEFAULT_SIZE, 0, IMGFLAG_MIPMAP, 0);
}

void createDlightImage(void) {
  byte data[DEFAULT_SIZE][DEFAULT_SIZE][4];
  for (int x = 0; x < DEFAULT_SIZE; x++)
    for (int y = 0; y < DEFAULT_SIZE; y++) {
      // Squared distance from the centre at 7.5, which lies between texels, so it is never 0: the
      // nearest texels get 0.5.
      float d = (DEFAULT_SIZE / 2 - 0.5f - x) * (DEFAULT_SIZE / 2 - 0.5f - x) +
                (DEFAULT_SIZE / 2 - 0.5f - y) * (DEFAULT_SIZE / 2 - 0.5f - y);
      // At 0.5 this is 8000, cut to 255. At x = 0, y = 7 the distance is 56.5 and gives 70, below
      // 75 and so 0. The whole outer ring ends up black, so clamping to the edge does not smear
      // light beyond the glow.
      int b = static_cast<int>(4000 / d);
      if (b > 255) {
        b = 255;
      } else if (b < 75) {
        b = 0;
      }
      data[y][x][0] = data[y][x][1] = data[y][x][2] = static_cast<byte>(b);
      data[y][x][3] = 255;
    }
  tr.dlightImage = R_CreateImage("*dlight", &data[0][0][0], DEFAULT_SIZE, DEFAULT_SIZE, 0, IMGFLAG_CLAMPTOEDGE, 0);
}

void createFogImage(void) {
  TempBlock block(FOG_S * FOG_T * 4);
  byte *data = block.p;
  for (int x = 0; x < FOG_S; x++)
    for (int y = 0; y < FOG_T; y++) {
      // The half steps sample texel centres: the first column asks for 0.5 / 256, not 0.
      float d = R_FogFactor((x + 0.5f) / FOG_S, (y + 0.5f) / FOG_T);
      byte *p = data + (y * FOG_S + x) * 4;
      p[0] = p[1] = p[2] = 255;
      // The factor must lie in 0 .. 1 for the product to fit a byte. Fog density is in alpha
      // alone; the colour stays white.
      p[3] = static_cast<byte>(255 * d);
    }
  tr.fogImage = R_CreateImage("*fog", data, FOG_S, FOG_T, 0, IMGFLAG_CLAMPTOEDGE, 0);
}

void R_CreateBuiltinImages(void) {
  createDefaultImage();

  byte data[DEFAULT_SIZE][DEFAULT_SIZE][4];
  memset(data, 255, sizeof(data));
  // The 8x8 upload reads the first 256 of the 1024 bytes. Its rows are packed tighter than the
  // array's, which does no harm because every texel is the same.
  tr.whiteImage = R_CreateImage("*white", &data[0][0][0], 8, 8, 0, IMGFLAG_NONE, 0);

  fillIdentityLight(data);
  tr.identityLightImage = R_CreateImage("*identityLight", &data[0][0][0], 8, 8, 0, IMGFLAG_NONE, 0);

  // The upload may change the pixels it is given (greyscale, picmip), so each gets them anew.
  for (int i = 0; i < MAX_SCRATCH_IMAGES; i++) {
    fillIdentityLight(data);
    // All scratch images share one name, and new images go to the head of their chain, so a lookup
    // of "*scratch" finds the last one; the others are reached through tr.scratchImage.
    tr.scratchImage[i] = R_CreateImage("*scratch", &data[0][0][0], DEFAULT_SIZE, DEFAULT_SIZE, 0,
                                       IMGFLAG_PICMIP | IMGFLAG_CLAMPTOEDGE, 0);
  }

  createDlightImage();
  createFogImage();
}

}  // namespace

// Tries the file as named, then the same name with each other known extension. On success the
// caller owns *pic and frees it with ri.Free; on failure *pic stays null.
void R_LoadImage(const char *name, byte **pic, int *width, int *height) {
  *pic = nullptr;
  *width = 0;
  *height = 0;

  char localName[MAX_QPATH];
  X_strncpyz(localName, name, sizeof(localName));
  const char *ext = COM_GetExtension(localName);
  int orgLoader = -1;
  bool orgNameFailed = false;

  if (*ext) {
    for (int i = 0; i < numImageLoaders; i++) {
      if (X_stricmp(ext, imageLoaders[i].ext) == 0) {
        imageLoaders[i].load(localName, pic, width, height);
        if (*pic) {
          return;
        }
        orgNameFailed = true;
        orgLoader = i;
        // Stripped only for a known extension: "a.jpg" goes on as "a.tga", while "a.xyz" keeps its
        // ending and becomes "a.xyz.tga".
        COM_StripExtension(name, localName, sizeof(localName));
        break;
      }
    }
  }

  for (int i = 0; i < numImageLoaders; i++) {
    // This loader has already failed on the very same file name.
    if (i == orgLoader) {
      continue;
    }
    // The extra 8 bytes hold the dot and the longest extension, "jpeg", so a name of full length
    // is not cut.
    char altName[MAX_QPATH + 8];
    Com_sprintf(altName, sizeof(altName), "%s.%s", localName, imageLoaders[i].ext);
    imageLoaders[i].load(altName, pic, width, height);
    if (*pic) {
      if (orgNameFailed) {
        ri.Printf(REFPRINT_DEVELOPER, "WARNING: %s not present, using %s instead\n", name, altName);
      }
      return;
    }
  }
}

// Returns null for a null name or when no loader delivers. A failure is not remembered, so asking
// again searches the files again.
image_t *R_FindImageFile(const char *name, int type, int flags) {
  if (!name) {
    return nullptr;
  }
  int hash = generateHashValue(name);
  for (image_t *image = hashTable[hash]; image; image = image->next) {
    // Exact, unlike the hash, which folds case and slashes: "A" and "a" meet in one bucket but are
    // two images.
    if (strcmp(name, image->imgName) == 0) {
      // The first registration decides the flags; a later caller gets the image as it is. "*white"
      // may be asked for with any flags without a warning.
      if (strcmp(name, "*white") != 0 && image->flags != flags) {
        ri.Printf(REFPRINT_DEVELOPER, "WARNING: reused image %s with mixed flags (%i vs %i)\n", name, image->flags,
                  flags);
      }
      return image;
    }
  }

  LoadedPicture loaded;
  int width, height;
  R_LoadImage(name, &loaded.pic, &width, &height);
  if (!loaded.pic) {
    return nullptr;
  }
  return R_CreateImage(name, loaded.pic, width, height, type, flags, 0);
}

// Always makes a new image, without looking for one of the same name. The pixels stay the caller's
// to free, and the upload may change them.
image_t *R_CreateImage(const char *name, byte *pic, int width, int height, int type, int flags, int) {
  if (strlen(name) >= MAX_QPATH) {
    ri.Error(ERRLEVEL_DROP, "R_CreateImage: \"%s\" is too long", name);
  }
  const bool isLightmap = strncmp(name, "*lightmap", 9) == 0;
  if (tr.numImages == MAX_DRAWIMAGES) {
    ri.Error(ERRLEVEL_DROP, "R_CreateImage: MAX_DRAWIMAGES hit");
  }

  // Both limits are checked before this point, so an error leaves neither the array nor the count
  // changed.
  image_t *image = static_cast<image_t *>(ri.Hunk_Alloc(sizeof(image_t), REF_HUNK_PREF_LOW));
  tr.images[tr.numImages] = image;
  // Texture names are derived from the index, not asked of GL: image 5 gets 1029. Once
  // R_DeleteTextures resets the count, the same names are used again.
  image->texnum = static_cast<uint32_t>(1024 + tr.numImages);
  tr.numImages++;
  image->type = type;
  image->flags = flags;
  X_strncpyz(image->imgName, name, sizeof(image->imgName));
  image->width = width;
  image->height = height;

  const GLfloat wrap = (flags & IMGFLAG_CLAMPTOEDGE) ? GL_CLAMP_TO_EDGE : GL_REPEAT;

  // The pointer is null without multitexturing, and then everything is bound on unit 0. Otherwise
  // lightmaps are uploaded on unit 1.
  if (xglActiveTextureARB) {
    image->TMU = isLightmap ? 1 : 0;
    GL_SelectTexture(image->TMU);
  } else {
    image->TMU = 0;
  }
  // Has to come before the upload and the wrap settings, which act on whatever texture is bound.
  GL_Bind(image);

  R_UploadImage(image, pic, width, height, isLightmap);

  xglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  xglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  // The record is zeroed along with the real binding on the next line; if they differed, the
  // record would name a texture GL no longer has bound.
  glState.currenttextures[glState.currenttmu] = 0;
  xglBindTexture(GL_TEXTURE_2D, 0);
  if (image->TMU == 1) {
    GL_SelectTexture(0);
  }

  int hash = generateHashValue(name);
  image->next = hashTable[hash];
  hashTable[hash] = image;
  return image;
}

// The table is emptied first because each created image links itself into it, and the colour
// mappings are set before any picture is uploaded.
void R_InitImages(void) {
  memset(hashTable, 0, sizeof(hashTable));
  R_SetColorMappings();
  R_CreateBuiltinImages();
}

void GL_TextureMode(const char *string) {
  R_PicturesChanged();
  const TextureModeName *mode = nullptr;
  for (const TextureModeName &m : modes) {
    if (X_stricmp(m.name, string) == 0) {
      mode = &m;
      break;
    }
  }
  // An unknown name leaves both filters and all textures as they were.
  if (!mode) {
    ri.Printf(REFPRINT_ALL, "bad filter name\n");
    return;
  }
  gl_filter_min = mode->minimize;
  gl_filter_max = mode->maximize;

  for (int i = 0; i < tr.numImages; i++) {
    image_t *glt = tr.images[i];
    // Images without mipmaps are left out: a mipmap filter on a texture with no smaller levels
    // makes it incomplete, and GL then draws as if it were not textured.
    if (glt->flags & IMGFLAG_MIPMAP) {
      GL_Bind(glt);
      xglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLfloat>(gl_filter_min));
      xglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLfloat>(gl_filter_max));
    }
  }
}

void R_DeleteTextures(void) {
  for (int i = 0; i < tr.numImages; i++) {
    xglDeleteTextures(1, &tr.images[i]->texnum);
  }
  memset(tr.images, 0, sizeof(tr.images));
  tr.numImages = 0;

  memset(glState.currenttextures, 0, sizeof(glState.currenttextures));
  if (xglActiveTextureARB) {
    // Unit 1 comes first so that unit 0 is the one left selected.
    GL_SelectTexture(1);
    xglBindTexture(GL_TEXTURE_2D, 0);
    GL_SelectTexture(0);
    xglBindTexture(GL_TEXTURE_2D, 0);
  } else {
    xglBindTexture(GL_TEXTURE_2D, 0);
  }
}

// Counts texels of the top level, not bytes, of the images used in the current frame: two of
// 256x256 give 131072. The sum is 64-bit and is capped at the largest int.
int R_SumOfUsedImages(void) {
  int64_t total = 0;
  for (int i = 0; i < tr.numImages; i++) {
    if (tr.images[i]->frameUsed == tr.frameCount) {
      total += static_cast<int64_t>(tr.images[i]->uploadWidth) * tr.images[i]->uploadHeight;
    }
  }
  return total > 0x7fffffff ? 0x7fffffff : static_cast<int>(total);
}

namespace {

struct FormatLabel {
  int format;
  const char *label;
  int halvesPerPixel;  // bytes per pixel x 2: DXT1 and S3TC take half a byte
};

const FormatLabel formatLabels[] = {
    {GL_RGB, "RGB  ", 6},    {GL_RGB5, "RGB  ", 6},   {GL_RGB8, "RGB  ", 6},   {GL_RGBA, "RGBA ", 8},
    {GL_RGBA4, "RGBA ", 8},  {GL_RGBA8, "RGBA ", 8},  {GL_LUMINANCE, "L    ", 2}, {GL_LUMINANCE8, "L    ", 2},
    {GL_LUMINANCE16, "L    ", 2}, {GL_LUMINANCE_ALPHA, "LA   ", 4}, {GL_LUMINANCE8_ALPHA8, "LA   ", 4},
    {GL_LUMINANCE16_ALPHA16, "LA   ", 4}, {GL_RGB4_S3TC, "S3TC ", 1}, {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, "DXT1 ", 1},
    {33779, "DXT5 ", 2},     {35904, "sRGB ", 6},     {35905, "sRGB ", 6},     {35906, "sRGBA", 8},
    {35907, "sRGBA", 8},     {35908, "sLA  ", 4},     {35909, "sLA  ", 4},     {35910, "sL   ", 2},
    {35911, "sL   ", 2},     {35917, "sDXT1", 1},     {35919, "sDXT5", 2},     {35954, "LATC ", 2},
    {36492, "BPTC ", 2},     {36493, "sBPTC", 2},
};

}  // namespace

void R_ImageList_f(void) {
  int64_t estTotalSize = 0;
  ri.Printf(REFPRINT_ALL, "\n      -w-- -h-- type  -size- --name-------\n");
  for (int i = 0; i < tr.numImages; i++) {
    const image_t *image = tr.images[i];
    const char *format = "???? ";
    // A format not in the table is counted as one byte per pixel.
    int halves = 2;
    for (const FormatLabel &f : formatLabels) {
      if (f.format == image->internalFormat) {
        format = f.label;
        halves = f.halvesPerPixel;
        break;
      }
    }
    // Multiplying before halving keeps half-byte formats exact. 256x256 RGBA: 65536 * 8 / 2 =
    // 262144 bytes.
    int64_t estSize = static_cast<int64_t>(image->uploadWidth) * image->uploadHeight * halves / 2;
    if (image->flags & IMGFLAG_MIPMAP) {
      // Half again is a rough allowance for the smaller levels; a full chain adds about a third.
      // The 262144 above becomes 393216, printed as 384kb.
      estSize += estSize / 2;
    }
    int64_t displaySize = estSize;
    const char *sizeSuffix = "b ";
    // Strictly greater, so exactly 1024 prints as "1024b" and 1025 as "1kb"; the division drops
    // the remainder.
    if (displaySize > 1024) {
      displaySize /= 1024;
      sizeSuffix = "kb";
    }
    if (displaySize > 1024) {
      displaySize /= 1024;
      sizeSuffix = "Mb";
    }
    if (displaySize > 1024) {
      displaySize /= 1024;
      sizeSuffix = "Gb";
    }
    ri.Printf(REFPRINT_ALL, "%4i: %4ix%4i %s %4lld%s %s\n", i, image->uploadWidth, image->uploadHeight, format,
              static_cast<long long>(displaySize), sizeSuffix, image->imgName);
    // Adds the unscaled bytes, so the total does not suffer from the rounding of the printed
    // sizes.
    estTotalSize += estSize;
  }
  ri.Printf(REFPRINT_ALL, " ---------\n");
  ri.Printf(REFPRINT_ALL, " approx %lld bytes\n", static_cast<long long>(estTotalSize));
  ri.Printf(REFPRINT_ALL, " %i total images\n\n", tr.numImages);
}
