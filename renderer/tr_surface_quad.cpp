// Camera-facing quads appended to the batch (sprites, autosprites, text, sky and shadows).
#include "renderer/tr_local.h"
#include "renderer/tr_surface.h"

// Turns an origin, two half-extent vectors and a colour into four vertexes and two triangles at
// the end of the current batch, the short form passing the whole 0..1 texture range.
void RB_AddQuadStampExt(const vec3_t origin, const vec3_t left, const vec3_t up, const byte *color, float s1, float t1,
                        float s2, float t2) {
  // Must come before `base` is read, because a full batch is ended here and the vertex count
  // changes.
  RB_CheckOverflow(4, 6);
  int base = tess.numVertexes;
  // Both triangles share the diagonal 1-3; with base 8 the indexes are 8, 9, 11 and 11, 9, 10.
  const uint32_t order[6] = {0, 1, 3, 3, 1, 2};
  for (int i = 0; i < 6; i++) {
    tess.indexes[tess.numIndexes + i] = static_cast<uint32_t>(base) + order[i];
  }
  const float sign[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};  // left, up
  const float st[4][2] = {{s1, t1}, {s2, t1}, {s2, t2}, {s1, t2}};
  const float *forward = backEnd.viewParms.orientation.axis[0];
  for (int v = 0; v < 4; v++) {
    int n = base + v;
    for (int k = 0; k < 3; k++) {
      tess.xyz[n][k] = origin[k] + sign[v][0] * left[k] + sign[v][1] * up[k];
      tess.normal[n][k] = -forward[k];
    }
    for (int set = 0; set < 2; set++) {
      tess.texCoords[n][set][0] = st[v][0];
      tess.texCoords[n][set][1] = st[v][1];
    }
    for (int c = 0; c < 4; c++) {
      tess.vertexColors[n][c] = color[c];
    }
  }
  tess.numVertexes += 4;
  tess.numIndexes += 6;
}

void RB_AddQuadStamp(const vec3_t origin, const vec3_t left, const vec3_t up, const byte *color) {
  RB_AddQuadStampExt(origin, left, up, color, 0, 0, 1, 1);
}
