/*
 * Builds small navigation worlds by hand and records what gets drawn through the debug services.
 * The Add methods append to vectors and return the new record's number, so a world grows from
 * vertexes and planes to faces and then to areas that list them. Install replaces the contents of
 * aasworld with copies in library memory, and UninstallWorld frees these and zeroes it. The
 * drawing callbacks share one recorder and one handle counter; RecordDebugCalls resets both and
 * hooks the callbacks into botimport, so it has to run before the drawing to be observed.
 */
#include "tests/botlib/nav_draw_env.h"

#include <cstring>

#include "botlib/bl_local.h"
#include "botlib/bl_memory.h"

namespace bltest {
namespace {

// Copies one lump into library memory and sets its count and pointer. The extra byte keeps the
// request above zero for an empty vector, so the pointer gets a block either way.
template <typename F, typename T>
void Put(const std::vector<F> &from, int32_t *count, T **to) {
  // The bytes are copied raw, for vertexes from std::array<float, 3>, so both element types must
  // have the same size.
  static_assert(sizeof(F) == sizeof(T));
  *count = static_cast<int32_t>(from.size());
  *to = static_cast<T *>(GetClearedMemory(from.size() * sizeof(T) + 1));
  if (!from.empty()) memcpy(*to, from.data(), from.size() * sizeof(T));
}

DebugCalls recorder;
int nextHandle;

int LineCreate(void) {
  // With lineLimit 2 the calls see 2, 1 and 0, so the third answers 0 and records nothing. Handles
  // start at 1, as 0 means refused.
  if (recorder.lineLimit-- <= 0) return 0;
  int h = ++nextHandle;
  recorder.calls.push_back("create " + std::to_string(h));
  return h;
}
void LineDelete(int line) { recorder.calls.push_back("delete " + std::to_string(line)); }
void LineShow(int line, const vec3_t start, const vec3_t end, int color) {
  recorder.segments.push_back({start[0], start[1], start[2], end[0], end[1], end[2]});
  recorder.colors.push_back(color);
  recorder.calls.push_back("show " + std::to_string(line) + " c" + std::to_string(color));
}
int PolygonCreate(int color, int numPoints, const vec3_t *points) {
  int h = ++nextHandle;
  recorder.calls.push_back("polygon " + std::to_string(h) + " c" + std::to_string(color) + " n" +
                           std::to_string(numPoints));
  std::vector<float> p;
  for (int i = 0; i < numPoints; i++) p.insert(p.end(), points[i], points[i] + 3);
  recorder.polygonPoints.push_back(p);
  return h;
}
void PolygonDelete(int id) { recorder.calls.push_back("unpolygon " + std::to_string(id)); }

}  // namespace

int HandWorld::AddVertex(float x, float y, float z) {
  vertexes.push_back({x, y, z});
  return static_cast<int>(vertexes.size()) - 1;
}

int HandWorld::AddPlanePair(float nx, float ny, float nz, float dist) {
  planes.push_back({{nx, ny, nz}, dist, 0});
  // The same plane facing the other way: (0, 0, 1) at 64 is followed by (0, 0, -1) at -64. The
  // facing asked for is stored first, hence the size minus 2 below.
  planes.push_back({{-nx, -ny, -nz}, -dist, 0});
  return static_cast<int>(planes.size()) - 2;
}

int HandWorld::AddFace(const std::vector<int> &loop, int planenum, int faceflags, int frontarea, int backarea) {
  aas_face_t face{planenum, faceflags, static_cast<int32_t>(loop.size()), static_cast<int32_t>(edgeindex.size()),
                  frontarea, backarea};
  for (size_t i = 0; i < loop.size(); i++) {
    int a = loop[i], b = loop[(i + 1) % loop.size()], entry = 0;
    // An edge stored as {a, b} is listed with its number, one stored as {b, a} with the negative:
    // if {1, 2} is edge 5, a loop going from 2 to 1 lists -5. Zero can mean "not found" because
    // edge 0 is the dummy.
    if (auto it = edgeOf.find({a, b}); it != edgeOf.end()) entry = it->second;
    if (auto it = edgeOf.find({b, a}); it != edgeOf.end()) entry = -it->second;
    if (!entry) {
      edges.push_back({{a, b}});
      entry = static_cast<int>(edges.size()) - 1;
      edgeOf[{a, b}] = entry;
    }
    edgeindex.push_back(entry);
  }
  faces.push_back(face);
  return static_cast<int>(faces.size()) - 1;
}

int HandWorld::AddArea(const std::vector<int> &list, int areaflags, int contents, int cluster) {
  aas_area_t area{};
  // Taken before the push, so it is the index of the new area. Its settings are pushed in the same
  // call and share that index.
  area.areanum = static_cast<int32_t>(areas.size());
  area.numfaces = static_cast<int32_t>(list.size());
  area.firstface = static_cast<int32_t>(faceindex.size());
  faceindex.insert(faceindex.end(), list.begin(), list.end());
  areas.push_back(area);
  aas_areasettings_t settings{};
  settings.areaflags = areaflags;
  settings.contents = contents;
  settings.presencetype = PRESENCETYPE_NORMAL | PRESENCETYPE_CROUCH;
  settings.cluster = cluster;
  areasettings.push_back(settings);
  return area.areanum;
}

void HandWorld::Install() const {
  UninstallWorld();
  Put(vertexes, &aasworld.numvertexes, &aasworld.vertexes);
  Put(planes, &aasworld.numplanes, &aasworld.planes);
  Put(edges, &aasworld.numedges, &aasworld.edges);
  Put(edgeindex, &aasworld.edgeindexsize, &aasworld.edgeindex);
  Put(faces, &aasworld.numfaces, &aasworld.faces);
  Put(faceindex, &aasworld.faceindexsize, &aasworld.faceindex);
  Put(areas, &aasworld.numareas, &aasworld.areas);
  Put(areasettings, &aasworld.numareasettings, &aasworld.areasettings);
  Put(reachability, &aasworld.reachabilitysize, &aasworld.reachability);
  Put(nodes, &aasworld.numnodes, &aasworld.nodes);
  aasworld.loaded = 1;
}

fixtures::aas::Box OpenBox(fixtures::Vec3 mins, fixtures::Vec3 maxs, int contents, int areaflags) {
  fixtures::aas::Box b;
  b.mins = mins;
  b.maxs = maxs;
  b.contents = contents;
  b.areaflags = areaflags;
  return b;
}

void UninstallWorld() {
  void *arrays[] = {aasworld.vertexes, aasworld.planes,    aasworld.edges,        aasworld.edgeindex,
                    aasworld.faces,    aasworld.faceindex, aasworld.areas,        aasworld.areasettings,
                    aasworld.reachability, aasworld.nodes};
  for (void *p : arrays) {
    if (p) FreeMemory(p);
  }
  memset(&aasworld, 0, sizeof(aasworld));
}

int DebugCalls::count(const std::string &prefix) const {
  int n = 0;
  // Only the start of the text is compared, so the prefix "delete 1" also counts "delete 12".
  for (const std::string &c : calls) n += c.compare(0, prefix.size(), prefix) == 0;
  return n;
}

void SetDebugServices(botlib_import_t *import) {
  import->DebugLineCreate = LineCreate;
  import->DebugLineDelete = LineDelete;
  import->DebugLineShow = LineShow;
  import->DebugPolygonCreate = PolygonCreate;
  import->DebugPolygonDelete = PolygonDelete;
}

DebugCalls &RecordDebugCalls() {
  // The one recorder is reset in place, so a reference kept from an earlier call shows the new,
  // empty record.
  recorder = DebugCalls{};
  nextHandle = 0;
  SetDebugServices(&botimport);
  return recorder;
}

}  // namespace bltest
