// Map loading: the world record built from generated maps, lightmaps and lighting modes, the
// colour shift, fog volumes, the worldspawn keys, the entity tokens, the light grid checks and a
// table of corrupted fields, each a drop error.
#include <cstring>
#include <functional>

#include "tests/renderer/world_env.h"

namespace rtest {
namespace {

using fixtures::BspScene;
using fixtures::refHost;
namespace bsp = fixtures::bsp;
namespace maps = fixtures::maps;

// Generates maps in memory, writes them into the game directory, loads them and checks the world
// record, the images, the shaders and the printed warnings. Results are read from s_worldData and
// tr, which persist between loads, so tests that load again after a success first shut the
// renderer down, clear the hunk and start it anew. Bad input takes one of two paths: mismatched
// lighting data gives a warning and keeps the map, while damaged structure is an error that
// refError catches. The corruption tests start from well-formed bytes and change a few words, and
// the last test shows that the unchanged maps load.
TEST_F(WorldTest, RoomsBuildTheWorldRecord) {
  start();
  load(maps::Rooms());
  ASSERT_EQ(tr.world, &s_worldData);
  const worldMap_t &w = s_worldData;
  EXPECT_STREQ(w.name, "maps/test.bsp");
  EXPECT_STREQ(w.baseName, "test");
  EXPECT_GT(w.dataSize, 0);
  EXPECT_EQ(w.numClusters, 2);
  // Two clusters need two bits, so one byte makes up a row. Row 0 holds 3, binary 11, so cluster 0
  // sees both clusters, and row 1 holds 2, binary 10, so cluster 1 sees just itself.
  EXPECT_EQ(w.clusterBytes, 1);
  ASSERT_NE(w.vis, nullptr);
  EXPECT_EQ(w.vis[0], 3);
  EXPECT_EQ(w.vis[1], 2);
  // Every leaf in the open has the cluster and area of its room.
  int inRooms = 0;
  // Nodes and leaves share one array with the decision nodes first, so the leaves begin at
  // numDecisionNodes.
  for (int i = w.numDecisionNodes; i < w.numnodes; i++) {
    const worldNode_t &leaf = w.nodes[i];
    EXPECT_EQ(leaf.contents, 0);
    if (leaf.cluster < 0) continue;
    inRooms++;
    EXPECT_EQ(leaf.area, leaf.cluster);
    // The rooms lie on either side of x = 0, so the sign of the leaf's lower bound tells which
    // cluster it belongs to.
    EXPECT_EQ(leaf.cluster, leaf.mins[0] < 0 ? 0 : 1);
  }
  EXPECT_GT(inRooms, 1);
  // Parents lead back to the root.
  for (int i = 1; i < w.numnodes; i++) {
    const worldNode_t *n = &w.nodes[i];
    // The step limit turns a loop in the parent links into a failed check instead of a test that
    // never ends.
    int steps = 0;
    while (n->parent && steps < w.numnodes) n = n->parent, steps++;
    EXPECT_EQ(n, &w.nodes[0]);
  }
  // The fog brush shows its +z side: the surface plane faces down, out of... into the fog.
  ASSERT_EQ(w.numfogs, 2);
  // Slot 0 means no fog, so the map's single volume is at 1 and the count is 2.
  const fogVolume_t &fog = w.fogs[1];
  EXPECT_EQ(fog.bounds[0][0], -400);
  EXPECT_EQ(fog.bounds[1][1], 100);
  EXPECT_EQ(fog.bounds[1][2], 64);
  EXPECT_EQ(fog.hasSurface, 1);
  EXPECT_EQ(fog.surface[2], -1);
  // The plane -z = -64 is z = 64, the top of the volume's bounds. It is the visible side's plane
  // with both normal and distance negated.
  EXPECT_EQ(fog.surface[3], -64);
  // Submodel 0 is a brush model behind handle 1.
  ASSERT_EQ(tr.numModels, 1 + w.numBModels);
  EXPECT_EQ(tr.models[1]->type, MODELKIND_BRUSH);
  EXPECT_STREQ(tr.models[1]->name, "*0");
  // Handle 0 is taken, hence the extra one in the model count. Submodel 0 holds the whole static
  // world here, so its surface count equals the world's.
  EXPECT_EQ(tr.models[1]->bmodel->numSurfaces, w.numsurfaces);
  ASSERT_NE(w.lightGridData, nullptr);
  EXPECT_NE(fixtures::refPrinted(REFPRINT_ALL).find("...loaded "), std::string::npos);
}

TEST_F(WorldTest, FacesCarryTheirPlaneAndShiftedColours) {
  start();
  load(maps::Rooms());
  int faces = 0;
  for (int i = 0; i < s_worldData.numsurfaces; i++) {
    surfaceKind_t *data = s_worldData.surfaces[i].data;
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(*data, SURFKIND_FACE);
    auto *face = reinterpret_cast<faceSurface_t *>(data);
    faces++;
    EXPECT_EQ(face->numPoints, 4);
    // A four-cornered face is stored as two triangles, which gives six indexes, and each must stay
    // below the four points.
    EXPECT_EQ(face->numIndices, 6);
    float *p = R_FacePoints(face);
    // The first point must satisfy the plane equation, which would fail if the stored distance did
    // not belong to the normal.
    EXPECT_FLOAT_EQ(DotProduct(p, face->plane.normal), face->plane.dist);
    EXPECT_LT(face->plane.type, 6);
    byte color[4];
    // The colour is four bytes packed into the eighth float of a point, after position and two
    // pairs of texture coordinates. Copying the bytes avoids reading them as a number.
    memcpy(color, p + 7, 4);
    EXPECT_EQ(color[0], 255);
    EXPECT_EQ(color[3], 255);
    for (int k = 0; k < 6; k++) EXPECT_LT(R_FaceIndexes(face)[k], 4);
  }
  EXPECT_GT(faces, 0);
}

TEST_F(WorldTest, OneLightmapGivesTwoImagesTheSecondBlack) {
  start();
  load(maps::Rooms());
  ASSERT_EQ(tr.numLightmaps, 2);
  ASSERT_NE(tr.lightmaps, nullptr);
  EXPECT_STREQ(tr.lightmaps[0]->imgName, "*lightmap0");
  EXPECT_STREQ(tr.lightmaps[1]->imgName, "*lightmap1");
  EXPECT_EQ(tr.lightmaps[0]->flags, IMGFLAG_NO_COMPRESSION | IMGFLAG_NOLIGHTSCALE | IMGFLAG_CLAMPTOEDGE);
  // Reads the pixels that reached the test's GL, not the renderer's own record, so the upload is
  // checked too.
  const std::vector<GLubyte> &black = fixtures::gl().state.textures[tr.lightmaps[1]->texnum].levels[0].pixels;
  ASSERT_EQ(black.size(), 128u * 128 * 4);
  for (size_t i = 0; i < black.size(); i += 4) {
    // The three colours are ORed together, so one comparison fails if a single bit is set in any
    // of them. Alpha must still be opaque.
    ASSERT_EQ(black[i] | black[i + 1] | black[i + 2], 0);
    ASSERT_EQ(black[i + 3], 255);
  }
  // Face shaders use the lightmap.
  EXPECT_EQ(s_worldData.surfaces[0].shader->lightmapIndex, 0);
}

TEST_F(WorldTest, VertexLightAndFullbrightChooseTheLightmapIndex) {
  struct Case {
    const char *vertexLight, *fullbright;
    int index;
    bool images;
  } cases[] = {{"1", "0", LMINDEX_VERTEX, false}, {"1", "1", LMINDEX_WHITE, false}, {"0", "1", LMINDEX_WHITE, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.vertexLight) + c.fullbright);
    Cvar_Set("r_vertexLight", c.vertexLight);
    Cvar_Set("r_fullbright", c.fullbright);
    // The settings are made before the renderer starts and the map loads, since the choice of
    // lightmap index is made while surfaces get their shaders.
    start();
    load(maps::Rooms());
    // The count stays at 2 even when no images are made, so it can't be used to tell whether
    // tr.lightmaps may be read.
    EXPECT_EQ(tr.numLightmaps, 2);
    EXPECT_EQ(tr.lightmaps != nullptr, c.images);
    // Fullbright wins over vertex lighting when both are on. By itself it still lets the images be
    // created, although the surfaces do not use them.
    EXPECT_EQ(s_worldData.surfaces[0].shader->lightmapIndex, c.index);
    RE_Shutdown(0);
    Hunk_Clear();
  }
}

TEST_F(WorldTest, ColourShiftKeepsTheHue) {
  start();
  struct Case {
    int mapBits, overbright;
    byte in[3], out[3];
  } cases[] = {{2, 0, {100, 50, 20}, {255, 127, 51}},
               {2, 0, {10, 20, 30}, {40, 80, 120}},
               {1, 1, {100, 50, 20}, {100, 50, 20}},
               {0, 1, {100, 50, 20}, {100, 50, 20}}};
  // The shift is the map's bits less the overbright bits. For the first case 100, 50, 20 shifted
  // by 2 becomes 400, 200, 80, and scaling by 255 / 400 gives 255, 127, 51, where clamping each
  // channel alone would have changed the hue. The second case peaks at 120 and needs no scaling.
  // The last would shift by -1 and leaves the bytes as they are.
  for (const Case &c : cases) {
    Cvar_Set("r_mapOverBrightBits", va("%d", c.mapBits));
    tr.overbrightBits = c.overbright;
    byte out[3];
    R_ColorShiftLightingBytes(c.in, out);
    EXPECT_EQ(out[0], c.out[0]);
    EXPECT_EQ(out[1], c.out[1]);
    EXPECT_EQ(out[2], c.out[2]);
  }
}

TEST_F(WorldTest, LightGridMismatchWarnsAndKeepsTheMap) {
  start();
  BspScene s = maps::Rooms();
  // Larger steps mean fewer grid points over the same bounds, so the size of the unchanged lump no
  // longer agrees with the computed count.
  s.entities = "{\n\"classname\" \"worldspawn\"\n\"gridsize\" \"128 128 256\"\n}\n";
  load(s);
  ASSERT_NE(tr.world, nullptr);
  EXPECT_EQ(s_worldData.lightGridSize[0], 128);
  EXPECT_EQ(s_worldData.lightGridSize[2], 256);
  // The grid is dropped while the sizes from the worldspawn stay, so users of the grid have to
  // test the pointer and not the sizes.
  EXPECT_EQ(s_worldData.lightGridData, nullptr);
  EXPECT_NE(warnings().find("WARNING: light grid mismatch\n"), std::string::npos);
  // A step of 0 is a mismatch too, whatever the lump holds.
  for (const char *size : {"0 64 128", "-64 64 128", "64 64 nan"}) {
    RE_Shutdown(0);
    Hunk_Clear();
    start();
    // The earlier load printed the same warning. Clearing it makes the search below prove that
    // this load warned as well.
    clearPrints();
    s.entities = std::string("{\n\"gridsize\" \"") + size + "\"\n}\n";
    load(s);
    ASSERT_NE(tr.world, nullptr) << size;
    EXPECT_EQ(s_worldData.lightGridData, nullptr) << size;
    EXPECT_NE(warnings().find("WARNING: light grid mismatch\n"), std::string::npos) << size;
  }
}

TEST_F(WorldTest, WorldspawnRemapKeysMatchByPrefix) {
  start();
  BspScene s = maps::Rooms();
  // The 2 at the end of the key shows that a longer key still matches. The value names the shader
  // to replace, a semicolon, and then its replacement.
  s.entities = "{\n\"remapshader2\" \"textures/base/wall;textures/base/floor\"\n"
               "\"vertexremapshader\" \"textures/base/floor;textures/base/wall\"\n}\n";
  load(s);
  shaderRecord_t *wall = R_FindShaderByName("textures/base/wall");
  ASSERT_NE(wall->remapTo, nullptr);
  EXPECT_STREQ(wall->remapTo->name, "textures/base/floor");
  // vertex remaps only with vertex lighting
  EXPECT_EQ(R_FindShaderByName("textures/base/floor")->remapTo, nullptr);

  RE_Shutdown(0);
  Hunk_Clear();
  start();
  // The faulty remap comes before gridsize on purpose: parsing stops there, so the grid keeps its
  // default step of 64 instead of taking 128.
  s.entities = "{\n\"remapshader\" \"nosemicolon\"\n\"gridsize\" \"128 128 256\"\n}\n";
  load(s);
  EXPECT_NE(warnings().find("WARNING: no semi colon in shaderremap 'nosemicolon'\n"), std::string::npos);
  EXPECT_EQ(s_worldData.lightGridSize[0], 64) << "the rest of the worldspawn is ignored";
}

TEST_F(WorldTest, EntityTokensEndOnceThenStartOver) {
  start();
  char token[64];
  EXPECT_EQ(re->GetEntityToken(token, sizeof(token)), 0) << "no world";
  BspScene s = maps::Rooms();
  // One entity gives four tokens, with the quotes removed from key and value.
  s.entities = "{ \"classname\" \"worldspawn\" }";
  load(s);
  std::vector<std::string> seen;
  // The call that reports the end also rewinds to the start, so the second pass must yield the
  // same four tokens again.
  for (int pass = 0; pass < 2; pass++) {
    while (re->GetEntityToken(token, sizeof(token))) seen.push_back(token);
    seen.push_back("<end>");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"{", "classname", "worldspawn", "}", "<end>", "{", "classname",
                                            "worldspawn", "}", "<end>"}));
  // A token that is cut still counts as read. Four bytes leave room for three characters and the
  // terminating zero, so classname comes back as cla.
  EXPECT_EQ(re->GetEntityToken(token, 4), 1);
  EXPECT_STREQ(token, "{");
  EXPECT_EQ(re->GetEntityToken(token, 4), 1);
  EXPECT_STREQ(token, "cla") << "cut to the buffer";
}

