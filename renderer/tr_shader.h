// The shader registry: the shader record and its stages, the script text store, lookup and
// creation (R_FindShader), the registration operations and remapping.
#pragma once

#include <cstdint>

#include "renderer/tr_public.h"

struct image_t;

#define MAX_SHADERS 16384  // handles and sort positions fit the draw-surface key's 14 bits
#define MAX_SHADER_STAGES 8
#define NUM_TEXTURE_BUNDLES 2
#define MAX_IMAGE_ANIMATIONS 8
#define TR_MAX_TEXMODS 4
#define MAX_SHADER_DEFORMS 3
#define MAX_SHADER_FILES 4096
#define SHADER_HASH_SIZE 1024       // chains of registered shaders
#define SHADER_TEXT_HASH_SIZE 2048  // buckets of the script text index

// Lightmap indexes (R_FindShader's second argument); 0 and up select a lightmap of the world.
#define LMINDEX_NONE -1    // lit by the entity lighting
#define LMINDEX_WHITE -2   // full-bright world surface
#define LMINDEX_VERTEX -3  // world surface lit by its vertex colours
#define LMINDEX_2D -4      // pictures, fonts, menus

// Sort values: lower draws first.
#define SORT_BAD 0.0f
#define SORT_PORTAL 1.0f
#define SORT_SKY 2.0f
#define SORT_OPAQUE 3.0f
#define SORT_DECAL 4.0f
#define SORT_SEETHROUGH 5.0f
#define SORT_BANNER 6.0f
#define SORT_FOG 7.0f
#define SORT_UNDERWATER 8.0f
#define SORT_BLEND 9.0f
#define SORT_ADDITIVE 10.0f
#define SORT_STENCILSHADOW 14.0f
#define SORT_NEAREST 16.0f

enum waveFunc_t { WAVE_NONE, WAVE_SIN, WAVE_SQUARE, WAVE_TRIANGLE, WAVE_SAWTOOTH, WAVE_INVERSE_SAWTOOTH, WAVE_NOISE };

enum rgbGen_t {
  RGBGEN_BAD,
  RGBGEN_IDENTITY_LIGHTING,
  RGBGEN_IDENTITY,
  RGBGEN_ENTITY,
  RGBGEN_ONE_MINUS_ENTITY,
  RGBGEN_EXACT_VERTEX,
  RGBGEN_VERTEX,
  RGBGEN_ONE_MINUS_VERTEX,
  RGBGEN_WAVEFORM,
  RGBGEN_LIGHTING_DIFFUSE,
  RGBGEN_FOG,
  RGBGEN_CONST,
};

enum alphaGen_t {
  ALPHAGEN_IDENTITY,
  ALPHAGEN_SKIP,  // alpha as the colour generator left it
  ALPHAGEN_ENTITY,
  ALPHAGEN_ONE_MINUS_ENTITY,
  ALPHAGEN_VERTEX,
  ALPHAGEN_ONE_MINUS_VERTEX,
  ALPHAGEN_LIGHTING_SPECULAR,
  ALPHAGEN_WAVEFORM,
  ALPHAGEN_PORTAL,
  ALPHAGEN_CONST,
};

enum texGen_t {
  TEXGEN_BAD,
  TEXGEN_IDENTITY,  // all zero
  TEXGEN_LIGHTMAP,
  TEXGEN_TEXTURE,
  TEXGEN_ENVIRONMENT_MAPPED,
  TEXGEN_FOG,
  TEXGEN_VECTOR,
};

enum texMod_t {
  TEXMOD_NONE,  // ends the stage's modifier list
  TEXMOD_TRANSFORM,
  TEXMOD_TURBULENT,
  TEXMOD_SCROLL,
  TEXMOD_SCALE,
  TEXMOD_STRETCH,
  TEXMOD_ROTATE,
  TEXMOD_ENTITY_TRANSLATE,
};

enum deformKind_t {
  DEFORMKIND_NONE,
  DEFORMKIND_WAVE,
  DEFORMKIND_NORMAL,
  DEFORMKIND_BULGE,
  DEFORMKIND_MOVE,
  DEFORMKIND_PROJECTIONSHADOW,
  DEFORMKIND_AUTOSPRITE,
  DEFORMKIND_AUTOSPRITE2,
  DEFORMKIND_TEXT0,  // .. DEFORMKIND_TEXT0 + 7
};

enum cullFace_t { CULLFACE_FRONT, CULLFACE_BACK, CULLFACE_NONE };
enum fogPass_t { FOGPASS_NONE, FOGPASS_EQUAL, FOGPASS_LEQUAL };
enum fogAdjust_t { FOGADJUST_NONE, FOGADJUST_RGB, FOGADJUST_RGBA, FOGADJUST_ALPHA };

// Surface and content flags of "surfaceParm".
#define CONTENTFLAG_FOG 0x40

