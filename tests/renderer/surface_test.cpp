// The surface tessellators: what each kind of draw surface appends to the batch, the grid's
// level of detail and pieces, MD3 frame interpolation and the entity kinds without a model.
#include <cmath>
#include <cstring>

#include "renderer/tr_curve.h"
#include "renderer/tr_md3.h"
#include "tests/renderer/tess_env.h"

namespace rtest {
namespace {

using fixtures::GlCall;
using fixtures::glCallsNamed;

// A grid record with its vertices behind it, made by hand: vertex (column c, row r) at
// (c * 8, r * 8, 0) with st (c, r).
struct HandGrid {
  // Owns the bytes of the record and its vertices. The record also points into the two error
  // vectors, so the HandGrid must outlive every use of grid(), and a copy would still point at the
  // errors of the original.
  std::vector<byte> block;
  std::vector<float> widthErrors, heightErrors;

  // Errors left out become 0, which even a negative r_lodCurveError allows, so such a grid is
  // drawn whole. A caller that gives its own must supply one for each column or row.
  HandGrid(int width, int height, std::vector<float> columnErrors = {}, std::vector<float> rowErrors = {}) {
    widthErrors = columnErrors.empty() ? std::vector<float>(static_cast<size_t>(width), 0.0f) : columnErrors;
    heightErrors = rowErrors.empty() ? std::vector<float>(static_cast<size_t>(height), 0.0f) : rowErrors;
    block.assign(sizeof(gridSurface_t) + sizeof(worldVertex_t) * static_cast<size_t>(width * height), 0);
    gridSurface_t *g = grid();
    g->surfaceType = SURFKIND_GRID;
    g->width = width;
    g->height = height;
    g->widthLodError = widthErrors.data();
    g->heightLodError = heightErrors.data();
    worldVertex_t *v = R_GridVerts(g);
    for (int r = 0; r < height; r++) {
      for (int c = 0; c < width; c++) {
        worldVertex_t &p = v[r * width + c];
        VectorSet(p.xyz, c * 8.0f, r * 8.0f, 0);
        p.st[0] = static_cast<float>(c);
        p.st[1] = static_cast<float>(r);
        VectorSet(p.normal, 0, 0, 1);
        p.color[0] = static_cast<byte>(c);
        p.color[1] = static_cast<byte>(r);
        p.color[3] = 255;
      }
    }
  }
  gridSurface_t *grid() { return reinterpret_cast<gridSurface_t *>(block.data()); }
};

// An MD3 surface in memory: frames of packed vertices after the triangles and coordinates.
struct MeshBlock {
  std::vector<byte> block;

