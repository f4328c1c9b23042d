// IXM skeletal models: the loader, which checks every region of the file before it reads it and
// builds one block in level memory with the finished skinning matrix of every frame and pose;
// the front end's queuing, the back end's skinning into the tessellator, and tags.
#include "renderer/tr_ixm.h"

#include <cstring>

#include "renderer/tr_local.h"

namespace {

// Files are downloadable data, so the block a header asks for is bounded too: far above any
// real model's, well below what would exhaust the level memory in one go.
constexpr int64_t IXM_MAX_BLOCK = 64 * 1024 * 1024;

// Readers of the file's little-endian fields; offsets need no alignment.
int32_t ReadInt(const byte *p) {
  int32_t v;
  memcpy(&v, p, 4);
  return LittleLong(v);
}
// The result is widened to int64_t for most counts, so a stored -1 becomes 4294967295 and fails an
// upper limit instead of slipping under it as a negative number.
uint32_t ReadU32(const byte *p) { return static_cast<uint32_t>(ReadInt(p)); }
float ReadFloat(const byte *p) {
  // Byte order is settled on the integer and the bits are copied to the float last, so a wrongly
  // ordered pattern is never handled as a float.
  int32_t v = ReadInt(p);
  float f;
  memcpy(&f, &v, 4);
  return f;
}
uint16_t ReadU16(const byte *p) {
  int16_t v;
  memcpy(&v, p, 2);
  // The cast keeps the range 0 to 65535: the bytes FF FF give 65535 here, not -1.
  return static_cast<uint16_t>(LittleShort(v));
}

// count records of recSize bytes at ofs (a signed offset) lie inside the first size bytes.
bool RegionInside(uint32_t ofs, int64_t count, int64_t recSize, int64_t size) {
  // An offset with the top bit set turns negative and fails. Comparing with size - o avoids adding
  // to an offset: with size 100 and offset 90, two records of 5 bytes fit (10 <= 10) and three do
  // not. The sign of count is not tested here, so callers rule out negative counts first.
  int64_t o = static_cast<int32_t>(ofs);
  return o >= 0 && o <= size && count * recSize <= size - o;
}

// The string at ofs of the text block, or null when it does not both start and end inside it.
const char *TextAt(const byte *text, uint32_t textSize, uint32_t ofs) {
  // The offset test has to come first: it keeps textSize - ofs from wrapping, and with an empty
  // text block it makes every lookup null.
  if (ofs >= textSize || !memchr(text + ofs, 0, textSize - ofs)) return nullptr;
  return reinterpret_cast<const char *>(text + ofs);
}

// The remainder takes the sign of a, so -1 with n = 5 gives -1 and is moved up to 4. n must be
// positive.
int PositiveMod(int a, int n) {
  int r = a % n;
  return r < 0 ? r + n : r;
}

// Matrices here are three rows of four floats: elements 0, 5 and 10 are the diagonal, and 3, 7 and
// 11 hold the translation.
void IdentityMatrix(float out[12]) {
  memset(out, 0, 12 * sizeof(float));
  out[0] = out[5] = out[10] = 1.0f;
}

// The inverse of a joint's local matrix: its 3x3 part has orthogonal columns (a rotation times
// a scale), so each transposed column divided by its squared length inverts it.
void InvertJointMatrix(const float m[12], float inv[12]) {
  for (int c = 0; c < 3; c++) {
    float s = 1.0f / (m[c] * m[c] + m[4 + c] * m[4 + c] + m[8 + c] * m[8 + c]);
    for (int r = 0; r < 3; r++) inv[c * 4 + r] = m[r * 4 + c] * s;
    // The new translation is the old one carried through the new 3x3 row and negated, so it needs
    // the three entries just written. With a scale of 2 and a translation of 4 along x, the row
    // starts with 0.5 and ends with -2.
    inv[c * 4 + 3] = -(inv[c * 4 + 0] * m[3] + inv[c * 4 + 1] * m[7] + inv[c * 4 + 2] * m[11]);
  }
}

// One vertex array of the file, checked.
struct ixmArray_t {
  uint32_t type, format, size, ofs;
};

// The accepted format and component count of each known array type.
struct ixmArrayRule_t {
  // altFormat repeats format where a single format is accepted, so the check can compare with both
  // without a special case.
  uint32_t format, altFormat, size;
};
// ORDER ixmArrayType_t
const ixmArrayRule_t ixmArrayRules[IXM_NUM_ARRAY_TYPES] = {
    {IXM_FLOAT, IXM_FLOAT, 3}, {IXM_FLOAT, IXM_FLOAT, 2}, {IXM_FLOAT, IXM_FLOAT, 3}, {IXM_FLOAT, IXM_FLOAT, 4},
    {IXM_UBYTE, IXM_INT, 4},   {IXM_UBYTE, IXM_FLOAT, 4}, {IXM_UBYTE, IXM_UBYTE, 4},
};

// Everything the checks learnt that building the block needs.
struct ixmLayout_t {
  // Both pointers lead into the caller's file buffer, so a layout is usable only as long as that
  // buffer is held.
  const byte *buf;
  const byte *text;
  uint32_t numText;
  // Held in 64 bits so that products such as frames times poses times 48 can be formed and
  // compared before they are cut to 32 bits.
  int64_t numVertexes, numTriangles, numMeshes, numJoints, numPoses, numFrames;
  // Offsets count from buf. An ofsBounds of 0 means that the model has no bounds.
  uint32_t ofsTriangles, ofsMeshes, ofsJoints, ofsPoses, ofsFrames, ofsBounds;
  ixmArray_t arrayStore[IXM_NUM_ARRAY_TYPES];
  // These point into the same object, so a copied layout would still refer to the original's
  // arrayStore; pass it by reference.
  const ixmArray_t *arrays[IXM_NUM_ARRAY_TYPES];  // into arrayStore; null: the file has none of the type
  uint32_t blendIndexFormat, blendWeightFormat;
  int64_t namesSize;  // joint names with their NULs
};

// The last array of each known type is the one drawn.
bool CheckVertexArrays(ixmLayout_t &l, int64_t numArrays, uint32_t ofsArrays, int64_t size) {
  for (int64_t i = 0; i < numArrays; i++) {
    // The caller has already checked that the whole table of array records lies inside the file.
    const byte *p = l.buf + static_cast<int32_t>(ofsArrays) + i * IXM_VERTEXARRAY_SIZE;
    ixmArray_t a;
    a.type = ReadU32(p);
    a.format = ReadU32(p + 8);
    a.size = ReadU32(p + 12);
    a.ofs = ReadU32(p + 16);
    if (a.size < 1 || a.size > 4 || a.format > IXM_FLOAT) return false;
    // A model without vertexes fails here, because count is then 0; as at least one array is
    // required, a loaded model has at least one vertex.
    int64_t count = l.numVertexes * a.size;
    if (count < 1) return false;
    if (a.format == IXM_BYTE || a.format == IXM_UBYTE) {
      if (!RegionInside(a.ofs, count, 1, size)) return false;
    } else if (a.format == IXM_INT || a.format == IXM_UINT || a.format == IXM_FLOAT) {
      if (!RegionInside(a.ofs, count, 4, size)) return false;
    } else {
      return false;
    }
    // Skipped only after its region was checked, so a bad array fails the file even when its type
    // is not drawn. From here on the type is a valid index into the rules.
    if (a.type >= IXM_NUM_ARRAY_TYPES) continue;  // a kind this renderer does not draw
    const ixmArrayRule_t &rule = ixmArrayRules[a.type];
    // For example, positions pass only as three floats, while blend weights pass as four bytes or
    // four floats.
    if ((a.format != rule.format && a.format != rule.altFormat) || a.size != rule.size) return false;
    l.arrayStore[a.type] = a;
    l.arrays[a.type] = &l.arrayStore[a.type];
    if (a.type == IXM_BLENDINDEXES) l.blendIndexFormat = a.format;
    if (a.type == IXM_BLENDWEIGHTS) l.blendWeightFormat = a.format;
  }
  return true;
}

bool CheckMeshes(ixmLayout_t &l, const char *modName) {
  // Reads the text block, the mesh table and the triangles, so the regions of all three must have
  // been checked before the call.
  for (int64_t m = 0; m < l.numMeshes; m++) {
    const byte *p = l.buf + static_cast<int32_t>(l.ofsMeshes) + m * IXM_MESH_SIZE;
    const char *name = TextAt(l.text, l.numText, ReadU32(p));
    // Read as unsigned into 64 bits, so the sums below cannot wrap: a first vertex of 4294967295
    // plus 2 stays a large number and fails.
    int64_t firstVertex = ReadU32(p + 8), numVertexes = ReadU32(p + 12);
    int64_t firstTriangle = ReadU32(p + 16), numTriangles = ReadU32(p + 20);
    // The size limits come before the range tests so that an oversized mesh gets its own warning.
    // The name may still be null at this point, hence the substitute text in the message.
    if (numVertexes > IXM_MAX_VERTS) {
      ri.Printf(REFPRINT_WARNING, "R_LoadIXM: %s has more than %i verts on %s (%i).\n", modName, IXM_MAX_VERTS,
                name ? name : "a surface", ReadInt(p + 12));
      return false;
    }
    if (numTriangles * 3 > SHADER_MAX_INDEXES - 1) {
      ri.Printf(REFPRINT_WARNING, "R_LoadIXM: %s has more than %i triangles on %s (%i).\n", modName,
                IXM_MAX_TRIANGLES, name ? name : "a surface", ReadInt(p + 20));
      return false;
    }
    // A start equal to the total fails even for an empty mesh. Otherwise a mesh may have no
    // vertexes, but then any triangle in it fails the index test below.
    if (firstVertex >= l.numVertexes || firstVertex + numVertexes > l.numVertexes) return false;
    if (firstTriangle >= l.numTriangles || firstTriangle + numTriangles > l.numTriangles) return false;
    if (!name || !TextAt(l.text, l.numText, ReadU32(p + 4))) return false;
    // The skinning rebases indexes on the mesh's first vertex: they must stay inside the mesh.
    const byte *tri = l.buf + static_cast<int32_t>(l.ofsTriangles) + firstTriangle * IXM_TRIANGLE_SIZE;
    // With a first vertex of 100 and 50 vertexes, the indexes 100 to 149 pass. This is narrower
    // than the test against all vertexes in R_LoadIXM.
    for (int64_t k = 0; k < numTriangles * 3; k++) {
      int64_t index = ReadU32(tri + 4 * k);
      if (index < firstVertex || index >= firstVertex + numVertexes) return false;
    }
  }
  return true;
}

// Joints and poses: parents come before their children, so that one pass in order builds the
// hierarchy from finished matrices.
bool CheckJointsAndPoses(ixmLayout_t &l, int64_t size, int64_t *frameValues) {
  if (l.numJoints) {
    if (!RegionInside(l.ofsJoints, l.numJoints, IXM_JOINT_SIZE, size)) return false;
    for (int64_t j = 0; j < l.numJoints; j++) {
      const byte *p = l.buf + static_cast<int32_t>(l.ofsJoints) + j * IXM_JOINT_SIZE;
      const char *name = TextAt(l.text, l.numText, ReadU32(p));
      int32_t parent = ReadInt(p + 4);
      // -1 marks a root, so joint 0 has to be one. A joint naming itself or a later joint as
      // parent fails, which also rules out cycles.
      if (!name || parent < -1 || parent >= j) return false;
      // BuildBlock stores one copy of the name per joint, so joints that share a text offset are
      // each counted. TextAt has found the terminating NUL, which bounds strlen.
      l.namesSize += static_cast<int64_t>(strlen(name)) + 1;
    }
  }
  *frameValues = 0;
  // frameValues becomes the number of 16-bit values one frame stores: one for each set mask bit
  // among the low IXM_CHANNELS bits. A mask of 7 adds 3 values, or 6 bytes per frame.
  // BuildMatrices consumes values by the same rule, so the two must change together.
  if (l.numPoses) {
    if (!RegionInside(l.ofsPoses, l.numPoses, IXM_POSE_SIZE, size)) return false;
    for (int64_t j = 0; j < l.numPoses; j++) {
      const byte *p = l.buf + static_cast<int32_t>(l.ofsPoses) + j * IXM_POSE_SIZE;
      int32_t parent = ReadInt(p);
      if (parent < -1 || parent >= j) return false;
      *frameValues += __builtin_popcount(ReadU32(p + 4) & ((1u << IXM_CHANNELS) - 1));
    }
  }
  return true;
}

// The blend indexes of a posed model choose among its joints' matrices.
bool CheckBlendIndexes(const ixmLayout_t &l) {
  const ixmArray_t *a = l.arrays[IXM_BLENDINDEXES];
  // Without poses the indexes are not used for skinning. Without an index array they stay zero in
  // the block and name joint 0, which exists whenever there are poses.
  if (!a || !l.numPoses) return true;
  const byte *p = l.buf + static_cast<int32_t>(a->ofs);
  for (int64_t i = 0; i < l.numVertexes * 4; i++) {
    // Tested at full width, because CopyBytes later keeps the low byte: an index of 256 would by
    // then look like 0.
    int64_t index = a->format == IXM_UBYTE ? p[i] : static_cast<int64_t>(ReadU32(p + 4 * i));
    if (index >= l.numJoints) return false;
  }
  return true;
}

// Copies count components of the array into a float array.
void CopyFloats(const ixmLayout_t &l, const ixmArray_t *a, float *out, int64_t count) {
  // A missing array leaves its part of the block at zero; the pointer in the model data is set all
  // the same, so readers need no null test.
  if (!a) return;
  const byte *p = l.buf + static_cast<int32_t>(a->ofs);
  for (int64_t i = 0; i < count; i++) out[i] = ReadFloat(p + 4 * i);
}

// Copies count one-byte components; 32-bit components keep their low byte.
void CopyBytes(const ixmLayout_t &l, const ixmArray_t *a, byte *out, int64_t count) {
  if (!a) return;
  const byte *p = l.buf + static_cast<int32_t>(a->ofs);
  for (int64_t i = 0; i < count; i++) {
    out[i] = a->format == IXM_UBYTE ? p[i] : static_cast<byte>(ReadU32(p + 4 * i) & 0xff);
  }
}

// Takes n bytes of block for an array (the block is zero-filled and laid out in one piece).
template <class T>
T *Take(byte *&cursor, int64_t n) {
  // Neither the space left nor the alignment is tested. The calls in BuildBlock must add up to the
  // blockSize computed in R_LoadIXM, and their order keeps the fields aligned: the arrays of
  // floats and integers come in multiples of 4 bytes, and the joint names, of any length, go last.
  T *p = reinterpret_cast<T *>(cursor);
  cursor += n;
  return p;
}

// Fills jointMats with each joint's bind matrix in model space, then poseMats for every frame. It
// reads jointParents, so BuildBlock must have copied them first. The scratch array holds
// IXM_MAX_JOINTS entries, the limit R_LoadIXM puts on the joint count.
void BuildMatrices(const ixmLayout_t &l, ixmModelData_t *data) {
  float invBind[IXM_MAX_JOINTS][12];
  for (int j = 0; j < data->numJoints; j++) {
    const byte *p = l.buf + static_cast<int32_t>(l.ofsJoints) + j * IXM_JOINT_SIZE;
    float trans[3], rot[4], scale[3], local[12], localInv[12];
    for (int k = 0; k < 3; k++) trans[k] = ReadFloat(p + 8 + 4 * k);
    for (int k = 0; k < 4; k++) rot[k] = ReadFloat(p + 20 + 4 * k);
    for (int k = 0; k < 3; k++) scale[k] = ReadFloat(p + 36 + 4 * k);
    JointToMatrix(rot, scale, trans, local);
    InvertJointMatrix(local, localInv);
    int parent = data->jointParents[j];
    if (parent >= 0) {
      // A child's matrix is its parent's times its own local one. The inverse of such a product
      // has the factors the other way round, so localInv comes first on the next line.
      Matrix34Multiply(data->jointMats + 12 * parent, local, data->jointMats + 12 * j);
      Matrix34Multiply(localInv, invBind[parent], invBind[j]);
    } else {
      memcpy(data->jointMats + 12 * j, local, sizeof(local));
      memcpy(invBind[j], localInv, sizeof(localInv));
    }
  }
  if (!data->numPoses) return;
  const byte *values = l.buf + static_cast<int32_t>(l.ofsFrames);
  // Matrices are written frame by frame and pose by pose, so pose j of frame f starts at float 12
  // * (f * numPoses + j), which is where ComputePoseMats looks for it.
  float *out = data->poseMats;
  for (int f = 0; f < data->numFrames; f++) {
    for (int j = 0; j < data->numPoses; j++) {
      const byte *p = l.buf + static_cast<int32_t>(l.ofsPoses) + j * IXM_POSE_SIZE;
      int parent = ReadInt(p);
      uint32_t mask = ReadU32(p + 4);
      float channel[IXM_CHANNELS];
      for (int k = 0; k < IXM_CHANNELS; k++) {
        // Each channel starts at its base value, and a set mask bit adds a stored value times the
        // channel's scale: base 1.0, scale 0.5 and value 4 give 3.0. A clear bit consumes nothing
        // from the stream, so skipping or reordering a channel would shift every later value.
        channel[k] = ReadFloat(p + 8 + 4 * k);
        if (mask & (1u << k)) {
          channel[k] += ReadU16(values) * ReadFloat(p + 48 + 4 * k);
          values += 2;
        }
      }
      float local[12], m[12];
      // Channels 0 to 2 are the translation, 3 to 6 the rotation and 7 to 9 the scale.
      JointToMatrix(channel + 3, channel + 7, channel, local);
      // The stored matrix is the parent's bind matrix, times the local pose, times the joint's
      // inverse bind matrix. The bind matrix in front is there to meet the inverse bind matrix at
      // the end of the parent's result when ComputePoseMats multiplies down the hierarchy.
      if (parent >= 0) {
        Matrix34Multiply(data->jointMats + 12 * parent, local, m);
      } else {
        memcpy(m, local, sizeof(m));
      }
      Matrix34Multiply(m, invBind[j], out);
      out += 12;
    }
  }
}

// Has no failure path of its own, so it must run after every check in R_LoadIXM has passed. It is
// also the first step that changes mod.
void BuildBlock(const ixmLayout_t &l, modelRecord_t *mod, int64_t blockSize, int64_t weightSize) {
  mod->type = MODELKIND_IXM;
  // The narrowing cast holds because R_LoadIXM has limited blockSize to IXM_MAX_BLOCK.
  byte *cursor = static_cast<byte *>(ri.Hunk_Alloc(static_cast<int>(blockSize), REF_HUNK_PREF_LOW));
  mod->dataSize += static_cast<int32_t>(blockSize);
  auto *data = Take<ixmModelData_t>(cursor, sizeof(ixmModelData_t));
  mod->modelData = data;

  const int64_t nv = l.numVertexes;
  data->numVertexes = static_cast<int32_t>(nv);
  data->numTriangles = static_cast<int32_t>(l.numTriangles);
  data->numFrames = static_cast<int32_t>(l.numFrames);
  data->numSurfaces = static_cast<int32_t>(l.numMeshes);
  data->numJoints = static_cast<int32_t>(l.numJoints);
  data->numPoses = static_cast<int32_t>(l.numPoses);
  data->blendWeightFormat = static_cast<int32_t>(l.blendWeightFormat);
  data->surfaces = Take<ixmSurface_t>(cursor, l.numMeshes * static_cast<int64_t>(sizeof(ixmSurface_t)));
  // A matrix takes 48 bytes (12 floats) and a bounds box 24 (6 floats). With poses but no frames,
  // poseMats is non-null yet empty, so readers have to test numFrames as well.
  data->jointMats = l.numJoints ? Take<float>(cursor, l.numJoints * 48) : nullptr;
  data->poseMats = l.numPoses ? Take<float>(cursor, l.numFrames * l.numPoses * 48) : nullptr;
  data->bounds = l.ofsBounds ? Take<float>(cursor, l.numFrames * 24) : nullptr;
  data->positions = Take<float>(cursor, nv * 12);
  data->texcoords = Take<float>(cursor, nv * 8);
  data->normals = Take<float>(cursor, nv * 12);
  data->tangents = Take<float>(cursor, nv * 16);
  data->blendIndexes = Take<byte>(cursor, nv * 4);
  // The weights keep the file's format, and weightSize and blendWeightFormat must agree on it: 4
  // bytes per vertex for byte weights, 16 for floats.
  data->blendWeights = Take<byte>(cursor, nv * weightSize);
  data->colors = Take<byte>(cursor, nv * 4);
  data->jointParents = Take<int32_t>(cursor, l.numJoints * 4);
  data->triangles = Take<int32_t>(cursor, l.numTriangles * 12);
  data->jointNames = Take<char>(cursor, l.namesSize);

  CopyFloats(l, l.arrays[IXM_POSITION], data->positions, nv * 3);
  CopyFloats(l, l.arrays[IXM_TEXCOORD], data->texcoords, nv * 2);
  CopyFloats(l, l.arrays[IXM_NORMAL], data->normals, nv * 3);
  CopyFloats(l, l.arrays[IXM_TANGENT], data->tangents, nv * 4);
  CopyBytes(l, l.arrays[IXM_BLENDINDEXES], data->blendIndexes, nv * 4);
  if (l.blendWeightFormat == IXM_FLOAT) {
    CopyFloats(l, l.arrays[IXM_BLENDWEIGHTS], static_cast<float *>(data->blendWeights), nv * 4);
  } else {
    CopyBytes(l, l.arrays[IXM_BLENDWEIGHTS], static_cast<byte *>(data->blendWeights), nv * 4);
  }
  CopyBytes(l, l.arrays[IXM_COLOR], data->colors, nv * 4);

  // The names lie back to back in joint order with no table of offsets; R_IXMLerpTag finds joint j
  // by stepping over the j names before it.
  char *names = data->jointNames;
  for (int64_t j = 0; j < l.numJoints; j++) {
    const byte *p = l.buf + static_cast<int32_t>(l.ofsJoints) + j * IXM_JOINT_SIZE;
    data->jointParents[j] = ReadInt(p + 4);
    const char *name = TextAt(l.text, l.numText, ReadU32(p));
    size_t len = strlen(name) + 1;
    memcpy(names, name, len);
    names += len;
  }
  const byte *tri = l.buf + static_cast<int32_t>(l.ofsTriangles);
  // Indexes stay relative to the whole model's vertexes here; RB_IXMSurfaceAnim rebases them when
  // it draws.
  for (int64_t i = 0; i < l.numTriangles * 3; i++) data->triangles[i] = ReadInt(tri + 4 * i);
  if (data->bounds) {
    for (int64_t f = 0; f < l.numFrames; f++) {
      const byte *p = l.buf + static_cast<int32_t>(l.ofsBounds) + f * IXM_BOUNDS_SIZE;
      for (int k = 0; k < 6; k++) data->bounds[f * 6 + k] = ReadFloat(p + 4 * k);
    }
  }
  // Must follow the copying of jointParents above, which decides how the matrices are chained.
  BuildMatrices(l, data);

  for (int64_t m = 0; m < l.numMeshes; m++) {
    const byte *p = l.buf + static_cast<int32_t>(l.ofsMeshes) + m * IXM_MESH_SIZE;
    ixmSurface_t &surf = data->surfaces[m];
    surf.surfaceType = SURFKIND_IXM;
    X_strncpyz(surf.name, TextAt(l.text, l.numText, ReadU32(p)), sizeof(surf.name));
    // Skin lookups in R_AddIXMSurfaces are made with this lower-case name.
    X_strlwr(surf.name);
    surf.shader = R_FindShader(TextAt(l.text, l.numText, ReadU32(p + 4)), LMINDEX_NONE, 1);
    if (surf.shader->defaulted) surf.shader = tr.defaultShader;
    // The back end is handed a surface alone and reaches the vertexes and matrices through this
    // pointer.
    surf.data = data;
    surf.firstVertex = ReadInt(p + 8);
    surf.numVertexes = ReadInt(p + 12);
    surf.firstTriangle = ReadInt(p + 16);
    surf.numTriangles = ReadInt(p + 20);
  }
}

// Hands the file buffer back on every way out, a drop error's unwinding included.
struct fileBuffer_t {
  void *buf = nullptr;
  ~fileBuffer_t() {
    if (buf) ri.FS_FreeFile(buf);
  }
};

}  // namespace

