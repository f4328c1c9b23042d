// Clustering: finds the portal areas that split the navigation areas, floods the clusters
// between them along reachabilities and numbers each cluster's areas for routing. The floods
// keep explicit stacks that visit in the order a depth-first recursion would, since the portal
// index order, the numbering and the portal that loses its flag all depend on that order.
#include "botlib/aas_cluster.h"

#include <cstdint>
#include <cstring>

#include "botlib/aas_def.h"
#include "botlib/aas_main.h"
#include "botlib/bl_libvar.h"
#include "botlib/bl_local.h"
#include "botlib/bl_log.h"
#include "botlib/bl_memory.h"

namespace {

bool IsPortal(int areanum) {
  return (aasworld.areasettings[areanum].contents & AREACONTENTFLAG_CLUSTERPORTAL) != 0;
}

bool HasReachability(int areanum) { return aasworld.areasettings[areanum].numreachableareas > 0; }

int OtherArea(const aas_face_t *face, int areanum) {
  return face->frontarea == areanum ? face->backarea : face->frontarea;
}

// The face number of entry i of an area's face list (the sign only says which side the area is).
int AreaFace(const aas_area_t *area, int i) {
  int facenum = aasworld.faceindex[area->firstface + i];
  return facenum < 0 ? -facenum : facenum;
}

// One level of a flood held on an explicit stack: the area and the next of its reachabilities
// or faces to visit.
struct floodFrame_t {
  int areanum;
  int next;
};

// A stack of flood frames that grows from the library's heap; at most one frame per area is on
// it at a time, since an area is marked before its frame is pushed.
struct floodStack_t {
  floodFrame_t *frames = nullptr;
  int size = 0;
  int capacity = 0;

  ~floodStack_t() { FreeMemory(frames); }

  void Push(int areanum) {
    if (size == capacity) {
      int grown = capacity ? capacity * 2 : 64;
      floodFrame_t *f = static_cast<floodFrame_t *>(GetMemory(sizeof(floodFrame_t) * static_cast<size_t>(grown)));
      if (size) memcpy(f, frames, sizeof(floodFrame_t) * static_cast<size_t>(size));
      FreeMemory(frames);
      frames = f;
      capacity = grown;
    }
    frames[size++] = {areanum, 0};
  }
  floodFrame_t &Top() { return frames[size - 1]; }
};

}  // namespace

// The area's number inside the cluster: the first slot of its portal record when the cluster
// is the portal's front, else the second.
static void SetPortalClusterAreaNum(aas_portal_t *portal, int clusternum, int value) {
  portal->clusterareanum[portal->frontcluster == clusternum ? 0 : 1] = value;
}

int AAS_UpdatePortal(int areanum, int clusternum) {
  int portalnum;
  for (portalnum = 1; portalnum < aasworld.numportals; portalnum++) {
    if (aasworld.portals[portalnum].areanum == areanum) break;
  }
  if (portalnum >= aasworld.numportals) {
    AAS_Error("no portal of area %d\n", areanum);
    return true;
  }
  aas_portal_t *portal = &aasworld.portals[portalnum];
  if (portal->frontcluster == clusternum || portal->backcluster == clusternum) return true;
  if (!portal->frontcluster) {
    portal->frontcluster = clusternum;
  } else if (!portal->backcluster) {
    portal->backcluster = clusternum;
  } else {
    aasworld.areasettings[areanum].contents &= ~AREACONTENTFLAG_CLUSTERPORTAL;
    Log_Write("portal area %d is separating more than two clusters\r\n", areanum);
    return false;
  }
  if (aasworld.portalindexsize >= AAS_MAX_PORTALINDEXSIZE) {
    AAS_Error("AAS_MAX_PORTALINDEXSIZE\n");
    return true;
  }
  aas_cluster_t *cluster = &aasworld.clusters[clusternum];
  aasworld.areasettings[areanum].cluster = -portalnum;
  aasworld.portalindex[cluster->firstportal + cluster->numportals] = portalnum;
  cluster->numportals++;
  aasworld.portalindexsize++;
  return true;
}

