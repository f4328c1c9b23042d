// IXM skeletal models: the file's layout, the converted block in level memory, the 3x4 matrix
// helpers of the skinning and the fog query. Loading, queuing, skinning and tags live in
// tr_model_ixm.cpp.
#pragma once

#include <cstdint>

#include "renderer/tr_public.h"

struct modelRecord_t;
struct sceneEntity_t;
struct shaderRecord_t;
enum surfaceKind_t : int32_t;

// --- the file (little-endian; offsets in bytes from the file's start) ---

#define IXM_MAGIC "INTERXARVNMODEL"  // 16 bytes with its NUL
#define IXM_VERSION 2
#define IXM_HEADER_SIZE 124
#define IXM_MAX_FILESIZE (16 * 1024 * 1024)
#define IXM_MAX_JOINTS 128
#define IXM_MAX_VERTS 999
#define IXM_MAX_TRIANGLES 1999
#define IXM_CHANNELS 10  // translation 0-2, rotation quaternion 3-6, scale 7-9

// Byte offsets of the header's 32-bit fields.
enum ixmHeaderField_t {
  IXMH_VERSION = 16,
  IXMH_FILESIZE = 20,
  IXMH_FLAGS = 24,
  IXMH_NUM_TEXT = 28,
  IXMH_OFS_TEXT = 32,
  IXMH_NUM_MESHES = 36,
  IXMH_OFS_MESHES = 40,
  IXMH_NUM_VERTEXARRAYS = 44,
  IXMH_NUM_VERTEXES = 48,
  IXMH_OFS_VERTEXARRAYS = 52,
  IXMH_NUM_TRIANGLES = 56,
  IXMH_OFS_TRIANGLES = 60,
  IXMH_OFS_ADJACENCY = 64,
  IXMH_NUM_JOINTS = 68,
  IXMH_OFS_JOINTS = 72,
  IXMH_NUM_POSES = 76,
  IXMH_OFS_POSES = 80,
  IXMH_NUM_ANIMS = 84,
  IXMH_OFS_ANIMS = 88,
  IXMH_NUM_FRAMES = 92,
  IXMH_NUM_FRAMECHANNELS = 96,
  IXMH_OFS_FRAMES = 100,
  IXMH_OFS_BOUNDS = 104,
  IXMH_NUM_COMMENT = 108,
  IXMH_OFS_COMMENT = 112,
  IXMH_NUM_EXTENSIONS = 116,
  IXMH_OFS_EXTENSIONS = 120,
};

// Record sizes in the file.
#define IXM_VERTEXARRAY_SIZE 20  // type, flags, format, size, offset
#define IXM_TRIANGLE_SIZE 12
#define IXM_MESH_SIZE 24  // name, material, first vertex, vertexes, first triangle, triangles
#define IXM_JOINT_SIZE 48  // name, parent, translation 3, rotation 4, scale 3
#define IXM_POSE_SIZE 88   // parent, channel mask, offsets 10, scales 10
#define IXM_BOUNDS_SIZE 32  // mins 3, maxs 3, two radii

enum ixmArrayType_t {
  IXM_POSITION,
  IXM_TEXCOORD,
  IXM_NORMAL,
  IXM_TANGENT,
  IXM_BLENDINDEXES,
  IXM_BLENDWEIGHTS,
  IXM_COLOR,
  IXM_NUM_ARRAY_TYPES
};

enum ixmFormat_t { IXM_BYTE, IXM_UBYTE, IXM_SHORT, IXM_USHORT, IXM_INT, IXM_UINT, IXM_HALF, IXM_FLOAT };

// --- the converted model ---

struct ixmModelData_t;

// One mesh, queued as a draw surface.
struct ixmSurface_t {
  surfaceKind_t surfaceType;  // SURFKIND_IXM
  char name[MAX_QPATH];       // lower case
  shaderRecord_t *shader;     // defaultShader when the material's shader is missing
  ixmModelData_t *data;
  int32_t firstVertex, numVertexes;
  int32_t firstTriangle, numTriangles;
};

// One block of level memory, read-only once loaded. Arrays the file has no data for stay zero.
struct ixmModelData_t {
  int32_t numVertexes, numTriangles, numFrames, numSurfaces, numJoints, numPoses;
  ixmSurface_t *surfaces;
  float *positions;  // 3 per vertex
  float *texcoords;  // 2 per vertex
  float *normals;    // 3 per vertex
  float *tangents;   // 4 per vertex
  byte *blendIndexes;   // 4 per vertex, below numJoints when the model has poses
  void *blendWeights;   // 4 bytes or 4 floats per vertex, after blendWeightFormat
  byte *colors;         // 4 per vertex
  int32_t *triangles;   // 3 file vertex indexes each, inside their mesh's vertex range
  int32_t blendWeightFormat;  // IXM_UBYTE or IXM_FLOAT
  int32_t *jointParents;      // -1 for a root, else below the joint's own index
  float *jointMats;  // 12 per joint: the bind pose in model space; null without joints
  float *poseMats;   // 12 per frame and pose, frame-major: finished skinning matrices; null without poses
  float *bounds;     // 6 per frame (mins, maxs); null when the file has none
  char *jointNames;  // joint order, each with its NUL
};

// --- 3x4 matrices: 12 floats row by row, column 3 the translation; the missing fourth row is
// 0, 0, 0, 1 ---

// The scale multiplies rows, not columns.
void JointToMatrix(const float rot[4], const float scale[3], const float trans[3], float out[12]);
// out = a * b; out must not be an input.
void Matrix34Multiply(const float a[12], const float b[12], float out[12]);
// out = a * (1 - frac) + b * frac, element by element.
void InterpolateMatrix(float frac, const float a[12], const float b[12], float out[12]);
// One matrix per joint for the frames (both inside 0..numFrames-1 when the model has poses and
// frames): identities without them.
void ComputePoseMats(const ixmModelData_t *data, int frame, int oldFrame, float backlerp, float *out);

// R_LoadIXM's buffer is the file's bytes as read; nothing of it is kept.
bool R_LoadIXM(modelRecord_t *mod, const void *buffer, int filesize, const char *modName);
// Fog volume of the entity's frame box (a 16-unit cube around the origin without bounds); 0 for
// none.
int R_ComputeIXMFogNum(const ixmModelData_t *data, const sceneEntity_t *ent);
