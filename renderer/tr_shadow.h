// Shadows. Least stand-in (tr_shadow_standin.cpp) until shadows are drawn.
#pragma once

// Darkens what the view's stencil shadow volumes marked.
void RB_ShadowFinish(void);
// Flattens the batch onto the ground plane along the entity's light direction.
void RB_ProjectionShadowDeform(void);
