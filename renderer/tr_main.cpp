// The front end's views: orientation and projection of a view, frustum culling, the transforms
// surface producers use, draw-surface keys, the radix sort and R_RenderView.
#include <cmath>
#include <cstring>

#include "renderer/renderer.h"
#include "renderer/tr_local.h"

// X forward, Y left, Z up into GL's eye space (looking down -Z).
const float s_flipMatrix[16] = {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};

// The payload of entity kinds drawn without a model: the back end reads the current entity.
static surfaceKind_t entitySurface = SURFKIND_ENTITY;

// The entity part of the key is not a parameter: it comes from tr.shiftedEntityNum, so a surface
// producer must set that before it queues anything, or its surfaces are drawn as another entity's.
void R_AddDrawSurf(surfaceKind_t *surface, shaderRecord_t *shader, int fogIndex, int dlightMap) {
  // Wrapping would overwrite what earlier views of the frame queued: the frame stops instead.
  if (tr.refdef.numDrawSurfs >= MAX_DRAWSURFS) {
    // The flag keeps the message to one print instead of one for each surface dropped.
    if (!r_drawSurfsDropped) {
      r_drawSurfsDropped = true;
      ri.Printf(REFPRINT_DEVELOPER, "R_AddDrawSurf: MAX_DRAWSURFS reached, surfaces dropped\n");
    }
    return;
  }
  sortedSurf_t &ds = tr.refdef.drawSurfs[tr.refdef.numDrawSurfs & DRAWSURF_MASK];
  // The key stores the shader's position in tr.shaderBySort, not a pointer. It can be decoded only
  // while that order stands: a shader inserted ahead of this one afterwards would make
  // R_DecomposeSort return a different record.
  ds.sort = (static_cast<uint32_t>(shader->sortRank & QSORT_SHADERNUM_MASK) << QSORT_SHADERNUM_SHIFT) |
            static_cast<uint32_t>(tr.shiftedEntityNum) |
            (static_cast<uint32_t>(fogIndex & QSORT_FOGNUM_MASK) << QSORT_FOGNUM_SHIFT) |
            static_cast<uint32_t>(dlightMap & QSORT_DLIGHT_MASK);
  ds.surface = surface;
  tr.refdef.numDrawSurfs++;
}

void R_DecomposeSort(uint32_t sort, int *entityNum, shaderRecord_t **shader, int *fogNum, int *dlightMap) {
  sortKeyParts_t parts = R_SortKeyParts(sort);
  *shader = tr.shaderBySort[parts.sortedIndex];
  *entityNum = parts.entityNum;
  *fogNum = parts.fogNum;
  *dlightMap = parts.dlightMap;
}

// Takes the box's corners to world space through tr.orientation and tests them against the four
// side planes; near and far are not tested. The answer is conservative: a box outside the frustum
// near one of its edges can straddle two planes and still come back as CLIP.
int R_CullLocalBox(vec3_t bounds[2]) {
  if (r_nocull->integer) {
    return CULLRESULT_CLIP;
  }
  vec3_t transformed[8];
  for (int i = 0; i < 8; i++) {
    // Each bit of i picks the low or high bound of one axis: i = 5 (binary 101) gives high x, low
    // y, high z.
    vec3_t v = {bounds[i & 1][0], bounds[(i >> 1) & 1][1], bounds[(i >> 2) & 1][2]};
    VectorCopy(tr.orientation.origin, transformed[i]);
    VectorMA(transformed[i], v[0], tr.orientation.axis[0], transformed[i]);
    VectorMA(transformed[i], v[1], tr.orientation.axis[1], transformed[i]);
    VectorMA(transformed[i], v[2], tr.orientation.axis[2], transformed[i]);
  }
  bool anyBack = false;
  for (int i = 0; i < 4; i++) {
    const plane_t &frust = tr.viewParms.frustum[i];
    bool front = false, back = false;
    for (int j = 0; j < 8; j++) {
      if (DotProduct(transformed[j], frust.normal) > frust.dist) {
        front = true;
      } else {
        back = true;
      }
    }
    // One plane with all eight corners behind it, or exactly on it, is enough to reject the box.
    if (!front) {
      return CULLRESULT_OUT;
    }
    anyBack = anyBack || back;
  }
  return anyBack ? CULLRESULT_CLIP : CULLRESULT_IN;
}

