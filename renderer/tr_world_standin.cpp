// The least world: no map is loaded, so there are no entities, no light grid, no marks, and
// every pair of points sees each other.
#include "renderer/tr_local.h"

void RE_LoadWorldMap(const char *) {}
void RE_SetWorldVisData(const byte *) {}
int R_GetEntityToken(char *buffer, int size) {
  if (size > 0) {
    buffer[0] = '\0';
  }
  return 0;
}
int R_inPVS(const vec3_t, const vec3_t) { return 1; }
int R_LightForPoint(vec3_t, vec3_t, vec3_t, vec3_t) { return 0; }
int R_MarkFragments(int, const vec3_t *, const vec3_t, int, vec3_t, int, markFragment_t *) { return 0; }

// No world: nothing is taken, and the visible bounds stay the empty box.
void R_AddWorldSurfaces(void) {
  if (!r_drawworld->integer || (tr.refdef.rdflags & SCENEFLAG_NOWORLD)) {
    return;
  }
  tr.currentEntityNum = REFENTITYNUM_WORLD;
  tr.shiftedEntityNum = REFENTITYNUM_WORLD << QSORT_ENTITYNUM_SHIFT;
  ClearBounds(tr.viewParms.visBounds[0], tr.viewParms.visBounds[1]);
}

void R_AddBrushModelSurfaces(sceneEntity_t *) {}

void R_TransformDlights(int count, sceneLight_t *dl, const viewOrient_t *orient) {
  for (int i = 0; i < count; i++, dl++) {
    vec3_t temp;
    VectorSubtract(dl->origin, orient->origin, temp);
    for (int j = 0; j < 3; j++) {
      dl->transformed[j] = DotProduct(temp, orient->axis[j]);
    }
  }
}
