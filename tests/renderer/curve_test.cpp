// Curved surface grids and crack stitching: subdivision, straight line removal, transposition,
// normals across a seam, grid edits, and the load passes over touching patches.
#include <cmath>
#include <vector>

#include "renderer/tr_curve.h"
#include "tests/renderer/world_env.h"

namespace rtest {
namespace {

namespace maps = fixtures::maps;

struct CurveTest : WorldTest {
  std::vector<gridSurface_t *> grids;
  void TearDown() override {
    for (gridSurface_t *g : grids) R_FreeSurfaceGridMesh(g);
    WorldTest::TearDown();
  }
  gridSurface_t *subdivide(int width, int height, const std::vector<fixtures::Vec3> &points) {
    std::vector<worldVertex_t> verts(points.size());
    for (size_t i = 0; i < points.size(); i++) {
      for (int j = 0; j < 3; j++) verts[i].xyz[j] = points[i][j];
      verts[i].st[0] = static_cast<float>(i);
      for (int j = 0; j < 4; j++) verts[i].color[j] = 200;
    }
    gridSurface_t *g = R_SubdividePatchToGrid(width, height, verts.data());
    grids.push_back(g);
    return g;
  }
  static const float *at(gridSurface_t *g, int row, int column) { return R_GridVerts(g)[row * g->width + column].xyz; }
};

TEST_F(CurveTest, FlatPatchLosesItsMiddleLines) {
  start();
  std::vector<fixtures::Vec3> pts;
  for (int j = 0; j < 3; j++) {
    for (int i = 0; i < 3; i++) pts.push_back({50.0f * i, 50.0f * j, 32});
  }
  gridSurface_t *g = subdivide(3, 3, pts);
  ASSERT_EQ(g->width, 2);
  ASSERT_EQ(g->height, 2);
  EXPECT_EQ(at(g, 1, 1)[0], 100);
  EXPECT_EQ(at(g, 1, 1)[1], 100);
  EXPECT_EQ(g->surfaceType, SURFKIND_GRID);
  EXPECT_EQ(g->widthLodError[0], 0);
  EXPECT_EQ(g->heightLodError[1], 0);
  // Bounds and spheres
  EXPECT_EQ(g->meshBounds[0][0], 0);
  EXPECT_EQ(g->meshBounds[1][1], 100);
  EXPECT_EQ(g->localOrigin[0], 50);
  EXPECT_FLOAT_EQ(g->meshRadius, std::sqrt(50.0f * 50 * 2));
  EXPECT_EQ(g->lodRadius, g->meshRadius);
  EXPECT_FLOAT_EQ(std::fabs(R_GridVerts(g)[0].normal[2]), 1);
}

TEST_F(CurveTest, BulgeSplitsUntilWithinTheSubdivisionLength) {
  start();
  // Each row bulges 10 from its chord; the columns are straight.
  std::vector<fixtures::Vec3> pts;
  for (int j = 0; j < 3; j++) {
    for (int i = 0; i < 3; i++) pts.push_back({64.0f * i, 32.0f * j, i == 1 ? 20.0f : 0.0f});
  }
  gridSurface_t *g = subdivide(3, 3, pts);
  ASSERT_EQ(g->width, 5);
  ASSERT_EQ(g->height, 2);
  EXPECT_FLOAT_EQ(g->widthLodError[2], 1.0f / 10);
  for (int k : {1, 3}) {
    EXPECT_GT(g->widthLodError[k], 1.0f / r_subdivisions->value) << k;
    EXPECT_LT(g->widthLodError[k], 999) << k;
  }
  // The vertexes lie on the curve: z(t) = 20 t (1 - t) * 2 at x = 128 t.
  for (int c = 0; c < 5; c++) {
    float t = at(g, 0, c)[0] / 128;
    EXPECT_NEAR(at(g, 0, c)[2], 40 * t * (1 - t), 1e-3) << c;
  }
  // A finer setting splits more.
  Cvar_Set("r_subdivisions", "1");
  gridSurface_t *fine = subdivide(3, 3, pts);
  EXPECT_GT(fine->width, 5);
}

TEST_F(CurveTest, TallPatchIsTransposedAndMirrored) {
  start();
  // 3 wide, 5 tall, curving gently both ways so that no line is dropped.
  std::vector<fixtures::Vec3> pts;
  for (int j = 0; j < 5; j++) {
    for (int i = 0; i < 3; i++) pts.push_back({32.0f * i, 32.0f * j, (i == 1 ? 2.0f : 0.0f) + (j & 1 ? 3.0f : 0.0f)});
  }
  std::vector<worldVertex_t> in(pts.size());
  for (size_t i = 0; i < pts.size(); i++) {
    for (int j = 0; j < 3; j++) in[i].xyz[j] = pts[i][j];
  }
  gridSurface_t *g = subdivide(3, 5, pts);
  ASSERT_EQ(g->width, 5);
  ASSERT_EQ(g->height, 3);
  // final (row i, column j) = old (row 4 - j, column i), old rows and columns on the curve
  for (int i = 0; i < 3; i += 2) {
    for (int j = 0; j < 5; j += 2) {
      EXPECT_EQ(at(g, i, j)[0], pts[(4 - j) * 3 + i][0]) << i << j;
      EXPECT_EQ(at(g, i, j)[1], pts[(4 - j) * 3 + i][1]) << i << j;
    }
  }
  // row errors come from the old columns, column errors from the old rows reversed
  EXPECT_EQ(g->widthLodError[0], 0);
  EXPECT_EQ(g->widthLodError[2], 0);
  EXPECT_GT(g->widthLodError[1], 0);
  EXPECT_FLOAT_EQ(g->widthLodError[1], g->widthLodError[3]);
  EXPECT_GT(g->heightLodError[1], 0);
}

TEST_F(CurveTest, CylinderNormalsAreSeamless) {
  start();
  fixtures::BspScene s = maps::Patches();
  const fixtures::BspPatchDesc &cyl = s.patches[2];
  gridSurface_t *g = subdivide(cyl.width, cyl.height, cyl.points);
  ASSERT_GT(g->width, 9);
  for (int r = 0; r < g->height; r++) {
    const worldVertex_t &first = R_GridVerts(g)[r * g->width];
    const worldVertex_t &last = R_GridVerts(g)[r * g->width + g->width - 1];
    for (int k = 0; k < 3; k++) EXPECT_NEAR(first.normal[k], last.normal[k], 1e-5) << r;
    // outwards, level
    EXPECT_NEAR(first.normal[0], 1, 1e-3);
    EXPECT_NEAR(first.normal[2], 0, 1e-3);
  }
}

TEST_F(CurveTest, InsertingKeepsTheLodSphereAndStopsAt65) {
  start();
  std::vector<fixtures::Vec3> pts;
  for (int j = 0; j < 3; j++) {
    for (int i = 0; i < 3; i++) pts.push_back({64.0f * i, 32.0f * j, i == 1 ? 20.0f : 0.0f});
  }
  gridSurface_t *g = subdivide(3, 3, pts);
  grids.clear();
  g->lodRadius = 77;
  VectorSet(g->lodOrigin, 1, 2, 3);
  const vec3_t point = {10, 0, 99};
  g = R_GridInsertColumn(g, 1, 0, point, 0.5f);
  ASSERT_NE(g, nullptr);
  grids.push_back(g);
  EXPECT_EQ(g->width, 6);
  EXPECT_EQ(g->lodRadius, 77);
  EXPECT_EQ(g->lodOrigin[2], 3);
  EXPECT_EQ(g->lodStitched, 0);
  EXPECT_EQ(at(g, 0, 1)[2], 99);
  EXPECT_EQ(g->widthLodError[1], 0.5f);
  // the other row takes the midpoint
  EXPECT_FLOAT_EQ(at(g, 1, 1)[0], 0.5f * (at(g, 1, 0)[0] + at(g, 1, 2)[0]));

  grids.clear();
  g = R_GridInsertRow(g, 1, 2, point, 0.25f);
  grids.push_back(g);
  EXPECT_EQ(g->height, 3);
  EXPECT_EQ(at(g, 1, 2)[2], 99);
  EXPECT_EQ(g->heightLodError[1], 0.25f);
  while (g->width < MAX_GRID_SIZE) {
    grids.clear();
    g = R_GridInsertColumn(g, 1, 0, point, 0.5f);
    grids.push_back(g);
  }
  EXPECT_EQ(R_GridInsertColumn(g, 1, 0, point, 0.5f), nullptr);
  EXPECT_EQ(g->width, MAX_GRID_SIZE);
}

// ---------------------------------------------------------------------------------------------
// Stitching during the load

std::vector<gridSurface_t *> worldGrids() {
  std::vector<gridSurface_t *> out;
  for (int i = 0; i < s_worldData.numsurfaces; i++) {
    if (*s_worldData.surfaces[i].data == SURFKIND_GRID) out.push_back(reinterpret_cast<gridSurface_t *>(s_worldData.surfaces[i].data));
  }
  return out;
}

TEST_F(CurveTest, CoarserNeighbourGetsTheMidpointsOnePerCall) {
  start();
  load(maps::TouchingPatches());
  EXPECT_NE(fixtures::refPrinted(REFPRINT_ALL).find("stitched 2 LoD cracks\n"), std::string::npos)
      << fixtures::refPrinted(REFPRINT_ALL);
  std::vector<gridSurface_t *> g = worldGrids();
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0]->width, 5);
  EXPECT_EQ(g[1]->width, 5) << "two columns inserted";
  // The shared edge now has the same vertexes on both sides.
  for (int c = 0; c < 5; c++) {
    for (int k = 0; k < 3; k++) EXPECT_NEAR(at(g[1], 0, c)[k], at(g[0], 0, c)[k], 0.1f) << c;
  }
  // and the same errors, so that they are dropped together
  for (int c = 1; c < 4; c++) EXPECT_EQ(g[1]->widthLodError[c], g[0]->widthLodError[c]) << c;
  // No grid stays in zone memory.
  EXPECT_EQ(fixtures::refHost().rendererBlocks, 0);
}