// One step of the flood: checks the area and, when it joins the cluster, reports that its
// reachabilities are to be followed. Gives 0 on failure, 1 when done with the area, 2 when
// the area joined.
static int FloodVisit(int areanum, int clusternum) {
  if (areanum <= 0 || areanum >= aasworld.numareas) {
    AAS_Error("AAS_FloodClusterAreas_r: areanum out of range\n");
    return 0;
  }
  aas_areasettings_t *settings = &aasworld.areasettings[areanum];
  if (IsPortal(areanum)) return AAS_UpdatePortal(areanum, clusternum) ? 1 : 0;
  if (settings->cluster > 0) {
    if (settings->cluster == clusternum) return 1;
    AAS_Error("cluster %d touched cluster %d at area %d\n", clusternum, settings->cluster, areanum);
    return 0;
  }
  settings->cluster = clusternum;
  return 2;
}

int AAS_FloodClusterAreas_r(int areanum, int clusternum) {
  int visit = FloodVisit(areanum, clusternum);
  if (visit != 2) return visit;
  floodStack_t stack;
  stack.Push(areanum);
  while (stack.size) {
    floodFrame_t &frame = stack.Top();
    const aas_areasettings_t *settings = &aasworld.areasettings[frame.areanum];
    if (frame.next >= settings->numreachableareas) {
      stack.size--;
      continue;
    }
    const int target = aasworld.reachability[settings->firstreachablearea + frame.next++].areanum;
    if (!target) continue;
    visit = FloodVisit(target, clusternum);
    if (!visit) return false;
    if (visit == 2) stack.Push(target);
  }
  return true;
}

int AAS_FloodClusterAreasUsingReachabilities(int clusternum) {
  for (int i = 1; i < aasworld.numareas; i++) {
    const aas_areasettings_t *settings = &aasworld.areasettings[i];
    if (settings->cluster || IsPortal(i)) continue;
    for (int j = 0; j < settings->numreachableareas; j++) {
      const int target = aasworld.reachability[settings->firstreachablearea + j].areanum;
      if (target <= 0 || target >= aasworld.numareas) continue;
      if (IsPortal(target) || !aasworld.areasettings[target].cluster) continue;
      if (!AAS_FloodClusterAreas_r(i, clusternum)) return false;
      i = 0;  // the scan starts again from area 1
      break;
    }
  }
  return true;
}

void AAS_NumberClusterAreas(int clusternum) {
  aas_cluster_t *cluster = &aasworld.clusters[clusternum];
  cluster->numareas = 0;
  cluster->numreachabilityareas = 0;
  // Reachability areas first, so that they hold the numbers 0 to the reachability count - 1.
  for (int withReach = 1; withReach >= 0; withReach--) {
    for (int i = 1; i < aasworld.numareas; i++) {
      aas_areasettings_t *settings = &aasworld.areasettings[i];
      if (settings->cluster != clusternum || HasReachability(i) != (withReach != 0)) continue;
      settings->clusterareanum = cluster->numareas++;
    }
    for (int i = 0; i < cluster->numportals; i++) {
      aas_portal_t *portal = &aasworld.portals[aasworld.portalindex[cluster->firstportal + i]];
      if (HasReachability(portal->areanum) != (withReach != 0)) continue;
      SetPortalClusterAreaNum(portal, clusternum, cluster->numareas++);
    }
    if (withReach) cluster->numreachabilityareas = cluster->numareas;
  }
}

int AAS_FindClusters(void) {
  for (int i = 1; i < aasworld.numareas; i++) aasworld.areasettings[i].cluster = 0;
  for (int i = 1; i < aasworld.numareas; i++) {
    if (aasworld.areasettings[i].cluster || !HasReachability(i) || IsPortal(i)) continue;
    if (aasworld.numclusters >= AAS_MAX_CLUSTERS) {
      AAS_Error("AAS_MAX_CLUSTERS\n");
      return false;
    }
    aas_cluster_t *cluster = &aasworld.clusters[aasworld.numclusters];
    cluster->numareas = 0;
    cluster->numreachabilityareas = 0;
    cluster->numportals = 0;
    cluster->firstportal = aasworld.portalindexsize;
    if (!AAS_FloodClusterAreas_r(i, aasworld.numclusters)) return false;
    if (!AAS_FloodClusterAreasUsingReachabilities(aasworld.numclusters)) return false;
    AAS_NumberClusterAreas(aasworld.numclusters);
    aasworld.numclusters++;
  }
  return true;
}

void AAS_CreatePortals(void) {
  for (int i = 1; i < aasworld.numareas; i++) {
    if (!IsPortal(i)) continue;
    if (aasworld.numportals >= AAS_MAX_PORTALS) {
      AAS_Error("AAS_MAX_PORTALS\n");
      return;
    }
    aas_portal_t *portal = &aasworld.portals[aasworld.numportals++];
    memset(portal, 0, sizeof(*portal));
    portal->areanum = i;
  }
}

