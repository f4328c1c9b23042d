// Map loading: reload rules, checksums, refused maps, clip handles, bounds, planes.
#include <cmath>
#include <functional>

#include "tests/collision/cm_env.h"

using namespace cmtest;
using namespace fixtures;
namespace B = fixtures::bsp;

namespace {

// Adds no state of its own. The inherited TearDown clears the map after each test, so each one
// starts with nothing loaded, which the empty-map test below relies on.
struct LoadTest : CollisionTest {};

TEST_F(LoadTest, ChecksumIsTheFileBlockChecksum) {
  std::string room = WriteBsp(maps::Room());
  EXPECT_EQ(LoadBytes(room), FileChecksum(room));
  EXPECT_EQ(CM_NumInlineModels(), 1);
  EXPECT_GT(cm.numNodes, 0);
}

// The two files differ on purpose: room has one inline model and portal has two, so the model
// count and the checksum both tell which file was really read.
TEST_F(LoadTest, ClientLoadOfTheServerMapIsSkipped) {
  std::string room = WriteBsp(maps::Room());
  std::string portal = WriteBsp(maps::Portal());
  int serverSum = LoadBytes(room, "maps/a.bsp");
  clipHandle_t world = CM_InlineModel(0);
  // the client names the same map: nothing is read, the stored checksum comes back
  int clientSum = LoadBytes(portal, "maps/a.bsp", true);
  EXPECT_EQ(clientSum, serverSum);
  EXPECT_EQ(CM_NumInlineModels(), 1);
  EXPECT_STREQ(cm.name, "maps/a.bsp");
  vec3_t mins, maxs;
  // A handle no longer accepted would raise a drop error here, and nothing catches it, so the test
  // would fail.
  CM_ModelBounds(world, mins, maxs);  // still valid
  // without the flag it reloads
  EXPECT_EQ(LoadBytes(portal, "maps/a.bsp"), FileChecksum(portal));
  EXPECT_EQ(CM_NumInlineModels(), 2);
}

// Unlike a server load, a client load leaves no name behind. The second load gives the same name
// with other bytes, finds no match and reads them.
TEST_F(LoadTest, ClientLoadLeavesTheNameEmptySoTheNextOneReloads) {
  std::string room = WriteBsp(maps::Room());
  std::string portal = WriteBsp(maps::Portal());
  LoadBytes(room, "maps/b.bsp", true);
  EXPECT_STREQ(cm.name, "");
  EXPECT_EQ(LoadBytes(portal, "maps/b.bsp", true), FileChecksum(portal));
  EXPECT_EQ(CM_NumInlineModels(), 2);
}

TEST_F(LoadTest, EntityTextIsCopiedAndTerminated) {
  BspScene s = maps::Room();
  std::string bytes = WriteBsp(s);
  LoadBytes(bytes);
  EXPECT_EQ(std::string(CM_EntityString()), s.entities);
  EXPECT_EQ(cm.numEntityChars, static_cast<int>(s.entities.size()));
  // an entity lump without a zero byte of its own still reads as a C string
  std::string cut = bytes;
  // Each lump has two header words, its offset at 2 + 2 * lump and its length at 3 + 2 * lump.
  // With the length cut to 5, the loader has to add the terminator itself.
  B::SetHeaderWord(cut, 3 + 2 * B::ENTITIES, 5);
  LoadBytes(cut);
  EXPECT_STREQ(CM_EntityString(), s.entities.substr(0, 5).c_str());
  CM_ClearMap();
  EXPECT_STREQ(CM_EntityString(), "");
}

TEST_F(LoadTest, PlaneTypesAndSignBits) {
  LoadScene(maps::Room());
  bool sawDown = false, sawSlanted = false;
  for (int i = 0; i < cm.numPlanes; i++) {
    const plane_t &p = cm.planes[i];
    // Only a component of exactly 1 makes a plane axial (0, 1 or 2 for x, y or z). A normal of (0,
    // 0, -1) is therefore type 3, the same as a slanted one.
    int type = p.normal[0] == 1.0f ? 0 : p.normal[1] == 1.0f ? 1 : p.normal[2] == 1.0f ? 2 : 3;
    EXPECT_EQ(p.type, type) << i;
    // One bit for each negative component, x lowest. The shifts bind tighter than the ors, so (0,
    // 0, -1) gives 1 << 2 = 4 and a normal with only x negative gives 1.
    int bits = (p.normal[0] < 0) | (p.normal[1] < 0) << 1 | (p.normal[2] < 0) << 2;
    EXPECT_EQ(p.signbits, bits) << i;
    if (p.normal[2] == -1.0f) {
      sawDown = true;
      EXPECT_EQ(p.type, 3);
      EXPECT_EQ(p.signbits, 4);
    }
    if (p.normal[0] < 0 && p.normal[2] > 0) sawSlanted = true;
  }
  // Without these two checks the loop could pass on a map that has no downward or slanted planes.
  EXPECT_TRUE(sawDown);
  EXPECT_TRUE(sawSlanted);
  // the temporary box's planes behind the map's
  for (int i = 0; i < 6; i++) {
    // Twelve planes, two for each of six sides: a positive normal, then its opposite. The axis is
    // i >> 1, so i = 4 gives z, with types 2 and 5 and sign bits 0 and 4. The map's own negative
    // axial planes are type 3 on every axis.
    const plane_t &pos = cm.planes[cm.numPlanes + 2 * i];
    const plane_t &neg = cm.planes[cm.numPlanes + 2 * i + 1];
    EXPECT_EQ(pos.type, i >> 1);
    EXPECT_EQ(pos.signbits, 0);
    EXPECT_EQ(neg.type, 3 + (i >> 1));
    EXPECT_EQ(neg.signbits, 1 << (i >> 1));
  }
}

TEST_F(LoadTest, ModelBoundsAreWidenedByOneUnit) {
  LoadScene(maps::Portal());
  vec3_t mins, maxs;
  CM_ModelBounds(1, mins, maxs);
  EXPECT_EQ(mins[0], -9);
  EXPECT_EQ(mins[1], -65);
  EXPECT_EQ(mins[2], -1);
  EXPECT_EQ(maxs[0], 9);
  EXPECT_EQ(maxs[1], 65);
  EXPECT_EQ(maxs[2], 129);
  // the world: the writer's world box (enclosure +8) plus one
  CM_ModelBounds(0, mins, maxs);
  EXPECT_EQ(mins[0], -512 - 16 - 8 - 1);
  EXPECT_EQ(maxs[2], 256 + 16 + 8 + 1);
}

// Room has one inline model, so 0 is the only valid handle below the two temporary ones. The
// longer messages give the model count, the handle and the limit of 256; -1 and 256 get the short
// form.
TEST_F(LoadTest, ClipHandleTable) {
  LoadScene(maps::Room());
  vec3_t mins, maxs;
  struct Case {
    clipHandle_t handle;
    const char *error;
  } cases[] = {
      {0, ""},
      {-1, "CM_ClipHandleToModel: bad handle -1"},
      {1, "CM_ClipHandleToModel: bad handle 1 < 1 < 256"},
      {253, "CM_ClipHandleToModel: bad handle 1 < 253 < 256"},
      {TEMP_CAPSULE_HANDLE, ""},
      {TEMP_BOX_HANDLE, ""},
      {256, "CM_ClipHandleToModel: bad handle 256"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(DropMessage([&] { CM_ModelBounds(c.handle, mins, maxs); }), c.error) << c.handle;
  }
  EXPECT_EQ(CM_InlineModel(0), 0);
  EXPECT_EQ(DropMessage([] { CM_InlineModel(1); }), "CM_InlineModel: bad number");
  EXPECT_EQ(DropMessage([] { CM_InlineModel(-1); }), "CM_InlineModel: bad number");
  EXPECT_EQ(DropMessage([] { CM_LeafCluster(-1); }), "CM_LeafCluster: bad number");
  EXPECT_EQ(DropMessage([] { CM_LeafArea(cm.numLeafs); }), "CM_LeafArea: bad number");
  EXPECT_EQ(CM_LeafCluster(0), cm.leafs[0].cluster);
}

// Adds a brush to models 254 and 255 only. The boxes sit apart in x, at 100..110 and 120..130, so
// that their bounds tell them apart.
BspScene ManyModels(int count) {
  BspScene s = maps::Room();
  s.numModels = count;
  s.brushes.push_back({{100, 100, 10}, {110, 110, 20}, maps::SH_WALL, 254, {-1, -1, -1, -1, -1, -1}, {}});
  s.brushes.push_back({{120, 100, 10}, {130, 110, 20}, maps::SH_WALL, 255, {-1, -1, -1, -1, -1, -1}, {}});
  return s;
}

TEST_F(LoadTest, AtMost256InlineModelsAndTheirHandlesWin) {
  EXPECT_EQ(DropMessage([] { LoadScene(ManyModels(257)); }), "MAX_SUBMODELS exceeded");
  // The count includes the world as model 0, so 256 gives handles 0 to 255, and those run over
  // both temporary handles.
  LoadScene(ManyModels(256));
  EXPECT_EQ(CM_NumInlineModels(), 256);
  // 254 and 255 now name inline models, not the temporary ones
  vec3_t mins, maxs, tmins = {-1, -1, -1}, tmaxs = {1, 1, 1};
  // Sets a temporary box of -1..1 first. Had 254 still meant a temporary model, the bounds would
  // lie near the origin; 99 and 111 are the brush's 100 and 110 widened by one.
  CM_TempBoxModel(tmins, tmaxs, false);
  CM_ModelBounds(254, mins, maxs);
  EXPECT_EQ(mins[0], 99);
  EXPECT_EQ(maxs[0], 111);
  CM_ModelBounds(255, mins, maxs);
  EXPECT_EQ(mins[0], 119);
  // Inside model 255's brush and outside the temporary box, whose contents would be body, not
  // solid.
  vec3_t inside = {125, 105, 15};
  EXPECT_EQ(CM_PointContents(inside, 255), CONTENTFLAG_SOLID);
}

TEST_F(LoadTest, TemporaryBoxAndCapsule) {
  LoadScene(maps::Room());
  vec3_t mins = {-8, -4, -2}, maxs = {8, 4, 30};
  EXPECT_EQ(CM_TempBoxModel(mins, maxs, false), TEMP_BOX_HANDLE);
  // Distances come in pairs, a plane and its opposite, in the order max x, min x, max y, min y,
  // max z, min z. The opposite normal negates the distance: max z = 30 gives 30, -30 and min z =
  // -2 gives -2, 2.
  const float expect[12] = {8, -8, -8, 8, 4, -4, -4, 4, 30, -30, -2, 2};
  for (int i = 0; i < 12; i++) EXPECT_EQ(cm.planes[cm.numPlanes + i].dist, expect[i]) << i;
  vec3_t in = {7, 3, 29}, out = {9, 0, 0};
  EXPECT_EQ(CM_PointContents(in, TEMP_BOX_HANDLE), CONTENTFLAG_BODY);
  EXPECT_EQ(CM_PointContents(out, TEMP_BOX_HANDLE), 0);
  // the capsule sets the box planes too: point contents on it see its own corners
  vec3_t cmins = {-1, -1, -1}, cmaxs = {1, 1, 1};
  EXPECT_EQ(CM_TempBoxModel(cmins, cmaxs, true), TEMP_CAPSULE_HANDLE);
  const float capsule[12] = {1, -1, -1, 1, 1, -1, -1, 1, 1, -1, -1, 1};
  for (int i = 0; i < 12; i++) EXPECT_EQ(cm.planes[cm.numPlanes + i].dist, capsule[i]) << i;
  vec3_t near = {0.5f, -0.5f, 0.5f};
  // The point (7, 3, 29) was inside the box but is outside the capsule's -1..1, so a 0 here shows
  // that the shared planes were overwritten.
  EXPECT_EQ(CM_PointContents(in, TEMP_CAPSULE_HANDLE), 0);
  EXPECT_EQ(CM_PointContents(near, TEMP_CAPSULE_HANDLE), CONTENTFLAG_BODY);
  vec3_t bmins, bmaxs;
  CM_ModelBounds(TEMP_CAPSULE_HANDLE, bmins, bmaxs);
  // The capsule's top comes back as given, without the extra unit that map models get.
  EXPECT_EQ(bmaxs[2], 1);
  // a zero-sized box is a brush of no volume around one point
  vec3_t zero = {0, 0, 0};
  // All six sides pass through the origin, so the point is on each plane. The expected contents
  // show that touching a plane counts as inside.
  CM_TempBoxModel(zero, zero, false);
  EXPECT_EQ(CM_PointContents(zero, TEMP_BOX_HANDLE), CONTENTFLAG_BODY);
}

// No map is loaded here. Point queries answer 0 instead of raising an error, unlike a box trace
// against model 0, which is refused in a later test.
TEST_F(LoadTest, AnEmptyMapAnswersZero) {
  vec3_t p = {1, 2, 3};
  EXPECT_EQ(CM_PointLeafnum(p), 0);
  EXPECT_EQ(CM_PointContents(p, 0), 0);
  vec3_t z = {0, 0, 0};
  CM_TempBoxModel(z, z, false);  // no spare planes yet: nothing to write
  EXPECT_EQ(CM_NumInlineModels(), 0);
}

// ---------------------------------------------------------------------------------------------
// Refused maps: one broken field at a time.

struct Broken {
  const char *name;
  std::function<BspScene()> scene;
  // Edits the written bytes. Null where the scene itself is what must be refused, as with the
  // patches of bad size.
  std::function<void(std::string &)> mutate;
  const char *message;  // exact, or a prefix when it ends with '*'
};

void Len(std::string &f, B::Lump l, int32_t len) { B::SetHeaderWord(f, 3 + 2 * l, len); }

// '*' in the pattern stands for any text.
bool Glob(const char *pattern, const std::string &text, size_t at = 0) {
  if (!*pattern) return at == text.size();
  if (*pattern == '*') {
    // Tries each possible end for the star, from taking nothing to taking the whole rest, so a
    // star also works mid-pattern, as in "node * is reached twice from the root".
    for (size_t i = at; i <= text.size(); i++) {
      if (Glob(pattern + 1, text, i)) return true;
    }
    return false;
  }
  return at < text.size() && text[at] == *pattern && Glob(pattern + 1, text, at + 1);
}

TEST_F(LoadTest, RefusedMaps) {
  auto room = [] { return maps::Room(); };
  auto vis = [] { return maps::Vis(); };
  auto patches = [] { return maps::Patches(); };
  auto portal = [] { return maps::Portal(); };
  auto patchOf = [](int w, int h) {
    return [w, h] {
      BspScene s = maps::Room();
      BspPatchDesc p;
      p.width = w;
      p.height = h;
      // Points go in row by row, w * h of them: 33 by 33 makes 1089, which is refused as too many,
      // while 131 by 3 makes only 393 and is refused for its width.
      for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) p.points.push_back({static_cast<float>(i), static_cast<float>(j), 10});
      s.patches.push_back(p);
      return s;
    };
  };
  // Counts from an unbroken room file. As numbers start at 0, brushes is the first brush number
  // that does not exist, and -1 - leafs encodes the first missing leaf.
  int brushes = 0, leafs = 0;
  {
    std::string f = WriteBsp(maps::Room());
    brushes = B::RecordCount(f, B::BRUSHES);
    leafs = B::RecordCount(f, B::LEAFS);
  }
  // SetWord takes the record, then the word in it. A length such as 71, 47 or 39 is one byte short
  // of a whole record, whereas -36 is a multiple of a node's size and so needs the range check.
  // For "vis rows", 8 header bytes plus 3 rows of 1 byte need 11, one more than 10.
  const Broken cases[] = {
      {"short file", room, [](std::string &f) { f.resize(100); },
       "CM_LoadMap: maps/test.bsp is too short for a map header (100 bytes)"},
      {"version", room, [](std::string &f) { B::SetHeaderWord(f, 1, 45); },
       "CM_LoadMap: maps/test.bsp has wrong version number (45 should be 46)"},
      {"lump outside", room, [](std::string &f) { B::SetHeaderWord(f, 2 + 2 * B::PLANES, 1 << 30); },
       "CM_LoadMap: maps/test.bsp has lump 2 outside the file*"},
      {"negative lump length", room, [](std::string &f) { Len(f, B::NODES, -36); },
       "CM_LoadMap: maps/test.bsp has lump 3 outside the file*"},
      {"shader size", room, [](std::string &f) { Len(f, B::SHADERS, 71); }, "CMod_LoadShaders: funny lump size"},
      {"no shaders", room, [](std::string &f) { Len(f, B::SHADERS, 0); }, "Map with no shaders"},
      {"no leafs", room, [](std::string &f) { Len(f, B::LEAFS, 0); }, "Map with no leafs"},
      {"leaf size", room, [](std::string &f) { Len(f, B::LEAFS, 47); }, "MOD_LoadBmodel: funny lump size"},
      {"leaf brush size", room, [](std::string &f) { Len(f, B::LEAFBRUSHES, 3); }, "MOD_LoadBmodel: funny lump size"},
      {"no planes", room, [](std::string &f) { Len(f, B::PLANES, 0); }, "Map with no planes"},
      {"no models", room, [](std::string &f) { Len(f, B::MODELS, 0); }, "Map with no models"},
      {"model size", room, [](std::string &f) { Len(f, B::MODELS, 39); }, "CMod_LoadSubmodels: funny lump size"},
      {"no nodes", room, [](std::string &f) { Len(f, B::NODES, 0); }, "Map has no nodes"},
      {"surface size", room, [](std::string &f) { Len(f, B::SURFACES, 103); }, "MOD_LoadBmodel: funny lump size"},
      {"vertex size", room, [](std::string &f) { Len(f, B::VERTICES, 43); }, "MOD_LoadBmodel: funny lump size"},
      {"side shader", room, [](std::string &f) { B::SetWord(f, B::BRUSHSIDES, 0, 1, 999); },
       "CMod_LoadBrushSides: bad shaderNum: 999"},
      {"brush shader", room, [](std::string &f) { B::SetWord(f, B::BRUSHES, 0, 2, -1); },
       "CMod_LoadBrushes: bad shaderNum: -1"},
      {"side plane", room, [](std::string &f) { B::SetWord(f, B::BRUSHSIDES, 3, 0, 1 << 20); },
       "CMod_LoadBrushSides: side 3 has bad plane number 1048576"},
      {"five sides", room, [](std::string &f) { B::SetWord(f, B::BRUSHES, 1, 1, 5); },
       "CMod_LoadBrushes: brush 1 has 5 sides (at least 6)"},
      {"side run", room, [](std::string &f) { B::SetWord(f, B::BRUSHES, 1, 0, 1 << 30); },
       "CMod_LoadBrushes: brush 1 has bad sides*"},
      {"node plane", room, [](std::string &f) { B::SetWord(f, B::NODES, 0, 0, -1); },
       "CMod_LoadNodes: node 0 has bad plane number -1"},
      {"node cycle", room, [](std::string &f) { B::SetWord(f, B::NODES, 1, 1, 0); },
       "CMod_LoadNodes: node 1 has bad child node 0"},
      {"node self", room, [](std::string &f) { B::SetWord(f, B::NODES, 1, 2, 1); },
       "CMod_LoadNodes: node 1 has bad child node 1"},
      {"shared child node", room, [](std::string &f) { B::SetWord(f, B::NODES, 0, 2, B::GetWord(f, B::NODES, 0, 1)); },
       "CMod_LoadNodes: node * is reached twice from the root"},
      {"shared child leaf", room, [](std::string &f) {
         // A negative child is a leaf, stored as -1 - leaf, so -1 on both sides names leaf 0
         // twice.
         B::SetWord(f, B::NODES, 0, 1, -1);
         B::SetWord(f, B::NODES, 0, 2, -1);
       }, "CMod_LoadNodes: leaf 0 is reached twice from the root"},
      // every node's children are the next node: a walk would take 2^depth steps
      {"chain of shared nodes", room, [](std::string &f) {
         int n = B::RecordCount(f, B::NODES);
         for (int i = 0; i + 1 < n; i++) {
           // Each link goes to a higher number, so it is not refused as the backward and self
           // links above are. Node 1 is reported because the root names it on both sides.
           B::SetWord(f, B::NODES, i, 1, i + 1);
           B::SetWord(f, B::NODES, i, 2, i + 1);
         }
       }, "CMod_LoadNodes: node 1 is reached twice from the root"},
      {"node leaf", room, [leafs](std::string &f) { B::SetWord(f, B::NODES, 0, 1, -1 - leafs); },
       "CMod_LoadNodes: node 0 has bad child leaf*"},
      {"leaf cluster", room, [](std::string &f) { B::SetWord(f, B::LEAFS, 0, 0, -2); },
       "CMod_LoadLeafs: leaf 0 has bad cluster -2"},
      {"huge cluster", room, [](std::string &f) { B::SetWord(f, B::LEAFS, 0, 0, 0x7ffffffe); },
       "CMod_LoadLeafs: leaf 0 has bad cluster 2147483646"},
      {"leaf area", room, [](std::string &f) { B::SetWord(f, B::LEAFS, 0, 1, 256); },
       "CMod_LoadLeafs: leaf 0 has bad area 256 (at most 256 areas)"},
      {"leaf brush run", room, [](std::string &f) { B::SetWord(f, B::LEAFS, 0, 10, 0x7fffffff); },
       "CMod_LoadLeafs: leaf 0 has bad leaf brushes*"},
      {"leaf brush count", room, [](std::string &f) { B::SetWord(f, B::LEAFS, 0, 11, -1); },
       "CMod_LoadLeafs: leaf 0 has bad leaf brushes*"},
      {"leaf surface run", room, [](std::string &f) { B::SetWord(f, B::LEAFS, 2, 9, 1 << 24); },
       "CMod_LoadLeafs: leaf 2 has bad leaf surfaces*"},
      {"leaf brush entry", room, [brushes](std::string &f) { B::SetWord(f, B::LEAFBRUSHES, 0, 0, brushes); },
       "CMod_LoadLeafBrushes: entry 0 names*"},
      {"leaf surface entry", room, [](std::string &f) { B::SetWord(f, B::LEAFSURFACES, 0, 0, -5); },
       "CMod_LoadLeafSurfaces: entry 0 names -5*"},
      {"model brushes", portal, [](std::string &f) { B::SetWord(f, B::MODELS, 1, 9, 1000); },
       "CMod_LoadSubmodels: model 1 has bad brushes*"},
      {"model surfaces", portal, [](std::string &f) { B::SetWord(f, B::MODELS, 1, 6, -1); },
       "CMod_LoadSubmodels: model 1 has bad surfaces*"},
      {"vis header", vis, [](std::string &f) { Len(f, B::VISIBILITY, 4); },
       "CMod_LoadVisibility: lump of 4 bytes has no header"},
      {"vis row bytes", vis, [](std::string &f) { B::SetWord(f, B::VISIBILITY, 4, 0, 0); },
       "CMod_LoadVisibility: bad header (3 clusters of 0 bytes)"},
      {"vis rows", vis, [](std::string &f) { Len(f, B::VISIBILITY, 10); },
       "CMod_LoadVisibility: 3 rows of 1 bytes do not fit in 10 bytes"},
      {"vis clusters", vis, [](std::string &f) { B::SetWord(f, B::VISIBILITY, 0, 0, 2); },
       "CMod_LoadVisibility: leaf * has cluster 2 of 2"},
      {"patch verts", patchOf(33, 33), nullptr, "ParseMesh: MAX_PATCH_VERTS"},
      {"patch even", patchOf(4, 3), nullptr, "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes"},
      {"patch wide", patchOf(131, 3), nullptr, "CM_GeneratePatchFacets: source is > MAX_GRID_SIZE"},
      {"patch thin", patchOf(2, 3), nullptr, "CM_GeneratePatchFacets: bad parameters: (2, 3, *"},
      {"patch negative", patches, [](std::string &f) { B::SetWord(f, B::SURFACES, B::RecordCount(f, B::SURFACES) - 1, 24, -3); },
       "CM_GeneratePatchFacets: bad parameters: (-3, 3, *"},
      {"patch vertex run", patches, [](std::string &f) { B::SetWord(f, B::SURFACES, B::RecordCount(f, B::SURFACES) - 1, 3, 1 << 28); },
       "CMod_LoadPatches: surface * has bad vertices*"},
      {"patch shader", patches, [](std::string &f) { B::SetWord(f, B::SURFACES, B::RecordCount(f, B::SURFACES) - 1, 0, 77); },
       "CMod_LoadPatches: surface * has bad shaderNum 77"},
  };
  for (const Broken &c : cases) {
    std::string f = WriteBsp(c.scene());
    if (c.mutate) c.mutate(f);
    // If the load wrongly succeeds, got is empty and matches none of the patterns, so the case
    // fails.
    std::string got = DropMessage([&] { LoadBytes(f); });
    EXPECT_TRUE(Glob(c.message, got)) << c.name << ": " << got;
    // nothing of it stays behind
    EXPECT_EQ(cm.numNodes, 0) << c.name;
    EXPECT_EQ(CM_NumInlineModels(), 0) << c.name;
    // a refused map leaves nothing that stops the next load
    LoadScene(maps::Room());
    EXPECT_EQ(CM_NumInlineModels(), 1) << c.name;
  }
}

// The last patch is refused after the tree and the other patches were read: no query may
// reach its slot, which never got a collision form.
TEST_F(LoadTest, ARefusedPatchLeavesAnEmptyClipMap) {
  std::string f = WriteBsp(maps::Patches());
  B::SetWord(f, B::SURFACES, B::RecordCount(f, B::SURFACES) - 1, 24, 4);  // an even width
  EXPECT_NE(DropMessage([&] { LoadBytes(f); }), "");
  // Stops the test here if a tree remains, because the queries below would then walk it.
  ASSERT_EQ(cm.numNodes, 0);
  EXPECT_EQ(cm.numSurfaces, 0);
  vec3_t a = {-150, 250, 64}, b = {-150, 50, 64};
  EXPECT_EQ(CM_PointContents(a, 0), 0);
  trace_t tr;
  // With no models left, even the world's handle 0 is refused: the message reads count 0, handle
  // 0, limit 256.
  EXPECT_EQ(DropMessage([&] { CM_BoxTrace(&tr, a, b, nullptr, nullptr, 0, CONTENTFLAG_SOLID, false); }),
            "CM_ClipHandleToModel: bad handle 0 < 0 < 256");
  vec3_t z = {0, 0, 0};
  // A temporary handle is still accepted without a map. The segment runs at x = -150, away from
  // the origin, so its fraction stays 1.
  CM_BoxTrace(&tr, a, b, nullptr, nullptr, CM_TempBoxModel(z, z, false), CONTENTFLAG_SOLID, false);
  EXPECT_EQ(tr.fraction, 1);
}

TEST_F(LoadTest, ANullNameIsRefused) {
  int sum;
  // An empty name gets the same message as a null one. The buffer is empty too, so the name must
  // be checked before the header's length.
  EXPECT_EQ(DropMessage([&] { CM_LoadMapFromBuffer("", "", 0, false, &sum); }), "CM_LoadMap: NULL name");
  EXPECT_EQ(DropMessage([&] { CM_LoadMap(nullptr, false, &sum); }), "CM_LoadMap: NULL name");
}

TEST_F(LoadTest, TheVariablesAreCreated) {
  LoadScene(maps::Room());
  ASSERT_NE(cm_noAreas, nullptr);
  EXPECT_EQ(cm_noAreas->flags & CVAR_CHEAT, CVAR_CHEAT);
  EXPECT_STREQ(cm_noCurves->text, "0");
  EXPECT_STREQ(cm_playerCurveClip->text, "1");
  EXPECT_EQ(cm_playerCurveClip->flags & (CVAR_ARCHIVE | CVAR_CHEAT), CVAR_ARCHIVE | CVAR_CHEAT);
}

}  // namespace
