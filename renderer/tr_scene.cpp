// Scene submission: entities, polygons and lights go into the frame's arrays; a scene sees what
// was added since the last clear or render, and RenderScene turns it into a view.
#include <cstring>

#include "renderer/tr_local.h"

// Collects what the game submits for a frame in the shared backEndData arrays and cuts it into
// scenes without moving anything. The r_num counters hold the totals for the frame, while the
// r_firstScene marks say where the current scene begins, so a scene is the slice between the two.
// RE_RenderScene puts that slice into tr.refdef, hands a view to R_RenderView and then moves the
// marks up to the totals. R_InitNextFrame has to run between frames, or the arrays stay as full as
// the last frame left them.
int r_numentities, r_firstSceneEntity;
int r_numdlights, r_firstSceneDlight;
int r_numpolys, r_firstScenePoly;
// Has no scene mark of its own because each polygon carries a pointer to its vertices.
int r_numpolyverts;
int r_firstSceneDrawSurf;
bool r_drawSurfsDropped;

// Only counters go back to zero. The array contents stay until new items overwrite them, so
// nothing may still be using the old frame's slots when this runs.
void R_InitNextFrame(void) {
  backEndData->commands.used = 0;
  r_firstSceneDrawSurf = 0;
  r_numdlights = 0;
  r_firstSceneDlight = 0;
  r_numentities = 0;
  r_firstSceneEntity = 0;
  r_numpolys = 0;
  r_firstScenePoly = 0;
  r_numpolyverts = 0;
  tr.refdef.numDrawSurfs = 0;
  r_drawSurfsDropped = false;
}

// Items already added are hidden from the next scene, not removed: with 4 as the mark and 10
// entities added, the mark becomes 10 and the next scene starts with none. The slots stay used up
// until the next frame.
void RE_ClearScene(void) {
  r_firstSceneDlight = r_numdlights;
  r_firstSceneEntity = r_numentities;
  r_firstScenePoly = r_numpolys;
}

void R_AddPolygonSurfaces(void) {
  // R_AddDrawSurf builds its key from the current entity, so both forms of the number are set to
  // the world before the loop.
  tr.currentEntityNum = REFENTITYNUM_WORLD;
  tr.shiftedEntityNum = REFENTITYNUM_WORLD << QSORT_ENTITYNUM_SHIFT;
  srfPoly_t *poly = tr.refdef.polys;
  for (int i = 0; i < tr.refdef.numPolys; i++, poly++) {
    // The cast works because surfaceType is the first member of srfPoly_t, so the pointer also
    // points at the surface's kind.
    R_AddDrawSurf(reinterpret_cast<surfaceKind_t *>(poly), R_GetShaderByHandle(poly->hShader), poly->fogIndex, 0);
  }
}

// The first fog volume (from 1) whose box meets the polygon's, inclusive on every axis.
static int R_PolyFogNum(const polyVert_t *verts, int numVerts) {
  // Fog 0 stands for no fog and is included in numfogs, so a count of 1 means there is nothing to
  // test.
  if (!tr.world || tr.world->numfogs <= 1) {
    return 0;
  }
  vec3_t bounds[2];
  VectorCopy(verts[0].xyz, bounds[0]);
  VectorCopy(verts[0].xyz, bounds[1]);
  for (int i = 1; i < numVerts; i++) {
    AddPointToBounds(verts[i].xyz, bounds[0], bounds[1]);
  }
  for (int fogIndex = 1; fogIndex < tr.world->numfogs; fogIndex++) {
    const fogVolume_t &fog = tr.world->fogs[fogIndex];
    int i;
    for (i = 0; i < 3; i++) {
      // One separated axis is enough to rule a fog out, and the break then leaves i below 3. A
      // polygon spanning 10 to 20 against a fog from 20 to 40 still counts as touching.
      if (bounds[0][i] > fog.bounds[1][i] || bounds[1][i] < fog.bounds[0][i]) {
        break;
      }
    }
    if (i == 3) {
      return fogIndex;
    }
  }
  return 0;
}