// Expects pt in world space and relies on the unit normals made by R_SetupFrustum, since the plane
// distance is compared with radius directly. With radius 10, a distance of -12 is out, -5 or 10
// may be clipped, and 11 is inside that plane.
int R_CullPointAndRadius(const vec3_t pt, float radius) {
  if (r_nocull->integer) {
    return CULLRESULT_CLIP;
  }
  bool mightBeClipped = false;
  for (int i = 0; i < 4; i++) {
    const plane_t &frust = tr.viewParms.frustum[i];
    float dist = DotProduct(pt, frust.normal) - frust.dist;
    if (dist < -radius) {
      return CULLRESULT_OUT;
    }
    if (dist <= radius) {
      mightBeClipped = true;
    }
  }
  return mightBeClipped ? CULLRESULT_CLIP : CULLRESULT_IN;
}

// Only the centre is transformed. The radius is used as it is, so it must already be in world
// units when the entity's axes are scaled.
int R_CullLocalPointAndRadius(const vec3_t pt, float radius) {
  vec3_t transformed;
  R_LocalPointToWorld(pt, transformed);
  return R_CullPointAndRadius(transformed, radius);
}

// The two vectors must not be the same array: world[0] is written before local[0] is read for the
// other components.
void R_LocalNormalToWorld(const vec3_t local, vec3_t world) {
  for (int i = 0; i < 3; i++) {
    world[i] = local[0] * tr.orientation.axis[0][i] + local[1] * tr.orientation.axis[1][i] +
               local[2] * tr.orientation.axis[2][i];
  }
}

void R_LocalPointToWorld(const vec3_t local, vec3_t world) {
  R_LocalNormalToWorld(local, world);
  VectorAdd(world, tr.orientation.origin, world);
}

// Rotates only and does not subtract the orientation's origin, so it suits directions; a point
// needs the origin taken off first. It undoes R_LocalNormalToWorld only for perpendicular axes of
// unit length. Input and output must be separate arrays.
void R_WorldToLocal(const vec3_t world, vec3_t local) {
  for (int i = 0; i < 3; i++) {
    local[i] = DotProduct(world, tr.orientation.axis[i]);
  }
}

// Matrices are in GL's column order and src is taken as a point with w = 1. The eye-space result
// is an output too, and the second step reads it, so eye and dst must not overlap.
void R_TransformModelToClip(const vec3_t src, const float *modelMatrix, const float *projectionMatrix, vec4_t eye,
                            vec4_t dst) {
  for (int i = 0; i < 4; i++) {
    eye[i] = src[0] * modelMatrix[i] + src[1] * modelMatrix[4 + i] + src[2] * modelMatrix[8 + i] +
             modelMatrix[12 + i];
  }
  for (int i = 0; i < 4; i++) {
    dst[i] = eye[0] * projectionMatrix[i] + eye[1] * projectionMatrix[4 + i] + eye[2] * projectionMatrix[8 + i] +
             eye[3] * projectionMatrix[12 + i];
  }
}

// Needs a non-zero clip w. Depth goes from -w..w to 0..1, and x and y become whole pixels counted
// from the viewport's own corner, without its position in the window: clip x = 0 in a viewport 640
// wide gives 320.
void R_TransformClipToWindow(const vec4_t clip, const viewSetup_t *view, vec4_t normalized, vec4_t window) {
  normalized[0] = clip[0] / clip[3];
  normalized[1] = clip[1] / clip[3];
  normalized[2] = (clip[3] + clip[2]) * 0.5f / clip[3];
  window[0] = 0.5f * (1.0f + normalized[0]) * view->viewportWidth;
  window[1] = 0.5f * (1.0f + normalized[1]) * view->viewportHeight;
  window[2] = normalized[2];
  window[0] = static_cast<float>(static_cast<int>(window[0] + 0.5f));
  window[1] = static_cast<float>(static_cast<int>(window[1] + 0.5f));
}

