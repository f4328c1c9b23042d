// The least shading: a batch is drawn stage by stage in immediate mode with the stage's first
// image, its GL state and plain colours (no deforms, texture modifiers, lights or fog).
#include "renderer/tr_local.h"

// Collects one batch of triangles in `tess` and draws it. RB_BeginSurface empties the batch and
// takes over the shader's stages, time and iterator; vertices and indexes are then added, and
// RB_EndSurface checks the limits, counts the batch and calls the iterator. The generic iterator
// works out a colour per vertex for a stage, then sends the indexed vertices to GL, once per
// stage. The batch is shared by all of these, so a surface has to be ended before the next one
// begins.
shaderCommands_t tess;

void RB_BeginSurface(shaderRecord_t *shader, int fogNum) {
  // The remap is followed one step, and everything below, the time offset included, comes from the
  // target shader.
  shaderRecord_t *state = shader->remapTo ? shader->remapTo : shader;
  tess.numIndexes = 0;
  tess.numVertexes = 0;
  tess.dlightBits = 0;
  tess.shader = state;
  tess.fogNum = fogNum;
  tess.xstages = state->stages;
  tess.numPasses = state->passCount;
  tess.currentStageIteratorFunc = state->iterator;
  tess.shaderTime = backEnd.refdef.floatTime - state->remapTimeOffset;
  // A clamp time of 0 means no clamp; with a clamp of 2, a shader time of 5 is held at 2.
  if (state->clampTime != 0 && tess.shaderTime >= state->clampTime) {
    tess.shaderTime = state->clampTime;
  }
}

void RB_EndSurface(void) {
  if (tess.numIndexes == 0) {
    return;
  }
  // The last slot of each array acts as a sentinel that should stay zero; another value there
  // means the batch was filled to its very end.
  if (tess.indexes[SHADER_MAX_INDEXES - 1] != 0) {
    ri.Error(ERRLEVEL_DROP, "RB_EndSurface() - SHADER_MAX_INDEXES hit");
  }
  if (tess.xyz[SHADER_MAX_VERTEXES - 1][0] != 0) {
    ri.Error(ERRLEVEL_DROP, "RB_EndSurface() - SHADER_MAX_VERTEXES hit");
  }
  backEnd.pc.c_shaders++;
  backEnd.pc.c_vertexes += tess.numVertexes;
  backEnd.pc.c_indexes += tess.numIndexes;
  backEnd.pc.c_totalIndexes += tess.numIndexes * tess.numPasses;
  if (tess.currentStageIteratorFunc) {
    tess.currentStageIteratorFunc();
  }
  // A second call without new indexes now returns at the top. The vertex count stays until the
  // next RB_BeginSurface.
  tess.numIndexes = 0;
}

// Plain stage colours: identity, the vertex colours, a constant, else the identity light.
static void StageColors(const stageRecord_t *stage) {
  for (int i = 0; i < tess.numVertexes; i++) {
    byte *c = tess.svars.colors[i];
    switch (stage->rgbGen) {
      case RGBGEN_IDENTITY:
        c[0] = c[1] = c[2] = 255;
        break;
      case RGBGEN_EXACT_VERTEX:
      case RGBGEN_VERTEX:
        c[0] = tess.vertexColors[i][0];
        c[1] = tess.vertexColors[i][1];
        c[2] = tess.vertexColors[i][2];
        break;
      case RGBGEN_CONST:
        c[0] = stage->constantColor[0];
        c[1] = stage->constantColor[1];
        c[2] = stage->constantColor[2];
        break;
      default:
        c[0] = c[1] = c[2] = static_cast<byte>(tr.identityLightByte);
        break;
    }
    switch (stage->alphaGen) {
      case ALPHAGEN_VERTEX:
        c[3] = tess.vertexColors[i][3];
        break;
      case ALPHAGEN_CONST:
        c[3] = stage->constantColor[3];
        break;
      case ALPHAGEN_SKIP:
        // Skipping alpha means it follows the colour source: vertex colours bring their own alpha,
        // the other generators get 255.
        c[3] = stage->rgbGen == RGBGEN_VERTEX || stage->rgbGen == RGBGEN_EXACT_VERTEX ? tess.vertexColors[i][3] : 255;
        break;
      default:
        c[3] = 255;
        break;
    }
  }
}

void RB_StageIteratorGeneric(void) {
  const shaderRecord_t *shader = tess.shader;
  GL_Cull(shader->cull);
  // A null pointer ends the stage list before the array does.
  for (int s = 0; s < MAX_SHADER_STAGES && tess.xstages[s]; s++) {
    const stageRecord_t *stage = tess.xstages[s];
    StageColors(stage);
    const texBundle_t &bundle = stage->bundle[0];
    // Texture coordinate set 1 of a vertex belongs to the lightmap, set 0 to the ordinary texture.
    int set = bundle.texGen == TEXGEN_LIGHTMAP ? 1 : 0;
    bool textured = bundle.texGen == TEXGEN_TEXTURE || bundle.texGen == TEXGEN_LIGHTMAP;
    GL_Bind(bundle.image[0]);
    GL_State(stage->stateBits);
    xglBegin(GL_TRIANGLES);
    for (int i = 0; i < tess.numIndexes; i++) {
      uint32_t v = tess.indexes[i];
      xglColor4ubv(tess.svars.colors[v]);
      if (textured) {
        xglTexCoord2fv(tess.texCoords[v][set]);
      } else {
        xglTexCoord2f(0, 0);
      }
      xglVertex3fv(tess.xyz[v]);
    }
    xglEnd();
  }
}

void RB_StageIteratorVertexLitTexture(void) { RB_StageIteratorGeneric(); }
void RB_StageIteratorLightmappedMultitexture(void) { RB_StageIteratorGeneric(); }
