// The least surface tessellators: scene polygons are tessellated, the other kinds add nothing.
#include "renderer/tr_local.h"
#include "renderer/tr_surface.h"

// Keeps the batch inside its fixed arrays and turns polygons into triangle fans. Handlers are
// reached through a table indexed by surface kind, and one that adds geometry reserves room first,
// then writes at the batch's counts and raises them last.
void RB_CheckOverflow(int verts, int indexes) {
  // The comparison is strict, so a request equal to the maximum fails even on an empty batch; the
  // checks below therefore use >=.
  if (tess.numVertexes + verts < SHADER_MAX_VERTEXES && tess.numIndexes + indexes < SHADER_MAX_INDEXES) {
    return;
  }
  RB_EndSurface();
  if (verts >= SHADER_MAX_VERTEXES) {
    ri.Error(ERRLEVEL_DROP, "RB_CheckOverflow: verts > MAX (%d > %d)", verts, SHADER_MAX_VERTEXES);
  }
  if (indexes >= SHADER_MAX_INDEXES) {
    ri.Error(ERRLEVEL_DROP, "RB_CheckOverflow: indices > MAX (%d > %d)", indexes, SHADER_MAX_INDEXES);
  }
  RB_BeginSurface(tess.shader, tess.fogNum);
}

namespace {

void RB_SurfaceBad(void *) { ri.Printf(REFPRINT_ALL, "Bad surface tesselated.\n"); }
void RB_SurfaceSkip(void *) {}

void RB_SurfacePolychain(void *surface) {
  const srfPoly_t *p = static_cast<const srfPoly_t *>(surface);
  // A fan of n vertexes has n - 2 triangles: 5 vertexes need 3 triangles, so 9 indexes.
  RB_CheckOverflow(p->numVerts, 3 * (p->numVerts - 2));
  int numv = tess.numVertexes;
  for (int i = 0; i < p->numVerts; i++) {
    VectorCopy(p->verts[i].xyz, tess.xyz[numv]);
    tess.texCoords[numv][0][0] = p->verts[i].st[0];
    tess.texCoords[numv][0][1] = p->verts[i].st[1];
    for (int c = 0; c < 4; c++) {
      tess.vertexColors[numv][c] = p->verts[i].modulate[c];
    }
    numv++;
  }
  for (int i = 0; i < p->numVerts - 2; i++) {
    // tess.numVertexes still names the polygon's first vertex, the hub of the fan, because it is
    // raised only after this loop.
    tess.indexes[tess.numIndexes + 0] = static_cast<uint32_t>(tess.numVertexes);
    tess.indexes[tess.numIndexes + 1] = static_cast<uint32_t>(tess.numVertexes + i + 1);
    tess.indexes[tess.numIndexes + 2] = static_cast<uint32_t>(tess.numVertexes + i + 2);
    tess.numIndexes += 3;
  }
  tess.numVertexes = numv;
}

}  // namespace

// ORDER SURFKIND
void (*rb_surfaceTable[SURFKIND_COUNT])(void *) = {
    RB_SurfaceBad,     RB_SurfaceSkip,    RB_SurfaceSkip, RB_SurfaceSkip, RB_SurfaceSkip, RB_SurfacePolychain,
    RB_SurfaceSkip,    RB_MDRSurfaceAnim, RB_IXMSurfaceAnim, RB_SurfaceSkip, RB_SurfaceSkip,
};