// In GL's column order the product applies a first and b second, which is why callers pass the
// model or viewer matrix before the one that follows it. The output must not overlap either input,
// as they are read throughout.
void myGlMultMatrix(const float *a, const float *b, float *out) {
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) {
      out[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] + a[i * 4 + 2] * b[2 * 4 + j] +
                       a[i * 4 + 3] * b[3 * 4 + j];
    }
  }
}

void R_RotateForEntity(sceneEntity_t *ent, const viewSetup_t *viewParms, viewOrient_t *orient) {
  // Other kinds of entity take the world orientation of the view, and their axisLength is left as
  // it was.
  if (ent->e.reType != REFTYPE_MODEL) {
    *orient = viewParms->world;
    return;
  }
  VectorCopy(ent->e.origin, orient->origin);
  for (int i = 0; i < 3; i++) {
    VectorCopy(ent->e.axis[i], orient->axis[i]);
  }
  float glMatrix[16];
  for (int i = 0; i < 3; i++) {
    glMatrix[i] = orient->axis[0][i];
    glMatrix[4 + i] = orient->axis[1][i];
    glMatrix[8 + i] = orient->axis[2][i];
    glMatrix[12 + i] = orient->origin[i];
  }
  glMatrix[3] = glMatrix[7] = glMatrix[11] = 0;
  glMatrix[15] = 1;
  myGlMultMatrix(glMatrix, viewParms->world.modelMatrix, orient->modelMatrix);

  // A scaled axis carries its scale into the view origin.
  float axisLength = 1.0f;
  // Despite its name axisLength holds a reciprocal. An axis of length 2 doubles the dot products
  // below and the factor 0.5 takes that back; a zero axis gives 0 instead of a division by zero.
  // Only the first axis is measured, so the scale has to be the same on all three.
  if (ent->e.nonNormalizedAxes) {
    axisLength = VectorLength(ent->e.axis[0]);
    axisLength = axisLength == 0.0f ? 0.0f : 1.0f / axisLength;
  }
  ent->axisLength = axisLength;
  vec3_t delta;
  VectorSubtract(viewParms->orientation.origin, orient->origin, delta);
  for (int i = 0; i < 3; i++) {
    orient->viewOrigin[i] = DotProduct(delta, orient->axis[i]) * axisLength;
  }
}

// Sets the orientation of world surfaces: identity axes at the origin, with a model matrix that is
// purely the view transform. It must run before R_RotateForEntity, which builds on the copy kept
// in viewParms.world.
void R_RotateForViewer(void) {
  memset(&tr.orientation, 0, sizeof(tr.orientation));
  tr.orientation.axis[0][0] = tr.orientation.axis[1][1] = tr.orientation.axis[2][2] = 1;
  VectorCopy(tr.viewParms.orientation.origin, tr.orientation.viewOrigin);

  const viewOrient_t &view = tr.viewParms.orientation;
  float viewerMatrix[16];
  for (int i = 0; i < 3; i++) {
    viewerMatrix[i] = view.axis[i][0];
    viewerMatrix[4 + i] = view.axis[i][1];
    viewerMatrix[8 + i] = view.axis[i][2];
    // The translation is the negated eye position measured along the view axes. For an eye at
    // (100, 0, 0) looking along +X, the point (150, 0, 0) ends up 50 ahead, which the flip matrix
    // turns into eye-space z = -50.
    viewerMatrix[12 + i] = -DotProduct(view.origin, view.axis[i]);
  }
  viewerMatrix[3] = viewerMatrix[7] = viewerMatrix[11] = 0;
  viewerMatrix[15] = 1;
  myGlMultMatrix(viewerMatrix, s_flipMatrix, tr.orientation.modelMatrix);
  // tr.orientation is overwritten for each model entity, so the world's version is kept with the
  // view.
  tr.viewParms.world = tr.orientation;
}