// rot is a quaternion in x, y, z, w order and is expected to have unit length, since nothing here
// normalizes it. (0, 0, 0, 1) gives no turn; (0, 0, 1, 0) makes zz equal 2, so the first two
// diagonal terms become -1: a half turn about z.
void JointToMatrix(const float rot[4], const float scale[3], const float trans[3], float out[12]) {
  float xx = 2.0f * rot[0] * rot[0], yy = 2.0f * rot[1] * rot[1], zz = 2.0f * rot[2] * rot[2];
  float xy = 2.0f * rot[0] * rot[1], xz = 2.0f * rot[0] * rot[2], yz = 2.0f * rot[1] * rot[2];
  float wx = 2.0f * rot[3] * rot[0], wy = 2.0f * rot[3] * rot[1], wz = 2.0f * rot[3] * rot[2];
  out[0] = scale[0] * (1.0f - (yy + zz));
  out[1] = scale[0] * (xy - wz);
  out[2] = scale[0] * (xz + wy);
  out[3] = trans[0];
  out[4] = scale[1] * (xy + wz);
  out[5] = scale[1] * (1.0f - (xx + zz));
  out[6] = scale[1] * (yz - wx);
  out[7] = trans[1];
  out[8] = scale[2] * (xz - wy);
  out[9] = scale[2] * (yz + wx);
  out[10] = scale[2] * (1.0f - (xx + yy));
  out[11] = trans[2];
}

