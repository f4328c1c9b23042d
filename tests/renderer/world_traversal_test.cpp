// World traversal on generated maps: leaf marking by cluster and area mask, frustum and face
// culling, grids and the curve switches, dynamic light bits, brush models and the PVS query.
#include <algorithm>
#include <set>

#include "tests/fixtures/bspmaps.h"
#include "tests/fixtures/bspwriter.h"
#include "tests/renderer/scene_env.h"

namespace rtest {
namespace {

namespace maps = fixtures::maps;

struct TraversalTest : SceneTest {
  void SetUp() override {
    SceneTest::SetUp();
    for (const char *image : {"textures/base/wall.tga", "textures/base/floor.tga", "textures/base/curve.tga"}) {
      fixtures::writeTgaImage(dir.path(), image);
    }
    startScene();
  }
  void load(const fixtures::BspScene &scene) {
    fixtures::writeGameFile(dir.path(), "maps/t.bsp", fixtures::WriteBsp(scene));
    re->LoadWorld("maps/t.bsp");
  }
  // A world view from origin looking along forward (a unit vector in the xy plane or up).
  static sceneDef_t worldView(float x, float y, float z, const vec3_t forward) {
    sceneDef_t fd = view(0);
    VectorSet(fd.vieworg, x, y, z);
    VectorCopy(forward, fd.viewaxis[0]);
    vec3_t up = {0, 0, 1};
    if (forward[2] > 0.9f) VectorSet(up, -1, 0, 0);
    CrossProduct(up, forward, fd.viewaxis[1]);
    CrossProduct(forward, fd.viewaxis[1], fd.viewaxis[2]);
    return fd;
  }
  // The payloads of the last queued view's surfaces.
  std::vector<surfaceKind_t *> render(const sceneDef_t &fd) {
    backEndData->commands.used = 0;
    R_InitNextFrame();
    re->RenderScene(&fd);
    std::vector<surfaceKind_t *> out;
    std::vector<const drawSurfsCommand_t *> views = queuedViews();
    if (views.empty()) return out;
    for (int i = 0; i < views.back()->numDrawSurfs; i++) out.push_back(views.back()->drawSurfs[i].surface);
    backEndData->commands.used = 0;  // never run
    return out;
  }
  static int countKind(const std::vector<surfaceKind_t *> &s, surfaceKind_t kind) {
    return static_cast<int>(std::count_if(s.begin(), s.end(), [&](surfaceKind_t *p) { return *p == kind; }));
  }
  // Surfaces wholly at x > 0 (room B of Rooms).
  static int inRoomB(const std::vector<surfaceKind_t *> &s) {
    int n = 0;
    for (surfaceKind_t *p : s) {
      if (*p != SURFKIND_FACE) continue;
      auto *f = reinterpret_cast<faceSurface_t *>(p);
      bool all = true;
      for (int i = 0; i < f->numPoints; i++) all &= R_FacePoints(f)[i * FACE_POINT_FLOATS] > 0;
      n += all;
    }
    return n;
  }
};

const vec3_t kAlongX = {1, 0, 0}, kAlongMinusX = {-1, 0, 0}, kUp = {0, 0, 1};

TEST_F(TraversalTest, SameClusterAndMaskDoNotRemark) {
  load(maps::Rooms());
  sceneDef_t fd = worldView(-256, 0, 64, kAlongX);
  render(fd);
  int marks = tr.visCount;
  EXPECT_EQ(tr.viewCluster, 0);
  fd.vieworg[1] = 40;  // same cluster
  render(fd);
  EXPECT_EQ(tr.visCount, marks);
  fd.areamask[0] = 2;  // the mask changed
  render(fd);
  EXPECT_EQ(tr.visCount, marks + 1);
  render(fd);
  EXPECT_EQ(tr.visCount, marks + 1);
  fd = worldView(256, 0, 64, kAlongX);  // another cluster
  render(fd);
  EXPECT_EQ(tr.visCount, marks + 2);
  EXPECT_EQ(tr.viewCluster, 1);
}

TEST_F(TraversalTest, VisibilityRowsAndAreaBitsHideLeaves) {
  load(maps::Rooms());
  sceneDef_t fromA = worldView(-256, 0, 64, kAlongX);
  EXPECT_GT(inRoomB(render(fromA)), 0) << "A sees B";
  fromA.areamask[0] = 2;  // area 1 (room B) hidden
  EXPECT_EQ(inRoomB(render(fromA)), 0);
  // B does not see A: looking from B towards A shows nothing of A's own leaves
  sceneDef_t fromB = worldView(256, 0, 64, kAlongMinusX);
  std::vector<surfaceKind_t *> s = render(fromB);
  for (surfaceKind_t *p : s) {
    auto *f = reinterpret_cast<faceSurface_t *>(p);
    bool allA = true;
    for (int i = 0; i < f->numPoints; i++) allA &= R_FacePoints(f)[i * FACE_POINT_FLOATS] < 0;
    EXPECT_FALSE(allA);
  }
  // r_novis marks everything (at the next marking: another cluster first)
  Cvar_Set("r_novis", "1");
  render(fromA);
  EXPECT_GT(render(fromB).size(), s.size());
}

TEST_F(TraversalTest, LockedPvsKeepsTheMarks) {
  load(maps::Rooms());
  render(worldView(-256, 0, 64, kAlongX));
  int marks = tr.visCount;
  Cvar_Set("r_lockpvs", "1");
  render(worldView(256, 0, 64, kAlongX));
  EXPECT_EQ(tr.visCount, marks);
  EXPECT_EQ(tr.viewCluster, 0);
}

TEST_F(TraversalTest, FacesEightUnitsBehindTheirPlaneAreStillDrawn) {
  load(maps::Rooms());
  // The floor's top face (z 0, facing up), seen from below.
  faceSurface_t *floorTop = nullptr;
  for (int i = 0; i < s_worldData.numsurfaces; i++) {
    auto *f = reinterpret_cast<faceSurface_t *>(s_worldData.surfaces[i].data);
    if (f->plane.normal[2] == 1 && f->plane.dist == 0) floorTop = f;
  }
  ASSERT_NE(floorTop, nullptr);
  struct Case {
    float z;
    bool drawn;
  } cases[] = {{-8, true}, {-8.01f, false}, {-100, false}, {10, true}};
  for (const Case &c : cases) {
    std::vector<surfaceKind_t *> s = render(worldView(-256, 0, c.z, kUp));
    EXPECT_EQ(std::count(s.begin(), s.end(), &floorTop->surfaceType), c.drawn ? 1 : 0) << c.z;
  }
  Cvar_Set("r_facePlaneCull", "0");
  std::vector<surfaceKind_t *> s = render(worldView(-256, 0, -100, kUp));
  EXPECT_EQ(std::count(s.begin(), s.end(), &floorTop->surfaceType), 1);
}

TEST_F(TraversalTest, SurfacesInSeveralLeavesAreAddedOnce) {
  load(maps::Rooms());
  std::vector<surfaceKind_t *> s = render(worldView(-256, 0, 64, kAlongX));
  std::set<surfaceKind_t *> unique(s.begin(), s.end());
  EXPECT_EQ(unique.size(), s.size());
  EXPECT_GT(tr.pc.c_leafs, 1);
  // The visible bounds hold every leaf taken.
  EXPECT_LT(tr.viewParms.visBounds[0][0], -256);
}

TEST_F(TraversalTest, NoCurvesHidesGridsUnlessNothingIsCulled) {
  load(maps::TouchingPatches());
  sceneDef_t fd = worldView(-200, 0, 64, kAlongX);
  EXPECT_GT(countKind(render(fd), SURFKIND_GRID), 0);
  Cvar_Set("r_nocurves", "1");
  EXPECT_EQ(countKind(render(fd), SURFKIND_GRID), 0);
  Cvar_Set("r_nocull", "1");
  EXPECT_EQ(countKind(render(fd), SURFKIND_GRID), 3);
}

TEST_F(TraversalTest, DynamicLightBitsReachOnlyNearSurfaces) {
  load(maps::Rooms());
  // Looking at the fog brush's +x side (x -300) from room A; 31 small lights far up in the
  // corner, the 32nd in front of that side and wide, the rest beyond the scene's 32.
  sceneDef_t fd = worldView(-200, 0, 32, kAlongMinusX);
  backEndData->commands.used = 0;
  R_InitNextFrame();
  for (int i = 0; i < 40; i++) {
    vec3_t org = {-500, -250, 250};
    if (i == 31) VectorSet(org, -290, 0, 32);
    re->AddLightToScene(org, i == 31 ? 300.0f : 8.0f, 1, 1, 1);
  }
  re->RenderScene(&fd);
  EXPECT_EQ(tr.refdef.num_dlights, 32);
  const drawSurfsCommand_t *v = queuedViews().back();
  bool sideSeen = false;
  for (int i = 0; i < v->numDrawSurfs; i++) {
    auto *f = reinterpret_cast<faceSurface_t *>(v->drawSurfs[i].surface);
    int marker = R_SortKeyParts(v->drawSurfs[i].sort).dlightMap;
    EXPECT_EQ(marker, f->dlightBits != 0);
    if (f->plane.normal[0] == 1 && f->plane.dist == -300) {
      sideSeen = true;
      EXPECT_EQ(static_cast<uint32_t>(f->dlightBits), 1u << 31);
    }
  }
  EXPECT_TRUE(sideSeen);
  EXPECT_GT(tr.pc.c_dlightSurfaces, 0);
  backEndData->commands.used = 0;
}

TEST_F(TraversalTest, BrushModelsTakeTheirSurfacesAndLights) {
  load(maps::Portal());
  ASSERT_GE(tr.numModels, 3);
  rhandle_t door = 2;  // "*1"
  EXPECT_STREQ(tr.models[door]->name, "*1");
  refEntity_t e = entity(REFTYPE_MODEL);
  e.hModel = door;
  sceneDef_t fd = worldView(-256, 0, 64, kAlongX);
  backEndData->commands.used = 0;
  R_InitNextFrame();
  re->AddRefEntityToScene(&e);
  vec3_t near = {-20, 0, 64};
  re->AddLightToScene(near, 30, 1, 0, 0);
  re->RenderScene(&fd);
  const drawSurfsCommand_t *v = queuedViews().back();
  int doorSurfaces = 0;
  for (int i = 0; i < v->numDrawSurfs; i++) doorSurfaces += R_SortKeyParts(v->drawSurfs[i].sort).entityNum == 0;
  EXPECT_GT(doorSurfaces, 0);
  EXPECT_EQ(tr.refdef.entities[0].needDlights, 1);
  EXPECT_EQ(tr.refdef.entities[0].lightingCalculated, 1);
  backEndData->commands.used = 0;
}

TEST_F(TraversalTest, PointInLeafAndPvs) {
  fixtures::RefError e = refError([&] {
    vec3_t p = {0, 0, 0};
    re->inPVS(p, p);
  });
  EXPECT_EQ(e.message, "R_PointInLeaf: bad model");
  load(maps::Rooms());
  fixtures::refHost().pvsRows = {{3}, {2}};
  vec3_t a = {-256, 0, 64}, b = {256, 0, 64}, solid = {0, 0, -8};
  EXPECT_EQ(re->inPVS(a, b), 1);
  EXPECT_EQ(re->inPVS(b, a), 0);
  EXPECT_EQ(re->inPVS(b, b), 1);
  EXPECT_EQ(re->inPVS(a, solid), 0) << "no cluster";
}

}  // namespace
}  // namespace rtest
