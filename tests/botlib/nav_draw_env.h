// Test support for the navigation Parts that work on a hand-made world and draw: a world whose
// lumps come from vectors (in library memory, so the optimiser may free and replace them), and
// a recorder of the import table's five debug services.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "botlib/aas_def.h"
#include "botlib/botlib.h"
#include "tests/fixtures/aas_boxworld.h"

namespace bltest {

// The lumps of a hand-made world; fill, then Install puts copies into aasworld (loaded set).
struct HandWorld {
  std::vector<std::array<float, 3>> vertexes;
  std::vector<aas_plane_t> planes;
  std::vector<aas_edge_t> edges{aas_edge_t{}};  // record 0: the dummy
  std::vector<aas_edgeindex_t> edgeindex;
  std::vector<aas_face_t> faces{aas_face_t{}};
  std::vector<aas_faceindex_t> faceindex;
  std::vector<aas_area_t> areas{aas_area_t{}};
  std::vector<aas_areasettings_t> areasettings{aas_areasettings_t{}};
  std::vector<aas_reachability_t> reachability;
  std::vector<aas_node_t> nodes{aas_node_t{}};
  std::map<std::pair<int, int>, int> edgeOf;  // vertex pair (as stored) to edge number

  int AddVertex(float x, float y, float z);
  // A plane pair; the number of the facing given.
  int AddPlanePair(float nx, float ny, float nz, float dist);
  // A face along the vertex loop (an edge joining the same two vertexes is shared, listed with
  // the sign of its direction); its number.
  int AddFace(const std::vector<int> &loop, int planenum, int faceflags, int frontarea, int backarea);
  // An area listing the signed faces; its number (its settings get the flags given).
  int AddArea(const std::vector<int> &faces, int areaflags = 0, int contents = 0, int cluster = 1);
  void Install() const;
};
// A box of open space for the box-world compiler (grounded unless told otherwise).
fixtures::aas::Box OpenBox(fixtures::Vec3 mins, fixtures::Vec3 maxs, int contents = 0,
                           int areaflags = fixtures::aas::kAreaGrounded);

// Frees what Install (or the optimiser after it) left in aasworld and clears it.
void UninstallWorld();

// One call of slots 17 to 21 as text: "create 3", "delete 3", "show 3 c1", "polygon 7 c5 n4",
// "unpolygon 7".
struct DebugCalls {
  std::vector<std::string> calls;
  std::vector<std::array<float, 6>> segments;     // per line shown, start and end
  std::vector<int> colors;                       // per line shown
  std::vector<std::vector<float>> polygonPoints;  // per polygon created, x y z of each point
  int lineLimit = 1 << 30;  // creations allowed before the server answers 0
  int count(const std::string &prefix) const;
};
// Points the library's debug services at a fresh recorder (kept until the next call).
DebugCalls &RecordDebugCalls();
// The recorder's services in an import table (the fake server's table carries them).
void SetDebugServices(botlib_import_t *import);

}  // namespace bltest
