// Model shadows: stencil volumes extruded away from the entity's light along the silhouette
// edges, the darkening of what they marked, and flattened copies on the entity's ground plane.
#include "renderer/tr_local.h"

namespace {

// Draws or reshapes shadows from the current batch in tess. RB_ShadowTessEnd makes a copy of each
// vertex pushed away from the light, sorts triangles into lit and unlit, and draws walls along the
// silhouette into the stencil buffer, adding for one side and subtracting for the other.
// RB_ShadowFinish darkens the pixels left with a nonzero count, so it has to run after the
// volumes. RB_ProjectionShadowDeform needs neither and moves tess.xyz in place. The edge tables
// are shared scratch, refilled for each batch.
constexpr int kMaxEdgeDefs = 32;
constexpr float kShadowExtrusion = 512;

struct edgeDef_t {
  int i2;
  int facing;
};

vec4_t shadowXyz[SHADER_MAX_VERTEXES];
int numEdgeDefs[SHADER_MAX_VERTEXES];
edgeDef_t edgeDefs[SHADER_MAX_VERTEXES][kMaxEdgeDefs];
int facing[SHADER_MAX_INDEXES / 3];

// Files the directed edge under its start vertex. A neighbour wound the same way holds the reverse
// edge, which is then found under i2.
void R_AddEdgeDef(int i1, int i2, int isFacing) {
  const int c = numEdgeDefs[i1];
  if (c == kMaxEdgeDefs) return;  // more edges than a vertex keeps: the silhouette may be wrong
  edgeDefs[i1][c].i2 = i2;
  edgeDefs[i1][c].facing = isFacing;
  numEdgeDefs[i1]++;
}

// A light-facing edge whose reverse belongs to no light-facing triangle lies on the silhouette.
void R_RenderShadowEdges(void) {
  for (int i = 0; i < tess.numVertexes; i++) {
    for (int j = 0; j < numEdgeDefs[i]; j++) {
      if (!edgeDefs[i][j].facing) continue;
      const int i2 = edgeDefs[i][j].i2;
      int hit[2] = {0, 0};
      for (int k = 0; k < numEdgeDefs[i2]; k++) {
        // The facing flag is used as an index, so it must be exactly 0 or 1.
        if (edgeDefs[i2][k].i2 == i) hit[edgeDefs[i2][k].facing]++;
      }
      // Lit triangle 0,1,2 beside unlit 2,1,3: edge 1-2 finds its reverse with facing 0, so hit[1]
      // stays 0 and a wall is drawn. An edge with no neighbour passes too.
      if (hit[1] == 0) {
        xglBegin(GL_TRIANGLE_STRIP);
        xglVertex3fv(tess.xyz[i]);
        xglVertex3fv(shadowXyz[i]);
        xglVertex3fv(tess.xyz[i2]);
        xglVertex3fv(shadowXyz[i2]);
        xglEnd();
      }
    }
  }
}

}  // namespace

