// Point and box queries against the clip map; areas, area portals and cluster visibility.
#include "collision/cm_local.h"

// Finds the leaf of a point, or the leaves a box reaches, by walking the clip map's nodes, and
// tests a point against the brushes of its leaf to gather contents. Node numbers run from 0 and a
// negative child stands for a leaf, so each walk ends once the number drops below zero. Areas work
// apart from the tree: open portals are counted in a square matrix, a flood gives each connected
// group one number, and the area queries compare only those numbers. A change to the matrix
// therefore shows only after a new flood.
int c_pointcontents;

// Leaf below node num that holds the point; the walk has no recursion.
static int CM_PointLeafnum_r(const vec3_t p, int num) {
  while (num >= 0) {
    const clipNode_t *node = &cm.nodes[num];
    int type = CM_NodeType(node);
    float d;
    if (type < 3) {
      d = p[type] - node->dist;
    } else {
      d = DotProduct(CM_NodePlane(node)->normal, p) - node->dist;
    }
    num = d < 0 ? node->children[1] : node->children[0];  // on the plane: front
  }
  c_pointcontents++;
  // Leaves are stored as -1 - leaf: child -1 is leaf 0, child -5 is leaf 4.
  return -1 - num;
}

int CM_PointLeafnum(const vec3_t p) {
  if (!cm.numNodes) {
    return 0;
  }
  return CM_PointLeafnum_r(p, 0);
}

void CM_StoreLeafs(clipLeafList_t *ll, int nodenum) {
  int leafNum = -1 - nodenum;
  if (cm.leafs[leafNum].cluster != -1) {
    ll->lastLeaf = leafNum;  // tracked even when the list is full
  }
  if (ll->count >= ll->maxcount) {
    ll->overflowed = 1;
    return;
  }
  ll->list[ll->count++] = leafNum;
}

// Recurses only into the front child of a crossed node and loops on for the rest, so front leaves
// are stored before back ones.
void CM_BoxLeafnums_r(clipLeafList_t *ll, int nodenum) {
  while (nodenum >= 0) {
    const clipNode_t *node = &cm.nodes[nodenum];
    int type = CM_NodeType(node);
    int s;
    if (type < 3) {  // as BoxOnPlaneSide, without reading the plane
      // Touching is not crossing: with dist 64, a box whose low bound is 64 goes to the front
      // only, one whose high bound is 64 to the back only.
      s = node->dist <= ll->bounds[0][type]   ? SIDE_FRONT
          : node->dist >= ll->bounds[1][type] ? SIDE_BACK
                                              : SIDE_CROSS;
    } else {
      s = BoxOnPlaneSide(ll->bounds[0], ll->bounds[1], CM_NodePlane(node));
    }
    if (s == 1) {
      nodenum = node->children[0];
    } else if (s == 2) {
      nodenum = node->children[1];
    } else {
      CM_BoxLeafnums_r(ll, node->children[0]);
      nodenum = node->children[1];
    }
  }
  ll->storeLeafs(ll, nodenum);
}

void CM_InitLeafList(clipLeafList_t *ll, const vec3_t mins, const vec3_t maxs, int *list,
                     int listsize) {
  VectorCopy(mins, ll->bounds[0]);
  VectorCopy(maxs, ll->bounds[1]);
  ll->count = 0;
  ll->maxcount = listsize;
  ll->list = list;
  ll->storeLeafs = CM_StoreLeafs;
  ll->lastLeaf = 0;
  ll->overflowed = 0;
}

int CM_BoxLeafnums(const vec3_t mins, const vec3_t maxs, int *list, int listsize, int *lastLeaf) {
  cm.checkcount++;
  clipLeafList_t ll;
  CM_InitLeafList(&ll, mins, maxs, list, listsize);
  if (cm.numNodes) {
    CM_BoxLeafnums_r(&ll, 0);
  }
  *lastLeaf = ll.lastLeaf;
  // Capped at listsize, so a full list may stand for more leaves than it holds.
  return ll.count;
}

int CM_PointContents(const vec3_t p, clipHandle_t model) {
  if (!cm.numNodes) {
    return 0;
  }
  const clipLeaf_t *leaf;
  if (model) {
    leaf = &CM_ClipHandleToModel(model)->leaf;
  } else {
    leaf = &cm.leafs[CM_PointLeafnum_r(p, 0)];
  }
  int contents = 0;
  const clipLeafBrush_t *records = &cm.leafBrushRecords[leaf->firstLeafBrush];
  for (int k = 0; k < leaf->numLeafBrushes; k++) {
    if (!CM_BoundsTouch(p, p, records[k].bounds[0], records[k].bounds[1])) {
      continue;
    }
    const clipBrush_t *brush = &cm.brushes[CM_RecordBrush(records[k])];
    int i;
    for (i = 0; i < brush->numsides; i++) {
      const plane_t *plane = &brush->sides[i].plane;
      // Strictly greater: a point exactly on a side still counts as inside.
      if (DotProduct(p, plane->normal) > plane->dist) {
        break;
      }
    }
    if (i == brush->numsides) {
      contents |= records[k].contents;
    }
  }
  return contents;
}