TEST_F(CurveTest, OtherGroupsNeverStitch) {
  start();
  fixtures::BspScene s = maps::TouchingPatches();
  s.patches[1].lodMaxs[2] = 17;
  load(s);
  EXPECT_NE(fixtures::refPrinted(REFPRINT_ALL).find("stitched 0 LoD cracks\n"), std::string::npos);
  EXPECT_EQ(worldGrids()[1]->width, 3);
}

TEST_F(CurveTest, CollapsedAndDegenerateEdgesAreNotUsed) {
  start();
  fixtures::BspScene s = maps::TouchingPatches();
  // The fine patch's shared edge collapsed into one point: no source of insertions.
  for (int i = 0; i < 3; i++) s.patches[0].points[i] = {0, 0, 0};
  // The coarse patch's edge in one point too: every step is degenerate.
  for (int i = 0; i < 3; i++) s.patches[1].points[i] = {0, 0, 0};
  load(s);
  EXPECT_NE(fixtures::refPrinted(REFPRINT_ALL).find("stitched 0 LoD cracks\n"), std::string::npos)
      << fixtures::refPrinted(REFPRINT_ALL);
}

TEST_F(CurveTest, AGridIsStitchedAgainstItself) {
  // One patch folded onto itself: its last row lies along its first row at twice the spacing,
  // so the first row's segment 0..128 is the last row's first step: a crack with itself.
  fixtures::BspScene s = maps::TouchingPatches();
  fixtures::BspPatchDesc folded;
  folded.shader = maps::SH_CURVE;
  folded.points = {{0, 0, 0}, {64, 0, 0}, {128, 0, 0},  // first row
                   {0, 0, 50}, {96, 0, 70}, {192, 0, 50},
                   {0, 0, 0}, {128, 0, 0}, {256, 0, 0}};  // last row
  s.patches = {folded};
  start();
  load(s);
  std::vector<gridSurface_t *> g = worldGrids();
  ASSERT_EQ(g.size(), 1u);
  const std::string printed = fixtures::refPrinted(REFPRINT_ALL);
  ASSERT_NE(printed.find("stitched "), std::string::npos);
  EXPECT_EQ(printed.find("stitched 0 LoD cracks"), std::string::npos) << printed;
  EXPECT_EQ(fixtures::refHost().rendererBlocks, 0);
}

TEST_F(CurveTest, NoDrawPatchesCountButBuildNoGrid) {
  fixtures::BspScene s = maps::TouchingPatches();
  s.shaders[maps::SH_CURVE].surfaceFlags |= SURFACEFLAG_NODRAW;
  start();
  load(s);
  EXPECT_TRUE(worldGrids().empty());
  int skips = 0;
  for (int i = 0; i < s_worldData.numsurfaces; i++) skips += *s_worldData.surfaces[i].data == SURFKIND_SKIP;
  EXPECT_EQ(skips, 3);
  EXPECT_NE(fixtures::refPrinted(REFPRINT_ALL).find(" 3 meshes,"), std::string::npos);
}

}  // namespace
}  // namespace rtest
