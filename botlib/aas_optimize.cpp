// The navigation data optimiser: before the file is written, only the ladder faces are kept,
// with the edges and vertexes they use, renumbered densely. Planes, nodes, areas (by number),
// area settings, reachabilities, portals and clusters keep their numbering.
#include "botlib/aas_optimize.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "botlib/bl_local.h"
#include "botlib/bl_memory.h"

namespace {

int WithSign(int number, int sign) { return sign < 0 ? -number : number; }

// |number| when it indexes an array of count records, else -1 (the least int has no magnitude).
int64_t Magnitude(int number, int count) {
  int64_t m = number < 0 ? -static_cast<int64_t>(number) : number;
  return m < count ? m : -1;
}

// A world lump's array and count become the new ones.
template <typename T>
void Replace(T **array, int32_t *count, T *newarray, int32_t newcount) {
  FreeMemory(*array);
  *array = newarray;
  *count = newcount;
}

}  // namespace

int AAS_KeepFace(const aas_face_t *face) { return (face->faceflags & FACEFLAG_LADDER) != 0; }

int AAS_KeepEdge(const aas_edge_t *) { return true; }

void AAS_OptimizeAlloc(aas_optimized_t *optimized) {
  memset(optimized, 0, sizeof(*optimized));
  // The vertex map's 0 means "not copied", yet the first copy is numbered 0, so that vertex can
  // be copied once more: one spare record. Index ranges that overlap in a file would list more
  // entries than the old index holds, so the new ones are sized by what the lists name.
  int64_t faceentries = 0, edgeentries = 0;
  for (int i = 1; i < aasworld.numareas; i++) faceentries += aasworld.areas[i].numfaces;
  for (int i = 1; i < aasworld.numfaces; i++) edgeentries += aasworld.faces[i].numedges;
  if (faceentries < aasworld.faceindexsize) faceentries = aasworld.faceindexsize;
  if (edgeentries < aasworld.edgeindexsize) edgeentries = aasworld.edgeindexsize;

  optimized->vertexes =
      static_cast<aas_vertex_t *>(GetClearedMemory((aasworld.numvertexes + 1) * sizeof(aas_vertex_t)));
  // At least the dummies, for a file whose edge or face lump was empty.
  size_t numedges = aasworld.numedges > 1 ? aasworld.numedges : 1;
  size_t numfaces = aasworld.numfaces > 1 ? aasworld.numfaces : 1;
  optimized->edges = static_cast<aas_edge_t *>(GetClearedMemory(numedges * sizeof(aas_edge_t)));
  optimized->numedges = 1;  // edge 0 stays the dummy
  optimized->edgeindex = static_cast<aas_edgeindex_t *>(GetClearedMemory(edgeentries * sizeof(aas_edgeindex_t)));
  optimized->faces = static_cast<aas_face_t *>(GetClearedMemory(numfaces * sizeof(aas_face_t)));
  optimized->numfaces = 1;  // face 0 stays the dummy
  optimized->faceindex = static_cast<aas_faceindex_t *>(GetClearedMemory(faceentries * sizeof(aas_faceindex_t)));
  optimized->areas = static_cast<aas_area_t *>(GetClearedMemory(aasworld.numareas * sizeof(aas_area_t)));
  optimized->numareas = aasworld.numareas;
  optimized->vertexoptimizeindex = static_cast<int *>(GetClearedMemory(aasworld.numvertexes * sizeof(int)));
  optimized->edgeoptimizeindex = static_cast<int *>(GetClearedMemory(aasworld.numedges * sizeof(int)));
  optimized->faceoptimizeindex = static_cast<int *>(GetClearedMemory(aasworld.numfaces * sizeof(int)));
}

int AAS_OptimizeEdge(aas_optimized_t *optimized, int edgenum) {
  int64_t old = Magnitude(edgenum, aasworld.numedges);
  if (old <= 0) return 0;  // the dummy (or nothing) stays the dummy
  if (!AAS_KeepEdge(&aasworld.edges[old])) return 0;
  int optedgenum = optimized->edgeoptimizeindex[old];
  if (optedgenum) return WithSign(optedgenum, edgenum);
  aas_edge_t *optedge = &optimized->edges[optimized->numedges];
  for (int i = 0; i < 2; i++) {
    int v = aasworld.edges[old].v[i];
    if (optimized->vertexoptimizeindex[v]) {
      optedge->v[i] = optimized->vertexoptimizeindex[v];
    } else {
      VectorCopy(aasworld.vertexes[v], optimized->vertexes[optimized->numvertexes]);
      optedge->v[i] = optimized->numvertexes;
      optimized->vertexoptimizeindex[v] = optimized->numvertexes;
      optimized->numvertexes++;
    }
  }
  optedgenum = optimized->numedges++;
  optimized->edgeoptimizeindex[old] = optedgenum;
  return WithSign(optedgenum, edgenum);
}

