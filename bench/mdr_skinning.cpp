// MDR skinning: the back end's RB_MDRSurfaceAnim over a loaded surface of 999 vertices with
// three weights each on 64 bones, with two frames blended and unblended, in vertices per
// second, against a reference loop of the same arithmetic over the same block compiled -O3.
#include <benchmark/benchmark.h>

#include <string>

#include "core/common.h"
#include "renderer/tr_local.h"
#include "renderer/tr_mdr.h"
#include "tests/fixtures/renderer/mdr_writer.h"
#include "tests/fixtures/renderer/ref_host.h"
#include "tests/fixtures/renderer/shader_scripts.h"
#include "tests/fixtures/tempdir.h"

namespace {

// Times the renderer's MDR skinning and a plain loop on the same loaded surface. On first use
// benchModel generates a model, writes it to a temporary directory, starts enough of the renderer
// to register it and keeps pointers into the loaded block. Both benchmarks skin that surface into
// the global tess, the renderer taking its frames from backEnd.currentEntity and the reference
// loop taking them as arguments. The benchmark argument picks frame 1 alone or frame 1 blended
// with frame 0.
constexpr int kVerts = 999, kBones = 64;

// The two pointers refer to the renderer's loaded model data and are not owned here.
struct BenchModel {
  fixtures::TempDir dir;
  mdrHeader_t *header = nullptr;
  mdrSurface_t *surface = nullptr;
};

BenchModel &benchModel() {
  static BenchModel *m = [] {
    auto *b = new BenchModel;
    fixtures::MdrModel model = fixtures::sampleMdr(2, 1, kBones);
    fixtures::MdrSurface &s = model.lods[0][0];
    s.verts.clear();
    s.triangles.clear();
    for (int i = 0; i < kVerts; i++) {
      fixtures::MdrVertex v{{0, 0, 1}, {0, 0}, {}};
      // Vertex 60 uses bones 60, 3 and 10, the last two wrapping past 64. The three equal weights
      // add up to one.
      for (int w = 0; w < 3; w++) v.weights.push_back({(i + 7 * w) % kBones, 1.0f / 3, {1.0f * w, 2, 3}});
      s.verts.push_back(v);
    }
    // 333 separate triangles, which use each of the 999 vertices once.
    for (int i = 0; i + 2 < kVerts; i += 3) s.triangles.push_back({i, i + 1, i + 2});
    fixtures::writeGameFile(b->dir.path(), "models/bench.mdr", fixtures::mdrBytes(model));
    fixtures::startRefCore();
    fixtures::resetRefHost();
    // The host hooks and the file root must be in place before the renderer calls below, which
    // register settings and read the model file through them.
    ri = fixtures::makeRefHost();
    fixtures::refHost().fsRoot = b->dir.path();
    R_Register();
    // Clears the renderer's globals before the shader and model setup fills them; doing it later
    // would wipe out the default shader and the model list.
    memset(&tr, 0, sizeof(tr));
    R_InitShaders();
    R_ModelInit();
    rhandle_t h = RE_RegisterModel("models/bench.mdr");
    b->header = static_cast<mdrHeader_t *>(R_GetModelByHandle(h)->modelData);
    // ofsLODs counts from the header, but ofsSurfaces counts from the LOD itself. This reaches the
    // first surface of the first LOD.
    auto *lod = reinterpret_cast<mdrLOD_t *>(reinterpret_cast<byte *>(b->header) + b->header->ofsLODs);
    b->surface = reinterpret_cast<mdrSurface_t *>(reinterpret_cast<byte *>(lod) + lod->ofsSurfaces);
    return b;
  }();
  return *m;
}

// The same skinning as the back end's, written plainly.
__attribute__((noinline)) void ReferenceSkin(const mdrHeader_t *header, const mdrSurface_t *surface, int frame,
                                             int oldframe, float backlerp) {
  static mdrBone_t blended[MDR_MAX_BONES];
  const auto *base = reinterpret_cast<const byte *>(header);
  int64_t frameSize = MDR_FrameSize(header->numBones);
  // Frames lie frameSize bytes apart, and each one's bones follow directly after its mdrFrame_t.
  const auto *a = reinterpret_cast<const mdrBone_t *>(base + header->ofsFrames + frame * frameSize + sizeof(mdrFrame_t));
  const auto *b = reinterpret_cast<const mdrBone_t *>(base + header->ofsFrames + oldframe * frameSize + sizeof(mdrFrame_t));
  const mdrBone_t *bones = a;
  // With equal frames or a backlerp of 0 the blend would just give frame's own matrices, so they
  // are used in place.
  if (frame != oldframe && backlerp != 0) {
    for (int i = 0; i < header->numBones; i++) {
      for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 4; c++) {
          // backlerp is the share of the old frame: at 0.3, entries 10 in frame and 20 in oldframe
          // give 10 * 0.7 + 20 * 0.3 = 13.
          blended[i].matrix[r][c] = a[i].matrix[r][c] * (1 - backlerp) + b[i].matrix[r][c] * backlerp;
        }
      }
    }
    bones = blended;
  }
  const auto *tri = reinterpret_cast<const int32_t *>(reinterpret_cast<const byte *>(surface) + surface->ofsTriangles);
  for (int i = 0; i < 3 * surface->numTriangles; i++) tess.indexes[i] = static_cast<uint32_t>(tri[i]);
  const auto *v = reinterpret_cast<const mdrVertex_t *>(reinterpret_cast<const byte *>(surface) + surface->ofsVerts);
  for (int j = 0; j < surface->numVerts; j++) {
    float p[3] = {0, 0, 0}, n[3] = {0, 0, 0};
    // The weights sit right behind their vertex, so vertex size varies with numWeights and the
    // vertices can't be indexed as an array.
    const auto *w = reinterpret_cast<const mdrWeight_t *>(v + 1);
    for (int k = 0; k < v->numWeights; k++, w++) {
      const float(*m)[4] = bones[w->boneIndex].matrix;
      for (int i = 0; i < 3; i++) {
        // Each offset is in its bone's space, so the translation is weighted too. The normal below
        // is a direction and leaves the translation out.
        p[i] += w->boneWeight * (m[i][0] * w->offset[0] + m[i][1] * w->offset[1] + m[i][2] * w->offset[2] + m[i][3]);
        n[i] += w->boneWeight * (m[i][0] * v->normal[0] + m[i][1] * v->normal[1] + m[i][2] * v->normal[2]);
      }
    }
    for (int i = 0; i < 3; i++) {
      tess.xyz[j][i] = p[i];
      tess.normal[j][i] = n[i];
    }
    tess.texCoords[j][0][0] = v->texCoords[0];
    tess.texCoords[j][0][1] = v->texCoords[1];
    // w now stands just past the last weight, where the next vertex begins.
    v = reinterpret_cast<const mdrVertex_t *>(w);
  }
}

