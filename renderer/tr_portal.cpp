// Mirrors and portals: whether a portal surface is worth a view, the camera a portal-surface
// entity gives it, and the nested view drawn through it.
#include <cmath>
#include <cstring>

#include "renderer/tr_local.h"

namespace {

constexpr float PORTAL_CAMERA_RANGE = 64;  // a portal entity this near the plane is its camera

void R_MirrorPoint(const vec3_t in, const viewOrient_t *surface, const viewOrient_t *camera, vec3_t out) {
  vec3_t local, transformed;
  VectorSubtract(in, surface->origin, local);
  VectorClear(transformed);
  for (int i = 0; i < 3; i++) {
    VectorMA(transformed, DotProduct(local, surface->axis[i]), camera->axis[i], transformed);
  }
  VectorAdd(transformed, camera->origin, out);
}

void R_MirrorVector(const vec3_t in, const viewOrient_t *surface, const viewOrient_t *camera, vec3_t out) {
  VectorClear(out);
  for (int i = 0; i < 3; i++) {
    VectorMA(out, DotProduct(in, surface->axis[i]), camera->axis[i], out);
  }
}

bool SameVector(const vec3_t a, const vec3_t b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// The surface's plane in world space and the unrotated plane shifted by the entity's origin; the
// entity (when not the world) becomes the current one.
void SurfacePlanes(const sortedSurf_t *drawSurf, int entityNum, plane_t *plane, plane_t *originalPlane) {
  R_PlaneForSurface(drawSurf->surface, originalPlane);
  if (entityNum != REFENTITYNUM_WORLD) {
    tr.currentEntityNum = entityNum;
    tr.currentEntity = &tr.refdef.entities[entityNum];
    R_RotateForEntity(tr.currentEntity, &tr.viewParms, &tr.orientation);
    R_LocalNormalToWorld(originalPlane->normal, plane->normal);
    plane->dist = originalPlane->dist + DotProduct(plane->normal, tr.orientation.origin);
    originalPlane->dist += DotProduct(originalPlane->normal, tr.orientation.origin);
  } else {
    *plane = *originalPlane;
  }
}

// The first portal-surface entity within range of the plane, or null.
const refEntity_t *PortalEntityNear(const plane_t &plane) {
  for (int i = 0; i < tr.refdef.num_entities; i++) {
    const refEntity_t *e = &tr.refdef.entities[i].e;
    if (e->reType != REFTYPE_PORTALSURFACE) {
      continue;
    }
    float d = DotProduct(e->origin, plane.normal) - plane.dist;
    if (d > PORTAL_CAMERA_RANGE || d < -PORTAL_CAMERA_RANGE) {
      continue;
    }
    return e;
  }
  return nullptr;
}

int R_GetPortalOrientations(const sortedSurf_t *drawSurf, int entityNum, viewOrient_t *surface, viewOrient_t *camera,
                            vec3_t pvsOrigin, int32_t *mirror) {
  plane_t plane, originalPlane;
  SurfacePlanes(drawSurf, entityNum, &plane, &originalPlane);
  VectorCopy(plane.normal, surface->axis[0]);
  PerpendicularVector(surface->axis[1], surface->axis[0]);
  CrossProduct(surface->axis[0], surface->axis[1], surface->axis[2]);

  // No view for a portal whose camera entity has not arrived.
  const refEntity_t *e = PortalEntityNear(originalPlane);
  if (!e) {
    return 0;
  }
  VectorCopy(e->oldorigin, pvsOrigin);

  if (SameVector(e->origin, e->oldorigin)) {
    VectorScale(plane.normal, plane.dist, surface->origin);
    VectorCopy(surface->origin, camera->origin);
    VectorNegate(surface->axis[0], camera->axis[0]);
    VectorCopy(surface->axis[1], camera->axis[1]);
    VectorCopy(surface->axis[2], camera->axis[2]);
    *mirror = 1;
    return 1;
  }

  float d = DotProduct(e->origin, plane.normal) - plane.dist;
  VectorMA(e->origin, -d, surface->axis[0], surface->origin);
  VectorCopy(e->oldorigin, camera->origin);
  AxisCopy(e->axis, camera->axis);
  VectorNegate(camera->axis[0], camera->axis[0]);
  VectorNegate(camera->axis[1], camera->axis[1]);

  // A rotating camera: oldframe set turns it by a speed (frame) or a swing; skinNum alone by a
  // fixed angle.
  bool rotate = false;
  float degrees = 0;
  if (e->oldframe) {
    rotate = true;
    if (e->frame) {
      degrees = static_cast<float>(e->frame * (tr.refdef.time * 0.001));
    } else {
      degrees = static_cast<float>(sin(tr.refdef.time * 0.003) * 4 + e->skinNum);
    }
  } else if (e->skinNum) {
    rotate = true;
    degrees = static_cast<float>(e->skinNum);
  }
  if (rotate) {
    vec3_t transformed;
    RotatePointAroundVector(transformed, camera->axis[0], camera->axis[1], degrees);
    VectorCopy(transformed, camera->axis[1]);
    CrossProduct(camera->axis[0], camera->axis[1], camera->axis[2]);
  }
  *mirror = 0;
  return 1;
}

// True when the surface is wholly off screen, faces away, or (a portal) lies beyond its
// shader's portal range.
bool SurfIsOffscreen(const sortedSurf_t *drawSurf, int entityNum) {
  R_RotateForViewer();
  shaderRecord_t *shader;
  int decodedEntity, fogNum, dlighted;
  R_DecomposeSort(drawSurf->sort, &decodedEntity, &shader, &fogNum, &dlighted);
  RB_BeginSurface(shader, fogNum);
  // Tessellators that write no normals (scene polygons) face the way of the surface's plane.
  memset(tess.normal, 0, sizeof(tess.normal));
  rb_surfaceTable[*drawSurf->surface](drawSurf->surface);

  struct Discard {  // the batch was only measured
    ~Discard() {
      tess.numIndexes = 0;
      tess.numVertexes = 0;
    }
  } discard;
  if (tess.numVertexes == 0) {
    return true;
  }

  unsigned int andBits = 0xffffffff;
  for (int i = 0; i < tess.numVertexes; i++) {
    vec4_t eye, clip;
    R_TransformModelToClip(tess.xyz[i], tr.orientation.modelMatrix, tr.viewParms.projectionMatrix, eye, clip);
    unsigned int pointAnd = 0;
    for (int j = 0; j < 3; j++) {
      if (clip[j] >= clip[3]) {
        pointAnd |= 1u << (j * 2);
      } else if (clip[j] <= -clip[3]) {
        pointAnd |= 1u << (j * 2 + 1);
      }
    }
    andBits &= pointAnd;
  }
  if (andBits) {
    return true;
  }

  plane_t surfacePlane;
  R_PlaneForSurface(drawSurf->surface, &surfacePlane);
  float shortest = 100000000;
  int facing = 0;
  for (int i = 0; i < tess.numIndexes; i += 3) {
    const float *xyz = tess.xyz[tess.indexes[i]];
    const float *normal = tess.normal[tess.indexes[i]];
    if (normal[0] == 0 && normal[1] == 0 && normal[2] == 0) {
      normal = surfacePlane.normal;
    }
    vec3_t toVertex;
    VectorSubtract(xyz, tr.viewParms.orientation.origin, toVertex);
    float len = VectorLengthSquared(toVertex);
    if (len < shortest) {
      shortest = len;
    }
    if (DotProduct(normal, toVertex) < 0) {
      facing++;
    }
  }
  if (!facing) {
    return true;
  }

  // A mirror is always drawn; a portal only within its range.
  plane_t plane, originalPlane;
  SurfacePlanes(drawSurf, entityNum, &plane, &originalPlane);
  const refEntity_t *e = PortalEntityNear(plane);
  if (e && SameVector(e->origin, e->oldorigin)) {
    return false;
  }
  return shortest > shader->portalRange * shader->portalRange;
}

}  // namespace

void R_PlaneForSurface(const surfaceKind_t *surfType, plane_t *plane) {
  memset(plane, 0, sizeof(*plane));
  plane->normal[0] = 1;
  if (!surfType) {
    return;
  }
  vec4_t plane4;
  switch (*surfType) {
    case SURFKIND_FACE:
      *plane = reinterpret_cast<const faceSurface_t *>(surfType)->plane;
      return;
    case SURFKIND_TRIANGLES: {
      const auto *tri = reinterpret_cast<const triangleSurface_t *>(surfType);
      PlaneFromPoints(plane4, tri->verts[tri->indexes[0]].xyz, tri->verts[tri->indexes[1]].xyz,
                      tri->verts[tri->indexes[2]].xyz);
      break;
    }
    case SURFKIND_POLY: {
      const auto *poly = reinterpret_cast<const srfPoly_t *>(surfType);
      PlaneFromPoints(plane4, poly->verts[0].xyz, poly->verts[1].xyz, poly->verts[2].xyz);
      break;
    }
    default:
      return;
  }
  VectorCopy(plane4, plane->normal);
  plane->dist = plane4[3];
}

int R_MirrorViewBySurface(sortedSurf_t *drawSurf, int entityNum) {
  // Portal views never hold further portal views.
  if (tr.viewParms.isPortal) {
    ri.Printf(REFPRINT_DEVELOPER, "WARNING: recursive mirror/portal found\n");
    return 0;
  }
  if (r_noportals->integer || r_fastsky->integer == 1) {
    return 0;
  }
  if (SurfIsOffscreen(drawSurf, entityNum)) {
    return 0;
  }

  viewSetup_t oldParms = tr.viewParms;
  viewSetup_t newParms = tr.viewParms;
  newParms.isPortal = 1;
  viewOrient_t surface, camera;
  if (!R_GetPortalOrientations(drawSurf, entityNum, &surface, &camera, newParms.pvsOrigin, &newParms.isMirror)) {
    return 0;
  }
  R_MirrorPoint(oldParms.orientation.origin, &surface, &camera, newParms.orientation.origin);
  VectorNegate(camera.axis[0], newParms.portalPlane.normal);
  newParms.portalPlane.dist = DotProduct(camera.origin, newParms.portalPlane.normal);
  for (int i = 0; i < 3; i++) {
    R_MirrorVector(oldParms.orientation.axis[i], &surface, &camera, newParms.orientation.axis[i]);
  }
  R_RenderView(&newParms);
  tr.viewParms = oldParms;
  return 1;
}
