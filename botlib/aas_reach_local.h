// Shorthands the reachability rule files share for walking the world's records.
#pragma once

#include <cstdlib>

#include "botlib/aas_def.h"

namespace aasreach {

inline const aas_area_t &Area(int n) { return aasworld.areas[n]; }
// Entry i (signed) of the area's face list.
inline int FaceEntry(int areanum, int i) { return aasworld.faceindex[aasworld.areas[areanum].firstface + i]; }
inline const aas_face_t &Face(int entry) { return aasworld.faces[std::abs(entry)]; }
// Entry i (signed) of the face's edge list.
inline int EdgeEntry(const aas_face_t &f, int i) { return aasworld.edgeindex[f.firstedge + i]; }
// Vertex v[which] of the edge an entry names, whatever its sign.
inline const float *Vertex(int edgeentry, int which) {
  return aasworld.vertexes[aasworld.edges[std::abs(edgeentry)].v[which]];
}
// Standing fits in the area.
inline bool Standing(int areanum) { return (aasworld.areasettings[areanum].presencetype & PRESENCETYPE_NORMAL) != 0; }

}  // namespace aasreach