TEST_F(WorldTest, SecondLoadAndMissingFilesAreDropErrors) {
  start();
  fixtures::RefError e = refError([&] { re->LoadWorld("maps/none.bsp"); });
  EXPECT_EQ(e.level, ERRLEVEL_DROP);
  EXPECT_EQ(e.message, "RE_LoadWorldMap: maps/none.bsp not found");
  // Clears the loaded flag, so that the failed attempt cannot make the next load be refused as a
  // second one.
  allowReload();
  load(maps::Rooms());
  e = refError([&] { load(maps::Rooms()); });
  EXPECT_EQ(e.message, "ERROR: attempted to redundantly load world map");
  // Refusing the second map must leave the first one in place.
  EXPECT_EQ(tr.world, &s_worldData);
}

// ---------------------------------------------------------------------------------------------
// Corrupted fields: each a drop error, no world, nothing kept outside the hunk.

int SurfaceOfKind(const std::string &file, int kind) {
  // Word 2 of a surface record is its kind, and the first match is enough for the table below.
  // Without a match the result is -1, which is not a usable record number.
  for (int i = 0; i < bsp::RecordCount(file, bsp::SURFACES); i++) {
    if (bsp::GetWord(file, bsp::SURFACES, i, 2) == kind) return i;
  }
  return -1;
}