void RB_ShadowTessEnd(void) {
  if (glConfig.stencilBits < 4) return;
  vec3_t lightDir;
  VectorCopy(backEnd.currentEntity->lightDir, lightDir);
  // lightDir points toward the light, hence the negative scale.
  for (int i = 0; i < tess.numVertexes; i++) VectorMA(tess.xyz[i], -kShadowExtrusion, lightDir, shadowXyz[i]);
  for (int i = 0; i < tess.numVertexes; i++) numEdgeDefs[i] = 0;
  const int numTris = tess.numIndexes / 3;
  for (int t = 0; t < numTris; t++) {
    const int i1 = static_cast<int>(tess.indexes[t * 3 + 0]);
    const int i2 = static_cast<int>(tess.indexes[t * 3 + 1]);
    const int i3 = static_cast<int>(tess.indexes[t * 3 + 2]);
    vec3_t d1, d2, normal;
    VectorSubtract(tess.xyz[i2], tess.xyz[i1], d1);
    VectorSubtract(tess.xyz[i3], tess.xyz[i1], d2);
    CrossProduct(d1, d2, normal);
    // A triangle without area has a zero normal and counts as unlit.
    facing[t] = DotProduct(normal, lightDir) > 0 ? 1 : 0;
    R_AddEdgeDef(i1, i2, facing[t]);
    R_AddEdgeDef(i2, i3, facing[t]);
    R_AddEdgeDef(i3, i1, facing[t]);
  }

  GL_Bind(tr.whiteImage);
  GL_State(GLSTATE_SRCBLEND_ONE | GLSTATE_DSTBLEND_ZERO);
  xglColor3f(0.2f, 0.2f, 0.2f);
  GLboolean rgba[4];
  xglGetBooleanv(GL_COLOR_WRITEMASK, rgba);
  xglColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  xglEnable(GL_STENCIL_TEST);
  xglStencilFunc(GL_ALWAYS, 1, 255);

  GL_Cull(CULLFACE_BACK);
  // Only fragments that pass the depth test count. GL_DECR stops at zero, so the increments must
  // be drawn first.
  xglStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
  R_RenderShadowEdges();
  GL_Cull(CULLFACE_FRONT);
  xglStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
  R_RenderShadowEdges();

  // Puts back the mask found on entry, which may already have had channels turned off.
  xglColorMask(rgba[0], rgba[1], rgba[2], rgba[3]);
}

void RB_ShadowFinish(void) {
  if (r_shadows->integer != 2 || glConfig.stencilBits < 4) return;
  xglEnable(GL_STENCIL_TEST);
  xglStencilFunc(GL_NOTEQUAL, 0, 255);
  xglDisable(GL_CLIP_PLANE0);
  GL_Cull(CULLFACE_NONE);
  GL_Bind(tr.whiteImage);
  // With no model transform the quad is placed relative to the eye, 10 units ahead.
  xglLoadIdentity();
  xglColor3f(0.6f, 0.6f, 0.6f);
  // Multiplies the picture by the colour: a channel at 200 becomes 120.
  GL_State(GLSTATE_DEPTHMASK_TRUE | GLSTATE_SRCBLEND_DST_COLOR | GLSTATE_DSTBLEND_ZERO);
  xglBegin(GL_QUADS);
  xglVertex3f(-100, 100, -10);
  xglVertex3f(100, 100, -10);
  xglVertex3f(100, -100, -10);
  xglVertex3f(-100, -100, -10);
  xglEnd();
  xglColor4f(1, 1, 1, 1);
  xglDisable(GL_STENCIL_TEST);
}

void RB_ProjectionShadowDeform(void) {
  const sceneEntity_t *ent = backEnd.currentEntity;
  vec3_t ground;
  // The world's up direction in the entity's own coordinates, because the vertices are in those.
  ground[0] = backEnd.orientation.axis[0][2];
  ground[1] = backEnd.orientation.axis[1][2];
  ground[2] = backEnd.orientation.axis[2][2];
  const float groundDist = backEnd.orientation.origin[2] - ent->e.shadowPlane;
  vec3_t lightDir;
  VectorCopy(ent->lightDir, lightDir);
  float d = DotProduct(lightDir, ground);
  if (d < 0.5f) {  // no shadow longer than this slope
    // A slope of 0.2 gets 0.3 of ground added and becomes 0.5, which also keeps the division below
    // away from zero.
    VectorMA(lightDir, 0.5f - d, ground, lightDir);
    d = DotProduct(lightDir, ground);
  }
  d = 1.0f / d;
  vec3_t light;
  VectorScale(lightDir, d, light);
  for (int i = 0; i < tess.numVertexes; i++) {
    // h is the vertex's height above the plane. light rises one unit per unit of its length
    // factor, so going back by h lands on the plane.
    const float h = DotProduct(tess.xyz[i], ground) + groundDist;
    VectorMA(tess.xyz[i], -h, light, tess.xyz[i]);
  }
}