// The four side planes through the apex of the view.
static void R_SetupFrustum(viewSetup_t *dest, float xmin, float xmax, float ymax, float zProj, float stereoSep) {
  const viewOrient_t &view = dest->orientation;
  vec3_t ofsorigin;
  // Normals point into the view, so a positive distance means inside. At a 90 degree horizontal
  // field of view xmax equals zProj, and both side normals are 0.707 forward plus or minus 0.707
  // along the left axis.
  if (stereoSep == 0 && xmin == -xmax) {
    float length = sqrtf(xmax * xmax + zProj * zProj);
    float oppleg = xmax / length, adjleg = zProj / length;
    VectorScale(view.axis[0], oppleg, dest->frustum[0].normal);
    VectorMA(dest->frustum[0].normal, adjleg, view.axis[1], dest->frustum[0].normal);
    VectorScale(view.axis[0], oppleg, dest->frustum[1].normal);
    VectorMA(dest->frustum[1].normal, -adjleg, view.axis[1], dest->frustum[1].normal);
    VectorCopy(view.origin, ofsorigin);
  } else {
    // The eye moves sideways while the edges of the projection plane stay put, so the two sides
    // open by different amounts. With xmax 64 and stereoSep 1 the right edge is 65 from the eye's
    // line of sight and the left edge 63.
    VectorMA(view.origin, stereoSep, view.axis[1], ofsorigin);
    float oppleg = xmax + stereoSep;
    float length = sqrtf(oppleg * oppleg + zProj * zProj);
    VectorScale(view.axis[0], oppleg / length, dest->frustum[0].normal);
    VectorMA(dest->frustum[0].normal, zProj / length, view.axis[1], dest->frustum[0].normal);
    oppleg = xmin + stereoSep;
    length = sqrtf(oppleg * oppleg + zProj * zProj);
    VectorScale(view.axis[0], -oppleg / length, dest->frustum[1].normal);
    VectorMA(dest->frustum[1].normal, -zProj / length, view.axis[1], dest->frustum[1].normal);
  }
  // The eye never moves vertically, so top and bottom share one angle in both cases.
  float length = sqrtf(ymax * ymax + zProj * zProj);
  float oppleg = ymax / length, adjleg = zProj / length;
  VectorScale(view.axis[0], oppleg, dest->frustum[2].normal);
  VectorMA(dest->frustum[2].normal, adjleg, view.axis[2], dest->frustum[2].normal);
  VectorScale(view.axis[0], oppleg, dest->frustum[3].normal);
  VectorMA(dest->frustum[3].normal, -adjleg, view.axis[2], dest->frustum[3].normal);
  for (int i = 0; i < 4; i++) {
    dest->frustum[i].type = PLANE_NON_AXIAL;
    dest->frustum[i].dist = DotProduct(ofsorigin, dest->frustum[i].normal);
    SetPlaneSignbits(&dest->frustum[i]);
  }
}

// Fills everything but the depth terms m[2], m[6], m[10] and m[14]. Those need zFar, which is
// known only after the world has been traversed, while the traversal needs the frustum;
// R_SetupProjectionZ completes the matrix later.
void R_SetupProjection(viewSetup_t *dest, float zProj, bool computeFrustum) {
  float stereoSep = 0;
  // The cvar divides, so a larger value means less separation, and zero turns it off. Frames that
  // are neither left nor right keep a separation of 0.
  if (r_stereoSeparation->value != 0) {
    if (dest->stereoFrame == STEREO_LEFT) {
      stereoSep = zProj / r_stereoSeparation->value;
    } else if (dest->stereoFrame == STEREO_RIGHT) {
      stereoSep = -zProj / r_stereoSeparation->value;
    }
  }
  // Dividing by 360 halves the angle and converts degrees to radians at once: a fovY of 90 gives
  // tan(45 degrees) = 1, so ymax equals zProj.
  float ymax = zProj * tanf(dest->fovY * static_cast<float>(M_PI) / 360.0f);
  float xmax = zProj * tanf(dest->fovX * static_cast<float>(M_PI) / 360.0f);
  float xmin = -xmax;
  float width = xmax - xmin, height = 2 * ymax;
  float *m = dest->projectionMatrix;
  m[0] = 2 * zProj / width;
  m[4] = 0;
  m[8] = 2 * stereoSep / width;
  // This shift and the one in m[8] cancel at eye z = -zProj, so points at that distance land on
  // the same spot for both eyes; nearer and farther points drift apart.
  m[12] = 2 * zProj * stereoSep / width;
  m[1] = 0;
  m[5] = 2 * zProj / height;
  m[9] = 0;
  m[13] = 0;
  m[3] = 0;
  m[7] = 0;
  // Makes clip w the distance in front of the eye, which the perspective division then uses.
  m[11] = -1;
  m[15] = 0;
  if (computeFrustum) {
    R_SetupFrustum(dest, xmin, xmax, ymax, zProj, stereoSep);
  }
}

