// The least stage iterators: nothing is drawn. Each is a function of its own, since shaders tell
// them apart by address.
#include "renderer/tr_local.h"

void RB_StageIteratorGeneric(void) {}
void RB_StageIteratorVertexLitTexture(void) { RB_StageIteratorGeneric(); }
void RB_StageIteratorLightmappedMultitexture(void) { RB_StageIteratorGeneric(); }
