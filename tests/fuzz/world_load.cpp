// The renderer's map loader over hostile files: the input as it is, and as byte edits to one of
// the named test maps (so that most runs get past the header). A loaded world is then walked:
// every node, leaf run, surface payload and grid must be whole. Lightmaps are skipped (vertex
// lighting), so nothing reaches GL.
#include "tests/fixtures/bspmaps.h"
#include "tests/fuzz/fuzz_renderer.h"

namespace {

void *tempAlloc(int size) { return malloc(size > 0 ? static_cast<size_t>(size) : 1); }

const std::string &Base(int which) {
  static std::string maps[4];
  static const char *names[4] = {"rooms", "touchingpatches", "portal", "patches"};
  if (maps[which].empty()) {
    fixtures::BspScene s;
    fixtures::maps::ByName(names[which], &s);
    maps[which] = fixtures::WriteBsp(s);
  }
  return maps[which];
}

void CheckWorld() {
  const worldMap_t &w = s_worldData;
  if (tr.world != &w || w.numnodes < 1) __builtin_trap();
  for (int i = 0; i < w.numnodes; i++) {
    const worldNode_t &n = w.nodes[i];
    if (n.contents == -1) {
      if (i >= w.numDecisionNodes) __builtin_trap();
      volatile float d = n.plane->dist + n.children[0]->mins[0] + n.children[1]->maxs[0];
      (void)d;
      continue;
    }
    if (n.cluster >= w.numClusters || n.area >= 256) __builtin_trap();
    for (int k = 0; k < n.nummarksurfaces; k++) {
      const worldSurface_t *s = n.firstmarksurface[k];
      if (s < w.surfaces || s >= w.surfaces + w.numsurfaces) __builtin_trap();
    }
  }
  for (int i = 0; i < w.numsurfaces; i++) {
    const worldSurface_t &s = w.surfaces[i];
    if (!s.data || !s.shader || s.fogIndex < 0 || s.fogIndex >= w.numfogs) __builtin_trap();
    if (*s.data == SURFKIND_GRID) {
      auto *g = reinterpret_cast<gridSurface_t *>(s.data);
      if (g->width < 2 || g->width > 65 || g->height < 2 || g->height > 65) __builtin_trap();
      volatile float e = g->widthLodError[g->width - 1] + g->heightLodError[g->height - 1];
      (void)e;
    } else if (*s.data == SURFKIND_FACE) {
      auto *f = reinterpret_cast<faceSurface_t *>(s.data);
      for (int k = 0; k < f->numIndices; k++) {
        if (R_FaceIndexes(f)[k] < 0 || R_FaceIndexes(f)[k] >= f->numPoints) __builtin_trap();
      }
    }
  }
  char token[64];
  for (int k = 0; k < 100000 && R_GetEntityToken(token, sizeof(token)); k++) {
  }
}

void Load(const std::string &bytes) {
  if (!fuzzing::StartShaders("maps/fuzz.bsp", reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size())) {
    fuzzing::StopShaders();
    return;
  }
  ri.Hunk_AllocateTempMemory = tempAlloc;
  ri.Hunk_FreeTempMemory = fuzzing::rendererFree;
  Cvar_Set("r_vertexLight", "1");
  try {
    RE_LoadWorldMap("maps/fuzz.bsp");
    CheckWorld();
  } catch (const fuzzing::RendererDrop &) {
    if (tr.world) __builtin_trap();  // a failed load leaves no world
  }
  fuzzing::StopShaders();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  Load(std::string(reinterpret_cast<const char *>(data), size));
  // byte 0 picks a map; then edits of 4 bytes: a 24-bit position and the value
  std::string map = Base(data[0] & 3);
  for (size_t i = 1; i + 4 <= size; i += 4) {
    size_t at = (data[i] | data[i + 1] << 8 | data[i + 2] << 16) % map.size();
    map[at] = static_cast<char>(data[i + 3]);
  }
  if (data[0] & 0x80) map.resize(map.size() * (data[0] & 0x7f) / 128);
  Load(map);
  return 0;
}