// Maps eye z = -zNear to depth -1 and eye z = -zFar to 1 after the division by w. The view's zFar
// must be set already and differ from r_znear, or depth is zero.
void R_SetupProjectionZ(viewSetup_t *dest) {
  float zNear = r_znear->value, zFar = dest->zFar;
  float depth = zFar - zNear;
  float *m = dest->projectionMatrix;
  m[2] = 0;
  m[6] = 0;
  m[10] = -(zFar + zNear) / depth;
  m[14] = -2 * zFar * zNear / depth;
}

// Returns the first fog volume, in index order, that the entity's box of half-size radius
// overlaps. Index 0 stands for no fog, which is why the search starts at 1 and a count of 1 means
// there is nothing to search.
int R_SpriteFogNum(const sceneEntity_t *ent) {
  if ((tr.refdef.rdflags & SCENEFLAG_NOWORLD) || (ent->e.renderfx & RENDERFLAG_OVERLAY) || !tr.world ||
      tr.world->numfogs <= 1) {
    return 0;
  }
  for (int i = 1; i < tr.world->numfogs; i++) {
    const fogVolume_t &fog = tr.world->fogs[i];
    int j;
    for (j = 0; j < 3; j++) {
      // Boxes that merely touch do not count as overlapping.
      if (ent->e.origin[j] - ent->e.radius >= fog.bounds[1][j] || ent->e.origin[j] + ent->e.radius <= fog.bounds[0][j]) {
        break;
      }
    }
    if (j == 3) {
      return i;
    }
  }
  return 0;
}

void R_AddEntitySurfaces(void) {
  if (!r_drawentities->integer) {
    return;
  }
  // The loop counts in tr.currentEntityNum itself because the functions called below find the
  // entity through tr, not through arguments.
  for (tr.currentEntityNum = 0; tr.currentEntityNum < tr.refdef.num_entities; tr.currentEntityNum++) {
    sceneEntity_t *ent = tr.currentEntity = &tr.refdef.entities[tr.currentEntityNum];
    ent->needDlights = 0;
    tr.shiftedEntityNum = tr.currentEntityNum << QSORT_ENTITYNUM_SHIFT;
    // First-person entities, such as a held weapon, must not show up in a mirror or portal view.
    if ((ent->e.renderfx & RENDERFLAG_FIRSTPERSON) && tr.viewParms.isPortal) {
      continue;
    }
    switch (ent->e.reType) {
      case REFTYPE_PORTALSURFACE:
        break;
      case REFTYPE_SPRITE:
      case REFTYPE_BEAM:
      case REFTYPE_LIGHTNING:
      case REFTYPE_RAILCORE:
      case REFTYPE_RAILRINGS:
        // The opposite case: third-person entities appear only in portal views, so the viewer does
        // not see them from the main eye.
        if ((ent->e.renderfx & RENDERFLAG_THIRDPERSON) && !tr.viewParms.isPortal) {
          continue;
        }
        R_AddDrawSurf(&entitySurface, R_GetShaderByHandle(ent->e.customShader), R_SpriteFogNum(ent), 0);
        break;
      case REFTYPE_MODEL:
        // The local culling and transform helpers read tr.orientation, so it has to be this
        // entity's before any model function runs.
        R_RotateForEntity(ent, &tr.viewParms, &tr.orientation);
        tr.currentModel = R_GetModelByHandle(ent->e.hModel);
        // A model handle without a record still queues a surface with the default shader, so the
        // entity is not silently lost.
        if (!tr.currentModel) {
          R_AddDrawSurf(&entitySurface, tr.defaultShader, 0, 0);
          break;
        }
        switch (tr.currentModel->type) {
          case MODELKIND_MD3:
            R_AddMD3Surfaces(ent);
            break;
          case MODELKIND_MDR:
            R_MDRAddAnimSurfaces(ent);
            break;
          case MODELKIND_IXM:
            R_AddIXMSurfaces(ent);
            break;
          case MODELKIND_BRUSH:
            R_AddBrushModelSurfaces(ent);
            break;
          case MODELKIND_BAD:
            if ((ent->e.renderfx & RENDERFLAG_THIRDPERSON) && !tr.viewParms.isPortal) {
              break;
            }
            R_AddDrawSurf(&entitySurface, tr.defaultShader, 0, 0);
            break;
          default:
            ri.Error(ERRLEVEL_DROP, "R_AddEntitySurfaces: Bad modeltype");
        }
        break;
      default:
        ri.Error(ERRLEVEL_DROP, "R_AddEntitySurfaces: Bad reType");
    }
  }
}

