// World traversal: the leaves visible from the view's cluster are marked, the node tree is walked
// with frustum culling, and each surface is culled on its own and told which dynamic lights
// reach it before it becomes a draw surface. Brush models take the same per-surface road.
#include "renderer/tr_local.h"

// Finds the surfaces a view can see and answers point visibility queries. For the world, leaves
// and their ancestors are stamped with tr.visCount, then the walk descends through stamped nodes
// only and hands each leaf's surfaces on to be culled, lit and queued. A second stamp,
// tr.viewCount, keeps a surface shared by several leaves from being added twice in a view. Brush
// models skip the tree and go straight to the per-surface step. Both routes depend on
// tr.currentEntityNum, which selects the space used for culling and lights.
worldNode_t *R_PointInLeaf(const vec3_t p) {
  if (!tr.world) ri.Error(ERRLEVEL_DROP, "R_PointInLeaf: bad model");
  worldNode_t *node = tr.world->nodes;
  // Contents of -1 mark an inner node; anything else is a leaf. A point exactly on the plane goes
  // to children[1].
  while (node->contents == -1) {
    float d = DotProduct(p, node->plane->normal) - node->plane->dist;
    node = d > 0 ? node->children[0] : node->children[1];
  }
  return node;
}

int R_inPVS(const vec3_t p1, const vec3_t p2) {
  const worldNode_t *leaf = R_PointInLeaf(p1);
  const byte *vis = ri.CM_ClusterPVS(leaf->cluster);
  leaf = R_PointInLeaf(p2);
  // A leaf without a cluster (solid, outside) has no bit in any row.
  if (!vis || leaf->cluster < 0 || leaf->cluster >= tr.world->numClusters) return 0;
  // One bit per cluster: cluster 11 is bit 3 of byte 1.
  return (vis[leaf->cluster >> 3] & (1 << (leaf->cluster & 7))) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------

static bool CullSurface(surfaceKind_t *data, const shaderRecord_t *shader) {
  // Tested before r_nocurves, so with r_nocull set curves are kept whatever r_nocurves says.
  if (r_nocull->integer) return false;
  switch (*data) {
    case SURFKIND_GRID: {
      if (r_nocurves->integer) return true;
      auto *grid = reinterpret_cast<gridSurface_t *>(data);
      // The sphere settles most clear cases cheaply; the box is tested only when the sphere
      // straddles the frustum.
      int sphere = tr.currentEntityNum != REFENTITYNUM_WORLD ? R_CullLocalPointAndRadius(grid->localOrigin, grid->meshRadius)
                                                             : R_CullPointAndRadius(grid->localOrigin, grid->meshRadius);
      if (sphere == CULLRESULT_OUT) {
        tr.pc.c_sphere_cull_patch_out++;
        return true;
      }
      if (sphere == CULLRESULT_IN) {
        tr.pc.c_sphere_cull_patch_in++;
        return false;
      }
      tr.pc.c_sphere_cull_patch_clip++;
      int box = R_CullLocalBox(grid->meshBounds);
      if (box == CULLRESULT_OUT) {
        tr.pc.c_box_cull_patch_out++;
        return true;
      }
      if (box == CULLRESULT_IN) tr.pc.c_box_cull_patch_in++;
      else tr.pc.c_box_cull_patch_clip++;
      return false;
    }
    case SURFKIND_TRIANGLES:
      return R_CullLocalBox(reinterpret_cast<triangleSurface_t *>(data)->bounds) == CULLRESULT_OUT;
    case SURFKIND_FACE: {
      if (shader->cull == CULLFACE_NONE || !r_facePlaneCull->integer) return false;
      const plane_t &plane = reinterpret_cast<faceSurface_t *>(data)->plane;
      // With plane.dist 100, a front-culled face is dropped when d is below 92 and a back-culled
      // one when d is above 108.
      float d = DotProduct(tr.orientation.viewOrigin, plane.normal);
      // a little slack: faces seen edge-on flicker otherwise
      if (shader->cull == CULLFACE_FRONT) return d < plane.dist - 8;
      return d > plane.dist + 8;
    }
    default:
      return false;
  }
}

// The light's origin in the space of the surfaces being added.
static const float *LightOrigin(const sceneLight_t *dl) {
  return tr.currentEntityNum == REFENTITYNUM_WORLD ? dl->origin : dl->transformed;
}

// Clears the bits of lights that cannot reach the surface, stores the rest in the surface and
// returns them, so the caller knows whether any light is left.
static uint32_t DlightSurface(surfaceKind_t *data, uint32_t bits) {
  const sceneLight_t *lights = tr.refdef.dlights;
  switch (*data) {
    case SURFKIND_FACE: {
      auto *face = reinterpret_cast<faceSurface_t *>(data);
      for (int i = 0; i < MAX_DLIGHTS; i++) {
        if (!(bits & (1u << i))) continue;
        float d = DotProduct(LightOrigin(&lights[i]), face->plane.normal) - face->plane.dist;
        // With radius 200, a light 250 units from the plane on either side loses its bit; one at
        // exactly 200 keeps it.
        if (d < -lights[i].radius || d > lights[i].radius) bits &= ~(1u << i);
      }
      face->dlightBits = static_cast<int32_t>(bits);
      break;
    }
    case SURFKIND_GRID: {
      auto *grid = reinterpret_cast<gridSurface_t *>(data);
      for (int i = 0; i < MAX_DLIGHTS; i++) {
        if (!(bits & (1u << i))) continue;
        const float *o = LightOrigin(&lights[i]);
        float r = lights[i].radius;
        for (int k = 0; k < 3; k++) {
          // Compares the box around the light with the mesh bounds; a gap on one axis is enough to
          // rule the light out.
          if (o[k] - r > grid->meshBounds[1][k] || o[k] + r < grid->meshBounds[0][k]) {
            bits &= ~(1u << i);
            break;
          }
        }
      }
      grid->dlightBits = static_cast<int32_t>(bits);
      break;
    }
    case SURFKIND_TRIANGLES:
      reinterpret_cast<triangleSurface_t *>(data)->dlightBits = static_cast<int32_t>(bits);
      // Triangle surfaces keep every light they were given and leave the two counters alone.
      return bits;
    default:
      return 0;
  }
  if (bits) tr.pc.c_dlightSurfaces++;
  else tr.pc.c_dlightSurfacesCulled++;
  return bits;
}

static void AddWorldSurface(worldSurface_t *surf, uint32_t dlightBits) {
  if (surf->viewCount == tr.viewCount) return;  // reached through another leaf
  // Stamped before culling, so a rejected surface is not tested again from the next leaf.
  surf->viewCount = tr.viewCount;
  if (CullSurface(surf->data, surf->shader)) return;
  // With no lights the surface's dlightBits keep their earlier value; the flag passed to
  // R_AddDrawSurf is what says it is unlit.
  if (dlightBits) dlightBits = DlightSurface(surf->data, dlightBits);
  R_AddDrawSurf(surf->data, surf->shader, surf->fogIndex, dlightBits != 0);
}

void R_AddBrushModelSurfaces(sceneEntity_t *ent) {
  const modelRecord_t *model = R_GetModelByHandle(ent->e.hModel);
  brushModel_t *bmodel = model->bmodel;
  // Culling the whole model first spares the lighting set-up for one that is out of view.
  if (!bmodel || R_CullLocalBox(bmodel->bounds) == CULLRESULT_OUT) return;
  R_SetupEntityLighting(&tr.refdef, ent);
  R_DlightBmodel(bmodel);
  for (int i = 0; i < bmodel->numSurfaces; i++) AddWorldSurface(bmodel->firstSurface + i, ent->needDlights ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------

static void RecursiveWorldNode(worldNode_t *node, int planeBits, uint32_t dlightBits) {
  // Recurses into children[0] and loops on children[1], so the stack grows only along front
  // children.
  for (;;) {
    if (node->visframe != tr.visCount) return;
    if (!r_nocull->integer) {
      for (int i = 0; i < 4; i++) {
        if (!(planeBits & (1 << i))) continue;
        int side = BoxOnPlaneSide(node->mins, node->maxs, &tr.viewParms.frustum[i]);
        if (side == SIDE_BACK) return;
        // Clearing the bit spares all descendants this test: 15 without plane 2 becomes 11.
        if (side == SIDE_FRONT) planeBits &= ~(1 << i);  // the subtree is inside this plane
      }
    }
    if (node->contents != -1) break;

    uint32_t front = 0, back = 0;
    for (int i = 0; i < MAX_DLIGHTS && dlightBits; i++) {
      if (!(dlightBits & (1u << i))) continue;
      const sceneLight_t &dl = tr.refdef.dlights[i];
      float d = DotProduct(dl.origin, node->plane->normal) - node->plane->dist;
      // A light touching both sides goes to both: with radius 200, d = 50 sets front and back, d =
      // 300 front only.
      if (d > -dl.radius) front |= 1u << i;
      if (d < dl.radius) back |= 1u << i;
    }
    RecursiveWorldNode(node->children[0], planeBits, front);
    node = node->children[1];
    dlightBits = back;
  }

  tr.pc.c_leafs++;
  // Adding both corners makes the visible bounds enclose the leaf's whole box.
  AddPointToBounds(node->mins, tr.viewParms.visBounds[0], tr.viewParms.visBounds[1]);
  AddPointToBounds(node->maxs, tr.viewParms.visBounds[0], tr.viewParms.visBounds[1]);
  for (int i = 0; i < node->nummarksurfaces; i++) AddWorldSurface(node->firstmarksurface[i], dlightBits);
}

static void MarkLeaves(void) {
  if (r_lockpvs->integer) return;  // keep the last set
  const worldNode_t *leaf = R_PointInLeaf(tr.viewParms.pvsOrigin);
  int cluster = leaf->cluster;
  // Nothing that decides the marks has changed, and tr.visCount is not raised, so the existing
  // stamps stay valid.
  if (tr.viewCluster == cluster && !tr.refdef.areamaskModified && !r_showcluster->modified) return;
  r_showcluster->modified = false;
  if (r_showcluster->integer) ri.Printf(REFPRINT_ALL, "cluster:%i  area:%i\n", cluster, leaf->area);
  // Raising the count outdates all earlier stamps at once, so no node has to be cleared.
  tr.visCount++;
  tr.viewCluster = cluster;

  worldMap_t *w = tr.world;
  // Without a usable cluster nearly the whole tree is marked, and the area mask is not consulted.
  if (r_novis->integer || cluster == -1) {
    for (int i = 0; i < w->numnodes; i++) {
      if (w->nodes[i].contents != 1) w->nodes[i].visframe = tr.visCount;
    }
    return;
  }
  // The row offset is computed in 64 bits, so a large cluster number times the row size cannot
  // overflow an int.
  const byte *vis = w->vis && cluster >= 0 && cluster < w->numClusters
                        ? w->vis + static_cast<int64_t>(cluster) * w->clusterBytes
                        : w->novis;
  // Leaves follow the decision nodes in the array, so the scan starts there.
  for (int i = w->numDecisionNodes; i < w->numnodes; i++) {
    worldNode_t *node = &w->nodes[i];
    int c = node->cluster;
    if (c < 0 || c >= w->numClusters) continue;
    if (!(vis[c >> 3] & (1 << (c & 7)))) continue;
    // A set bit here hides the area, the reverse of the visibility row, where a set bit means
    // visible.
    if (node->area >= 0 && (tr.refdef.areamask[node->area >> 3] & (1 << (node->area & 7)))) continue;
    // Stamps the leaf's ancestors too, since the walk stops at an unstamped node. It can end at a
    // stamped one because everything above that is stamped already.
    for (; node && node->visframe != tr.visCount; node = node->parent) node->visframe = tr.visCount;
  }
}

void R_AddWorldSurfaces(void) {
  if (!r_drawworld->integer || (tr.refdef.rdflags & SCENEFLAG_NOWORLD)) return;
  // Set before the walk, since culling and light tests read it to choose world space.
  tr.currentEntityNum = REFENTITYNUM_WORLD;
  tr.shiftedEntityNum = REFENTITYNUM_WORLD << QSORT_ENTITYNUM_SHIFT;
  MarkLeaves();
  ClearBounds(tr.viewParms.visBounds[0], tr.viewParms.visBounds[1]);
  if (tr.refdef.num_dlights > MAX_DLIGHTS) tr.refdef.num_dlights = MAX_DLIGHTS;
  // Three lights give binary 111. The full count is handled apart because shifting a 32-bit value
  // by 32 is undefined.
  uint32_t bits = tr.refdef.num_dlights == MAX_DLIGHTS ? 0xffffffffu : (1u << tr.refdef.num_dlights) - 1;
  // The 15 sets one bit for each of the four frustum planes still to be tested.
  RecursiveWorldNode(tr.world->nodes, 15, bits);
}