// Treats both matrices as having a fourth row of 0 0 0 1, so a's translation is added once, in the
// last column. out must not overlap a or b, because their entries are still read after the first
// ones of out are written.
void Matrix34Multiply(const float a[12], const float b[12], float out[12]) {
  for (int r = 0; r < 3; r++) {
    const float *ar = a + 4 * r;
    for (int c = 0; c < 3; c++) out[4 * r + c] = ar[0] * b[c] + ar[1] * b[4 + c] + ar[2] * b[8 + c];
    out[4 * r + 3] = ar[0] * b[3] + ar[1] * b[7] + ar[2] * b[11] + ar[3];
  }
}

// frac is the weight of b: 0 gives a, 1 gives b, and 0.25 between 4 and 8 gives 5. Elements are
// blended one by one, so the result between two different rotations is in general not a pure
// rotation.
void InterpolateMatrix(float frac, const float a[12], const float b[12], float out[12]) {
  float keep = 1.0f - frac;
  for (int i = 0; i < 12; i++) out[i] = a[i] * keep + b[i] * frac;
}

// out needs room for 12 floats per joint, and both frames must already lie within 0 to numFrames -
// 1: RB_IXMSurfaceAnim wraps them and R_IXMLerpTag clamps them.
void ComputePoseMats(const ixmModelData_t *data, int frame, int oldFrame, float backlerp, float *out) {
  // With nothing to pose, identity matrices leave every joint in its bind position, which lets
  // R_IXMLerpTag work on models without animation.
  if (!data->numPoses || !data->numFrames) {
    for (int j = 0; j < data->numJoints; j++) IdentityMatrix(out + 12 * j);
    return;
  }
  const float *mat1 = data->poseMats + 12 * data->numPoses * frame;
  const float *mat2 = data->poseMats + 12 * data->numPoses * oldFrame;
  for (int j = 0; j < data->numPoses; j++) {
    float m[12];
    const float *pose = mat1 + 12 * j;
    // backlerp is the weight of oldFrame, so 0 shows frame alone. When both frames are the same,
    // the stored matrix is used directly without blending.
    if (frame != oldFrame) {
      InterpolateMatrix(backlerp, pose, mat2 + 12 * j, m);
      pose = m;
    }
    int parent = data->jointParents[j];
    if (parent >= 0) {
      // The parent's entry is already finished, because the loader accepts only parents with a
      // lower number than the child.
      Matrix34Multiply(out + 12 * parent, pose, out + 12 * j);
    } else {
      memcpy(out + 12 * j, pose, 12 * sizeof(float));
    }
  }
}