int CM_TransformedPointContents(const vec3_t p, clipHandle_t model, const vec3_t origin,
                                const vec3_t angles) {
  vec3_t p_l;
  VectorSubtract(p, origin, p_l);
  if (model != TEMP_BOX_HANDLE && (angles[0] || angles[1] || angles[2])) {
    vec3_t forward, right, up, temp;
    AngleVectors(angles, forward, right, up);
    VectorCopy(p_l, temp);
    // The offset is projected on the model's axes; right is negated because the model's y axis
    // points left. At yaw 90, an offset of (0, 10, 0) becomes (10, 0, 0).
    p_l[0] = DotProduct(temp, forward);
    p_l[1] = -DotProduct(temp, right);
    p_l[2] = DotProduct(temp, up);
  }
  return CM_PointContents(p_l, model);
}

const byte *CM_ClusterPVS(int cluster) {
  if (cluster < 0 || cluster >= cm.numClusters || !cm.vised) {
    return cm.visibility;
  }
  return cm.visibility + static_cast<size_t>(cluster) * cm.clusterBytes;
}

// ---------------------------------------------------------------------------------------------
// Areas.

static void CM_FloodArea_r(int areaNum, int floodnum) {
  clipArea_t *area = &cm.areas[areaNum];
  // The stamp marks areas visited in this flood, which ends cycles. Meeting another group's number
  // means the matrix is not symmetric.
  if (area->floodvalid == cm.floodvalid) {
    if (area->floodnum == floodnum) {
      return;
    }
    Com_Error(ERRLEVEL_DROP, "FloodArea_r: reflooded");
  }
  area->floodnum = floodnum;
  area->floodvalid = cm.floodvalid;
  const int32_t *con = cm.areaPortals + static_cast<size_t>(areaNum) * cm.numAreas;
  for (int i = 0; i < cm.numAreas; i++) {
    if (con[i] > 0) {
      CM_FloodArea_r(i, floodnum);
    }
  }
}

void CM_FloodAreaConnections() {
  // A new stamp outdates every area's old one without clearing them. With only areas 0 and 1
  // joined out of three, the numbers become 1, 1, 2.
  cm.floodvalid++;
  int floodnum = 0;
  for (int i = 0; i < cm.numAreas; i++) {
    if (cm.areas[i].floodvalid == cm.floodvalid) {
      continue;  // already flooded into
    }
    floodnum++;
    CM_FloodArea_r(i, floodnum);
  }
}

void CM_AdjustAreaPortalState(int area1, int area2, bool open) {
  if (area1 < 0 || area2 < 0) {
    return;
  }
  if (area1 >= cm.numAreas || area2 >= cm.numAreas) {
    Com_Error(ERRLEVEL_DROP, "CM_ChangeAreaPortalState: bad area number");
  }
  // Entries are counts, not flags: two open portals between the same areas keep them joined until
  // both close. Both directions must change together.
  int32_t *a12 = &cm.areaPortals[area1 * cm.numAreas + area2];
  int32_t *a21 = &cm.areaPortals[area2 * cm.numAreas + area1];
  if (open) {
    (*a12)++;
    (*a21)++;
  } else {
    (*a12)--;
    (*a21)--;
    if (*a21 < 0) {
      Com_Error(ERRLEVEL_DROP, "CM_AdjustAreaPortalState: negative reference count");
    }
  }
  CM_FloodAreaConnections();
}

bool CM_AreasConnected(int area1, int area2) {
  if (cm_noAreas && cm_noAreas->integer) {
    return true;
  }
  if (area1 < 0 || area2 < 0) {
    // A negative area connects to nothing, not even itself.
    return false;
  }
  if (area1 >= cm.numAreas || area2 >= cm.numAreas) {
    Com_Error(ERRLEVEL_DROP, "area >= cm.numAreas");
  }
  return cm.areas[area1].floodnum == cm.areas[area2].floodnum;
}

int CM_WriteAreaBits(byte *buffer, int area) {
  int bytes = (cm.numAreas + 7) >> 3;  // the loader keeps this within MAX_MAP_AREA_BYTES
  if ((cm_noAreas && cm_noAreas->integer) || area == -1) {
    memset(buffer, 0xff, static_cast<size_t>(bytes));
    return bytes;
  }
  if (area < 0 || area >= cm.numAreas) {
    Com_Error(ERRLEVEL_DROP, "CM_WriteAreaBits: bad area %i", area);
  }
  int floodnum = cm.areas[area].floodnum;
  for (int i = 0; i < cm.numAreas; i++) {
    if (cm.areas[i].floodnum == floodnum) {
      // Area 10 sets bit 2 of byte 1. Bits are only added here, so the caller must clear the
      // buffer beforehand.
      buffer[i >> 3] |= static_cast<byte>(1 << (i & 7));
    }
  }
  return bytes;
}

bool CM_BoundsIntersect(const vec3_t mins, const vec3_t maxs, const vec3_t mins2,
                        const vec3_t maxs2) {
  return CM_BoundsTouch(mins, maxs, mins2, maxs2);
}