void R_GenerateDrawSurfs(void) {
  R_AddWorldSurfaces();
  R_AddPolygonSurfaces();

  // The far plane reaches the farthest corner of what the world traversal took.
  if (tr.refdef.rdflags & SCENEFLAG_NOWORLD) {
    // Without a world there are no visible bounds to measure, so a fixed distance is used.
    tr.viewParms.zFar = 2048;
  } else {
    float farthestSq = 0;
    for (int i = 0; i < 8; i++) {
      vec3_t v = {tr.viewParms.visBounds[i & 1][0], tr.viewParms.visBounds[(i >> 1) & 1][1],
                  tr.viewParms.visBounds[(i >> 2) & 1][2]};
      vec3_t d;
      // Measuring to the corners rather than along the view direction keeps the far plane beyond
      // the bounds however the eye is turned. Squares are compared, so a single root is enough: a
      // farthest offset of (300, 400, 0) gives zFar = 500.
      VectorSubtract(v, tr.viewParms.orientation.origin, d);
      float distSq = DotProduct(d, d);
      if (distSq > farthestSq) {
        farthestSq = distSq;
      }
    }
    tr.viewParms.zFar = sqrtf(farthestSq);
  }
  R_SetupProjectionZ(&tr.viewParms);

  // Entities come last: their level of detail uses the finished projection.
  R_AddEntitySurfaces();
}

// Collision debug drawing over the world view.
static void R_DebugGraphics(void) {
  if ((tr.refdef.rdflags & SCENEFLAG_NOWORLD) || !r_debugSurface->integer) {
    return;
  }
  // The polygons below go straight to GL and not through the command list, so queued drawing has
  // to be issued first for them to land on top of it.
  R_IssuePendingRenderCommands();
  GL_Bind(tr.whiteImage);
  GL_Cull(CULLFACE_FRONT);
  ri.CM_DrawDebugSurface(R_DebugPolygon);
}

// The low three bits of color switch red, green and blue, so 5 is magenta; points holds numPoints
// packed x, y, z triples. The fill is added to the picture, then a white outline follows.
void R_DebugPolygon(int color, int numPoints, float *points) {
  GL_State(GLSTATE_SRCBLEND_ONE | GLSTATE_DSTBLEND_ONE | GLSTATE_DEPTHMASK_TRUE);
  xglColor3f(static_cast<float>(color & 1), static_cast<float>((color >> 1) & 1),
             static_cast<float>((color >> 2) & 1));
  xglBegin(GL_POLYGON);
  for (int i = 0; i < numPoints; i++) {
    xglVertex3fv(points + 3 * i);
  }
  xglEnd();

  GL_State(GLSTATE_SRCBLEND_ONE | GLSTATE_DSTBLEND_ONE | GLSTATE_DEPTHMASK_TRUE | GLSTATE_POLYMODE_LINE);
  // Forces the outline to the nearest depth so that neither the world nor its own fill hides it.
  // The full range must be restored afterwards, or later drawing would be flattened as well.
  xglDepthRange(0, 0);
  xglColor3f(1, 1, 1);
  xglBegin(GL_POLYGON);
  for (int i = 0; i < numPoints; i++) {
    xglVertex3fv(points + 3 * i);
  }
  xglEnd();
  xglDepthRange(0, 1);
}

