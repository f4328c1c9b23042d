// MDR records: skeletal models whose frames hold every bone as a 3x4 matrix. The loader rebuilds
// a file into one block of level memory, frames uncompressed and every value in host order; the
// records below describe that block (and, where the layouts agree, the file).
#pragma once

#include <cstdint>

#include "renderer/tr_md3.h"

struct sceneEntity_t;

#define MDR_IDENT (('5' << 24) + ('M' << 16) + ('D' << 8) + 'R')  // "RDM5" read little-endian
#define MDR_VERSION 2
#define MDR_MAX_BONES 128  // the blended-bone buffer of the skinning
#define MDR_MAX_VERTS 999
#define MDR_MAX_TRIANGLES 1999

struct mdrWeight_t {
  int32_t boneIndex;  // below the bone count
  float boneWeight;
  float offset[3];  // the vertex in that bone's space
};

// Followed by numWeights weights.
struct mdrVertex_t {
  float normal[3];
  float texCoords[2];
  int32_t numWeights;
};

struct mdrTriangle_t {
  int32_t indexes[3];
};

// Offsets count from the surface's own start; ofsHeader leads back to the block's start.
struct mdrSurface_t {
  int32_t ident;  // SURFKIND_MDR in memory
  char name[MAX_QPATH];  // lower case in memory
  char shader[MAX_QPATH];
  int32_t shaderIndex;  // the registered shader's index, 0 for the default shader
  int32_t ofsHeader;
  int32_t numVerts;
  int32_t ofsVerts;
  int32_t numTriangles;
  int32_t ofsTriangles;
  int32_t numCollapseMap;  // not used
  int32_t ofsCollapseMap;
  int32_t ofsEnd;
};

// Rows x, y, z; columns 0..2 rotation, column 3 translation.
struct mdrBone_t {
  float matrix[3][4];
};

// An uncompressed frame has the layout of an MD3 frame (bounds, sphere, name), then numBones
// bones.
using mdrFrame_t = md3Frame_t;

// A compressed frame of the file: bounds without a name, then 24 bytes per bone.
struct mdrCompFrame_t {
  float bounds[2][3];
  float localOrigin[3];
  float radius;
};

#define MDR_COMP_BONE_SIZE 24

// Offsets count from the level's own start.
struct mdrLOD_t {
  int32_t numSurfaces;
  int32_t ofsSurfaces;
  int32_t ofsEnd;
};

struct mdrTag_t {
  int32_t boneIndex;
  char name[32];
};

struct mdrHeader_t {
  int32_t ident;
  int32_t version;
  char name[MAX_QPATH];
  int32_t numFrames;
  int32_t numBones;
  int32_t ofsFrames;  // in a file, negative: compressed frames at its absolute value
  int32_t numLODs;
  int32_t ofsLODs;
  int32_t numTags;
  int32_t ofsTags;
  int32_t ofsEnd;
};

static_assert(sizeof(mdrWeight_t) == 20);
static_assert(sizeof(mdrVertex_t) == 24);
static_assert(sizeof(mdrTriangle_t) == 12);
static_assert(sizeof(mdrSurface_t) == 168);
static_assert(sizeof(mdrBone_t) == 48);
static_assert(sizeof(mdrCompFrame_t) == 40);
static_assert(sizeof(mdrLOD_t) == 12);
static_assert(sizeof(mdrTag_t) == 36);
static_assert(sizeof(mdrHeader_t) == 104);

// Bytes of one uncompressed frame.
inline int64_t MDR_FrameSize(int64_t numBones) { return sizeof(mdrFrame_t) + numBones * sizeof(mdrBone_t); }

inline mdrFrame_t *MDR_Frame(mdrHeader_t *h, int frame) {
  return reinterpret_cast<mdrFrame_t *>(reinterpret_cast<byte *>(h) + h->ofsFrames + frame * MDR_FrameSize(h->numBones));
}
inline mdrBone_t *MDR_Bones(mdrFrame_t *frame) { return reinterpret_cast<mdrBone_t *>(frame + 1); }

// Expands a compressed bone (twelve unsigned 16-bit values in host order, each taken as
// value - 32768): the first three, times 1/64, the translation; the other nine, times 1/32766,
// the rotation row by row.
void MC_UnCompress(float mat[3][4], const unsigned char *comp);

// The tag of that name at frame (clamped to the last), in the layout of an MD3 tag; null when
// no tag has the name.
md3Tag_t *R_GetAnimTag(mdrHeader_t *mod, int frame, const char *tagName, md3Tag_t *dest);
// The fog volume of the entity's current frame.
int R_MDRComputeFogNum(mdrHeader_t *header, const sceneEntity_t *ent);
