// IXM skinning and pose matrices against plain reference loops built at -O3: a mesh of 999
// vertexes, each blending four of 128 joints between two frames, and the 128 pose matrices of a
// chain blended between two frames. Rates are vertexes (or joints) per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "renderer/tr_ixm.h"
#include "renderer/tr_local.h"

namespace {

// Times the renderer's IXM pose and skinning code beside plain loops, on a model assembled in
// memory instead of loaded from a file. Model fills its vectors with repeatable pseudo-random data
// and then wires an ixmModelData_t and a surface to them. The reference path has two stages:
// ReferencePoseMats turns two frames into one matrix per joint, and ReferenceSkin applies those to
// the vertexes. The surface benchmark instead goes through the global backEnd and tess. Both sides
// blend frame 0 with frame 1 at a backlerp of 0.3.
constexpr int kJoints = 128, kVerts = 999, kFrames = 2;

// data holds raw pointers into the vectors, and data and surface point at each other. The vectors
// must not grow after the constructor, and a copied Model would still point into the old one.
struct Model {
  std::vector<float> positions, texcoords, normals, weights, poseMats;
  std::vector<byte> indexes, colors;
  std::vector<int32_t> triangles, parents;
  ixmSurface_t surface{};
  ixmModelData_t data{};

  Model() {
    uint32_t r = 7;
    // Takes 16 bits of the generator state as a fraction from 0 up to but not including 1; 0x8000
    // gives 0.5.
    auto next = [&r] {
      r = r * 1103515245u + 12345u;
      return static_cast<float>((r >> 8) & 0xffff) / 65536.0f;
    };
    for (int v = 0; v < kVerts; v++) {
      for (int k = 0; k < 3; k++) positions.push_back(next() * 10);
      normals.insert(normals.end(), {0, 0, 1});
      texcoords.insert(texcoords.end(), {next(), next()});
      // The weights add up to one, so the blended matrix needs no rescaling.
      weights.insert(weights.end(), {0.4f, 0.3f, 0.2f, 0.1f});
      // Vertex 120 blends joints 120, 23, 54 and 85, the last three wrapped at 128.
      for (int k = 0; k < 4; k++) indexes.push_back(static_cast<byte>((v + 31 * k) % kJoints));
      colors.insert(colors.end(), {255, 255, 255, 255});
    }
    for (int t = 0; t + 2 < kVerts; t += 3) triangles.insert(triangles.end(), {t, t + 1, t + 2});
    // A single chain: joint 0 gets parent -1 and is the root, and every other joint hangs from the
    // one before it. Parents thus come before their children, as ReferencePoseMats requires.
    for (int j = 0; j < kJoints; j++) parents.push_back(j - 1);
    // Near-identity rotations with small moves, so that products of the chain stay bounded.
    for (int m = 0; m < kFrames * kJoints; m++) {
      float rot[4] = {0, 0, 0.02f * next(), 1}, scale[3] = {1, 1, 1}, trans[3] = {next(), next(), 0};
      float mat[12];
      JointToMatrix(rot, scale, trans, mat);
      // Stored frame by frame, 12 floats per joint. A frame takes 128 * 12 = 1536 floats, so joint
      // 5 of frame 1 starts at 1536 + 60 = 1596.
      poseMats.insert(poseMats.end(), mat, mat + 12);
    }
    data.numVertexes = kVerts;
    data.numTriangles = static_cast<int32_t>(triangles.size() / 3);
    data.numFrames = kFrames;
    data.numSurfaces = 1;
    data.numJoints = data.numPoses = kJoints;
    data.surfaces = &surface;
    data.positions = positions.data();
    data.texcoords = texcoords.data();
    data.normals = normals.data();
    data.blendIndexes = indexes.data();
    data.blendWeights = weights.data();
    // Has to agree with the element type of weights, since blendWeights is an untyped pointer that
    // ReferenceSkin casts to float.
    data.blendWeightFormat = IXM_FLOAT;
    data.colors = colors.data();
    data.triangles = triangles.data();
    data.jointParents = parents.data();
    data.poseMats = poseMats.data();
    surface.surfaceType = SURFKIND_IXM;
    surface.data = &data;
    surface.numVertexes = kVerts;
    surface.numTriangles = data.numTriangles;
  }
};

Model &model() {
  static Model m;
  return m;
}

// The reference pose matrices: the same blend and chain products, written as plain loops.
__attribute__((noinline)) void ReferencePoseMats(const ixmModelData_t *d, float backlerp, float *out) {
  // a is frame 0 and b is frame 1; the pair is fixed here, so the renderer's calls must use frame
  // 0 with old frame 1 to match.
  const float *a = d->poseMats, *b = d->poseMats + 12 * d->numPoses;
  for (int j = 0; j < d->numPoses; j++) {
    float m[12];
    for (int i = 0; i < 12; i++) m[i] = a[12 * j + i] * (1 - backlerp) + b[12 * j + i] * backlerp;
    int p = d->jointParents[j];
    float *o = out + 12 * j;
    // A root has no parent to multiply by, so its blended matrix is already final.
    if (p < 0) {
      memcpy(o, m, sizeof(m));
      continue;
    }
    // Reads the parent's finished result from out, which is right only if the parent has a lower
    // index than the joint.
    const float *q = out + 12 * p;
    for (int r = 0; r < 3; r++) {
      for (int c = 0; c < 4; c++) {
        // Multiplies 3x4 matrices as if each had a last row of 0 0 0 1, so the parent's
        // translation enters in column 3 alone. With no rotation, a parent moved by 2 and a child
        // by 3 give 5.
        o[4 * r + c] = q[4 * r] * m[c] + q[4 * r + 1] * m[4 + c] + q[4 * r + 2] * m[8 + c] + (c == 3 ? q[4 * r + 3] : 0);
      }
    }
  }
}

// The reference skinning: four weighted matrices per vertex, position and cofactor normal.
__attribute__((noinline)) void ReferenceSkin(const ixmModelData_t *d, const float *mats, float (*xyz)[4],
                                             float (*normal)[4]) {
  const float *w = static_cast<const float *>(d->blendWeights);
  for (int v = 0; v < d->numVertexes; v++) {
    // The four joint matrices are summed by weight first, so position and normal are each
    // transformed once per vertex.
    float m[12] = {};
    for (int k = 0; k < 4; k++) {
      const float *src = mats + 12 * d->blendIndexes[4 * v + k];
      for (int i = 0; i < 12; i++) m[i] += w[4 * v + k] * src[i];
    }
    const float *p = d->positions + 3 * v, *n = d->normals + 3 * v;
    for (int r = 0; r < 3; r++) {
      xyz[v][r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
      // Row r of the cofactor matrix is the cross product of the two rows after it, wrapping
      // round: row 1 uses rows 2 and 0. This keeps normals perpendicular under uneven scale
      // without an inverse, but does not restore unit length.
      const float *a = m + 4 * ((r + 1) % 3), *b = m + 4 * ((r + 2) % 3);
      normal[v][r] = (a[1] * b[2] - a[2] * b[1]) * n[0] + (a[2] * b[0] - a[0] * b[2]) * n[1] +
                     (a[0] * b[1] - a[1] * b[0]) * n[2];
    }
    // The fourth component is 1 for a point and 0 for a direction.
    xyz[v][3] = 1;
    normal[v][3] = 0;
  }
}

void BM_ComputePoseMats(benchmark::State &state) {
  static float out[kJoints * 12];
  for (auto _ : state) {
    // Frame 0, old frame 1 and backlerp 0.3 are the inputs ReferencePoseMats works from.
    ComputePoseMats(&model().data, 0, 1, 0.3f, out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kJoints);
}
BENCHMARK(BM_ComputePoseMats);

void BM_ReferencePoseMats(benchmark::State &state) {
  static float out[kJoints * 12];
  for (auto _ : state) {
    ReferencePoseMats(&model().data, 0.3f, out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kJoints);
}
BENCHMARK(BM_ReferencePoseMats);

// The back end's whole surface: pose matrices, skinning, texture coordinates, colours, indexes.
void BM_IXMSurfaceAnim(benchmark::State &state) {
  sceneEntity_t ent;
  memset(&ent, 0, sizeof(ent));
  ent.e.frame = 0;
  ent.e.oldframe = 1;
  ent.e.backlerp = 0.3f;
  backEnd.currentEntity = &ent;
  for (auto _ : state) {
    // Empties tess so that each pass writes the surface from the start instead of appending it.
    tess.numVertexes = tess.numIndexes = 0;
    RB_IXMSurfaceAnim(&model().surface);
    benchmark::ClobberMemory();
  }
  tess.numVertexes = tess.numIndexes = 0;
  // ent lives on this function's stack, so the global pointer to it is cleared before returning.
  backEnd.currentEntity = nullptr;
  state.SetItemsProcessed(state.iterations() * kVerts);
}
BENCHMARK(BM_IXMSurfaceAnim);

void BM_ReferenceSkin(benchmark::State &state) {
  static float mats[kJoints * 12];
  static float xyz[kVerts][4], normal[kVerts][4];
  for (auto _ : state) {
    // Recomputed on every pass because the surface benchmark's time includes the pose matrices
    // too. Texture coordinates, colours and indexes are not copied here.
    ReferencePoseMats(&model().data, 0.3f, mats);
    ReferenceSkin(&model().data, mats, xyz, normal);
    benchmark::DoNotOptimize(xyz);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVerts);
}
BENCHMARK(BM_ReferenceSkin);

}  // namespace
