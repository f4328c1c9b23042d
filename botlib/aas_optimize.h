// The navigation data optimiser: before a navigation file is written, keeps only the ladder
// faces with the edges and vertexes they use, renumbered densely.
#pragma once

#include "botlib/aas_def.h"

// The new arrays with their counts, and the maps from old to new numbers (0: not copied).
struct aas_optimized_t {
  int32_t numvertexes;
  aas_vertex_t *vertexes;
  int32_t numedges;
  aas_edge_t *edges;
  int32_t edgeindexsize;
  aas_edgeindex_t *edgeindex;
  int32_t numfaces;
  aas_face_t *faces;
  int32_t faceindexsize;
  aas_faceindex_t *faceindex;
  int32_t numareas;
  aas_area_t *areas;
  int32_t *vertexoptimizeindex;
  int32_t *edgeoptimizeindex;
  int32_t *faceoptimizeindex;
};

// The whole pass; prints "AAS data optimized.\n".
void AAS_Optimize(void);
void AAS_OptimizeAlloc(aas_optimized_t *optimized);
void AAS_OptimizeArea(aas_optimized_t *optimized, int areanum);
int AAS_OptimizeFace(aas_optimized_t *optimized, int facenum);  // signed new number, 0 when dropped
int AAS_OptimizeEdge(aas_optimized_t *optimized, int edgenum);  // signed new number
int AAS_KeepFace(const aas_face_t *face);  // FACEFLAG_LADDER
int AAS_KeepEdge(const aas_edge_t *edge);  // always
// Puts the new arrays in the world's place and frees the old ones and the maps.
void AAS_OptimizeStore(aas_optimized_t *optimized);
