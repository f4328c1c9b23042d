// World traversal and the queries on the loaded world (the records are in tr_bsp.h).
#pragma once

#include "renderer/tr_public.h"

struct sceneEntity_t;
struct worldNode_t;

// The leaf holding p; drop error "R_PointInLeaf: bad model" without a world.
worldNode_t *R_PointInLeaf(const vec3_t p);
// 1 when the cluster of p2's leaf is visible from p1's (the collision model's rows); 0 for a
// leaf without a cluster.
int R_inPVS(const vec3_t p1, const vec3_t p2);

// Adds the world surfaces the current view sees (first producer of R_GenerateDrawSurfs); leaves
// the view's visible bounds empty when no leaf was taken.
void R_AddWorldSurfaces(void);
// Adds the surfaces of the current entity's brush model.
void R_AddBrushModelSurfaces(sceneEntity_t *ent);
