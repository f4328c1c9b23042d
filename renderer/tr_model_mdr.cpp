// MDR models: the loader that rebuilds a file into one host-order block with uncompressed
// frames, the queuing of an entity's surfaces, the back end's skinning and the tags of bones.
#include <climits>

#include "renderer/tr_local.h"
#include "renderer/tr_mdr.h"

namespace {

// The file as read: every value is taken at an offset checked against the bytes read, through
// memcpy, since the file's offsets need not be aligned.
struct mdrFile_t {
  const byte *data;
  int64_t size;

  // The sum is taken in 64 bits, so large 32-bit offsets and sizes can't wrap past the test. An
  // empty range at the very end passes: with size 100, has(100, 0) is true and has(98, 4) is
  // false.
  bool has(int64_t ofs, int64_t n) const { return ofs >= 0 && n >= 0 && ofs + n <= size; }
  // The readers below do no range check of their own; a caller must have covered the bytes with
  // has() first.
  int32_t i32(int64_t ofs) const {
    int32_t v;
    memcpy(&v, data + ofs, 4);
    return LittleLong(v);
  }
  float f32(int64_t ofs) const {
    float v;
    memcpy(&v, data + ofs, 4);
    return LittleFloat(v);
  }
  void floats(int64_t ofs, float *out, int n) const {
    for (int i = 0; i < n; i++) out[i] = f32(ofs + 4 * i);
  }
  // The last byte of the output is kept for the terminator, so a 16-byte name field copied to a
  // 16-byte array keeps at most 15 characters, even when the file's field has no zero.
  void text(int64_t ofs, char *out, int outSize, int fieldSize) const {
    int n = outSize - 1 < fieldSize ? outSize - 1 : fieldSize;
    memcpy(out, data + ofs, n);
    out[n] = 0;
  }
};

// The state shared by one load. R_LoadMDR fills it in steps: block is null and blockSize and
// numBones are 0 until the header's counts have passed their checks, so the frame and surface
// loaders may run only after that.
struct mdrLoad_t {
  mdrFile_t file;
  byte *block;
  // An upper bound on what the rebuilt model needs, not its final length; the header's ofsEnd
  // records how much was used.
  int64_t blockSize;
  const char *modName;
  int numBones;