// Returns false with mod untouched when a check fails, since BuildBlock comes last. Later checks
// use what earlier ones established, so their order matters.
bool R_LoadIXM(modelRecord_t *mod, const void *buffer, int filesize, const char *modName) {
  const byte *buf = static_cast<const byte *>(buffer);
  // The length test comes first so that the magic and the header fields read below lie inside the
  // buffer.
  if (filesize < IXM_HEADER_SIZE || memcmp(buf, IXM_MAGIC, sizeof(IXM_MAGIC))) return false;
  int32_t version = ReadInt(buf + IXMH_VERSION);
  if (version != IXM_VERSION) {
    ri.Printf(REFPRINT_WARNING, "R_LoadIXM: %s is a unsupported IXM version (%d), only version %d is supported.\n",
              modName, version, IXM_VERSION);
    return false;
  }
  // From here on regions are measured against the size the header states, not the buffer's length;
  // extra bytes after it are ignored.
  const int64_t size = ReadU32(buf + IXMH_FILESIZE);
  if (size > filesize || size > IXM_MAX_FILESIZE) return false;

  // The zero initialization matters: array types the file lacks stay null, and namesSize starts
  // its sum at 0.
  ixmLayout_t l{};
  l.buf = buf;
  // The default for files without a weight array: their zero weights then take 4 bytes per vertex.
  l.blendIndexFormat = l.blendWeightFormat = IXM_UBYTE;
  l.numJoints = ReadU32(buf + IXMH_NUM_JOINTS);
  if (l.numJoints > IXM_MAX_JOINTS) {
    ri.Printf(REFPRINT_WARNING, "R_LoadIXM: %s has more than %d joints (%d).\n", modName, IXM_MAX_JOINTS,
              ReadInt(buf + IXMH_NUM_JOINTS));
    return false;
  }
  // Every text field is checked against the block, and the block against the file.
  l.numText = ReadU32(buf + IXMH_NUM_TEXT);
  uint32_t ofsText = ReadU32(buf + IXMH_OFS_TEXT);
  if (!RegionInside(ofsText, l.numText, 1, size)) return false;
  l.text = buf + static_cast<int32_t>(ofsText);

  l.numVertexes = ReadU32(buf + IXMH_NUM_VERTEXES);
  int32_t numArrays = ReadInt(buf + IXMH_NUM_VERTEXARRAYS);
  uint32_t ofsArrays = ReadU32(buf + IXMH_OFS_VERTEXARRAYS);
  if (numArrays < 1 || !RegionInside(ofsArrays, numArrays, IXM_VERTEXARRAY_SIZE, size)) return false;
  if (!CheckVertexArrays(l, numArrays, ofsArrays, size)) return false;

  l.numTriangles = ReadInt(buf + IXMH_NUM_TRIANGLES);
  l.ofsTriangles = ReadU32(buf + IXMH_OFS_TRIANGLES);
  if (l.numTriangles < 1 || !RegionInside(l.ofsTriangles, l.numTriangles, IXM_TRIANGLE_SIZE, size)) return false;
  const byte *tri = buf + static_cast<int32_t>(l.ofsTriangles);
  // Covers the whole table, including triangles that no mesh refers to.
  for (int64_t i = 0; i < l.numTriangles * 3; i++) {
    if (ReadU32(tri + 4 * i) >= l.numVertexes) return false;
  }

  l.numMeshes = ReadInt(buf + IXMH_NUM_MESHES);
  l.ofsMeshes = ReadU32(buf + IXMH_OFS_MESHES);
  if (l.numMeshes < 1 || !RegionInside(l.ofsMeshes, l.numMeshes, IXM_MESH_SIZE, size)) return false;
  // Has to wait until the triangle region is checked, because it reads each mesh's indexes.
  if (!CheckMeshes(l, modName)) return false;

  l.numPoses = ReadU32(buf + IXMH_NUM_POSES);
  // Pose j animates joint j and is paired with its inverse bind matrix, so the counts must match
  // unless there are no poses at all.
  if (l.numPoses != 0 && l.numPoses != l.numJoints) {
    ri.Printf(REFPRINT_WARNING, "R_LoadIXM: %s has %d poses and %d joints, must have the same number or 0 poses\n",
              modName, ReadInt(buf + IXMH_NUM_POSES), ReadInt(buf + IXMH_NUM_JOINTS));
    return false;
  }
  l.ofsJoints = ReadU32(buf + IXMH_OFS_JOINTS);
  l.ofsPoses = ReadU32(buf + IXMH_OFS_POSES);
  int64_t valuesPerFrame;
  if (!CheckJointsAndPoses(l, size, &valuesPerFrame)) return false;

  l.numFrames = ReadInt(buf + IXMH_NUM_FRAMES);
  if (l.numFrames < 0) return false;
  l.ofsFrames = ReadU32(buf + IXMH_OFS_FRAMES);
  // Values take 2 bytes each: 100 frames of 30 values need 6000 bytes.
  if (l.numPoses && !RegionInside(l.ofsFrames, l.numFrames * valuesPerFrame, 2, size)) return false;
  l.ofsBounds = ReadU32(buf + IXMH_OFS_BOUNDS);
  if (l.ofsBounds && (l.numFrames < 1 || !RegionInside(l.ofsBounds, l.numFrames, IXM_BOUNDS_SIZE, size))) return false;
  if (!CheckBlendIndexes(l)) return false;

  const int64_t weightSize = l.blendWeightFormat == IXM_FLOAT ? 16 : 4;
  // Mirrors the Take calls in BuildBlock term by term, so a new array has to be added in both
  // places. A vertex costs 56 bytes plus its weights: 60 with byte weights, 72 with float ones.
  int64_t blockSize = static_cast<int64_t>(sizeof(ixmModelData_t)) + l.numMeshes * sizeof(ixmSurface_t) +
                      l.numJoints * 48 + l.numFrames * l.numPoses * 48 + (l.ofsBounds ? l.numFrames * 24 : 0) +
                      l.numVertexes * (12 + 8 + 12 + 16 + 4 + 4) + l.numVertexes * weightSize + l.numJoints * 4 +
                      l.numTriangles * 12 + l.namesSize;
  // The file's size alone does not limit the frame count: if no pose has a mask bit set, a frame
  // stores no values, yet it still needs 48 bytes per pose in the block.
  if (blockSize > IXM_MAX_BLOCK) return false;
  BuildBlock(l, mod, blockSize, weightSize);
  return true;
}