// Takes numPolys polygons that all have numVerts vertices, packed one after another in verts. When
// the frame runs out of room, the polygons already copied stay and the rest are dropped.
void RE_AddPolyToScene(rhandle_t hShader, int numVerts, const polyVert_t *verts, int numPolys) {
  if (!tr.registered) {
    return;
  }
  if (!hShader) {
    ri.Printf(REFPRINT_WARNING, "WARNING: RE_AddPolyToScene: NULL poly shader\n");
    return;
  }
  // A module's counts reach neither the copy nor the fan: fewer than 3 vertices is no polygon.
  if (numVerts < 3 || !verts) {
    return;
  }
  for (int j = 0; j < numPolys; j++) {
    // Compares against the room left, in 64 bits, so a huge numVerts cannot overflow a sum and
    // slip past the limit.
    if (static_cast<int64_t>(numVerts) > static_cast<int64_t>(max_polyverts) - r_numpolyverts ||
        r_numpolys >= max_polys) {
      ri.Printf(REFPRINT_DEVELOPER, "WARNING: RE_AddPolyToScene: r_max_polys or r_max_polyverts reached\n");
      return;
    }
    srfPoly_t *poly = &backEndData->polys[r_numpolys];
    poly->surfaceType = SURFKIND_POLY;
    poly->hShader = hShader;
    poly->numVerts = numVerts;
    poly->verts = &backEndData->polyVerts[r_numpolyverts];
    // With 4 vertices per polygon, polygon 2 is read from verts[8]. The copy lets the caller reuse
    // its array once this returns.
    memcpy(poly->verts, &verts[static_cast<size_t>(numVerts) * j], static_cast<size_t>(numVerts) * sizeof(*verts));
    poly->fogIndex = R_PolyFogNum(poly->verts, numVerts);
    r_numpolys++;
    r_numpolyverts += numVerts;
  }
}

void RE_AddRefEntityToScene(const refEntity_t *ent) {
  if (!tr.registered) {
    return;
  }
  if (r_numentities >= MAX_REFENTITIES) {
    ri.Printf(REFPRINT_DEVELOPER, "RE_AddRefEntityToScene: Dropping refEntity, reached MAX_REFENTITIES\n");
    return;
  }
  if (X_isnan(ent->origin[0]) || X_isnan(ent->origin[1]) || X_isnan(ent->origin[2])) {
    static bool firstTime = true;
    // The static flag limits the warning to one per run, but every entity with a NaN origin is
    // still dropped.
    if (firstTime) {
      firstTime = false;
      ri.Printf(REFPRINT_WARNING,
                "RE_AddRefEntityToScene passed a refEntity which has an origin with a NaN component\n");
    }
    return;
  }
  // The unsigned cast lets one comparison reject both ends: a reType of -1 becomes 4294967295.
  if (static_cast<uint32_t>(ent->reType) > REFTYPE_PORTALSURFACE) {
    ri.Error(ERRLEVEL_DROP, "RE_AddRefEntityToScene: bad reType %i", ent->reType);
  }
  sceneEntity_t *dst = &backEndData->entities[r_numentities];
  memcpy(&dst->e, ent, sizeof(dst->e));
  // The slot may hold an entity from an earlier frame, whose set flag would pass off its old
  // lighting as this one's.
  dst->lightingCalculated = 0;
  r_numentities++;
}

// Lights past MAX_DLIGHTS, or without a positive intensity, are dropped without a message.
static void RE_AddDynamicLightToScene(const vec3_t org, float intensity, float r, float g, float b, int additive) {
  if (!tr.registered || r_numdlights >= MAX_DLIGHTS || intensity <= 0) {
    return;
  }
  sceneLight_t *dl = &backEndData->dlights[r_numdlights++];
  VectorCopy(org, dl->origin);
  dl->radius = intensity;
  dl->color[0] = r;
  dl->color[1] = g;
  dl->color[2] = b;
  dl->additive = additive;
}

void RE_AddLightToScene(const vec3_t org, float intensity, float r, float g, float b) {
  RE_AddDynamicLightToScene(org, intensity, r, g, b, 0);
}

void RE_AddAdditiveLightToScene(const vec3_t org, float intensity, float r, float g, float b) {
  RE_AddDynamicLightToScene(org, intensity, r, g, b, 1);
}

