// The image registry: every texture the renderer draws with, its lookup by name, the upload
// pipeline, the built-in images, texture modes, the gamma, intensity and fog tables.
#pragma once

#include <cstdint>

#include "core/shared.h"

#define MAX_DRAWIMAGES 2048
#define MAX_SCRATCH_IMAGES 32
#define FOG_TABLE_SIZE 256
#define IMAGE_FILE_HASH_SIZE 1024

// Image flags (bit values).
enum imgFlags_t {
  IMGFLAG_NONE = 0x0,
  IMGFLAG_MIPMAP = 0x1,          // full mipmap chain, texture filters from GL_TextureMode
  IMGFLAG_PICMIP = 0x2,          // drop r_picmip levels
  IMGFLAG_NO_COMPRESSION = 0x10, // never a compressed format
  IMGFLAG_NOLIGHTSCALE = 0x20,   // carried by lightmaps; the upload does not test it
  IMGFLAG_CLAMPTOEDGE = 0x40,    // clamp-to-edge instead of repeat on both axes
};

// One registered texture, from the hunk, never freed on its own.
struct image_t {
  char imgName[MAX_QPATH];        // as registered, compared case-sensitively
  int32_t width, height;          // source picture
  int32_t uploadWidth, uploadHeight;  // mip level 0 as uploaded
  uint32_t texnum;                // GL texture name: 1024 + registry index
  int32_t frameUsed;              // tr.frameCount at the last bind
  int32_t internalFormat;         // GL internal format chosen at upload
  int32_t TMU;                    // 1 for lightmaps with multitexture, else 0
  int32_t type;                   // always 0
  int32_t flags;                  // imgFlags_t bits
  image_t *next;                  // same hash bucket
};

// Empties the name hash, builds the colour tables and creates the 37 built-in images (after GL
// is up).
void R_InitImages(void);
// Deletes every texture object and empties the registry (RE_Shutdown).
void R_DeleteTextures(void);
// Fills tr.fogTable (before R_InitImages).
void R_InitFogTable(void);
// Fog density for distance s and depth t, both 0..1; result 0..1.
float R_FogFactor(float s, float t);
// Applies a texture filter mode name ("GL_LINEAR_MIPMAP_NEAREST" ..., any letter case) to
// every mipmapped image; an unknown name prints "bad filter name" and changes nothing.
void GL_TextureMode(const char *string);
// Builds the overbright state and the gamma and intensity tables from r_overBrightBits, r_gamma
// and r_intensity and hands the gamma ramp to the window when it takes one.
void R_SetColorMappings(void);
// Replaces each of length bytes of buffer by its gamma table entry.
void R_GammaCorrect(byte *buffer, int length);
// The "imagelist" command.
void R_ImageList_f(void);
// Summed upload width x height of the images bound in the current frame.
int R_SumOfUsedImages(void);

// The registered image of that name, else loaded through R_LoadImage and created with flags;
// null (nothing registered) when no loader can read it. Reusing a name with other flags warns at
// developer level (never for "*white") and gives the first image.
image_t *R_FindImageFile(const char *name, int type, int flags);
// Registers and uploads a width x height RGBA picture (rows top to bottom). The caller keeps the
// pixels, which may be overwritten while levels are built. internalFormat is ignored. Drop error
// for a name of 64 characters or more and for the 2049th image.
image_t *R_CreateImage(const char *name, byte *pic, int width, int height, int type, int flags,
                       int internalFormat);
// Reads a picture by name, trying the other known extensions when the named file cannot be
// read. The pixels come from ri.Malloc (free with ri.Free); null, 0, 0 when nothing could be read.
void R_LoadImage(const char *name, byte **pic, int *width, int *height);
