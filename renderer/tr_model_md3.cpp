// MD3 models: up to three level-of-detail files kept as read and converted to host order in
// place, and the queuing of an entity's surfaces (drawn by the mesh tessellator).
#include <algorithm>
#include <vector>

#include "renderer/tr_local.h"
#include "renderer/tr_md3.h"

namespace {

struct region_t {
  int64_t start, end;
};

// The byte regions of one kept file. Every record must lie inside the kept bytes, on a 4-byte
// boundary, and no two may share a byte: each byte is then converted once and nothing written
// at load (shader indexes, names) can change a record that was already checked.
struct md3Regions_t {
  int64_t kept;
  std::vector<region_t> list;

  bool add(int64_t start, int64_t size) {
    if (start < 0 || size < 0 || (start & 3) || start + size > kept) return false;
    if (size) list.push_back({start, start + size});
    return true;
  }
  bool disjoint() {
    std::sort(list.begin(), list.end(), [](const region_t &a, const region_t &b) { return a.start < b.start; });
    for (size_t i = 1; i < list.size(); i++) {
      if (list[i].start < list[i - 1].end) return false;
    }
    return true;
  }
};

void SwapLongs(void *p, int64_t count) {
  auto *v = static_cast<int32_t *>(p);
  for (int64_t i = 0; i < count; i++) v[i] = LittleLong(v[i]);
}
void SwapFloats(void *p, int64_t count) {
  auto *v = static_cast<float *>(p);
  for (int64_t i = 0; i < count; i++) v[i] = LittleFloat(v[i]);
}
void SwapShorts(void *p, int64_t count) {
  auto *v = static_cast<int16_t *>(p);
  for (int64_t i = 0; i < count; i++) v[i] = LittleShort(v[i]);
}

template <class T>
T *At(void *base, int64_t ofs) {
  return reinterpret_cast<T *>(static_cast<byte *>(base) + ofs);
}

void Broken(const char *modName) { ri.Printf(REFPRINT_WARNING, "R_LoadMD3: %s has broken structure.\n", modName); }

// Checks every count and region of the kept bytes (header already in host order, the rest
// still as in the file) before anything is converted.
bool R_CheckMD3(md3Header_t *h, int64_t kept, const char *modName) {
  md3Regions_t regions{kept, {}};
  int64_t numFrames = h->numFrames;
  bool ok = h->numTags >= 0 && h->numSurfaces >= 0 && regions.add(0, sizeof(md3Header_t)) &&
            regions.add(h->ofsFrames, numFrames * static_cast<int64_t>(sizeof(md3Frame_t))) &&
            regions.add(h->ofsTags, numFrames * h->numTags * static_cast<int64_t>(sizeof(md3Tag_t)));
  int64_t ofs = h->ofsSurfaces;
  for (int i = 0; ok && i < h->numSurfaces; i++) {
    if (!regions.add(ofs, sizeof(md3Surface_t))) {
      ok = false;
      break;
    }
    const md3Surface_t *s = At<md3Surface_t>(h, ofs);
    char name[MAX_QPATH];
    X_strncpyz(name, s->name, sizeof(name));
    int32_t numVerts = LittleLong(s->numVerts), numTriangles = LittleLong(s->numTriangles);
    if (numVerts > MD3_MAX_VERTS) {
      ri.Printf(REFPRINT_WARNING, "R_LoadMD3: %s has more than %i verts on %s (%i).\n", modName, MD3_MAX_VERTS,
                name[0] ? name : "a surface", numVerts);
      return false;
    }
    if (static_cast<int64_t>(numTriangles) * 3 > SHADER_MAX_INDEXES - 1) {
      ri.Printf(REFPRINT_WARNING, "R_LoadMD3: %s has more than %i triangles on %s (%i).\n", modName,
                MD3_MAX_TRIANGLES, name[0] ? name : "a surface", numTriangles);
      return false;
    }
    int32_t numShaders = LittleLong(s->numShaders), ofsEnd = LittleLong(s->ofsEnd);
    // Every surface has the file's frames: the mesh tessellator indexes vertices by frame.
    ok = LittleLong(s->numFrames) == numFrames && numVerts >= 0 && numTriangles >= 0 && numShaders >= 0 &&
         ofsEnd >= static_cast<int32_t>(sizeof(md3Surface_t)) &&
         regions.add(ofs + LittleLong(s->ofsShaders), numShaders * static_cast<int64_t>(sizeof(md3Shader_t))) &&
         regions.add(ofs + LittleLong(s->ofsTriangles), numTriangles * static_cast<int64_t>(sizeof(md3Triangle_t))) &&
         regions.add(ofs + LittleLong(s->ofsSt), numVerts * static_cast<int64_t>(sizeof(md3St_t))) &&
         regions.add(ofs + LittleLong(s->ofsXyzNormals), numVerts * numFrames * static_cast<int64_t>(sizeof(md3XyzNormal_t)));
    ofs += ofsEnd;
  }
  if (!ok || !regions.disjoint()) {
    Broken(modName);
    return false;
  }
  return true;
}

// Surface names lose a "_1"-style suffix so that skins name every level's surface alike.
void R_NormalizeSurfaceName(char *name) {
  X_strlwr(name);
  size_t len = strlen(name);
  if (len > 2 && name[len - 2] == '_') name[len - 2] = 0;
}

// Converts the checked records in place and registers the surfaces' shaders.
bool R_ConvertMD3(md3Header_t *h, const char *modName) {
  auto *frame = At<md3Frame_t>(h, h->ofsFrames);
  for (int i = 0; i < h->numFrames; i++, frame++) SwapFloats(frame, 10);
  auto *tag = At<md3Tag_t>(h, h->ofsTags);
  for (int64_t i = 0; i < static_cast<int64_t>(h->numTags) * h->numFrames; i++, tag++) {
    tag->name[MAX_QPATH - 1] = 0;
    SwapFloats(tag->origin, 12);
  }
  auto *surf = At<md3Surface_t>(h, h->ofsSurfaces);
  for (int i = 0; i < h->numSurfaces; i++) {
    surf->ident = SURFKIND_MD3;
    SwapLongs(&surf->flags, 10);
    surf->name[MAX_QPATH - 1] = 0;
    R_NormalizeSurfaceName(surf->name);

    auto *shader = At<md3Shader_t>(surf, surf->ofsShaders);
    for (int j = 0; j < surf->numShaders; j++, shader++) {
      shader->name[MAX_QPATH - 1] = 0;
      shaderRecord_t *sh = R_FindShader(shader->name, LMINDEX_NONE, 1);
      shader->shaderIndex = sh->defaulted ? 0 : sh->index;
    }
    auto *tri = At<md3Triangle_t>(surf, surf->ofsTriangles);
    SwapLongs(tri, 3 * static_cast<int64_t>(surf->numTriangles));
    for (int j = 0; j < surf->numTriangles; j++) {
      for (int k = 0; k < 3; k++) {
        if (tri[j].indexes[k] < 0 || tri[j].indexes[k] >= surf->numVerts) {
          Broken(modName);
          return false;
        }
      }
    }
    SwapFloats(At<md3St_t>(surf, surf->ofsSt), 2 * static_cast<int64_t>(surf->numVerts));
    SwapShorts(At<md3XyzNormal_t>(surf, surf->ofsXyzNormals), 4 * static_cast<int64_t>(surf->numVerts) * surf->numFrames);
    surf = At<md3Surface_t>(surf, surf->ofsEnd);
  }
  return true;
}

// Loads one file into level slot lod; the slot stays empty when it fails.
bool R_LoadMD3(modelRecord_t *mod, int lod, const byte *buffer, int fileSize, const char *modName) {
  if (fileSize < static_cast<int>(sizeof(md3Header_t))) {
    Broken(modName);
    return false;
  }
  md3Header_t in;
  memcpy(&in, buffer, sizeof(in));
  int version = LittleLong(in.version);
  if (version != MD3_VERSION) {
    ri.Printf(REFPRINT_WARNING, "R_LoadMD3: %s has wrong version (%i should be %i)\n", modName, version, MD3_VERSION);
    return false;
  }
  mod->type = MODELKIND_MD3;
  int size = LittleLong(in.ofsEnd);
  if (size < static_cast<int>(sizeof(md3Header_t)) || size > fileSize) {
    Broken(modName);
    return false;
  }
  mod->dataSize += size;
  auto *h = static_cast<md3Header_t *>(ri.Hunk_Alloc(size, REF_HUNK_PREF_LOW));
  memcpy(h, buffer, size);
  SwapLongs(&h->ident, 2);
  SwapLongs(&h->numFrames, 3);
  SwapLongs(&h->ofsFrames, 4);
  if (h->numFrames < 1) {
    ri.Printf(REFPRINT_WARNING, "R_LoadMD3: %s has no frames\n", modName);
    return false;
  }
  if (!R_CheckMD3(h, size, modName) || !R_ConvertMD3(h, modName)) return false;
  mod->md3[lod] = h;
  return true;
}

}  // namespace

