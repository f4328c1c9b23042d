// The tessellator's batch `tess`, its start and end, and the stage iterators that draw it with
// its shader. Least stand-ins (tr_shade_standin.cpp) until the full shading is built.
#pragma once

#include <cstdint>

#include "core/shared.h"

struct shaderRecord_t;
struct stageRecord_t;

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
// Draws and closes the batch.
void RB_EndSurface(void);

void RB_StageIteratorGeneric(void);
// One pass: a texture lit by the entity lighting.
void RB_StageIteratorVertexLitTexture(void);
// One pass: a texture and a lightmap on two texture units.
void RB_StageIteratorLightmappedMultitexture(void);