rhandle_t R_RegisterIXM(const char *name, modelRecord_t *mod) {
  // The block holds copies and no pointers into this buffer, so it can go as soon as loading ends.
  fileBuffer_t file;
  int len = ri.FS_ReadFile(name, &file.buf);
  if (!file.buf) {
    mod->type = MODELKIND_BAD;
    return 0;
  }
  if (!R_LoadIXM(mod, file.buf, len, name)) {
    ri.Printf(REFPRINT_WARNING, "R_RegisterIXM: couldn't load ixm file %s\n", name);
    mod->type = MODELKIND_BAD;
    return 0;
  }
  return mod->index;
}

int R_ComputeIXMFogNum(const ixmModelData_t *data, const sceneEntity_t *ent) {
  vec3_t mins = {-8, -8, -8}, maxs = {8, 8, 8};
  // The fog test uses the box of the current frame; without one it falls back to a cube of 16
  // units around the origin.
  if (data->bounds && ent->e.frame >= 0 && ent->e.frame < data->numFrames) {
    VectorCopy(data->bounds + 6 * ent->e.frame, mins);
    VectorCopy(data->bounds + 6 * ent->e.frame + 3, maxs);
  }
  vec3_t diag, centre;
  VectorSubtract(maxs, mins, diag);
  VectorMA(mins, 0.5f, diag, centre);
  VectorAdd(centre, ent->e.origin, centre);
  // The sphere encloses the box, its radius being half the diagonal: about 13.9 for the fallback
  // cube.
  return R_FogNumForSphere(centre, 0.5f * VectorLength(diag));
}