void BM_MdrSurfaceAnim(benchmark::State &state) {
  BenchModel &m = benchModel();
  // Static, so it starts zeroed and backEnd.currentEntity still points at a live object after the
  // function returns.
  static sceneEntity_t ent;
  ent.e.frame = 1;
  // Argument 1 makes the frames differ and so asks for blending; with argument 0 they match, and
  // backlerp has nothing to blend.
  ent.e.oldframe = state.range(0) ? 0 : 1;
  ent.e.backlerp = 0.3f;
  backEnd.currentEntity = &ent;
  tess.shader = tr.defaultShader;
  for (auto _ : state) {
    // Starts each pass from an empty tess; otherwise the surfaces would pile up behind one
    // another.
    tess.numVertexes = tess.numIndexes = 0;
    RB_MDRSurfaceAnim(m.surface);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVerts);
  state.SetLabel(state.range(0) ? "blended" : "one frame");
}
BENCHMARK(BM_MdrSurfaceAnim)->Arg(0)->Arg(1);

void BM_ReferenceSkinO3(benchmark::State &state) {
  BenchModel &m = benchModel();
  for (auto _ : state) {
    // Uses the same frame pair and backlerp as the renderer's benchmark, so both do equal work for
    // a given argument.
    ReferenceSkin(m.header, m.surface, 1, state.range(0) ? 0 : 1, 0.3f);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVerts);
  state.SetLabel(state.range(0) ? "blended" : "one frame");
}
BENCHMARK(BM_ReferenceSkinO3)->Arg(0)->Arg(1);

}  // namespace
