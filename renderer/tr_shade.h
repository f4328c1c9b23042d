// The tessellator's batch `tess`, its start and end, the element drawing modes and the stage
// iterators that draw it with its shader, with their dynamic-light and fog passes.
#pragma once

#include <cstdint>

#include "core/shared.h"
#include "renderer/tr_gl.h"

struct shaderRecord_t;
struct stageRecord_t;
struct texBundle_t;

#define SHADER_MAX_VERTEXES 1000
#define SHADER_MAX_INDEXES (6 * SHADER_MAX_VERTEXES)

// The colours and coordinates of the stage being drawn.
struct stageVars_t {
  byte colors[SHADER_MAX_VERTEXES][4];
  vec2_t texcoords[2][SHADER_MAX_VERTEXES];  // one set per texture bundle
};

// The batch. Positions and normals keep a fourth float so that vertex arrays stay aligned.
struct shaderCommands_t {
  uint32_t indexes[SHADER_MAX_INDEXES];
  vec4_t xyz[SHADER_MAX_VERTEXES];
  vec4_t normal[SHADER_MAX_VERTEXES];
  vec2_t texCoords[SHADER_MAX_VERTEXES][2];  // surface (s, t), then lightmap (s, t)
  byte vertexColors[SHADER_MAX_VERTEXES][4];
  int32_t vertexDlightBits[SHADER_MAX_VERTEXES];
  stageVars_t svars;
  byte constantColor255[SHADER_MAX_VERTEXES][4];  // every byte 255
  shaderRecord_t *shader;  // after remapping
  double shaderTime;  // seconds
  int32_t fogNum;
  int32_t dlightBits;
  int32_t numIndexes;
  int32_t numVertexes;
  int32_t numPasses;
  void (*currentStageIteratorFunc)(void);
  stageRecord_t **xstages;
};
extern shaderCommands_t tess;

// Starts a batch with the shader (its remap target when set) and fog volume.
void RB_BeginSurface(shaderRecord_t *shader, int fogNum);
// Draws and closes the batch. A batch that wrote its last index or vertex slot overflowed: drop
// error.
void RB_EndSurface(void);

// Draws indexCount indexes (3 per triangle) into the current arrays by r_primitives: 0 as 2
// with the array lock extension, else as 1; 1 strips of glArrayElement; 2 one glDrawElements;
// 3 strips of immediate calls; any other value nothing.
void R_DrawElements(int indexCount, const uint32_t *indexes);
// Triangle strips from a triangle list: a triangle that continues the strip sends one vertex.
void R_DrawStripElements(int indexCount, const uint32_t *indexes, void (*element)(GLint));
// One vertex of the stage arrays by immediate calls (both coordinate sets while unit 1 is active).
void R_ArrayElementDiscrete(GLint index);
// Binds the bundle's image at the batch's shader time; a video bundle runs and uploads its
// cinematic instead.
void R_BindAnimatedImage(const texBundle_t *bundle);

// Iterators, called through the batch's currentStageIteratorFunc.
void RB_StageIteratorGeneric(void);
// One pass: a texture lit by the entity lighting.
void RB_StageIteratorVertexLitTexture(void);
// One pass: a texture and a lightmap on two texture units.
void RB_StageIteratorLightmappedMultitexture(void);
// Adds the batch's dynamic lights (tess.dlightBits) through the dynamic-light image.
void ProjectDlightTexture_scalar(void);
// Blends the colour of the batch's fog volume over it through the fog image.
void RB_FogPass(void);