  // Lays out the header, the triangles, the texture coordinates and then the frames one after
  // another, with offsets counted in bytes from the header. Each frame must hold as many vertices
  // as the first, whose size becomes numVerts.
  MeshBlock(const std::vector<std::vector<md3XyzNormal_t>> &frames, const std::vector<md3Triangle_t> &triangles) {
    const int numVerts = static_cast<int>(frames[0].size());
    const size_t ofsTriangles = sizeof(md3Surface_t);
    const size_t ofsSt = ofsTriangles + sizeof(md3Triangle_t) * triangles.size();
    const size_t ofsXyz = ofsSt + sizeof(md3St_t) * static_cast<size_t>(numVerts);
    const size_t ofsEnd = ofsXyz + sizeof(md3XyzNormal_t) * static_cast<size_t>(numVerts) * frames.size();
    block.assign(ofsEnd, 0);
    md3Surface_t s{};
    // The surface begins with this field, and tessellate reads it as the kind that picks the
    // function.
    s.ident = SURFKIND_MD3;
    strcpy(s.name, "mesh");
    s.numFrames = static_cast<int>(frames.size());
    s.numVerts = numVerts;
    s.numTriangles = static_cast<int>(triangles.size());
    s.ofsTriangles = static_cast<int>(ofsTriangles);
    s.ofsSt = static_cast<int>(ofsSt);
    s.ofsXyzNormals = static_cast<int>(ofsXyz);
    s.ofsEnd = static_cast<int>(ofsEnd);
    memcpy(block.data(), &s, sizeof(s));
    memcpy(block.data() + ofsTriangles, triangles.data(), sizeof(md3Triangle_t) * triangles.size());
    for (int v = 0; v < numVerts; v++) {
      md3St_t st = {{0.25f * v, 1.0f - 0.25f * v}};
      memcpy(block.data() + ofsSt + sizeof(md3St_t) * static_cast<size_t>(v), &st, sizeof(st));
    }
    size_t at = ofsXyz;
    for (const auto &frame : frames) {
      memcpy(block.data() + at, frame.data(), sizeof(md3XyzNormal_t) * frame.size());
      at += sizeof(md3XyzNormal_t) * frame.size();
    }
  }
  void *surface() { return block.data(); }
};

// Positions are in 64ths of a unit, so 32 means 0.5. The normal holds two angles of one byte each,
// latitude high and longitude low, with 256 steps to the circle. 64 is a quarter turn: latitude 0
// with longitude 64 gives +x.
md3XyzNormal_t packed(int x, int y, int z, int lat, int lng) {
  md3XyzNormal_t p;
  p.xyz[0] = static_cast<int16_t>(x);
  p.xyz[1] = static_cast<int16_t>(y);
  p.xyz[2] = static_cast<int16_t>(z);
  p.normal = static_cast<int16_t>((lat << 8) | lng);
  return p;
}

// Points the back end at a zeroed entity with unit axes and opens a batch whose shader asks for
// normals. Tests change the entity or the shader in place and call begin again where they need an
// empty batch.
struct SurfaceTest : TessTest {
  sceneEntity_t ent{};
  int32_t entitySurface = SURFKIND_ENTITY;  // what the scene hands over for a modelless entity