  // The counterpart of has() for writing: a record must pass this before at() is used to fill it.
  bool fits(int64_t ofs, int64_t n) const { return ofs >= 0 && n >= 0 && ofs + n <= blockSize; }
  template <class T>
  T *at(int64_t ofs) const {
    return reinterpret_cast<T *>(block + ofs);
  }
};

bool Broken(const char *modName) {
  ri.Printf(REFPRINT_WARNING, "R_LoadMDR: %s has broken structure.\n", modName);
  return false;
}

// Relies on R_LoadMDR having checked the whole frame range in both the file and the block, so
// nothing is checked per frame. The header's counts and ofsFrames must be set already, since
// MDR_Frame finds its target through them.
bool R_LoadMDRFrames(mdrLoad_t &L, mdrHeader_t *hdr, int64_t fileOfs, bool compressed) {
  int64_t fileFrameSize = compressed ? sizeof(mdrCompFrame_t) + int64_t{MDR_COMP_BONE_SIZE} * L.numBones
                                     : MDR_FrameSize(L.numBones);
  for (int i = 0; i < hdr->numFrames; i++, fileOfs += fileFrameSize) {
    mdrFrame_t *frame = MDR_Frame(hdr, i);
    // Both file layouts start with the same ten floats: six of bounds, three of local origin and
    // the radius. They are written in one run through bounds.
    L.file.floats(fileOfs, frame->bounds[0], 10);
    mdrBone_t *bones = MDR_Bones(frame);
    if (compressed) {
      for (int b = 0; b < L.numBones; b++) {
        uint16_t comp[12];
        memcpy(comp, L.file.data + fileOfs + sizeof(mdrCompFrame_t) + b * MDR_COMP_BONE_SIZE, sizeof(comp));
        // MC_UnCompress reads host-order values, so the swap has to happen before the call.
        for (uint16_t &v : comp) v = static_cast<uint16_t>(LittleShort(static_cast<short>(v)));
        MC_UnCompress(bones[b].matrix, reinterpret_cast<const unsigned char *>(comp));
      }
    } else {
      L.file.text(fileOfs + offsetof(mdrFrame_t, name), frame->name, sizeof(frame->name), sizeof(frame->name));
      L.file.floats(fileOfs + sizeof(mdrFrame_t), bones[0].matrix[0], 12 * L.numBones);
    }
  }
  return true;
}

// One surface from fileSurf into the block at cur; cur moves past it.
bool R_LoadMDRSurface(mdrLoad_t &L, int64_t fileSurf, int64_t &cur) {
  const mdrFile_t &f = L.file;
  if (!L.fits(cur, sizeof(mdrSurface_t)) || !f.has(fileSurf, sizeof(mdrSurface_t))) return Broken(L.modName);
  auto *surf = L.at<mdrSurface_t>(cur);
  // The back end picks its draw function by the first integer of a surface, so the surface kind is
  // stored here in place of the file's value.
  surf->ident = SURFKIND_MDR;
  f.text(fileSurf + offsetof(mdrSurface_t, name), surf->name, sizeof(surf->name), sizeof(surf->name));
  f.text(fileSurf + offsetof(mdrSurface_t, shader), surf->shader, sizeof(surf->shader), sizeof(surf->shader));
  // Negative, because the header lies before the surface: a surface at 5000 stores -5000.
  // RB_MDRSurfaceAnim is given just the surface and adds this to reach the frames.
  surf->ofsHeader = static_cast<int32_t>(-cur);
  surf->numVerts = f.i32(fileSurf + offsetof(mdrSurface_t, numVerts));
  surf->numTriangles = f.i32(fileSurf + offsetof(mdrSurface_t, numTriangles));
  if (surf->numVerts > MDR_MAX_VERTS) {
    ri.Printf(REFPRINT_WARNING, "R_LoadMDR: %s has more than %i verts on %s (%i).\n", L.modName, MDR_MAX_VERTS,
              surf->name[0] ? surf->name : "a surface", surf->numVerts);
    return false;
  }
  // Multiplied in 64 bits, since three times a large file count would overflow an int and could
  // slip under the limit.
  if (static_cast<int64_t>(surf->numTriangles) * 3 > SHADER_MAX_INDEXES - 1) {
    ri.Printf(REFPRINT_WARNING, "R_LoadMDR: %s has more than %i triangles on %s (%i).\n", L.modName,
              MDR_MAX_TRIANGLES, surf->name[0] ? surf->name : "a surface", surf->numTriangles);
    return false;
  }
  // Negative counts pass both upper limits above, so they need their own test before they are used
  // as loop bounds and sizes.
  if (surf->numVerts < 0 || surf->numTriangles < 0) return Broken(L.modName);
  X_strlwr(surf->name);
  shaderRecord_t *sh = R_FindShader(surf->shader, LMINDEX_NONE, 1);
  // Zero marks a shader that could not be found; R_MDRAddAnimSurfaces then draws the surface with
  // tr.defaultShader.
  surf->shaderIndex = sh->defaulted ? 0 : sh->index;

  surf->ofsVerts = sizeof(mdrSurface_t);
  int64_t out = cur + sizeof(mdrSurface_t);
  int64_t in = fileSurf + f.i32(fileSurf + offsetof(mdrSurface_t, ofsVerts));
  for (int v = 0; v < surf->numVerts; v++) {
    // The fixed part must be inside the file before numWeights can be read; the full size, which
    // depends on that count, is checked next.
    if (!f.has(in, sizeof(mdrVertex_t))) return Broken(L.modName);
    int32_t numWeights = f.i32(in + offsetof(mdrVertex_t, numWeights));
    int64_t size = sizeof(mdrVertex_t) + int64_t{numWeights} * sizeof(mdrWeight_t);
    if (numWeights < 0 || !L.fits(out, size) || !f.has(in, size)) return Broken(L.modName);
    auto *vert = L.at<mdrVertex_t>(out);
    // Five floats: the normal and the two texture coordinates after it.
    f.floats(in, vert->normal, 5);
    vert->numWeights = numWeights;
    auto *w = reinterpret_cast<mdrWeight_t *>(vert + 1);
    for (int k = 0; k < numWeights; k++, w++) {
      int64_t wofs = in + sizeof(mdrVertex_t) + int64_t{k} * sizeof(mdrWeight_t);
      w->boneIndex = f.i32(wofs);
      // Checked once here, so that the skinning can index the bones by it without a test per
      // weight.
      if (w->boneIndex < 0 || w->boneIndex >= L.numBones) return Broken(L.modName);
      // The weight and the three floats of its offset, which follow the bone index.
      f.floats(wofs + 4, &w->boneWeight, 4);
    }
    // Vertices vary in length: 24 bytes plus 20 for each weight, so one with two weights takes 64.
    // Both cursors step by the same size because the layout is kept.
    out += size;
    in += size;
  }

  // Known only now, since the length of the vertices depends on their weights.
  surf->ofsTriangles = static_cast<int32_t>(out - cur);
  int64_t triBytes = int64_t{surf->numTriangles} * sizeof(mdrTriangle_t);
  in = fileSurf + f.i32(fileSurf + offsetof(mdrSurface_t, ofsTriangles));
  if (!L.fits(out, triBytes) || !f.has(in, triBytes)) return Broken(L.modName);
  auto *tri = L.at<int32_t>(out);
  for (int64_t i = 0; i < 3 * int64_t{surf->numTriangles}; i++) {
    tri[i] = f.i32(in + 4 * i);
    // An index outside the surface would, once the back end adds its base, point at another
    // surface's vertices or past the batch.
    if (tri[i] < 0 || tri[i] >= surf->numVerts) return Broken(L.modName);
  }
  out += triBytes;
  surf->ofsEnd = static_cast<int32_t>(out - cur);
  cur = out;
  return true;
}

bool R_LoadMDR(modelRecord_t *mod, const byte *buffer, int fileSize, const char *modName) {
  mdrLoad_t L{{buffer, fileSize}, nullptr, 0, modName, 0};
  const mdrFile_t &f = L.file;
  // A wrong ident fails without a message here; R_RegisterMDR still prints its general warning.
  if (!f.has(0, 4) || f.i32(0) != MDR_IDENT) return false;
  if (!f.has(0, sizeof(mdrHeader_t))) return Broken(modName);
  int version = f.i32(offsetof(mdrHeader_t, version));
  if (version != MDR_VERSION) {
    ri.Printf(REFPRINT_WARNING, "R_LoadMDR: %s has wrong version (%i should be %i)\n", modName, version, MDR_VERSION);
    return false;
  }
  int64_t declared = f.i32(offsetof(mdrHeader_t, ofsEnd));
  if (declared > fileSize) {
    ri.Printf(REFPRINT_WARNING, "R_LoadMDR: Header of %s is broken. Wrong filesize declared!\n", modName);
    return false;
  }
  mod->type = MODELKIND_MDR;
  int64_t numFrames = f.i32(offsetof(mdrHeader_t, numFrames));
  int64_t numBones = f.i32(offsetof(mdrHeader_t, numBones));
  int64_t ofsFrames = f.i32(offsetof(mdrHeader_t, ofsFrames));
  // The sign of the frame offset is the format's flag for compressed frames; its magnitude is the
  // real offset.
  bool compressed = ofsFrames < 0;
  if (compressed) ofsFrames = -ofsFrames;
  if (numBones < 0) return Broken(modName);
  // The blended bones of the skinning have room for this many; the limit also keeps the sizes
  // below well inside 64 bits.
  if (numBones > MDR_MAX_BONES) {
    ri.Printf(REFPRINT_WARNING, "R_LoadMDR: %s has more than %i bones (%i).\n", modName, MDR_MAX_BONES,
              static_cast<int>(numBones));
    return false;
  }
  // Compressed frames grow by a name and twice the bytes of every bone.
  L.blockSize = declared;
  // With 50 bones a compressed frame grows by 16 + 24 * 50 = 1216 bytes, so ten frames add 12160
  // to the declared size.
  if (compressed) L.blockSize += numFrames * (16 + int64_t{MDR_COMP_BONE_SIZE} * numBones);
  // The header's 104 bytes plus the uncompressed frames must fit. A frame is 56 bytes and 48 for
  // each bone, so one frame with two bones needs 104 + 152 = 256.
  if (104 + numFrames * (104 + (numBones - 1) * 48) > L.blockSize) return Broken(modName);
  if (numFrames < 1) {
    ri.Printf(REFPRINT_WARNING, "R_LoadMDR: %s has no frames\n", modName);
    return false;
  }
  int64_t fileFrameSize = compressed ? sizeof(mdrCompFrame_t) + MDR_COMP_BONE_SIZE * numBones : MDR_FrameSize(numBones);
  // The INT_MAX limit is what makes the later casts of block offsets to 32 bits lossless.
  if (!f.has(ofsFrames, numFrames * fileFrameSize) || L.blockSize > INT_MAX) return Broken(modName);
  L.numBones = static_cast<int>(numBones);

  mod->dataSize += static_cast<int>(L.blockSize);
  L.block = static_cast<byte *>(ri.Hunk_Alloc(static_cast<int>(L.blockSize), REF_HUNK_PREF_LOW));
  mod->modelData = L.block;
  auto *hdr = L.at<mdrHeader_t>(0);
  hdr->ident = MDR_IDENT;
  hdr->version = MDR_VERSION;
  f.text(offsetof(mdrHeader_t, name), hdr->name, sizeof(hdr->name), sizeof(hdr->name));
  hdr->numFrames = static_cast<int32_t>(numFrames);
  hdr->numBones = L.numBones;
  hdr->numLODs = f.i32(offsetof(mdrHeader_t, numLODs));
  hdr->numTags = f.i32(offsetof(mdrHeader_t, numTags));
  hdr->ofsFrames = sizeof(mdrHeader_t);
  mod->numLods = hdr->numLODs;
  R_LoadMDRFrames(L, hdr, ofsFrames, compressed);

  // LODs follow the uncompressed frames, so their place is computed afresh and not taken from the
  // file.
  int64_t cur = sizeof(mdrHeader_t) + numFrames * MDR_FrameSize(numBones);
  hdr->ofsLODs = static_cast<int32_t>(cur);
  int64_t fileLod = f.i32(offsetof(mdrHeader_t, ofsLODs));
  for (int l = 0; l < hdr->numLODs; l++) {
    if (!L.fits(cur, sizeof(mdrLOD_t)) || !f.has(fileLod, sizeof(mdrLOD_t))) return Broken(modName);
    auto *lod = L.at<mdrLOD_t>(cur);
    int64_t lodStart = cur;
    lod->numSurfaces = f.i32(fileLod);
    lod->ofsSurfaces = sizeof(mdrLOD_t);
    if (lod->numSurfaces < 0) return Broken(modName);
    cur += sizeof(mdrLOD_t);
    int64_t fileSurf = fileLod + f.i32(fileLod + offsetof(mdrLOD_t, ofsSurfaces));
    for (int s = 0; s < lod->numSurfaces; s++) {
      if (!R_LoadMDRSurface(L, fileSurf, cur)) return false;
      // The file is walked by its own ofsEnd while cur moves by the bytes written, so gaps in the
      // file are not copied. The field can be read because R_LoadMDRSurface has checked this
      // surface's header.
      fileSurf += f.i32(fileSurf + offsetof(mdrSurface_t, ofsEnd));
    }
    lod->ofsEnd = static_cast<int32_t>(cur - lodStart);
    fileLod += f.i32(fileLod + offsetof(mdrLOD_t, ofsEnd));
  }

  int64_t tagBytes = int64_t{hdr->numTags} * sizeof(mdrTag_t);
  int64_t fileTags = f.i32(offsetof(mdrHeader_t, ofsTags));
  if (hdr->numTags < 0 || !L.fits(cur, tagBytes) || !f.has(fileTags, tagBytes)) return Broken(modName);
  hdr->ofsTags = static_cast<int32_t>(cur);
  auto *tag = L.at<mdrTag_t>(cur);
  for (int i = 0; i < hdr->numTags; i++, tag++) {
    int64_t in = fileTags + int64_t{i} * sizeof(mdrTag_t);
    tag->boneIndex = f.i32(in);
    // R_GetAnimTag uses this index on a frame's bones unchecked.
    if (tag->boneIndex < 0 || tag->boneIndex >= L.numBones) return Broken(modName);
    f.text(in + 4, tag->name, sizeof(tag->name), sizeof(tag->name));
  }
  hdr->ofsEnd = static_cast<int32_t>(cur + tagBytes);
  return true;
}

}  // namespace

