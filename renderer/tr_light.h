// Entity lighting: the world's light grid sampled at a point (eight surrounding points,
// trilinearly weighted, walls skipped), and the dynamic lights added to an entity's light.
#pragma once

#include "renderer/tr_public.h"

struct brushModel_t;
struct sceneEntity_t;
struct sceneLight_t;
struct sceneState_t;
struct viewOrient_t;

#define DLIGHT_AT_RADIUS 16       // intensity factor of a dynamic light on an entity
#define DLIGHT_MINIMUM_RADIUS 16  // nearer lights act as at this distance

// Ambient and directed light (0..255 scale, times r_ambientScale and r_directedScale) and the
// unit direction towards the light, in world space, at lightOrigin. The world must have grid
// data.
void R_LightGridSample(const vec3_t lightOrigin, vec3_t ambient, vec3_t directed, vec3_t lightDir);
// Once per entity and scene: the grid's light (or the fixed default without world or grid),
// the minimum bonus, the scene's dynamic lights, the clamp of ambient to the overbright range,
// and the direction turned into the entity's own axes.
void R_SetupEntityLighting(const sceneState_t *refdef, sceneEntity_t *ent);
// Each light's origin expressed in the orientation's axes (sceneLight_t::transformed).
void R_TransformDlights(int count, sceneLight_t *dl, const viewOrient_t *orient);
// Which scene lights reach the brush model's box (in the current orientation): the current
// entity's needDlights and the light bits of every payload of the model.
void R_DlightBmodel(brushModel_t *bmodel);
// The grid's light at point: 1, or 0 (outputs untouched) without a world or grid data.
int R_LightForPoint(vec3_t point, vec3_t ambientLight, vec3_t directedLight, vec3_t lightDir);