int AAS_OptimizeFace(aas_optimized_t *optimized, int facenum) {
  int64_t old = Magnitude(facenum, aasworld.numfaces);
  if (old <= 0) return 0;
  const aas_face_t *face = &aasworld.faces[old];
  if (!AAS_KeepFace(face)) return 0;
  int optfacenum = optimized->faceoptimizeindex[old];
  if (optfacenum) return WithSign(optfacenum, facenum);
  aas_face_t *optface = &optimized->faces[optimized->numfaces];
  *optface = *face;
  optface->numedges = 0;
  optface->firstedge = optimized->edgeindexsize;
  for (int i = 0; i < face->numedges; i++) {
    int optedgenum = AAS_OptimizeEdge(optimized, aasworld.edgeindex[face->firstedge + i]);
    optimized->edgeindex[optimized->edgeindexsize++] = optedgenum;
    optface->numedges++;
  }
  optfacenum = optimized->numfaces++;
  optimized->faceoptimizeindex[old] = optfacenum;
  return WithSign(optfacenum, facenum);
}

void AAS_OptimizeArea(aas_optimized_t *optimized, int areanum) {
  const aas_area_t *area = &aasworld.areas[areanum];
  aas_area_t *optarea = &optimized->areas[areanum];
  *optarea = *area;
  optarea->numfaces = 0;
  optarea->firstface = optimized->faceindexsize;
  for (int i = 0; i < area->numfaces; i++) {
    int optfacenum = AAS_OptimizeFace(optimized, aasworld.faceindex[area->firstface + i]);
    if (!optfacenum) continue;
    optimized->faceindex[optimized->faceindexsize++] = optfacenum;
    optarea->numfaces++;
  }
}

void AAS_OptimizeStore(aas_optimized_t *optimized) {
  Replace(&aasworld.vertexes, &aasworld.numvertexes, optimized->vertexes, optimized->numvertexes);
  Replace(&aasworld.edges, &aasworld.numedges, optimized->edges, optimized->numedges);
  Replace(&aasworld.edgeindex, &aasworld.edgeindexsize, optimized->edgeindex, optimized->edgeindexsize);
  Replace(&aasworld.faces, &aasworld.numfaces, optimized->faces, optimized->numfaces);
  Replace(&aasworld.faceindex, &aasworld.faceindexsize, optimized->faceindex, optimized->faceindexsize);
  Replace(&aasworld.areas, &aasworld.numareas, optimized->areas, optimized->numareas);
  FreeMemory(optimized->vertexoptimizeindex);
  FreeMemory(optimized->edgeoptimizeindex);
  FreeMemory(optimized->faceoptimizeindex);
  memset(optimized, 0, sizeof(*optimized));
}

void AAS_Optimize(void) {
  aas_optimized_t optimized;
  AAS_OptimizeAlloc(&optimized);
  for (int i = 1; i < aasworld.numareas; i++) AAS_OptimizeArea(&optimized, i);
  // Movers keep their model, height or speeds in facenum and edgenum.
  for (int i = 0; i < aasworld.reachabilitysize; i++) {
    aas_reachability_t *reach = &aasworld.reachability[i];
    int type = reach->traveltype & TRAVELTYPE_MASK;
    if (type == TRAVELTYPE_ELEVATOR || type == TRAVELTYPE_JUMPPAD || type == TRAVELTYPE_BOBBING) continue;
    int64_t face = Magnitude(reach->facenum, aasworld.numfaces);
    int64_t edge = Magnitude(reach->edgenum, aasworld.numedges);
    reach->facenum = face < 0 ? 0 : WithSign(optimized.faceoptimizeindex[face], reach->facenum);
    reach->edgenum = edge < 0 ? 0 : WithSign(optimized.edgeoptimizeindex[edge], reach->edgenum);
  }
  AAS_OptimizeStore(&optimized);
  botimport.Print(BOTPRINT_MESSAGE, "AAS data optimized.\n");
}
