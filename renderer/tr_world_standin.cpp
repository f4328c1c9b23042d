// The least world queries: no marks, and every pair of points sees each other.
#include "renderer/tr_local.h"

int R_inPVS(const vec3_t, const vec3_t) { return 1; }
int R_MarkFragments(int, const vec3_t *, const vec3_t, int, vec3_t, int, markFragment_t *) { return 0; }