rhandle_t R_RegisterMD3(const char *name, modelRecord_t *mod) {
  // Split at the first dot: the level files insert their number before it.
  char base[MAX_QPATH];
  X_strncpyz(base, name, sizeof(base));
  const char *ext = "md3";
  if (char *dot = strchr(base, '.')) {
    *dot = 0;
    ext = dot + 1;
  }

  int numLoaded = 0, lastLoaded = -1, failedAt = -1;
  for (int lod = MD3_MAX_LODS - 1; lod >= 0; lod--) {
    char fileName[84];
    if (lod) {
      Com_sprintf(fileName, sizeof(fileName), "%s_%d.%s", base, lod, ext);
    } else {
      Com_sprintf(fileName, sizeof(fileName), "%s.%s", base, ext);
    }
    void *buf = nullptr;
    int len = ri.FS_ReadFile(fileName, &buf);
    if (!buf) continue;
    int32_t ident = 0;
    if (len >= 4) memcpy(&ident, buf, 4);
    bool loaded = false;
    if (len >= 4 && LittleLong(ident) == MD3_IDENT) {
      loaded = R_LoadMD3(mod, lod, static_cast<const byte *>(buf), len, name);
    } else {
      ri.Printf(REFPRINT_WARNING, "R_RegisterMD3: unknown fileid for %s\n", name);
    }
    ri.FS_FreeFile(buf);
    // Frames are checked against level 0 but drawn from any level: all levels have the same.
    if (loaded && numLoaded && mod->md3[lod]->numFrames != mod->md3[lastLoaded]->numFrames) {
      ri.Printf(REFPRINT_WARNING, "R_LoadMD3: %s has %i frames, its other levels %i.\n", name,
                mod->md3[lod]->numFrames, mod->md3[lastLoaded]->numFrames);
      mod->md3[lod] = nullptr;
      loaded = false;
    }
    if (!loaded) {
      failedAt = lod;
      break;
    }
    mod->numLods++;
    numLoaded++;
    lastLoaded = lod;
  }

  if (!numLoaded) {
    mod->type = MODELKIND_BAD;
    for (md3Header_t *&slot : mod->md3) slot = nullptr;
    return 0;
  }
  if (failedAt >= 0) {
    for (int lod = failedAt; lod >= 0; lod--) mod->md3[lod] = mod->md3[lastLoaded];
    mod->numLods += failedAt;
  }
  // A missing level file draws the next coarser level that loaded.
  for (int lod = MD3_MAX_LODS - 2; lod >= 0; lod--) {
    if (!mod->md3[lod]) mod->md3[lod] = mod->md3[lod + 1];
  }
  return mod->index;
}