// Expects twelve host-order values: three of translation, then nine of rotation by rows.
// Translation is in 64ths around 32768, so 32832 gives 1.0; rotation maps 65534 to 1.0 and 32768
// to 0.
void MC_UnCompress(float mat[3][4], const unsigned char *comp) {
  uint16_t v[12];
  memcpy(v, comp, sizeof(v));
  for (int i = 0; i < 3; i++) mat[i][3] = (static_cast<int>(v[i]) - 32768) / 64.0f;
  for (int i = 0; i < 9; i++) mat[i / 3][i % 3] = (static_cast<int>(v[3 + i]) - 32768) / 32766.0f;
}

rhandle_t R_RegisterMDR(const char *name, modelRecord_t *mod) {
  void *buf = nullptr;
  int len = ri.FS_ReadFile(name, &buf);
  if (!buf) {
    mod->type = MODELKIND_BAD;
    return 0;
  }
  bool loaded = R_LoadMDR(mod, static_cast<const byte *>(buf), len, name);
  // The model keeps no pointer into the file, as everything was copied to the block, so the buffer
  // can go whether or not the load worked.
  ri.FS_FreeFile(buf);
  if (!loaded) {
    ri.Printf(REFPRINT_WARNING, "R_RegisterMDR: couldn't load mdr file %s\n", name);
    mod->type = MODELKIND_BAD;
    // A failed load may have left a partly built block here; clearing the pointer keeps it from
    // being used.
    mod->modelData = nullptr;
    mod->numLods = 0;
    return 0;
  }
  return mod->index;
}