void RE_RenderScene(const sceneDef_t *fd) {
  if (!tr.registered) {
    return;
  }
  GLimp_LogComment("====== RE_RenderScene =====\n");
  if (r_norefresh->integer) {
    return;
  }
  int startTime = ri.Milliseconds();
  if (!tr.world && !(fd->rdflags & SCENEFLAG_NOWORLD)) {
    ri.Error(ERRLEVEL_DROP, "R_RenderScene: NULL worldmodel");
  }

  memcpy(tr.refdef.text, fd->text, sizeof(tr.refdef.text));
  tr.refdef.x = fd->x;
  tr.refdef.y = fd->y;
  tr.refdef.width = fd->width;
  tr.refdef.height = fd->height;
  tr.refdef.fov_x = fd->fov_x;
  tr.refdef.fov_y = fd->fov_y;
  VectorCopy(fd->vieworg, tr.refdef.vieworg);
  for (int i = 0; i < 3; i++) {
    VectorCopy(fd->viewaxis[i], tr.refdef.viewaxis[i]);
  }
  tr.refdef.time = fd->time;
  tr.refdef.rdflags = fd->rdflags;

  // World traversal re-marks the visible leaves only when the hidden areas changed.
  tr.refdef.areamaskModified = 0;
  if (!(tr.refdef.rdflags & SCENEFLAG_NOWORLD)) {
    // The comparison has to come before the copy, after which the two masks would always match.
    // Scenes without a world leave the stored mask alone, so it still describes the last world
    // scene.
    if (memcmp(tr.refdef.areamask, fd->areamask, sizeof(tr.refdef.areamask)) != 0) {
      tr.refdef.areamaskModified = 1;
    }
    memcpy(tr.refdef.areamask, fd->areamask, sizeof(tr.refdef.areamask));
  }
  tr.refdef.floatTime = tr.refdef.time * 0.001;

  // Unlike the other lists, drawSurfs points at the start of the frame's array and the count
  // starts at the scene's mark, so new surfaces land behind those of earlier scenes.
  tr.refdef.numDrawSurfs = r_firstSceneDrawSurf;
  tr.refdef.drawSurfs = backEndData->drawSurfs;
  tr.refdef.num_entities = r_numentities - r_firstSceneEntity;
  tr.refdef.entities = &backEndData->entities[r_firstSceneEntity];
  tr.refdef.num_dlights = r_numdlights - r_firstSceneDlight;
  tr.refdef.dlights = &backEndData->dlights[r_firstSceneDlight];
  // Only the count seen by this scene is cleared; the lights keep their slots and are passed over
  // when the mark moves.
  if (r_dynamiclight->integer == 0 || r_vertexLight->integer == 1) {
    tr.refdef.num_dlights = 0;
  }
  tr.refdef.numPolys = r_numpolys - r_firstScenePoly;
  tr.refdef.polys = &backEndData->polys[r_firstScenePoly];

  tr.frameSceneNum++;
  tr.sceneCount++;

  viewSetup_t parms;
  // Zeroes the fields that are not assigned below, such as isMirror and portalPlane.
  memset(&parms, 0, sizeof(parms));
  parms.viewportX = tr.refdef.x;
  // On a screen 480 high, a view at y 100 with height 200 gets 480 - 300 = 180.
  parms.viewportY = glConfig.vidHeight - (tr.refdef.y + tr.refdef.height);  // GL counts rows from the bottom
  parms.viewportWidth = tr.refdef.width;
  parms.viewportHeight = tr.refdef.height;
  parms.isPortal = 0;
  parms.fovX = tr.refdef.fov_x;
  parms.fovY = tr.refdef.fov_y;
  parms.stereoFrame = tr.refdef.stereoFrame;
  VectorCopy(fd->vieworg, parms.orientation.origin);
  for (int i = 0; i < 3; i++) {
    VectorCopy(fd->viewaxis[i], parms.orientation.axis[i]);
  }
  VectorCopy(fd->vieworg, parms.pvsOrigin);

  // Adds this scene's draw surfaces to tr.refdef, so the mark for the next scene can only be taken
  // from numDrawSurfs afterwards.
  R_RenderView(&parms);

  // The next scene of this frame starts empty.
  r_firstSceneDrawSurf = tr.refdef.numDrawSurfs;
  r_firstSceneEntity = r_numentities;
  r_firstSceneDlight = r_numdlights;
  r_firstScenePoly = r_numpolys;

  tr.frontEndMsec += ri.Milliseconds() - startTime;
}
