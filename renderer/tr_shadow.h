// Model shadows: stencil volumes ("cg_shadows" 2) and projected copies on the ground (3).
#pragma once

// Builds and stencils the shadow volume of the batch (an entity's surface, in its coordinates).
void RB_ShadowTessEnd(void);
// Darkens what the view's stencil shadow volumes marked.
void RB_ShadowFinish(void);
// Flattens the batch onto the entity's shadow plane along its light direction.
void RB_ProjectionShadowDeform(void);
