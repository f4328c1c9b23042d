// MD3 records. The loader keeps the file's bytes and converts them to host order in place,
// so these records serve in memory exactly as they lie in the file.
#pragma once

#include <cstdint>

#include "renderer/tr_public.h"

#define MD3_IDENT (('3' << 24) + ('P' << 16) + ('V' << 8) + 'Y')  // "YVP3" read little-endian
#define MD3_VERSION 15
#define MD3_MAX_VERTS 999
#define MD3_MAX_TRIANGLES 1999
#define MD3_XYZ_SCALE (1.0f / 64)

struct md3Frame_t {
  float bounds[2][3];
  float localOrigin[3];
  float radius;
  char name[16];
};

struct md3Tag_t {
  char name[MAX_QPATH];
  float origin[3];
  float axis[3][3];
};

// The offsets count from the surface's own start.
struct md3Surface_t {
  int32_t ident;  // SURFKIND_MD3 once loaded
  char name[MAX_QPATH];
  int32_t flags;
  int32_t numFrames;
  int32_t numShaders;
  int32_t numVerts;
  int32_t numTriangles;
  int32_t ofsTriangles;
  int32_t ofsShaders;
  int32_t ofsSt;
  int32_t ofsXyzNormals;
  int32_t ofsEnd;
};

struct md3Shader_t {
  char name[MAX_QPATH];
  int32_t shaderIndex;  // the registered shader's index, 0 for the default shader
};

struct md3Triangle_t {
  int32_t indexes[3];
};

struct md3St_t {
  float st[2];
};

// Position in 1/64 units; the normal packed as latitude (high byte) and longitude (low byte).
struct md3XyzNormal_t {
  int16_t xyz[3];
  int16_t normal;
};

struct md3Header_t {
  int32_t ident;
  int32_t version;
  char name[MAX_QPATH];
  int32_t flags;
  int32_t numFrames;
  int32_t numTags;
  int32_t numSurfaces;
  int32_t numSkins;
  int32_t ofsFrames;
  int32_t ofsTags;
  int32_t ofsSurfaces;
  int32_t ofsEnd;
};

static_assert(sizeof(md3Header_t) == 108);
static_assert(sizeof(md3Frame_t) == 56);
static_assert(sizeof(md3Tag_t) == 112);
static_assert(sizeof(md3Surface_t) == 108);
static_assert(sizeof(md3Shader_t) == 68);
static_assert(sizeof(md3Triangle_t) == 12);
static_assert(sizeof(md3St_t) == 8);
static_assert(sizeof(md3XyzNormal_t) == 8);
