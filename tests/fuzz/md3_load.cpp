// MD3 files: the input is a model file registered on an empty shader registry. A model that
// loads must keep every record inside its block: tags, triangles indexing the surface's own
// vertices, vertices of every frame, shader indexes of the registry; the tag and bounds queries
// answer for any frame.
#include "renderer/tr_md3.h"
#include "tests/fuzz/fuzz_renderer.h"

namespace {

volatile float sink;

void CheckMd3(const md3Header_t *h) {
  const byte *base = reinterpret_cast<const byte *>(h);
  if (h->numFrames < 1 || h->numTags < 0 || h->numSurfaces < 0) __builtin_trap();
  const auto *frames = reinterpret_cast<const md3Frame_t *>(base + h->ofsFrames);
  sink = frames[h->numFrames - 1].radius;
  const byte *s = base + h->ofsSurfaces;
  for (int i = 0; i < h->numSurfaces; i++) {
    const auto *surf = reinterpret_cast<const md3Surface_t *>(s);
    if (surf->ident != SURFKIND_MD3 || surf->numFrames != h->numFrames) __builtin_trap();
    if (surf->numVerts < 0 || surf->numVerts > 999 || surf->numTriangles < 0) __builtin_trap();
    const auto *tri = reinterpret_cast<const md3Triangle_t *>(s + surf->ofsTriangles);
    for (int t = 0; t < surf->numTriangles; t++) {
      for (int32_t index : tri[t].indexes) {
        if (index < 0 || index >= surf->numVerts) __builtin_trap();
      }
    }
    const auto *shaders = reinterpret_cast<const md3Shader_t *>(s + surf->ofsShaders);
    for (int j = 0; j < surf->numShaders; j++) {
      if (shaders[j].shaderIndex < 0 || shaders[j].shaderIndex >= tr.shaderCount) __builtin_trap();
    }
    if (surf->numVerts) {
      const auto *xyz = reinterpret_cast<const md3XyzNormal_t *>(s + surf->ofsXyzNormals);
      sink = xyz[surf->numVerts * surf->numFrames - 1].xyz[0];
      sink = reinterpret_cast<const md3St_t *>(s + surf->ofsSt)[surf->numVerts - 1].st[1];
    }
    s += surf->ofsEnd;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 18)) return 0;
  if (fuzzing::StartShaders("models/fuzz.md3", data, size)) {
    R_ModelInit();
    rhandle_t h = RE_RegisterModel("models/fuzz.md3");
    const modelRecord_t *mod = R_GetModelByHandle(h);
    if (h) {
      if (mod->type != MODELKIND_MD3 || mod->numLods < 1 || !mod->md3[0]) __builtin_trap();
      CheckMd3(mod->md3[0]);
    } else if (tr.models[1]->type != MODELKIND_BAD) {
      __builtin_trap();
    }
    orientation_t tag;
    for (int frame : {-1, 0, 1, 1 << 30})
      R_LerpTag(&tag, h, frame, 0, 0.5f, "tag_head");
    vec3_t mins, maxs;
    R_ModelBounds(h, mins, maxs);
    fuzzing::CheckShaders();
  }
  fuzzing::StopShaders();
  return 0;
}