// One way to damage a good file and the text that must come back. The message is matched in part,
// so it should name the particular check: a mutation caught by some other check would otherwise
// pass unnoticed.
struct Corruption {
  const char *name;
  bool patches;  // on TouchingPatches, else on Rooms
  std::function<void(std::string &)> mutate;
  const char *message;  // part of the error's text
};

const std::vector<Corruption> &corruptions() {
  // Header word 1 is the version, and lump n has its offset in word 2 + 2n and its length in word
  // 3 + 2n, so the planes, lump 2, have their length in word 7. SetWord takes the lump, the
  // record, the word within the record and the new value. A negative child of a node names a leaf:
  // -1 is leaf 0, -2 is leaf 1.
  static const std::vector<Corruption> table = {
      {"version", false, [](std::string &f) { bsp::SetHeaderWord(f, 1, 47); }, "wrong version number (47 should be 46)"},
      {"header cut", false, [](std::string &f) { f.resize(100); }, "header cut short"},
      {"lump past the end", false, [](std::string &f) { bsp::SetHeaderWord(f, 3 + 2 * bsp::PLANES, 1 << 30); },
       "lump 2 outside the file"},
      {"lump negative offset", false, [](std::string &f) { bsp::SetHeaderWord(f, 2 + 2 * bsp::NODES, -8); },
       "lump 3 outside the file"},
      {"lump negative length", false, [](std::string &f) { bsp::SetHeaderWord(f, 3 + 2 * bsp::LEAFS, -48); },
       "lump 4 outside the file"},
      {"funny planes", false,
       [](std::string &f) { bsp::SetHeaderWord(f, 3 + 2 * bsp::PLANES, bsp::LumpLength(f, bsp::PLANES) - 1); },
       "funny lump size"},
      {"shader name", false, [](std::string &f) { memset(&f[bsp::LumpOffset(f, bsp::SHADERS)], 'x', 64); },
       "shader name without an end"},
      {"shader number", false, [](std::string &f) { bsp::SetWord(f, bsp::SURFACES, 0, 0, 99); },
       "ShaderForShaderNum: bad num 99"},
      {"node plane", false, [](std::string &f) { bsp::SetWord(f, bsp::NODES, 0, 0, 1 << 20); }, "plane 1048576 out of range"},
      {"node child cycle", false, [](std::string &f) { bsp::SetWord(f, bsp::NODES, 1, 1, 0); }, "child 0 out of range"},
      {"node child past the nodes", false,
       [](std::string &f) { bsp::SetWord(f, bsp::NODES, 0, 1, bsp::RecordCount(f, bsp::NODES)); }, "out of range"},
      {"node leaf past the leaves", false,
       [](std::string &f) { bsp::SetWord(f, bsp::NODES, 0, 2, -1 - bsp::RecordCount(f, bsp::LEAFS)); }, "out of range"},
      {"shared child", false,
       [](std::string &f) {
         int n = bsp::RecordCount(f, bsp::NODES) - 1;
         // Both sides of the last node now lead to the same place. The number itself is valid, so
         // a range check alone would let it through.
         bsp::SetWord(f, bsp::NODES, n, 2, bsp::GetWord(f, bsp::NODES, n, 1));
       },
       "shares a child"},
      {"leaf surface index", false, [](std::string &f) { bsp::SetWord(f, bsp::LEAFSURFACES, 0, 0, 1 << 24); },
       "leaf surface 16777216 out of range"},
      {"leaf surface run", false, [](std::string &f) { bsp::SetWord(f, bsp::LEAFS, 0, 8, 0x7ffffff0); },
       "surfaces outside the leaf surface lump"},
      {"leaf surface count", false, [](std::string &f) { bsp::SetWord(f, bsp::LEAFS, 0, 9, -1); },
       "surfaces outside the leaf surface lump"},
      {"leaf cluster past the visibility", false,
       [](std::string &f) {
         for (int i = 0; i < bsp::RecordCount(f, bsp::LEAFS); i++) {
           // Word 0 of a leaf is its cluster. The visibility data covers clusters 0 and 1, so 2 is
           // the first number without a row.
           if (bsp::GetWord(f, bsp::LEAFS, i, 0) == 1) bsp::SetWord(f, bsp::LEAFS, i, 0, 2);
         }
       },
       "past the visibility"},
      {"leaf cluster past the leaves", true, [](std::string &f) { bsp::SetWord(f, bsp::LEAFS, 0, 0, 1 << 30); },
       "past the leaf count"},
      {"leaf area without a cluster", true,
       [](std::string &f) {
         bsp::SetWord(f, bsp::LEAFS, 0, 0, -1);
         // A leaf with cluster -1 is legal, but its area is still checked.
         bsp::SetWord(f, bsp::LEAFS, 0, 1, -7);
       },
       "area -7 out of range"},
      {"leaf cluster below -1", false, [](std::string &f) { bsp::SetWord(f, bsp::LEAFS, 0, 0, -2); }, "cluster -2"},
      {"leaf area", false,
       [](std::string &f) {
         for (int i = 0; i < bsp::RecordCount(f, bsp::LEAFS); i++) {
           // The cluster in word 0 stays valid, so the area in word 1 is the one thing wrong with
           // these leaves.
           if (bsp::GetWord(f, bsp::LEAFS, i, 0) == 1) bsp::SetWord(f, bsp::LEAFS, i, 1, 256);
         }
       },
       "area 256 out of range"},
      {"model surface run", false, [](std::string &f) { bsp::SetWord(f, bsp::MODELS, 0, 7, 0x7fffffff); },
       "model 0 surfaces outside the surface lump"},
      {"vertex run", false, [](std::string &f) { bsp::SetWord(f, bsp::SURFACES, 0, 3, 0x7ffffffe); },
       "surface 0 vertexes outside the vertex lump"},
      {"vertex count", false, [](std::string &f) { bsp::SetWord(f, bsp::SURFACES, 0, 4, -4); },
       "surface 0 vertexes outside the vertex lump"},
      {"index run", false, [](std::string &f) { bsp::SetWord(f, bsp::SURFACES, 0, 6, 0x7fffffff); },
       "surface 0 indexes outside the index lump"},
      {"face index", false, [](std::string &f) { bsp::SetWord(f, bsp::INDEXES, 0, 0, 4); }, "bad index in face surface 0"},
      {"face index after the cut to 64", false,
       [](std::string &f) {
         bsp::SetWord(f, bsp::SURFACES, 0, 4, 65);
         // Index 64 would be valid for the 65 vertexes the file claims, but the face keeps 64 of
         // them, numbered 0 to 63. The index has to be tested against the reduced count.
         bsp::SetWord(f, bsp::INDEXES, 0, 0, 64);
       },
       "bad index in face surface 0"},
      {"fog number high", false, [](std::string &f) { bsp::SetWord(f, bsp::SURFACES, 0, 1, 1); }, "fog 1 out of range"},
      {"fog number low", false, [](std::string &f) { bsp::SetWord(f, bsp::SURFACES, 0, 1, -2); }, "fog -2 out of range"},
      {"fog brush", false, [](std::string &f) { bsp::SetWord(f, bsp::FOGS, 0, 16, -1); }, "fog brushNumber out of range"},
      {"fog brush sides", false,
       [](std::string &f) {
         int brush = bsp::GetWord(f, bsp::FOGS, 0, 16);
         // Word 16 of a fog record is its brush, after the 64 bytes of the name. The bounds come
         // from six sides, so with N sides in the lump a first side of N - 5 runs through N,
         // exactly one too far.
         bsp::SetWord(f, bsp::BRUSHES, brush, 0, bsp::RecordCount(f, bsp::BRUSHSIDES) - 5);
       },
       "fog brush sideNumber out of range"},
      {"fog visible side", false, [](std::string &f) { bsp::SetWord(f, bsp::FOGS, 0, 17, 1 << 30); },
       "outside the side lump"},
      {"fog visible side below -1", false, [](std::string &f) { bsp::SetWord(f, bsp::FOGS, 0, 17, -5); },
       "fog visible side -5"},
      {"fog side plane", false,
       [](std::string &f) {
         int brush = bsp::GetWord(f, bsp::FOGS, 0, 16);
         // Damages the fourth of the six sides that give the bounds, so checking the first side's
         // plane alone would not be enough.
         bsp::SetWord(f, bsp::BRUSHSIDES, bsp::GetWord(f, bsp::BRUSHES, brush, 0) + 3, 0, -1);
       },
       "fog side plane -1 out of range"},
      {"fog name", false, [](std::string &f) { memset(&f[bsp::LumpOffset(f, bsp::FOGS)], 'f', 64); },
       "fog shader name without an end"},
      {"triangle index", false,
       [](std::string &f) {
         bsp::SetWord(f, bsp::SURFACES, 0, 2, 3);
         // Kind 3 is a triangle surface, which takes a different loading path from a face. Index 4
         // is the first one beyond the surface's four vertexes.
         bsp::SetWord(f, bsp::INDEXES, 0, 0, 4);
       },
       "Bad index in triangle surface"},
      {"surface kind", false, [](std::string &f) { bsp::SetWord(f, bsp::SURFACES, 0, 2, 7); }, "Bad surfaceType"},
      {"visibility rows short", false, [](std::string &f) { bsp::SetWord(f, bsp::VISIBILITY, 0, 1, 0); },
       "rows of 0 bytes"},
      {"visibility past the lump", false, [](std::string &f) { bsp::SetWord(f, bsp::VISIBILITY, 0, 1, 1 << 28); },
       "visibility rows outside the lump"},
      {"visibility cluster count", false, [](std::string &f) { bsp::SetWord(f, bsp::VISIBILITY, 0, 0, -1); },
       "visibility of -1 clusters"},
      {"patch width even", true,
       [](std::string &f) { bsp::SetWord(f, bsp::SURFACES, SurfaceOfKind(f, 2), 24, 4); }, "bad size 4 x 3"},
      {"patch too wide", true,
       [](std::string &f) { bsp::SetWord(f, bsp::SURFACES, SurfaceOfKind(f, 2), 24, 33); }, "bad size 33 x 3"},
      {"patch height", true, [](std::string &f) { bsp::SetWord(f, bsp::SURFACES, SurfaceOfKind(f, 2), 25, 1); },
       "bad size 3 x 1"},
      {"patch vertex count", true,
       [](std::string &f) { bsp::SetWord(f, bsp::SURFACES, SurfaceOfKind(f, 2), 4, 8); }, "vertex count"},
      {"patch vertex run", true,
       [](std::string &f) { bsp::SetWord(f, bsp::SURFACES, SurfaceOfKind(f, 2), 3, 0x7ffffff0); },
       "vertexes outside the vertex lump"},
  };
  return table;
}