void R_AddIXMSurfaces(sceneEntity_t *ent) {
  auto *data = static_cast<ixmModelData_t *>(tr.currentModel->modelData);
  const bool personal = R_IsPersonalModel(ent);
  // Must come before the bounds are read, as they are indexed with the entity's frame and oldframe
  // directly.
  R_CheckModelFrames(ent, data->numFrames, "R_AddIXMSurfaces");

  if (data->bounds) {
    vec3_t bounds[2];
    // The box to cull covers both frames being blended: minimums of -4 and -10 give -10. Testing
    // one frame alone could drop a model that still reaches into view.
    const float *a = data->bounds + 6 * ent->e.frame, *b = data->bounds + 6 * ent->e.oldframe;
    for (int i = 0; i < 3; i++) {
      bounds[0][i] = a[i] < b[i] ? a[i] : b[i];
      bounds[1][i] = a[3 + i] > b[3 + i] ? a[3 + i] : b[3 + i];
    }
    switch (R_CullLocalBox(bounds)) {
      case CULLRESULT_IN:
        tr.pc.c_box_cull_md3_in++;
        break;
      case CULLRESULT_CLIP:
        tr.pc.c_box_cull_md3_clip++;
        break;
      default:
        tr.pc.c_box_cull_md3_out++;
        return;
    }
  } else {
    // Without bounds there is nothing to cull by, so the model is counted as clipped and queued.
    tr.pc.c_box_cull_md3_clip++;
  }

  if (!personal || r_shadows->integer > 1) R_SetupEntityLighting(&tr.refdef, ent);
  const int fogNum = R_ComputeIXMFogNum(data, ent);

  for (int i = 0; i < data->numSurfaces; i++) {
    ixmSurface_t *surf = &data->surfaces[i];
    shaderRecord_t *shader = surf->shader;
    // An entity's custom shader wins over its skin, and the skin over the shader named in the
    // file.
    if (ent->e.customShader) {
      shader = R_GetShaderByHandle(ent->e.customShader);
    } else if (shaderRecord_t *skinned = R_CustomSkinShader(ent, surf->name, nullptr)) {
      shader = skinned;
    }
    // What is queued is the address of surfaceType, while RB_IXMSurfaceAnim casts its pointer back
    // to the whole surface; surfaceType therefore has to stay the first member.
    R_AddModelSurface(&surf->surfaceType, shader, fogNum, ent, personal);
  }
}

