// The stage iterators that draw the tessellator's batch with its shader. Least stand-ins
// (tr_shade_standin.cpp) until batches are drawn.
#pragma once

void RB_StageIteratorGeneric(void);
// One pass: a texture lit by the entity lighting.
void RB_StageIteratorVertexLitTexture(void);
// One pass: a texture and a lightmap on two texture units.
void RB_StageIteratorLightmappedMultitexture(void);
