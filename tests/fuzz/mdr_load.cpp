// MDR files: the input is a model file registered on an empty shader registry. A model that
// loads is skinned in every level for its first and last frames, blended, which reads every
// weight's bone and every triangle index; the tags and bounds answer for any frame.
#include "renderer/tr_mdr.h"
#include "tests/fuzz/fuzz_renderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 18)) return 0;
  if (fuzzing::StartShaders("models/fuzz.mdr", data, size)) {
    R_ModelInit();
    rhandle_t h = RE_RegisterModel("models/fuzz.mdr");
    const modelRecord_t *mod = R_GetModelByHandle(h);
    if (h) {
      auto *hdr = static_cast<mdrHeader_t *>(mod->modelData);
      if (mod->type != MODELKIND_MDR || !hdr || hdr->numFrames < 1 || hdr->numBones > MDR_MAX_BONES) __builtin_trap();
      static sceneEntity_t ent;
      memset(&ent, 0, sizeof(ent));
      ent.e.frame = hdr->numFrames - 1;
      ent.e.backlerp = 0.5f;
      backEnd.currentEntity = &ent;
      byte *lod = reinterpret_cast<byte *>(hdr) + hdr->ofsLODs;
      for (int l = 0; l < hdr->numLODs; l++) {
        const auto *d = reinterpret_cast<const mdrLOD_t *>(lod);
        byte *surf = lod + d->ofsSurfaces;
        for (int s = 0; s < d->numSurfaces; s++) {
          auto *sf = reinterpret_cast<mdrSurface_t *>(surf);
          if (sf->ident != SURFKIND_MDR || sf->numVerts < 0 || sf->numVerts > 999) __builtin_trap();
          tess.numVertexes = tess.numIndexes = 0;
          RB_MDRSurfaceAnim(sf);
          if (tess.numVertexes != sf->numVerts) __builtin_trap();
          for (int i = 0; i < tess.numIndexes; i++) {
            if (tess.indexes[i] >= static_cast<uint32_t>(sf->numVerts)) __builtin_trap();
          }
          surf += sf->ofsEnd;
        }
        lod += d->ofsEnd;
      }
    } else if (tr.models[1]->type != MODELKIND_BAD) {
      __builtin_trap();
    }
    orientation_t tag;
    for (int frame : {-1, 0, 1, 1 << 30}) R_LerpTag(&tag, h, frame, 0, 0.5f, "tag_b1");
    vec3_t mins, maxs;
    R_ModelBounds(h, mins, maxs);
    fuzzing::CheckShaders();
  }
  fuzzing::StopShaders();
  return 0;
}