  void SetUp() override {
    TessTest::SetUp();
    shader.needsNormal = 1;
    memset(&ent, 0, sizeof(ent));
    AxisClear(ent.e.axis);
    backEnd.currentEntity = &ent;
    begin();
  }
  // Each surface passed in must begin with its kind as a 32-bit integer: that number indexes the
  // table, and the same pointer is handed on. A bare integer is therefore enough for kinds that
  // carry no data of their own.
  static void tessellate(void *surface) { rb_surfaceTable[*static_cast<int32_t *>(surface)](surface); }
  static void expectVec(const float *v, float x, float y, float z, float tolerance = 1e-5f) {
    EXPECT_NEAR(v[0], x, tolerance);
    EXPECT_NEAR(v[1], y, tolerance);
    EXPECT_NEAR(v[2], z, tolerance);
  }
  // The four colour bytes all differ, so swapped channels show. 41 is not a multiple of 4, which
  // lets the rail core test see a quarter of it, 10.25, cut to 10.
  void entity(int reType, const vec3_t origin, const vec3_t oldorigin) {
    ent.e.reType = reType;
    VectorCopy(origin, ent.e.origin);
    VectorCopy(oldorigin, ent.e.oldorigin);
    const byte rgba[4] = {200, 100, 41, 77};
    memcpy(ent.e.shaderRGBA, rgba, 4);
  }
};

TEST_F(SurfaceTest, TheTableHoldsEveryKindAndTheModelHelpersSkinnedKinds) {
  EXPECT_EQ(rb_surfaceTable[SURFKIND_MDR], RB_MDRSurfaceAnim);
  EXPECT_EQ(rb_surfaceTable[SURFKIND_IXM], RB_IXMSurfaceAnim);
  for (int k = 0; k < SURFKIND_COUNT; k++) EXPECT_NE(rb_surfaceTable[k], nullptr) << k;
  int32_t bad = SURFKIND_BAD, skip = SURFKIND_SKIP;
  tessellate(&skip);
  EXPECT_TRUE(fixtures::refHost().prints.empty());
  tessellate(&bad);
  EXPECT_EQ(fixtures::refPrinted(REFPRINT_ALL), "Bad surface tesselated.\n");
  EXPECT_EQ(tess.numVertexes + tess.numIndexes, 0);
}

TEST_F(SurfaceTest, AFaceCopiesItsPointsIndexesAndPlaneNormal) {
  struct FaceBlock {
    faceSurface_t face;
    float points[3][FACE_POINT_FLOATS];
    int32_t indexes[3];
  } f{};
  f.face.surfaceType = SURFKIND_FACE;
  VectorSet(f.face.plane.normal, 0, 0, 1);
  f.face.dlightBits = 4;
  f.face.numPoints = 3;
  f.face.numIndices = 3;
  // The indexes are found by their byte offset from the face record, so record, points and indexes
  // have to lie in one object.
  f.face.ofsIndices = static_cast<int32_t>(offsetof(FaceBlock, indexes));
  for (int i = 0; i < 3; i++) {
    float *p = f.points[i];
    p[0] = static_cast<float>(i);
    p[1] = 2.0f * i;
    p[2] = 3;
    p[3] = 0.5f;
    p[4] = 0.25f * i;
    p[5] = 0.125f;
    p[6] = 0.75f;
    // The colour is four bytes in the room of the eighth float. It is copied as bytes, because a
    // conversion to a number would destroy it.
    const byte c[4] = {static_cast<byte>(10 + i), 20, 30, 40};
    memcpy(&p[7], c, 4);
    // Reversed on purpose of the check below: 2, 1, 0 become 3, 2, 1 once the one vertex already
    // in the batch is added.
    f.indexes[i] = 2 - i;
  }
  vertex(9, 9, 9);  // already in the batch
  tess.indexes[tess.numIndexes++] = 0;
  // The light bits of an earlier surface must survive: 1 merged with the face's 4 gives 5.
  tess.dlightBits = 1;
  for (int normals : {1, 0}) {
    shader.needsNormal = normals;
    // A marker for the pass without normals: if it is still there afterwards, the face left the
    // normal slot alone.
    VectorSet(tess.normal[3], 7, 7, 7);
    tess.numVertexes = 1;
    tess.numIndexes = 1;
    tessellate(&f);
    EXPECT_EQ(tess.numVertexes, 4);
    EXPECT_EQ(tess.numIndexes, 4);
    EXPECT_EQ(tess.indexes[1], 3u);
    EXPECT_EQ(tess.indexes[3], 1u);
    expectVec(tess.xyz[3], 2, 4, 3);
    EXPECT_EQ(tess.texCoords[3][0][1], 0.5f);
    EXPECT_EQ(tess.texCoords[3][1][1], 0.75f);
    EXPECT_EQ(tess.vertexColors[3][0], 12);
    EXPECT_EQ(tess.vertexColors[3][3], 40);
    EXPECT_EQ(tess.dlightBits, 5);
    if (normals) {
      expectVec(tess.normal[3], 0, 0, 1);
    } else {
      expectVec(tess.normal[3], 7, 7, 7);
    }
  }
}

TEST_F(SurfaceTest, ATriangleSoupMarksItsVerticesWithItsLights) {
  std::vector<worldVertex_t> verts(4);
  for (int i = 0; i < 4; i++) {
    VectorSet(verts[static_cast<size_t>(i)].xyz, static_cast<float>(i), 0, 0);
    VectorSet(verts[static_cast<size_t>(i)].normal, 1, 0, 0);
    verts[static_cast<size_t>(i)].lightmap[0] = 0.5f;
    verts[static_cast<size_t>(i)].color[2] = static_cast<byte>(i);
  }
  std::vector<int32_t> indexes = {0, 1, 2, 2, 1, 3};
  triangleSurface_t soup{};
  soup.surfaceType = SURFKIND_TRIANGLES;
  soup.dlightBits = 6;
  soup.numVerts = 4;
  soup.verts = verts.data();
  soup.numIndexes = 6;
  soup.indexes = indexes.data();
  vertex(0, 0, 0);
  tessellate(&soup);
  EXPECT_EQ(tess.numVertexes, 5);
  EXPECT_EQ(tess.numIndexes, 6);
  EXPECT_EQ(tess.indexes[5], 4u);
  EXPECT_EQ(tess.vertexDlightBits[4], 6);
  EXPECT_EQ(tess.dlightBits, 6);
  expectVec(tess.normal[2], 1, 0, 0);
  EXPECT_EQ(tess.texCoords[4][1][0], 0.5f);
  EXPECT_EQ(tess.vertexColors[4][2], 3);

  // A soup that can never fit is a drop error after the batch was drawn.
  std::vector<worldVertex_t> many(1000);
  // Even an exact fit is refused: 1000 vertices against a limit of 1000 fail. Drawing the batch
  // first makes no difference, as the soup alone is too large.
  soup.verts = many.data();
  soup.numVerts = 1000;
  fixtures::RefError e = refError([&] { tessellate(&soup); });
  EXPECT_EQ(e.level, ERRLEVEL_DROP);
  EXPECT_EQ(e.message, "RB_CheckOverflow: verts > MAX (1000 > 1000)");
  // Valid vertices come back first, so that the vertex check passes and the index check is the one
  // that fails.
  soup.numVerts = 4;
  soup.verts = verts.data();
  std::vector<int32_t> tooMany(6000, 0);
  soup.indexes = tooMany.data();
  soup.numIndexes = 6000;
  e = refError([&] { tessellate(&soup); });
  EXPECT_EQ(e.message, "RB_CheckOverflow: indices > MAX (6000 > 6000)");
}

TEST_F(SurfaceTest, AScenePolygonIsAFan) {
  std::vector<polyVert_t> v(5);
  for (int i = 0; i < 5; i++) {
    VectorSet(v[static_cast<size_t>(i)].xyz, static_cast<float>(i), 1, 2);
    v[static_cast<size_t>(i)].st[0] = 0.5f;
    v[static_cast<size_t>(i)].modulate[0] = static_cast<byte>(i * 10);
  }
  srfPoly_t poly{};
  poly.surfaceType = SURFKIND_POLY;
  poly.numVerts = 5;
  poly.verts = v.data();
  vertex(0, 0, 0);
  tessellate(&poly);
  EXPECT_EQ(tess.numVertexes, 6);
  std::vector<uint32_t> got(tess.indexes, tess.indexes + tess.numIndexes);
  // Each triangle joins the first point to two neighbours, so five points give three triangles.
  // The indexes are one higher than the polygon's own because of the vertex before it.
  EXPECT_EQ(got, (std::vector<uint32_t>{1, 2, 3, 1, 3, 4, 1, 4, 5}));
  EXPECT_EQ(tess.vertexColors[5][0], 40);
  EXPECT_EQ(tess.texCoords[5][0][0], 0.5f);
}

// --- grids ---

TEST_F(SurfaceTest, ACurvedPatchUnderASmallErrorLimitDrawsItsFourCorners) {
  worldVertex_t points[9] = {};
  for (int r = 0; r < 3; r++) {
    for (int c = 0; c < 3; c++) {
      worldVertex_t &p = points[r * 3 + c];
      VectorSet(p.xyz, c * 64.0f, r * 64.0f, 32.0f * ((r == 1) + (c == 1)));  // curved both ways
      p.color[3] = 255;
    }
  }
  gridSurface_t *grid = R_SubdividePatchToGrid(3, 3, points);
  ASSERT_NE(grid, nullptr);
  ASSERT_GT(grid->width, 2);
  ASSERT_GT(grid->height, 2);
  // The allowed error shrinks with distance. 0.0001 seen from 1000 away is less than the error of
  // the interior rows and columns of this patch, so only the outer ones remain, 2 by 2.
  Cvar_Set("r_lodCurveError", "0.0001");
  VectorSet(grid->lodOrigin, 1000, 0, 0);
  grid->lodRadius = 0;
  tessellate(grid);
  EXPECT_EQ(tess.numVertexes, 4);
  EXPECT_EQ(tess.numIndexes, 6);
  expectVec(tess.xyz[0], 0, 0, 0);
  expectVec(tess.xyz[1], 128, 0, 0);
  expectVec(tess.xyz[2], 0, 128, 0);
  expectVec(tess.xyz[3], 128, 128, 0);
  std::vector<uint32_t> got(tess.indexes, tess.indexes + 6);
  EXPECT_EQ(got, (std::vector<uint32_t>{0, 2, 1, 1, 2, 3}));

  // At the default limit and close by, every row and column is drawn.
  Cvar_Set("r_lodCurveError", "250");
  VectorClear(grid->lodOrigin);
  begin();
  tessellate(grid);
  EXPECT_EQ(tess.numVertexes, grid->width * grid->height);
  R_FreeSurfaceGridMesh(grid);
}

TEST_F(SurfaceTest, TheAllowedErrorChoosesTheInteriorRowsAndColumns) {
  struct Case {
    const char *name;
    const char *lodCurveError;
    float distance;  // of the level-of-detail origin along the view axis
    int lodWidth, lodHeight;
  } cases[] = {
      {"negative keeps error 0 or less", "-1", 100, 4, 2},
      {"250 at 100 allows 2.5", "250", 100, 4, 3},
      {"250 at 10 allows 25", "250", 10, 5, 3},
      {"behind the viewer counts the same", "250", -100, 4, 3},
      {"inside the radius the distance is 1", "1.5", 5, 4, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Columns carry the errors 0, 0, 5, -1, 0 and rows 0, 2, 0. A limit from 2 to below 5 drops
    // just the middle column and gives 4 x 3. From 5 up everything stays, 5 x 3. From 0 to below 2
    // the middle row goes as well, which leaves 4 x 2.
    HandGrid hand(5, 3, {0, 0, 5, -1, 0}, {0, 2, 0});
    hand.grid()->dlightBits = 2;
    VectorSet(hand.grid()->lodOrigin, c.distance, 0, 0);
    hand.grid()->lodRadius = 10;
    Cvar_Set("r_lodCurveError", c.lodCurveError);
    begin();
    tessellate(hand.grid());
    EXPECT_EQ(tess.numVertexes, c.lodWidth * c.lodHeight);
    EXPECT_EQ(tess.numIndexes, (c.lodWidth - 1) * (c.lodHeight - 1) * 6);
    EXPECT_EQ(tess.vertexDlightBits[0], 2);
    EXPECT_EQ(tess.dlightBits, 2);
    // The last vertex is the grid's last corner.
    expectVec(tess.xyz[tess.numVertexes - 1], 32, 16, 0);
  }
}

TEST_F(SurfaceTest, ALargeGridIsEmittedInPiecesThatRepeatTheBoundaryRow) {
  installArrayLock();
  // 1200 vertices exceed the batch's 1000. The first 49 rows are 980 vertices with 48 rows of
  // cells between them. Row 48 has to be sent again, or the cells between rows 48 and 49 would be
  // missing; rows 48 to 59 make the 12 rows of the second piece.
  HandGrid hand(20, 60);
  tessellate(hand.grid());
  // The first piece took 49 rows, then the batch was drawn; the second starts at row 48.
  EXPECT_EQ(drawCounts(), std::vector<int>{48 * 19 * 6});
  EXPECT_EQ(tess.numVertexes, 12 * 20);
  EXPECT_EQ(tess.numIndexes, 11 * 19 * 6);
  expectVec(tess.xyz[0], 0, 48 * 8, 0);
  expectVec(tess.xyz[tess.numVertexes - 1], 19 * 8, 59 * 8, 0);
  EXPECT_EQ(tess.texCoords[0][0][1], 48.0f);
  EXPECT_EQ(tess.vertexColors[0][1], 48);
}

TEST_F(SurfaceTest, AGridAfterOtherSurfacesStartsANewBatchWhenTooLittleRoomIsLeft) {
  installArrayLock();
  HandGrid hand(20, 3);
  for (int i = 0; i < 970; i++) vertex(1, 1, 1);
  // These three indexes make the earlier batch recognisable: a single draw of 3 shows that it went
  // out before any grid cell was added.
  indexes({0, 1, 2});
  hand.grid()->dlightBits = 8;
  tessellate(hand.grid());  // 30 vertices left: one row of 20, less than two
  EXPECT_EQ(drawCounts(), std::vector<int>{3});
  EXPECT_EQ(tess.numVertexes, 60);
  EXPECT_EQ(tess.dlightBits, 0);  // the grid's bits went with the first batch
}

// --- MD3 meshes ---

TEST_F(SurfaceTest, AMeshFrameGivesScaledPositionsAndDecodedNormals) {
  MeshBlock mesh({{packed(64, 128, -64, 0, 0), packed(32, 0, 0, 0, 64), packed(0, 0, 640, 64, 64)},
                  {packed(0, 0, 0, 0, 64), packed(96, 0, 0, 64, 64), packed(0, 0, 0, 0, 0)}},
                 {{{0, 1, 2}}});
  vertex(0, 0, 0);
  vertex(0, 0, 0);
  tess.numIndexes = 0;
  shader.needsNormal = 0;  // normals are written all the same
  tessellate(mesh.surface());
  EXPECT_EQ(tess.numVertexes, 5);
  std::vector<uint32_t> got(tess.indexes, tess.indexes + tess.numIndexes);
  EXPECT_EQ(got, (std::vector<uint32_t>{2, 3, 4}));
  expectVec(tess.xyz[2], 1, 2, -1);
  expectVec(tess.xyz[4], 0, 0, 10);
  expectVec(tess.normal[2], 0, 0, 1, 1e-5f);  // latitude and longitude 0: straight up
  expectVec(tess.normal[3], 1, 0, 0, 5e-3f);
  expectVec(tess.normal[4], 0, 1, 0, 5e-3f);
  EXPECT_EQ(tess.texCoords[4][0][0], 0.5f);
  EXPECT_EQ(tess.texCoords[4][0][1], 0.5f);

  // Frame 1 from frame 0 at back-lerp 0.25: positions and normals interpolated, normals unit.
  ent.e.frame = 1;
  ent.e.oldframe = 0;
  // The back-lerp is the share of the old frame: 0.25 of frame 0 and 0.75 of frame 1. Vertex 1 is
  // at x 0.5 and 1.5 in them, which gives 0.125 + 1.125 = 1.25.
  ent.e.backlerp = 0.25f;
  begin();
  tessellate(mesh.surface());
  expectVec(tess.xyz[0], 0.25f, 0.5f, -0.25f);
  expectVec(tess.xyz[1], 0.125f + 1.125f, 0, 0);
  // The normals +x and +y blend to (0.25, 0.75, 0), which is only about 0.79 long, so the result
  // is divided by its length.
  expectVec(tess.normal[1], 0.25f / std::sqrt(0.25f * 0.25f + 0.75f * 0.75f),
            0.75f / std::sqrt(0.25f * 0.25f + 0.75f * 0.75f), 0, 5e-3f);
  EXPECT_NEAR(VectorLength(tess.normal[0]), 1, 1e-3f);

  // The same old frame: no interpolation whatever the back-lerp says; an unknown frame is 0.
  ent.e.oldframe = 1;
  begin();
  tessellate(mesh.surface());
  expectVec(tess.xyz[1], 1.5f, 0, 0);
  // The mesh has frames 0 and 1, so 7 falls back to frame 0, where vertex 1 is at 32 / 64 = 0.5.
  ent.e.frame = ent.e.oldframe = 7;
  begin();
  tessellate(mesh.surface());
  expectVec(tess.xyz[1], 0.5f, 0, 0);
}

// --- entities ---

TEST_F(SurfaceTest, ASpriteFacesTheViewAndRotatesItsAxes) {
  // A quarter turn moves left to minus up and up to left, so their sum becomes (0, 10, -10). A
  // mirrored view negates left alone.
  struct Case {
    const char *name;
    float rotation;
    int mirror;
    vec3_t corner0;  // origin + left + up
  } cases[] = {
      {"upright", 0, 0, {0, 10, 10}},
      {"rotated 90 swaps left and up", 90, 0, {0, 10, -10}},
      {"mirrored", 0, 1, {0, -10, 10}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const vec3_t origin = {0, 0, 0};
    entity(REFTYPE_SPRITE, origin, origin);
    ent.e.radius = 10;
    ent.e.rotation = c.rotation;
    backEnd.viewParms.isMirror = c.mirror;
    begin();
    tessellate(&entitySurface);
    EXPECT_EQ(tess.numVertexes, 4);
    expectVec(tess.xyz[0], c.corner0[0], c.corner0[1], c.corner0[2], 1e-4f);
    EXPECT_EQ(tess.vertexColors[0][3], 77);
    expectVec(tess.normal[0], -1, 0, 0);
  }
  // backEnd is global, so a mirror flag left at 1 could turn sprites around in later tests.
  backEnd.viewParms.isMirror = 0;
}

TEST_F(SurfaceTest, ABeamIsARedTubeDrawnAtOnceAndNothingWithoutLength) {
  const vec3_t origin = {10, 0, 0}, far = {10, 0, 100};
  // With both ends at one point there is no direction to build a tube around, and not a single GL
  // call may be made.
  entity(REFTYPE_BEAM, origin, origin);
  fixtures::clearGlCalls();
  tessellate(&entitySurface);
  EXPECT_TRUE(fixtures::gl().calls.empty());
  entity(REFTYPE_BEAM, origin, far);
  tessellate(&entitySurface);
  EXPECT_EQ(glCallsNamed("glBegin").size(), 1u);
  EXPECT_EQ(glCallsNamed("glBegin")[0].args, "0x5");
  std::vector<GlCall> v = glCallsNamed("glVertex3fv");
  // One strip of 14 vertices is seven pairs: enough for six sides, with the first pair repeated to
  // close the tube.
  ASSERT_EQ(v.size(), 14u);
  EXPECT_EQ(glCallsNamed("glColor3f")[0].args, "1,0,0");
  EXPECT_EQ(glState.glStateBits, 0x22u);
  EXPECT_EQ(glState.currenttextures[0], static_cast<int32_t>(tr.whiteImage->texnum));
  EXPECT_EQ(tess.numVertexes, 0);
}

TEST_F(SurfaceTest, ARailCoreSpansItsLengthAcrossTheView) {
  const vec3_t start = {100, -64, 0}, end = {100, 64, 0};
  // A rail has its far end in origin and its start in oldorigin, hence this order of arguments.
  // The lightning bolt below takes them the other way round.
  entity(REFTYPE_RAILCORE, end, start);
  Cvar_Set("r_railCoreWidth", "6");
  tessellate(&entitySurface);
  ASSERT_EQ(tess.numVertexes, 4);
  // Seen from the origin, the side is along z; 128 long: t runs to 0.5.
  expectVec(tess.xyz[0], 100, -64, 6);
  expectVec(tess.xyz[3], 100, 64, -6);
  // 128 / 256 = 0.5: the texture repeats once every 256 units of length.
  EXPECT_EQ(tess.texCoords[2][0][0], 0.5f);
  EXPECT_EQ(tess.texCoords[1][0][1], 1.0f);
  EXPECT_EQ(tess.vertexColors[0][0], 50);  // a quarter of the entity colour at the start
  EXPECT_EQ(tess.vertexColors[0][2], 10);
  EXPECT_EQ(tess.vertexColors[1][0], 200);
  std::vector<uint32_t> got(tess.indexes, tess.indexes + tess.numIndexes);
  EXPECT_EQ(got, (std::vector<uint32_t>{0, 1, 2, 2, 1, 3}));
}

TEST_F(SurfaceTest, RailRingsDrawOneRingFewerThanTheirSegments) {
  // The length over 32, cut to a whole number and at least 1, gives the segments: 20 gives 1, 95
  // gives 2, 96 gives 3. Above one segment, one is taken off for the rings. If more than one ring
  // is left, the first moves one segment on, to 32.
  struct Case {
    float length;
    int rings;
    float firstAt;  // distance of the first ring from the start
  } cases[] = {{20, 1, 0}, {64, 1, 0}, {95, 1, 0}, {96, 2, 32}, {320, 9, 32}};
  Cvar_Set("r_railSegmentLength", "32");
  Cvar_Set("r_railWidth", "16");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    const vec3_t start = {0, 0, 0}, end = {c.length, 0, 0};
    entity(REFTYPE_RAILRINGS, end, start);
    begin();
    tessellate(&entitySurface);
    EXPECT_EQ(tess.numVertexes, 4 * c.rings);
    EXPECT_EQ(tess.numIndexes, 6 * c.rings);
    EXPECT_NEAR(tess.xyz[0][0], c.firstAt, 1e-4f);
    // A ring's corners lie a quarter of r_railWidth off the axis, 16 / 4 = 4, so the squared
    // distance from the start is firstAt squared plus 16.
    EXPECT_NEAR(VectorLength(tess.xyz[0]) * VectorLength(tess.xyz[0]), c.firstAt * c.firstAt + 16, 1e-2f);
    if (c.rings > 1) {
      EXPECT_NEAR(tess.xyz[4][0], c.firstAt + 32, 1e-4f);
    }
    EXPECT_EQ(tess.texCoords[1][0][0], 1.0f);
    EXPECT_EQ(tess.texCoords[1][0][1], 1.0f);
    EXPECT_EQ(tess.vertexColors[3][1], 100);
  }
}

TEST_F(SurfaceTest, ALightningBoltIsFourRailCoresTurnedAroundIt) {
  const vec3_t start = {100, -64, 0}, end = {100, 64, 0};
  entity(REFTYPE_LIGHTNING, start, end);
  tessellate(&entitySurface);
  // Four cores of four vertices each, so vertex 8 begins the third. With 45 degrees between
  // neighbours the third stands at 90.
  ASSERT_EQ(tess.numVertexes, 16);
  // Width 8: the first core across z, the third turned by 90 degrees.
  EXPECT_NEAR(std::fabs(tess.xyz[0][2]), 8, 1e-4f);
  EXPECT_NEAR(std::fabs(tess.xyz[8][0] - 100), 8, 1e-3f);
  EXPECT_NEAR(tess.xyz[8][2], 0, 1e-3f);
}

TEST_F(SurfaceTest, OtherEntityTypesDrawTheirAxes) {
  const vec3_t origin = {0, 0, 0};
  for (int type : {0, 1, 7, 9}) {  // model, polygon, portal surface, unknown
    SCOPED_TRACE(type);
    entity(type, origin, origin);
    fixtures::clearGlCalls();
    tessellate(&entitySurface);
    std::vector<std::string> widths;
    for (const GlCall &c : glCallsNamed("glLineWidth")) widths.push_back(c.args);
    // The width has to return to 1, or lines drawn afterwards would come out thick too.
    EXPECT_EQ(widths, (std::vector<std::string>{"3", "1"}));
    // Three axes with two ends each. The z axis comes last, and its far end is 16 from the origin.
    EXPECT_EQ(glCallsNamed("glVertex3f").size(), 6u);
    EXPECT_EQ(glCallsNamed("glVertex3f")[5].args, "0,0,16");
    EXPECT_EQ(glState.glStateBits, 0x100u);
  }
}

TEST_F(SurfaceTest, AFlareTessellatesNothing) {
  flareSurface_t flare{};
  flare.surfaceType = SURFKIND_FLARE;
  // Neither setting may add to the batch: tessellating a flare leaves both counts at 0 even with
  // r_flares on.
  for (const char *flares : {"0", "1"}) {
    Cvar_Set("r_flares", flares);
    tessellate(&flare);
    EXPECT_EQ(tess.numVertexes + tess.numIndexes, 0);
  }
}

}  // namespace
}  // namespace rtest