int R_MDRComputeFogNum(mdrHeader_t *header, const sceneEntity_t *ent) {
  const mdrFrame_t *frame = MDR_Frame(header, ent->e.frame);
  vec3_t centre;
  VectorAdd(ent->e.origin, frame->localOrigin, centre);
  return R_FogNumForSphere(centre, frame->radius);
}

void R_MDRAddAnimSurfaces(sceneEntity_t *ent) {
  auto *header = static_cast<mdrHeader_t *>(tr.currentModel->modelData);
  bool personal = R_IsPersonalModel(ent);
  // Must come before the culling and fog tests, which look up frames by the entity's numbers.
  R_CheckModelFrames(ent, header->numFrames, "R_MDRAddAnimSurfaces");
  if (R_CullModel(MDR_Frame(header, ent->e.frame), MDR_Frame(header, ent->e.oldframe), ent) == CULLRESULT_OUT) return;

  int lodNum = R_ComputeLOD(ent);
  if (header->numLODs < 1) return;
  if (lodNum >= header->numLODs) lodNum = header->numLODs - 1;
  auto *lod = reinterpret_cast<mdrLOD_t *>(reinterpret_cast<byte *>(header) + header->ofsLODs);
  // LODs vary in length, so the wanted one is reached by stepping over those before it.
  for (int i = 0; i < lodNum; i++) lod = reinterpret_cast<mdrLOD_t *>(reinterpret_cast<byte *>(lod) + lod->ofsEnd);

  if (!personal || r_shadows->integer > 1) R_SetupEntityLighting(&tr.refdef, ent);
  int fogNum = R_MDRComputeFogNum(header, ent);

  auto *surface = reinterpret_cast<mdrSurface_t *>(reinterpret_cast<byte *>(lod) + lod->ofsSurfaces);
  for (int i = 0; i < lod->numSurfaces; i++) {
    shaderRecord_t *shader;
    // The entity's own shader wins, then its skin's entry for the surface name, then the shader
    // found at load.
    if (ent->e.customShader) {
      shader = R_GetShaderByHandle(ent->e.customShader);
    } else if (!(shader = R_CustomSkinShader(ent, surface->name, nullptr))) {
      shader = surface->shaderIndex > 0 ? R_GetShaderByHandle(surface->shaderIndex) : tr.defaultShader;
    }
    R_AddModelSurface(reinterpret_cast<surfaceKind_t *>(surface), shader, fogNum, ent, personal);
    surface = reinterpret_cast<mdrSurface_t *>(reinterpret_cast<byte *>(surface) + surface->ofsEnd);
  }
}