TEST_F(WorldTest, CorruptedFieldsAreDropErrors) {
  const std::string rooms = fixtures::WriteBsp(maps::Rooms());
  const std::string patches = fixtures::WriteBsp(maps::TouchingPatches());
  for (const Corruption &c : corruptions()) {
    SCOPED_TRACE(c.name);
    start();
    // The mutation works on a copy, since the two base files serve all the cases and damage must
    // not pile up.
    std::string file = c.patches ? patches : rooms;
    c.mutate(file);
    fixtures::RefError e = refError([&] { loadBytes(file); });
    EXPECT_EQ(e.level, ERRLEVEL_DROP);
    EXPECT_NE(e.message.find(c.message), std::string::npos) << e.message;
    EXPECT_EQ(tr.world, nullptr);
    // Checked before the shutdown below, which could release such blocks and hide that the failed
    // load had kept them.
    EXPECT_EQ(refHost().rendererBlocks, 0) << "zone blocks kept";
    RE_Shutdown(0);
    Hunk_Clear();
  }
}

TEST_F(WorldTest, TreesDeeperThan1024AreRefused) {
  // The field's tree rewired into one chain: node i holds leaf i and node i + 1.
  std::string file = fixtures::WriteBsp(maps::Leaves(24));
  int nodes = bsp::RecordCount(file, bsp::NODES);
  // The chain is as deep as the map has nodes, so the map needs more than 1024 of them to pass the
  // limit. It also uses one leaf per node and one more at the end.
  ASSERT_GT(nodes, 1030);
  ASSERT_GE(bsp::RecordCount(file, bsp::LEAFS), nodes + 1);
  for (int i = 0; i < nodes; i++) {
    // With N nodes, node 0 leads to node 1 and leaf 0, and the last node, N - 1, leads to leaf N
    // and leaf N - 1. Children always lie further on and none is used twice, so the checks for
    // cycles and shared children pass and depth is the one reason left to refuse the file.
    bsp::SetWord(file, bsp::NODES, i, 1, i + 1 < nodes ? i + 1 : -1 - nodes);
    bsp::SetWord(file, bsp::NODES, i, 2, -1 - i);
  }
  start();
  fixtures::RefError e = refError([&] { loadBytes(file); });
  EXPECT_NE(e.message.find("tree deeper than 1024"), std::string::npos) << e.message;
  EXPECT_EQ(tr.world, nullptr);
}

TEST_F(WorldTest, UntouchedMapsLoad) {
  // The corruption table's bases load cleanly, so each case shows its own fault.
  for (const BspScene &s : {maps::Rooms(), maps::TouchingPatches(), maps::Patches(), maps::Portal(), maps::Level()}) {
    start();
    fixtures::RefError e = refError([&] { load(s); });
    // refError gives level -1 when the call raised no error, and the message is printed if it did.
    EXPECT_EQ(e.level, -1) << e.message;
    EXPECT_NE(tr.world, nullptr);
    // A loaded world refuses another, so each map gets a freshly started renderer and an empty
    // hunk.
    RE_Shutdown(0);
    Hunk_Clear();
  }
}

}  // namespace
}  // namespace rtest