void R_AddMD3Surfaces(sceneEntity_t *ent) {
  modelRecord_t *mod = tr.currentModel;
  bool personal = R_IsPersonalModel(ent);
  R_CheckModelFrames(ent, mod->md3[0]->numFrames, "R_AddMD3Surfaces");

  md3Header_t *header = mod->md3[R_ComputeLOD(ent)];
  const auto *frames = At<md3Frame_t>(header, header->ofsFrames);
  if (R_CullModel(frames + ent->e.frame, frames + ent->e.oldframe, ent) == CULLRESULT_OUT) return;
  if (!personal || r_shadows->integer > 1) R_SetupEntityLighting(&tr.refdef, ent);
  int fogNum = R_ComputeFogNum(header, ent);

  auto *surface = At<md3Surface_t>(header, header->ofsSurfaces);
  for (int i = 0; i < header->numSurfaces; i++, surface = At<md3Surface_t>(surface, surface->ofsEnd)) {
    shaderRecord_t *shader;
    const skin_t *skin = nullptr;
    if (ent->e.customShader) {
      shader = R_GetShaderByHandle(ent->e.customShader);
    } else if ((shader = R_CustomSkinShader(ent, surface->name, &skin))) {
      if (shader == tr.defaultShader) {
        ri.Printf(REFPRINT_DEVELOPER, "WARNING: no shader for surface %s in skin %s\n", surface->name, skin->name);
      } else if (shader->defaulted) {
        ri.Printf(REFPRINT_DEVELOPER, "WARNING: shader %s in skin %s not found\n", shader->name, skin->name);
      }
    } else if (surface->numShaders > 0) {
      // Any skin number picks a reference; a negative one counts from the end.
      int n = surface->numShaders;
      const md3Shader_t *ref = At<md3Shader_t>(surface, surface->ofsShaders) + ((ent->e.skinNum % n) + n) % n;
      shader = ref->shaderIndex < tr.shaderCount ? tr.shaderByIndex[ref->shaderIndex] : tr.defaultShader;
    } else {
      shader = tr.defaultShader;
    }
    R_AddModelSurface(reinterpret_cast<surfaceKind_t *>(surface), shader, fogNum, ent, personal);
  }
}
