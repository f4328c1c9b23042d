// Shadows. Least stand-in (tr_shadow_standin.cpp) until shadows are drawn.
#pragma once

// Builds the stencil shadow volume of the batch (drawn with the stencil shadow shader).
void RB_ShadowTessEnd(void);
// Darkens what the view's stencil shadow volumes marked.
void RB_ShadowFinish(void);
// Flattens the batch onto the ground plane along the entity's light direction.
void RB_ProjectionShadowDeform(void);