void RB_IXMSurfaceAnim(void *surface) {
  const auto *surf = static_cast<const ixmSurface_t *>(surface);
  const ixmModelData_t *data = surf->data;
  const refEntity_t &e = backEnd.currentEntity->e;
  int frame = 0, oldFrame = 0;
  if (data->numFrames > 0) {
    // Frames wrap round here: with 10 frames, -1 draws frame 9 and 12 draws frame 2.
    frame = PositiveMod(e.frame, data->numFrames);
    oldFrame = PositiveMod(e.oldframe, data->numFrames);
  }
  // Must come before base is read, since making room can flush the batch and reset
  // tess.numVertexes.
  RB_CheckOverflow(surf->numVertexes, 3 * surf->numTriangles);
  const int base = tess.numVertexes;

  float poseMats[IXM_MAX_JOINTS * 12];
  const bool posed = data->numPoses > 0 && data->numFrames > 0;
  // When the model is not posed, the array stays unset and the vertex loop below does not read it.
  if (posed) ComputePoseMats(data, frame, oldFrame, e.backlerp, poseMats);

  const bool floatWeights = data->blendWeightFormat == IXM_FLOAT;
  for (int i = 0; i < surf->numVertexes; i++) {
    const int v = surf->firstVertex + i;
    float weights[4];
    // Byte weights are mapped to 0 to 1, so 255 becomes 1.0 and 51 becomes 0.2.
    for (int k = 0; k < 4; k++) {
      weights[k] = floatWeights ? static_cast<const float *>(data->blendWeights)[4 * v + k]
                                : static_cast<const byte *>(data->blendWeights)[4 * v + k] * (1.0f / 255.0f);
    }
    // Counting stops at the first weight that is not positive: 0.5, 0, 0.5, 0 uses the first joint
    // alone. Weights in use must therefore come first.
    int numWeights = 0;
    while (numWeights < 4 && weights[numWeights] > 0.0f) numWeights++;

    const float *pos = data->positions + 3 * v, *nrm = data->normals + 3 * v;
    float *xyz = tess.xyz[base + i], *normal = tess.normal[base + i];
    // A vertex without weights keeps its bind position even in a posed model.
    if (!posed || numWeights == 0) {
      VectorCopy(pos, xyz);
      VectorCopy(nrm, normal);
    } else {
      float m[12];
      const byte *index = data->blendIndexes + 4 * v;
      // The first influence sets the matrix and the others add to it. The sum is not rescaled, so
      // the weights are expected to add up to 1.
      for (int c = 0; c < 12; c++) m[c] = weights[0] * poseMats[12 * index[0] + c];
      for (int k = 1; k < numWeights; k++) {
        for (int c = 0; c < 12; c++) m[c] += weights[k] * poseMats[12 * index[k] + c];
      }
      for (int r = 0; r < 3; r++) {
        xyz[r] = m[4 * r] * pos[0] + m[4 * r + 1] * pos[1] + m[4 * r + 2] * pos[2] + m[4 * r + 3];
      }
      // The cofactors carry normals through a scaled or sheared matrix (not normalized here).
      for (int r = 0; r < 3; r++) {
        // Each cofactor row is the cross product of the two other rows, taken in cyclic order:
        // rows 1 and 2 for r = 0, rows 2 and 0 for r = 1. A uniform scale of 2 makes the normals 4
        // times as long.
        const float *a = m + 4 * ((r + 1) % 3), *b = m + 4 * ((r + 2) % 3);
        vec3_t row = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        normal[r] = DotProduct(row, nrm);
      }
    }
    xyz[3] = 1.0f;
    normal[3] = 0.0f;
    // The file has one set of texture coordinates, so both of the tessellator's sets receive it.
    tess.texCoords[base + i][0][0] = tess.texCoords[base + i][1][0] = data->texcoords[2 * v];
    tess.texCoords[base + i][0][1] = tess.texCoords[base + i][1][1] = data->texcoords[2 * v + 1];
    memcpy(tess.vertexColors[base + i], data->colors + 4 * v, 4);
  }

  const int32_t *tri = data->triangles + 3 * surf->firstTriangle;
  uint32_t *indexes = tess.indexes + tess.numIndexes;
  for (int k = 0; k < 3 * surf->numTriangles; k++) {
    // With a first vertex of 100 and base 40, index 103 becomes 43, the place where the loop above
    // wrote that vertex.
    indexes[k] = static_cast<uint32_t>(tri[k] - surf->firstVertex + base);
  }
  // The counters move last, because base and the index pointer were taken from their old values.
  tess.numVertexes += surf->numVertexes;
  tess.numIndexes += 3 * surf->numTriangles;
}