int AAS_TestPortals(void) {
  for (int i = 1; i < aasworld.numportals; i++) {
    aas_portal_t *portal = &aasworld.portals[i];
    const char *missing = !portal->frontcluster ? "front" : !portal->backcluster ? "back" : nullptr;
    if (!missing) continue;
    aasworld.areasettings[portal->areanum].contents &= ~AREACONTENTFLAG_CLUSTERPORTAL;
    Log_Write("portal area %d has no %s cluster\r\n", portal->areanum, missing);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Possible portals

int AAS_GetAdjacentAreasWithLessPresenceTypes_r(int *areanums, int numareas, int curareanum) {
  areanums[numareas++] = curareanum;
  floodStack_t stack;
  stack.Push(curareanum);
  while (stack.size) {
    floodFrame_t &frame = stack.Top();
    const aas_area_t *area = &aasworld.areas[frame.areanum];
    if (frame.next >= area->numfaces) {
      stack.size--;
      continue;
    }
    const aas_face_t *face = &aasworld.faces[AreaFace(area, frame.next++)];
    if (face->faceflags & FACEFLAG_SOLID) continue;
    const int other = OtherArea(face, frame.areanum);
    const int curpresence = aasworld.areasettings[frame.areanum].presencetype;
    const int otherpresence = aasworld.areasettings[other].presencetype;
    // The neighbour admits only part of what this area admits.
    if ((otherpresence & ~curpresence) || !(curpresence & ~otherpresence)) continue;
    int j;
    for (j = 0; j < numareas; j++) {
      if (areanums[j] == other) break;
    }
    if (j < numareas) continue;
    if (numareas >= MAX_PORTALAREAS) {
      AAS_Error("MAX_PORTALAREAS\n");
      stack.size--;  // ends the scan of this area; the areas that led to it go on
      continue;
    }
    areanums[numareas++] = other;
    stack.Push(other);
  }
  return numareas;
}

int AAS_ConnectedAreas(const int *areanums, int numareas) {
  if (numareas < 1) return false;
  if (numareas == 1) return true;
  bool reached[MAX_PORTALAREAS] = {};
  int pending[MAX_PORTALAREAS];
  int numpending = 0, numreached = 1;
  reached[0] = true;
  pending[numpending++] = 0;
  while (numpending) {
    const aas_area_t *area = &aasworld.areas[areanums[pending[--numpending]]];
    for (int i = 0; i < area->numfaces; i++) {
      const aas_face_t *face = &aasworld.faces[AreaFace(area, i)];
      if (face->faceflags & FACEFLAG_SOLID) continue;
      for (int j = 0; j < numareas; j++) {
        if (reached[j] || (face->frontarea != areanums[j] && face->backarea != areanums[j])) continue;
        reached[j] = true;
        numreached++;
        pending[numpending++] = j;
      }
    }
  }
  return numreached == numareas;
}

namespace {

// A list of at most MAX_PORTALAREAS numbers; a full list refuses more.
struct portalList_t {
  int items[MAX_PORTALAREAS];
  int count = 0;

  bool Contains(int v) const {
    for (int i = 0; i < count; i++) {
      if (items[i] == v) return true;
    }
    return false;
  }
  bool Add(int v) {
    if (count >= MAX_PORTALAREAS) return false;
    items[count++] = v;
    return true;
  }
};

// The faces and the areas beyond them on one side of a portal candidate.
struct portalSide_t {
  int planenum = -1;
  portalList_t faces, areas;

  void Clear() {
    planenum = -1;
    faces.count = areas.count = 0;
  }
};

// Whether face facenum of a member lies on the side's plane (taking the plane when the side
// has none yet) and was listed; false when the face is on another plane or a list is full.
bool AddSideFace(portalSide_t *side, int planenum, int facenum, int other) {
  if (side->planenum < 0) side->planenum = planenum;
  if (side->planenum != planenum) return false;
  if (!side->faces.Add(facenum)) return false;
  return side->areas.Contains(other) || side->areas.Add(other);
}

bool FacesShareEdge(const portalList_t &front, const portalList_t &back) {
  for (int i = 0; i < front.count; i++) {
    const aas_face_t *f1 = &aasworld.faces[front.items[i]];
    for (int j = 0; j < back.count; j++) {
      const aas_face_t *f2 = &aasworld.faces[back.items[j]];
      for (int k = 0; k < f1->numedges; k++) {
        const int e1 = aasworld.edgeindex[f1->firstedge + k];
        for (int l = 0; l < f2->numedges; l++) {
          const int e2 = aasworld.edgeindex[f2->firstedge + l];
          if ((e1 < 0 ? -e1 : e1) == (e2 < 0 ? -e2 : e2)) return true;
        }
      }
    }
  }
  return false;
}

}  // namespace

// Lists longer than MAX_PORTALAREAS make the candidate no portal rather than drop entries.
int AAS_CheckAreaForPossiblePortals(int areanum) {
  const aas_areasettings_t *settings = &aasworld.areasettings[areanum];
  if ((settings->contents & AREACONTENTFLAG_CLUSTERPORTAL) || !(settings->areaflags & AREAFLAG_GROUNDED)) return 0;

  static int members[MAX_PORTALAREAS];
  const int nummembers = AAS_GetAdjacentAreasWithLessPresenceTypes_r(members, 0, areanum);
  static portalSide_t front, back;
  front.Clear();
  back.Clear();
  for (int m = 0; m < nummembers; m++) {
    const aas_area_t *area = &aasworld.areas[members[m]];
    int numfront = 0, numback = 0;
    for (int i = 0; i < area->numfaces; i++) {
      const int facenum = AreaFace(area, i);
      const aas_face_t *face = &aasworld.faces[facenum];
      if (face->faceflags & FACEFLAG_SOLID) continue;
      bool inner = false;
      for (int j = 0; j < nummembers && !inner; j++) {
        inner = j != m && (face->frontarea == members[j] || face->backarea == members[j]);
      }
      if (inner) continue;
      const int other = OtherArea(face, members[m]);
      if (IsPortal(other)) return 0;
      const int planenum = face->planenum & ~1;
      if (front.planenum < 0 || front.planenum == planenum) {
        if (!AddSideFace(&front, planenum, facenum, other)) return 0;
        numfront++;
      } else {
        if (!AddSideFace(&back, planenum, facenum, other)) return 0;
        numback++;
      }
    }
    if (!numfront || !numback) return 0;
  }
  if (!AAS_ConnectedAreas(front.areas.items, front.areas.count)) return 0;
  if (!AAS_ConnectedAreas(back.areas.items, back.areas.count)) return 0;
  if (FacesShareEdge(front.faces, back.faces)) return 0;
  for (int m = 0; m < nummembers; m++) {
    aasworld.areasettings[members[m]].contents |= AREACONTENTFLAG_CLUSTERPORTAL | AREACONTENTFLAG_ROUTEPORTAL;
    Log_Write("possible portal: %d\r\n", members[m]);
  }
  return nummembers;
}

void AAS_FindPossiblePortals(void) {
  int numpossibleportals = 0;
  for (int i = 1; i < aasworld.numareas; i++) numpossibleportals += AAS_CheckAreaForPossiblePortals(i);
  botimport.Print(BOTPRINT_MESSAGE, "\r%6d possible portal areas\n", numpossibleportals);
}

// ---------------------------------------------------------------------------------------------
// Flag passes and helpers

void AAS_RemoveClusterAreas(void) {
  for (int i = 1; i < aasworld.numareas; i++) aasworld.areasettings[i].cluster = 0;
}

void AAS_ClearCluster(int clusternum) {
  for (int i = 1; i < aasworld.numareas; i++) {
    if (aasworld.areasettings[i].cluster == clusternum) aasworld.areasettings[i].cluster = 0;
  }
}

void AAS_RemovePortalsClusterReference(int clusternum) {
  for (int i = 1; i < aasworld.numportals; i++) {
    aas_portal_t *portal = &aasworld.portals[i];
    if (portal->frontcluster == clusternum) portal->frontcluster = 0;
    if (portal->backcluster == clusternum) portal->backcluster = 0;
  }
}

void AAS_NumberClusterPortals(int clusternum) {
  aas_cluster_t *cluster = &aasworld.clusters[clusternum];
  for (int i = 0; i < cluster->numportals; i++) {
    SetPortalClusterAreaNum(&aasworld.portals[aasworld.portalindex[cluster->firstportal + i]], clusternum,
                            cluster->numareas++);
  }
}

void AAS_RemoveAllPortals(void) {
  for (int i = 1; i < aasworld.numareas; i++) aasworld.areasettings[i].contents &= ~AREACONTENTFLAG_CLUSTERPORTAL;
}

void AAS_SetViewPortalsAsClusterPortals(void) {
  for (int i = 1; i < aasworld.numareas; i++) {
    if (aasworld.areasettings[i].contents & AREACONTENTFLAG_VIEWPORTAL) {
      aasworld.areasettings[i].contents |= AREACONTENTFLAG_CLUSTERPORTAL;
    }
  }
}

void AAS_CreateViewPortals(void) {
  for (int i = 1; i < aasworld.numareas; i++) {
    if (IsPortal(i)) aasworld.areasettings[i].contents |= AREACONTENTFLAG_VIEWPORTAL;
  }
}

int AAS_CountForcedClusterPortals(void) {
  int num = 0;
  for (int i = 1; i < aasworld.numareas; i++) {
    if (!IsPortal(i)) continue;
    Log_Write("area %d is a forced portal area\r\n", i);
    num++;
  }
  botimport.Print(BOTPRINT_MESSAGE, "%6d forced portal areas\n", num);
  return num;
}

static int CountPortalAreas(void) {
  int num = 0;
  for (int i = 1; i < aasworld.numareas; i++) num += IsPortal(i);
  return num;
}

// Replaces a lump by a zero-filled array of its full capacity.
template <typename T>
static void ReplaceLump(T **lump, int capacity) {
  FreeMemory(*lump);
  *lump = static_cast<T *>(GetClearedMemory(sizeof(T) * static_cast<size_t>(capacity)));
}

void AAS_InitClustering(void) {
  if (!aasworld.loaded) return;
  if (aasworld.numclusters > 0 && !static_cast<int>(LibVarGetValue("forceclustering")) &&
      !static_cast<int>(LibVarGetValue("forcereachability"))) {
    return;
  }
  AAS_SetViewPortalsAsClusterPortals();
  AAS_CountForcedClusterPortals();
  AAS_RemoveClusterAreas();
  AAS_FindPossiblePortals();
  AAS_CreateViewPortals();
  ReplaceLump(&aasworld.portals, AAS_MAX_PORTALS);
  ReplaceLump(&aasworld.portalindex, AAS_MAX_PORTALINDEXSIZE);
  ReplaceLump(&aasworld.clusters, AAS_MAX_CLUSTERS);

  botimport.Print(BOTPRINT_MESSAGE, "\r%6d removed portal areas", 0);
  bool built = false;
  for (int attempt = 0;; attempt++) {
    botimport.Print(BOTPRINT_MESSAGE, "\r%6d", attempt);
    const int portalareas = CountPortalAreas();
    aasworld.numportals = 1;
    aasworld.portalindexsize = 0;
    aasworld.numclusters = 1;
    AAS_CreatePortals();
    if (AAS_FindClusters() && AAS_TestPortals()) {
      built = true;
      break;
    }
    // An attempt that removed no portal would fail the same way again.
    if (CountPortalAreas() == portalareas) break;
  }
  botimport.Print(BOTPRINT_MESSAGE, "\n");
  if (built) {
    aasworld.savefile = true;
  } else {
    // The clusters stay as the last attempt left them; they are not written to the file.
    AAS_Error("clustering failed without removing a portal; the clusters are incomplete\n");
  }
  for (int i = 1; i < aasworld.numportals; i++) Log_Write("portal %d: area %d\r\n", i, aasworld.portals[i].areanum);
  botimport.Print(BOTPRINT_MESSAGE, "%6d portals created\n", aasworld.numportals);
  botimport.Print(BOTPRINT_MESSAGE, "%6d clusters created\n", aasworld.numclusters);
  for (int i = 1; i < aasworld.numclusters; i++) {
    botimport.Print(BOTPRINT_MESSAGE, "cluster %d has %d reachability areas\n", i,
                    aasworld.clusters[i].numreachabilityareas);
  }
  int64_t n = 0, s = 0;
  for (int i = 0; i < aasworld.numclusters; i++) {
    const int64_t count = aasworld.clusters[i].numreachabilityareas;
    n += count;
    s += count * count;
  }
  botimport.Print(BOTPRINT_MESSAGE, "%6lld total reachability areas\n", static_cast<long long>(n));
  botimport.Print(BOTPRINT_MESSAGE, "%6lld AAS memory/CPU usage (the lower the better)\n",
                  static_cast<long long>(3 * (s + n * aasworld.numportals)));
}
