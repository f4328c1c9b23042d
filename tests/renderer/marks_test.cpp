// Mark fragments: hand-built worlds of faces, grids and triangle soups in leaves, and a map
// written by the BSP writer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/renderer/world_env.h"

namespace rtest {
namespace {

using Pt = std::array<float, 3>;

// A world whose surfaces are built here and put into leaves under at most one splitting node.
struct MarkWorld {
  worldMap_t world{};
  std::vector<std::unique_ptr<worldNode_t>> nodes;
  std::vector<std::unique_ptr<worldSurface_t>> surfaces;
  std::vector<std::vector<byte>> payloads;
  std::vector<std::vector<worldSurface_t *>> leafLists;
  std::vector<std::unique_ptr<shaderRecord_t>> shaders;
  plane_t split{};

  shaderRecord_t *shader(int surfaceFlags = 0, int contentFlags = 0) {
    shaders.push_back(std::make_unique<shaderRecord_t>());
    shaders.back()->surfaceFlags = surfaceFlags;
    shaders.back()->contentFlags = contentFlags;
    return shaders.back().get();
  }
  worldSurface_t *add(std::vector<byte> payload, shaderRecord_t *sh) {
    payloads.push_back(std::move(payload));
    surfaces.push_back(std::make_unique<worldSurface_t>());
    worldSurface_t *s = surfaces.back().get();
    s->shader = sh ? sh : shader();
    s->data = reinterpret_cast<surfaceKind_t *>(payloads.back().data());
    return s;
  }
  // A planar face of the points (a convex polygon, fanned into triangles) on the plane.
  worldSurface_t *face(const std::vector<Pt> &pts, Pt normal, shaderRecord_t *sh = nullptr) {
    const int n = static_cast<int>(pts.size());
    const size_t ofsIndices = sizeof(faceSurface_t) + sizeof(float) * FACE_POINT_FLOATS * n;
    std::vector<byte> bytes(ofsIndices + sizeof(int32_t) * 3 * (n - 2) + 8);
    auto *f = reinterpret_cast<faceSurface_t *>(bytes.data());
    f->surfaceType = SURFKIND_FACE;
    VectorCopy(normal.data(), f->plane.normal);
    f->plane.dist = DotProduct(normal.data(), pts[0].data());
    f->plane.type = PLANE_NON_AXIAL;
    SetPlaneSignbits(&f->plane);
    f->numPoints = n;
    f->numIndices = 3 * (n - 2);
    f->ofsIndices = static_cast<int32_t>(ofsIndices);
    for (int i = 0; i < n; i++) VectorCopy(pts[i].data(), R_FacePoints(f) + FACE_POINT_FLOATS * i);
    for (int i = 0; i < n - 2; i++) {
      R_FaceIndexes(f)[3 * i] = 0;
      R_FaceIndexes(f)[3 * i + 1] = i + 1;
      R_FaceIndexes(f)[3 * i + 2] = i + 2;
    }
    return add(std::move(bytes), sh);
  }
  worldSurface_t *grid(int w, int h, const std::vector<Pt> &pts, shaderRecord_t *sh = nullptr) {
    std::vector<byte> bytes(sizeof(gridSurface_t) + sizeof(worldVertex_t) * w * h);
    auto *g = reinterpret_cast<gridSurface_t *>(bytes.data());
    g->surfaceType = SURFKIND_GRID;
    g->width = w;
    g->height = h;
    for (int i = 0; i < w * h; i++) VectorCopy(pts[i].data(), R_GridVerts(g)[i].xyz);
    return add(std::move(bytes), sh);
  }
  worldSurface_t *soup(const std::vector<Pt> &pts, const std::vector<int32_t> &indexes, shaderRecord_t *sh = nullptr) {
    const size_t vertsAt = sizeof(triangleSurface_t);
    const size_t indexesAt = vertsAt + sizeof(worldVertex_t) * pts.size();
    std::vector<byte> bytes(indexesAt + sizeof(int32_t) * indexes.size());
    auto *t = reinterpret_cast<triangleSurface_t *>(bytes.data());
    t->surfaceType = SURFKIND_TRIANGLES;
    t->numVerts = static_cast<int32_t>(pts.size());
    t->numIndexes = static_cast<int32_t>(indexes.size());
    t->verts = reinterpret_cast<worldVertex_t *>(bytes.data() + vertsAt);
    t->indexes = reinterpret_cast<int32_t *>(bytes.data() + indexesAt);
    for (size_t i = 0; i < pts.size(); i++) VectorCopy(pts[i].data(), t->verts[i].xyz);
    memcpy(t->indexes, indexes.data(), sizeof(int32_t) * indexes.size());
    return add(std::move(bytes), sh);
  }
  // One leaf holding the lists' surfaces; with two lists, a node on the plane y = 0 sends +y
  // boxes to the first leaf and -y boxes to the second.
  void install(std::vector<std::vector<worldSurface_t *>> lists) {
    leafLists = std::move(lists);
    nodes.clear();
    for (auto &list : leafLists) {
      nodes.push_back(std::make_unique<worldNode_t>());
      worldNode_t *leaf = nodes.back().get();
      leaf->contents = 0;
      leaf->firstmarksurface = list.data();
      leaf->nummarksurfaces = static_cast<int32_t>(list.size());
    }
    if (leafLists.size() == 2) {
      VectorSet(split.normal, 0, 1, 0);
      split.dist = 0;
      split.type = 1;
      SetPlaneSignbits(&split);
      nodes.insert(nodes.begin(), std::make_unique<worldNode_t>());
      nodes[0]->contents = -1;
      nodes[0]->plane = &split;
      nodes[0]->children[0] = nodes[1].get();
      nodes[0]->children[1] = nodes[2].get();
    }
    world.nodes = nodes[0].get();
    tr.world = &world;
  }
};

// A wall in the plane x = 100 facing -x, y -64..64, z 0..128: triangles (0, 1, 2) and (0, 2, 3)
// split along the diagonal from (y 64, z 0) to (y -64, z 128).
std::vector<Pt> wallPoints(float x = 100) { return {{{x, 64, 0}}, {{x, 64, 128}}, {{x, -64, 128}}, {{x, -64, 0}}}; }

// A square mark of half side h centred on (y, z) at x, clockwise seen along +x.
std::vector<Pt> markSquare(float x, float y, float z, float h) {
  return {{{x, y + h, z + h}}, {{x, y - h, z + h}}, {{x, y - h, z - h}}, {{x, y + h, z - h}}};
}

// A rectangle of half sides hy, hz centred on (y, z) at x, clockwise seen along +x.
std::vector<Pt> markRect(float x, float y, float z, float hy, float hz) {
  return {{{x, y + hy, z + hz}}, {{x, y - hy, z + hz}}, {{x, y - hy, z - hz}}, {{x, y + hy, z - hz}}};
}

// A square wholly inside the wall's lower triangle (0, 2, 3).
std::vector<Pt> oneTriangleSquare() { return markSquare(100, 40, 10, 4); }

struct Result {
  std::vector<std::vector<Pt>> fragments;
};

Result mark(const std::vector<Pt> &points, Pt projection, int maxPoints = 384, int maxFragments = 128) {
  std::vector<float> pointBuffer(3 * 400, -12345);
  std::vector<markFragment_t> fragments(130, markFragment_t{-7, -7});
  const int n = R_MarkFragments(static_cast<int>(points.size()), reinterpret_cast<const vec3_t *>(points.data()),
                                projection.data(), maxPoints, pointBuffer.data(), maxFragments, fragments.data());
  Result r;
  for (int i = 0; i < n; i++) {
    std::vector<Pt> f;
    for (int p = 0; p < fragments[i].numPoints; p++) {
      const float *q = &pointBuffer[3 * (fragments[i].firstPoint + p)];
      f.push_back({{q[0], q[1], q[2]}});
    }
    r.fragments.push_back(f);
  }
  EXPECT_EQ(fragments[n].firstPoint, -7) << "a fragment record past the count";
  return r;
}

// Area of a planar polygon.
float area(const std::vector<Pt> &p) {
  vec3_t sum = {0, 0, 0};
  for (size_t i = 1; i + 1 < p.size(); i++) {
    vec3_t a, b, c;
    VectorSubtract(p[i].data(), p[0].data(), a);
    VectorSubtract(p[i + 1].data(), p[0].data(), b);
    CrossProduct(a, b, c);
    VectorAdd(sum, c, sum);
  }
  return VectorLength(sum) / 2;
}

bool samePoints(std::vector<Pt> a, std::vector<Pt> b) {
  if (a.size() != b.size()) return false;
  auto close = [](const Pt &p, const Pt &q) {
    return std::fabs(p[0] - q[0]) < 0.01f && std::fabs(p[1] - q[1]) < 0.01f && std::fabs(p[2] - q[2]) < 0.01f;
  };
  for (const Pt &p : a) {
    if (std::none_of(b.begin(), b.end(), [&](const Pt &q) { return close(p, q); })) return false;
  }
  return true;
}

struct MarksTest : WorldTest {
  MarkWorld w;
  void SetUp() override {
    WorldTest::SetUp();
    // The map's sky takes no impacts (the shader's own flags count, not the map's).
    fixtures::writeShaderScript(dir.path(), "sky.shader",
                                "textures/base/sky\n{\nsurfaceparm noimpact\n{\nmap textures/base/wall.tga\n}\n}\n");
    start();
  }
  void TearDown() override {
    tr.world = nullptr;
    WorldTest::TearDown();
  }
};

TEST_F(MarksTest, ASquareInsideOneTriangleKeepsItsExactCorners) {
  w.install({{w.face(wallPoints(), {{-1, 0, 0}})}});
  const std::vector<Pt> square = oneTriangleSquare();
  Result r = mark(square, {{16, 0, 0}});
  ASSERT_EQ(r.fragments.size(), 1u);
  EXPECT_TRUE(samePoints(r.fragments[0], square));
}

TEST_F(MarksTest, ASquareAcrossTheDiagonalGivesOneFragmentPerTriangle) {
  w.install({{w.face(wallPoints(), {{-1, 0, 0}})}});
  const std::vector<Pt> square = markSquare(100, 0, 64, 8);  // centred on the diagonal
  Result r = mark(square, {{16, 0, 0}});
  ASSERT_EQ(r.fragments.size(), 2u);
  EXPECT_NEAR(area(r.fragments[0]) + area(r.fragments[1]), 256, 0.05);
  for (const auto &f : r.fragments) {
    for (const Pt &p : f) {
      EXPECT_NEAR(p[0], 100, 0.01);
      EXPECT_LE(std::fabs(p[1]), 8.01);
      EXPECT_LE(std::fabs(p[2] - 64), 8.01);
    }
  }
}

TEST_F(MarksTest, OnlySurfacesThatTakeMarksGetThem) {
  const struct {
    const char *name;
    int surfaceFlags, contentFlags;
    bool soup, meshMarks;
    size_t fragments;
  } cases[] = {
      {"plain face", 0, 0, false, false, 1},
      {"no marks", SURFACEFLAG_NOMARKS, 0, false, false, 0},
      {"no impact", SURFACEFLAG_NOIMPACT, 0, false, false, 0},
      {"fog", 0, CONTENTFLAG_FOG, false, false, 0},
      {"soup without mesh marks", 0, 0, true, false, 0},
      {"soup with mesh marks", 0, 0, true, true, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    MarkWorld world;
    shaderRecord_t *sh = world.shader(c.surfaceFlags, c.contentFlags);
    const std::vector<Pt> wall = wallPoints();
    world.install({{c.soup ? world.soup(wall, {0, 1, 2, 0, 2, 3}, sh) : world.face(wall, {{-1, 0, 0}}, sh)}});
    Cvar_Set("r_marksOnTriangleMeshes", c.meshMarks ? "1" : "0");
    EXPECT_EQ(mark(oneTriangleSquare(), {{16, 0, 0}}).fragments.size(), c.fragments);
  }
  tr.world = nullptr;
}

TEST_F(MarksTest, AFaceTurnedAwayGetsNothing) {
  const struct {
    Pt normal;
    size_t fragments;
  } cases[] = {{{{1, 0, 0}}, 0}, {{{-1, 0, 0}}, 1}};
  for (const auto &c : cases) {
    MarkWorld world;
    world.install({{world.face(wallPoints(), c.normal)}});
    EXPECT_EQ(mark(oneTriangleSquare(), {{16, 0, 0}}).fragments.size(), c.fragments) << c.normal[0];
  }
  tr.world = nullptr;
}

TEST_F(MarksTest, AGridTakesMarksOnItsCellTriangles) {
  // A flat 3 x 3 grid in x = 100 facing -x, rows along z, columns along -y.
  std::vector<Pt> pts;
  for (int r = 0; r < 3; r++) {
    for (int c = 0; c < 3; c++) pts.push_back({{100, 64.0f - 64 * c, 64.0f * r}});
  }
  w.install({{w.grid(3, 3, pts)}});
  Result r = mark(oneTriangleSquare(), {{16, 0, 0}});
  ASSERT_FALSE(r.fragments.empty());
  float total = 0;
  for (const auto &f : r.fragments) total += area(f);
  EXPECT_NEAR(total, 64, 0.05);
}

TEST_F(MarksTest, FragmentAndPointMaximaHold) {
  worldSurface_t *wall = w.face(wallPoints(), {{-1, 0, 0}});
  // A small triangle of a soup inside the mark: 3 points.
  worldSurface_t *small = w.soup({{{100, 6, 62}}, {{100, 2, 62}}, {{100, 4, 66}}}, {0, 1, 2});
  w.install({{wall, small}});
  Cvar_Set("r_marksOnTriangleMeshes", "1");
  // The diagonal crosses the rectangle's long sides: two pieces of 4 points each.
  const std::vector<Pt> square = markRect(100, 0, 64, 16, 4);
  EXPECT_EQ(mark(square, {{16, 0, 0}}).fragments.size(), 3u);
  EXPECT_EQ(mark(square, {{16, 0, 0}}, 384, 1).fragments.size(), 1u);
  EXPECT_EQ(mark(square, {{16, 0, 0}}, 384, 0).fragments.size(), 0u);
  // The wall's pieces do not fit in a buffer of 3 points and are left out; the soup's triangle
  // after them still fits.
  Result r = mark(square, {{16, 0, 0}}, 3);
  ASSERT_EQ(r.fragments.size(), 1u);
  EXPECT_TRUE(samePoints(r.fragments[0], {{{100, 6, 62}}, {{100, 2, 62}}, {{100, 4, 66}}}));
  EXPECT_EQ(mark(square, {{16, 0, 0}}, 2).fragments.size(), 0u);
}

TEST_F(MarksTest, ASurfaceInTwoLeavesCountsOnce) {
  worldSurface_t *wall = w.face(wallPoints(), {{-1, 0, 0}});
  w.install({{wall}, {wall}});
  // The mark straddles the node's plane y = 0, so the search box reaches both leaves.
  EXPECT_EQ(mark(markSquare(100, 0, 20, 8), {{16, 0, 0}}).fragments.size(), 1u);
  EXPECT_EQ(mark(oneTriangleSquare(), {{16, 0, 0}}).fragments.size(), 1u);  // the first leaf alone
}

TEST_F(MarksTest, NothingWithoutPointsOrWorld) {
  EXPECT_EQ(mark(oneTriangleSquare(), {{16, 0, 0}}).fragments.size(), 0u);  // no world
  w.install({{w.face(wallPoints(), {{-1, 0, 0}})}});
  EXPECT_EQ(mark({}, {{16, 0, 0}}).fragments.size(), 0u);
}

TEST_F(MarksTest, ChoppingKeepsPointsOnThePlaneWithoutNewOnes) {
  const struct {
    const char *name;
    std::vector<Pt> in;
    std::vector<Pt> out;
  } cases[] = {
      // Plane x = 0 keeping x > 0; (0.3, 1, 0) lies within the epsilon of 0.5.
      {"on the plane", {{{2, 0, 0}}, {{0.3f, 1, 0}}, {{-2, 0, 0}}, {{0.3f, -1, 0}}},
       {{{2, 0, 0}}, {{0.3f, 1, 0}}, {{0.3f, -1, 0}}}},
      {"split", {{{2, 0, 0}}, {{-2, 2, 0}}, {{-2, -2, 0}}}, {{{2, 0, 0}}, {{0, 1, 0}}, {{0, -1, 0}}}},
      {"all behind", {{{-2, 0, 0}}, {{-3, 1, 0}}, {{-3, -1, 0}}}, {}},
      {"all in front", {{{2, 0, 0}}, {{3, 1, 0}}, {{3, -1, 0}}}, {{{2, 0, 0}}, {{3, 1, 0}}, {{3, -1, 0}}}},
  };
  const vec3_t normal = {1, 0, 0};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    vec3_t out[MARK_MAX_VERTS_ON_POLY];
    int n = -1;
    R_ChopPolyBehindPlane(static_cast<int>(c.in.size()), reinterpret_cast<const vec3_t *>(c.in.data()), &n, out,
                          normal, 0, 0.5f);
    std::vector<Pt> got;
    for (int i = 0; i < n; i++) got.push_back({{out[i][0], out[i][1], out[i][2]}});
    EXPECT_TRUE(samePoints(got, c.out)) << n;
  }
  // 62 points or more are not clipped at all.
  std::vector<Pt> many(62, Pt{{1, 0, 0}});
  vec3_t out[MARK_MAX_VERTS_ON_POLY];
  int n = -1;
  R_ChopPolyBehindPlane(62, reinterpret_cast<const vec3_t *>(many.data()), &n, out, normal, 0, 0.5f);
  EXPECT_EQ(n, 0);
}

TEST_F(MarksTest, MarksLandOnTheWallsOfALoadedMapButNotItsSky) {
  load(fixtures::maps::Room());
  ASSERT_NE(tr.world, nullptr);
  // The +x wall's inside face is x = 256; the sky ceiling (no impact) is z = 256.
  Result wall = mark(markSquare(250, 0, 100, 8), {{16, 0, 0}});
  ASSERT_FALSE(wall.fragments.empty());
  float total = 0;
  for (const auto &f : wall.fragments) {
    total += area(f);
    for (const Pt &p : f) EXPECT_NEAR(p[0], 256, 0.01);
  }
  EXPECT_NEAR(total, 256, 0.1);
  // Clockwise seen looking up, and seen looking down.
  std::vector<Pt> up = {{{8, 8, 250}}, {{-8, 8, 250}}, {{-8, -8, 250}}, {{8, -8, 250}}};
  EXPECT_TRUE(mark(up, {{0, 0, 16}}).fragments.empty());
  std::vector<Pt> down = {{{8, -8, 6}}, {{-8, -8, 6}}, {{-8, 8, 6}}, {{8, 8, 6}}};
  Result floor = mark(down, {{0, 0, -16}});
  total = 0;
  for (const auto &f : floor.fragments) total += area(f);
  EXPECT_NEAR(total, 256, 0.1);
}

}  // namespace
}  // namespace rtest
