// The least marks: no fragments.
#include "renderer/tr_local.h"

int R_MarkFragments(int, const vec3_t *, const vec3_t, int, vec3_t, int, markFragment_t *) { return 0; }
