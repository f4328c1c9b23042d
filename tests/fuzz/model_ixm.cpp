// IXM models: the input is a ".ixm" file registered into a fresh record; a model that loads is
// skinned surface by surface, frames in and out of range, and asked for tags: every index the
// skinning writes must lie inside its batch.
#include "renderer/tr_ixm.h"
#include "tests/fuzz/fuzz_renderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 16)) return 0;
  if (fuzzing::StartShaders("models/fuzz.ixm", data, size)) {
    R_ModelInit();
    modelRecord_t *mod = R_AllocModel();
    try {
      if (R_RegisterIXM("models/fuzz.ixm", mod)) {
        if (mod->type != MODELKIND_IXM) __builtin_trap();
        const auto *model = static_cast<const ixmModelData_t *>(mod->modelData);
        sceneEntity_t ent;
        memset(&ent, 0, sizeof(ent));
        backEnd.currentEntity = &ent;
        const int frames[][2] = {{0, 0}, {1, 0}, {-7, model->numFrames}, {model->numFrames - 1, 3}};
        for (const auto &f : frames) {
          ent.e.frame = f[0];
          ent.e.oldframe = f[1];
          ent.e.backlerp = 0.25f;
          for (int s = 0; s < model->numSurfaces; s++) {
            tess.numVertexes = tess.numIndexes = 0;
            RB_IXMSurfaceAnim(&model->surfaces[s]);
            if (tess.numVertexes != model->surfaces[s].numVertexes) __builtin_trap();
            for (int i = 0; i < tess.numIndexes; i++) {
              if (tess.indexes[i] >= static_cast<uint32_t>(tess.numVertexes)) __builtin_trap();
            }
          }
          orientation_t tag;
          const char *name = model->numJoints ? model->jointNames : "none";
          R_IXMLerpTag(&tag, mod->modelData, f[0], f[1], 0.5f, name);
        }
        tess.numVertexes = tess.numIndexes = 0;
        backEnd.currentEntity = nullptr;
      } else if (mod->type != MODELKIND_BAD) {
        __builtin_trap();
      }
    } catch (const fuzzing::RendererDrop &) {
    }
  }
  fuzzing::StopShaders();
  return 0;
}