int R_IXMLerpTag(orientation_t *tag, void *modelData, int startFrame, int endFrame, float frac, const char *tagName) {
  const auto *data = static_cast<const ixmModelData_t *>(modelData);
  int joint = -1;
  const char *name = data->jointNames;
  for (int j = 0; j < data->numJoints; j++) {
    // Any joint can serve as a tag. The comparison is case-sensitive, and of several joints with
    // the same name the first one wins.
    if (!strcmp(name, tagName)) {
      joint = j;
      break;
    }
    name += strlen(name) + 1;
  }
  // An unknown tag still leaves a defined result in tag, and the return value 0 tells the caller
  // that it was not found.
  if (joint < 0) {
    VectorClear(tag->origin);
    AxisClear(tag->axis);
    return 0;
  }
  // Frames outside the model are clamped, as the other kinds' tag queries do.
  const int last = data->numFrames > 0 ? data->numFrames - 1 : 0;
  startFrame = startFrame < 0 ? 0 : startFrame > last ? last : startFrame;
  endFrame = endFrame < 0 ? 0 : endFrame > last ? last : endFrame;

  float poseMats[IXM_MAX_JOINTS * 12];
  // endFrame takes the place of oldFrame, so frac is its weight: 0 gives startFrame and 1 gives
  // endFrame.
  ComputePoseMats(data, startFrame, endFrame, frac, poseMats);
  const float *m = poseMats + 12 * joint, *bind = data->jointMats + 12 * joint;
  for (int r = 0; r < 3; r++) {
    // The pose matrix moves points from the bind pose, so applying it to the joint's bind position
    // gives where the joint is now.
    tag->origin[r] = m[4 * r] * bind[3] + m[4 * r + 1] * bind[7] + m[4 * r + 2] * bind[11] + m[4 * r + 3];
    // The axes are the columns of the pose matrix itself, without the joint's bind rotation: with
    // identity matrices the tag's axes are the identity too, whichever way the joint points.
    for (int k = 0; k < 3; k++) tag->axis[k][r] = m[4 * r + k];
  }
  return 1;
}