struct waveParms_t {
  int32_t func;  // waveFunc_t
  float base, amplitude, phase, frequency;
};

struct texModRecord_t {
  int32_t kind;  // texMod_t
  waveParms_t wave;       // turb, stretch
  float matrix[2][2];     // transform: s' = s*m00 + t*m10 + tx, t' = s*m01 + t*m11 + ty
  float translate[2];
  float scale[2];
  float scroll[2];        // per second
  float rotateSpeed;      // degrees per second
};

struct texBundle_t {
  image_t *image[MAX_IMAGE_ANIMATIONS];  // only the first unless animated
  int32_t imageCount;
  float animSpeed;  // frames per second
  int32_t texGen;   // texGen_t
  float texGenVectors[2][3];
  int32_t texModCount;
  texModRecord_t *texMods;
  int32_t videoHandle;  // cinematic of a video map
  int32_t isLightmap;
  int32_t isVideoMap;
};

struct stageRecord_t {
  int32_t active;  // the first inactive stage ends the list
  texBundle_t bundle[NUM_TEXTURE_BUNDLES];
  waveParms_t rgbWave;
  int32_t rgbGen;  // rgbGen_t
  waveParms_t alphaWave;
  int32_t alphaGen;  // alphaGen_t
  byte constantColor[4];
  uint32_t stateBits;  // GLSTATE_*
  int32_t fogAdjust;   // fogAdjust_t
  int32_t isDetail;
};

struct deformRecord_t {
  int32_t kind;  // deformKind_t
  vec3_t moveVector;
  waveParms_t wave;
  float spread;  // 1 / div of "wave"
  float bulgeWidth, bulgeHeight, bulgeSpeed;
};

struct skyDef_t {
  float cloudHeight;
  image_t *outerBox[6];  // rt, bk, lf, ft, up, dn
  image_t *innerBox[6];
};

struct fogDef_t {
  vec3_t color;
  float depthForOpaque;
};

struct shaderRecord_t {
  char name[MAX_QPATH];  // without extension, compared ignoring case
  int32_t lightmapIndex;
  int32_t index;     // handle: position in tr.shaderByIndex
  int32_t sortRank;  // position in tr.shaderBySort
  float sort;
  int32_t defaulted;   // the definition failed: the record only keeps the name
  int32_t fromScript;  // a script defined it successfully
  int32_t surfaceFlags;
  int32_t contentFlags;
  int32_t entityMergable;
  int32_t hasSky;
  skyDef_t sky;
  fogDef_t fogParms;
  float portalRange;
  int32_t multitextureMode;  // GL texture environment of the second bundle: 0, GL_MODULATE, GL_ADD
  int32_t cull;              // cullFace_t
  int32_t polygonOffset;
  int32_t noMipMaps;
  int32_t noPicMip;
  int32_t fogPassMode;  // fogPass_t
  int32_t needsNormal, needsST1, needsST2, needsColor;
  int32_t deformCount;
  deformRecord_t deforms[MAX_SHADER_DEFORMS];
  int32_t passCount;
  stageRecord_t *stages[MAX_SHADER_STAGES];  // null after the last
  void (*iterator)(void);
  double clampTime;        // shader time never passes it (0: no clamp)
  double remapTimeOffset;  // subtracted from the view time when drawn
  shaderRecord_t *remapTo; // drawn instead (null: itself)
  shaderRecord_t *hashNext;
};

// Builds the registry, the built-in shaders and the script store from scratch (R_Init).
void R_InitShaders(void);
// The record for (name, lightmapIndex), created when needed: from a script definition, else
// implicitly from the image of that name. Never null. mipRawImage chooses an implicit shader's
// image flags (mipmapped and picmipped, or clamped).
shaderRecord_t *R_FindShader(const char *name, int lightmapIndex, int mipRawImage);
// The first registered record of that name at any lightmap index, else the default shader.
shaderRecord_t *R_FindShaderByName(const char *name);
// The record of a handle; an invalid handle warns and gives the default shader.
shaderRecord_t *R_GetShaderByHandle(rhandle_t hShader);
// Handles of registration: 0 for a name of 64 characters or more and for a defaulted shader.
rhandle_t RE_RegisterShaderLightMap(const char *name, int lightmapIndex);
rhandle_t RE_RegisterShader(const char *name);       // 2D, mipmapped
rhandle_t RE_RegisterShaderNoMip(const char *name);  // 2D, no mipmaps, no picmip
// Draws every record named oldShader as newShader from now on; timeOffset (may be null) is
// the new shader's time offset in seconds.
void R_RemapShader(const char *oldShader, const char *newShader, const char *timeOffset);
// The "shaderlist" command.
void R_ShaderList_f(void);
// Name hash of registered shaders (size 1024) and of the script index (size 2048): letter case,
// the extension and '\' against '/' make no difference. size is a power of two.
int R_ShaderNameHash(const char *name, int size);