// One stable counting pass over a single byte of the key. Source and dest must be separate arrays
// of at least size entries.
void R_Radix(int bytePos, int size, const sortedSurf_t *source, sortedSurf_t *dest) {
  int count[256] = {};
  const int shift = (3 - bytePos) * 8;  // byte 0 is the most significant
  for (int i = 0; i < size; i++) {
    count[(source[i].sort >> shift) & 0xff]++;
  }
  int index[256];
  index[0] = 0;
  // Turns counts into the first slot of each byte value: counts 2, 0, 3 give starts 0, 2, 2.
  for (int i = 1; i < 256; i++) {
    index[i] = index[i - 1] + count[i - 1];
  }
  // Walking forward keeps equal bytes in their incoming order; without that, each pass would undo
  // the order made by the passes before it.
  for (int i = 0; i < size; i++) {
    dest[index[(source[i].sort >> shift) & 0xff]++] = source[i];
  }
}

void R_SortDrawSurfs(sortedSurf_t *drawSurfs, int numDrawSurfs) {
  // An empty view still clears and draws its background.
  if (numDrawSurfs < 1) {
    R_AddDrawSurfCmd(drawSurfs, numDrawSurfs);
    return;
  }
  static sortedSurf_t scratch[MAX_DRAWSURFS];
  // Passes run from the least significant byte to the most significant, and their even number
  // leaves the result back in drawSurfs. The static scratch array is shared by all calls, but it
  // is finished with before the mirror call below could start another view.
  R_Radix(3, numDrawSurfs, drawSurfs, scratch);
  R_Radix(2, numDrawSurfs, scratch, drawSurfs);
  R_Radix(1, numDrawSurfs, drawSurfs, scratch);
  R_Radix(0, numDrawSurfs, scratch, drawSurfs);

  // Portals sort first: at most one of them gets a view of its own.
  for (int i = 0; i < numDrawSurfs; i++) {
    shaderRecord_t *shader;
    int entityNum, fogNum, dlightMap;
    R_DecomposeSort(drawSurfs[i].sort, &entityNum, &shader, &fogNum, &dlightMap);
    // The list is in ascending shader order, so the first shader past SORT_PORTAL means no portals
    // remain.
    if (shader->sort > SORT_PORTAL) {
      break;
    }
    if (shader->sort == SORT_BAD) {
      ri.Error(ERRLEVEL_DROP, "Shader '%s'with sort == SS_BAD", shader->name);
    }
    // A portal's view is handled before this view's own command is queued below, so it is drawn
    // first. With r_portalOnly this view's command is left out altogether.
    if (R_MirrorViewBySurface(&drawSurfs[i], entityNum)) {
      if (r_portalOnly->integer) {
        return;
      }
      break;
    }
  }
  R_AddDrawSurfCmd(drawSurfs, numDrawSurfs);
}

void R_RenderView(const viewSetup_t *parms) {
  if (parms->viewportWidth <= 0 || parms->viewportHeight <= 0) {
    return;
  }
  // The counter moves before any surface is produced, so stamps left by an earlier view do not
  // match this one.
  tr.viewCount += 2;
  tr.viewParms = *parms;
  tr.viewParms.frameSceneNum = tr.frameSceneNum;
  tr.viewParms.frameCount = tr.frameCount;
  // Views of one frame share a single array. If earlier views left 1200 surfaces and this one adds
  // 300, only the 300 starting at index 1200 are sorted and queued.
  int firstDrawSurf = tr.refdef.numDrawSurfs;

  // The order matters: the viewer's orientation comes first, then the frustum that surface
  // generation culls against, and the sort only once all surfaces are in.
  R_RotateForViewer();
  R_SetupProjection(&tr.viewParms, r_zproj->value, true);
  R_GenerateDrawSurfs();

  int numDrawSurfs = tr.refdef.numDrawSurfs;
  if (numDrawSurfs > MAX_DRAWSURFS) {
    numDrawSurfs = MAX_DRAWSURFS;
  }
  R_SortDrawSurfs(tr.refdef.drawSurfs + firstDrawSurf, numDrawSurfs - firstDrawSurf);
  R_DebugGraphics();
}