namespace {

// The upper limit is applied first, so a count of zero still gives 0. With 10 frames, 12 becomes 9
// and -3 becomes 0.
int ClampedFrame(int frame, int numFrames) {
  if (frame >= numFrames) frame = numFrames - 1;
  return frame < 0 ? 0 : frame;
}

}  // namespace

void RB_MDRSurfaceAnim(void *s) {
  auto *surface = static_cast<mdrSurface_t *>(s);
  const sceneEntity_t *ent = backEnd.currentEntity;
  float backlerp = 0, frontlerp = 1;
  if (ent->e.oldframe != ent->e.frame) {
    backlerp = ent->e.backlerp;
    frontlerp = 1.0f - backlerp;
  }
  auto *header = reinterpret_cast<mdrHeader_t *>(reinterpret_cast<byte *>(surface) + surface->ofsHeader);
  // The queuing checked the frames; clamping again keeps a changed entity inside the block.
  const mdrBone_t *bones = MDR_Bones(MDR_Frame(header, ClampedFrame(ent->e.frame, header->numFrames)));
  const mdrBone_t *oldBones = MDR_Bones(MDR_Frame(header, ClampedFrame(ent->e.oldframe, header->numFrames)));

  // Called before the batch counts are read, so the base and the write position below hold even if
  // it changes them.
  RB_CheckOverflow(surface->numVerts, surface->numTriangles * 3);

  const int32_t *tri = reinterpret_cast<const int32_t *>(reinterpret_cast<byte *>(surface) + surface->ofsTriangles);
  int indexes = surface->numTriangles * 3, base = tess.numVertexes;
  uint32_t *outIndex = tess.indexes + tess.numIndexes;
  // Surface indexes start at 0; with 100 vertices already in the batch, triangle 0, 1, 2 becomes
  // 100, 101, 102.
  for (int j = 0; j < indexes; j++) outIndex[j] = static_cast<uint32_t>(tri[j] + base);
  tess.numIndexes += indexes;

  static mdrBone_t blended[MDR_MAX_BONES];  // fixed: never allocated per draw
  if (backlerp != 0) {
    const float *a = bones[0].matrix[0], *b = oldBones[0].matrix[0];
    float *out = blended[0].matrix[0];
    // Each matrix element is mixed linearly, translation included: a backlerp of 0.25 takes 0.75
    // of the current frame. The loader's bone limit keeps this inside blended.
    for (int i = 0; i < 12 * header->numBones; i++) out[i] = a[i] * frontlerp + b[i] * backlerp;
    bones = blended;
  }

  const auto *v = reinterpret_cast<const mdrVertex_t *>(reinterpret_cast<byte *>(surface) + surface->ofsVerts);
  for (int j = 0; j < surface->numVerts; j++) {
    vec3_t pos = {0, 0, 0}, normal = {0, 0, 0};
    const auto *w = reinterpret_cast<const mdrWeight_t *>(v + 1);
    for (int k = 0; k < v->numWeights; k++, w++) {
      const mdrBone_t &bone = bones[w->boneIndex];
      for (int i = 0; i < 3; i++) {
        pos[i] += w->boneWeight * (DotProduct(bone.matrix[i], w->offset) + bone.matrix[i][3]);
        // Only the rotation part applies to a normal. The weighted sum is not brought back to unit
        // length.
        normal[i] += w->boneWeight * DotProduct(bone.matrix[i], v->normal);
      }
    }
    int n = base + j;
    VectorCopy(pos, tess.xyz[n]);
    VectorCopy(normal, tess.normal[n]);
    tess.texCoords[n][0][0] = v->texCoords[0];
    tess.texCoords[n][0][1] = v->texCoords[1];
    // After the loop w stands just past the last weight, which is where the next vertex begins.
    v = reinterpret_cast<const mdrVertex_t *>(w);
  }
  tess.numVertexes += surface->numVerts;
}

// Takes the pose of one frame without blending. The first tag whose name matches exactly, case
// included, is used; with no match dest is untouched and null is returned.
md3Tag_t *R_GetAnimTag(mdrHeader_t *mod, int frame, const char *tagName, md3Tag_t *dest) {
  frame = ClampedFrame(frame, mod->numFrames);
  const auto *tag = reinterpret_cast<const mdrTag_t *>(reinterpret_cast<byte *>(mod) + mod->ofsTags);
  for (int i = 0; i < mod->numTags; i++, tag++) {
    if (strcmp(tag->name, tagName)) continue;
    X_strncpyz(dest->name, tag->name, sizeof(dest->name));
    const mdrBone_t &bone = MDR_Bones(MDR_Frame(mod, frame))[tag->boneIndex];
    for (int r = 0; r < 3; r++) {
      dest->origin[r] = bone.matrix[r][3];
      // The indexes are swapped because a bone holds its axes in columns and a tag holds them in
      // rows.
      for (int j = 0; j < 3; j++) dest->axis[j][r] = bone.matrix[r][j];
    }
    return dest;
  }
  return nullptr;
}
