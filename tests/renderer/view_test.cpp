// Views: sort keys and the radix sort, frustum culls, the viewer and entity transforms, the
// projection and far plane, entity surfaces, the draw-surface limit, and portals and mirrors.
#include <algorithm>
#include <cmath>
#include <random>

#include "tests/renderer/scene_env.h"

namespace rtest {
namespace {

using fixtures::refPrinted;
using fixtures::shaderDef;
using fixtures::shaderStage;

// Sets up a view by hand or renders a small scene, then compares what the renderer leaves in tr,
// in backEndData or in the queued draw commands with numbers worked out beforehand. setupView
// fills tr.viewParms directly, so the culling and matrix tests need no scene, while the others add
// entities or polygons and read the result through queuedViews. This state is global, so the
// entity and portal tests reset commands.used and call ClearScene before a scene, or earlier views
// and entities would be counted again. PortalTest reuses the same shaders, and its render helper
// supplies the portal polygon and camera entity.
struct ViewTest : SceneTest {
  void SetUp() override {
    SceneTest::SetUp();
    // The 256 after alphaGen portal is the range that later decides whether a portal 300 units
    // away still gets a view.
    startScene({{"v.shader", shaderDef("v/portal", "portal\n" + shaderStage("map textures/p.tga\nalphaGen portal 256\n")) +
                                 shaderDef("v/opaque", shaderStage("map textures/p.tga\n"))}});
  }
  // The current view looking along +x from origin with the given fields of view.
  static void setupView(float fovX, float fovY, const vec3_t origin = vec3_origin) {
    // Starting from zero keeps fields of an earlier view, such as stereoFrame or the portal flags,
    // out of the matrices computed below.
    memset(&tr.viewParms, 0, sizeof(tr.viewParms));
    VectorCopy(origin, tr.viewParms.orientation.origin);
    AxisClear(tr.viewParms.orientation.axis);
    tr.viewParms.fovX = fovX;
    tr.viewParms.fovY = fovY;
    tr.viewParms.viewportWidth = 640;
    tr.viewParms.viewportHeight = 480;
    // Needs the origin and axes set above and leaves the viewer's orientation in tr.orientation,
    // which the local culls and the matrix tests read. The projection then works from the two
    // angles: 90 degrees at distance 4 gives a half width of 4 * tan 45 = 4, so a full width of 8.
    R_RotateForViewer();
    R_SetupProjection(&tr.viewParms, 4, true);
  }
};

TEST_F(ViewTest, SortKeyPacksShaderEntityFogAndLightMarker) {
  for (const char *name : {"v/portal", "v/opaque", "textures/p"}) find(name);
  // Rank 5 is used next, so at least six shaders must be registered.
  ASSERT_GT(tr.shaderCount, 5);
  shaderRecord_t *shader = tr.shaderBySort[5];
  tr.refdef.drawSurfs = backEndData->drawSurfs;
  tr.refdef.numDrawSurfs = 0;
  // The entity number is held already shifted to its place in the key. 1023 sets all ten of its
  // bits, so a spill into the shader rank above or the fog number below would show.
  tr.shiftedEntityNum = 1023 << 7;
  surfaceKind_t kind = SURFKIND_POLY;
  R_AddDrawSurf(&kind, shader, 3, 1);
  // The key is 5 << 17 (0xA0000) plus 1023 << 7 (0x1FF80) plus 3 << 2 (0xC) plus 1, which makes
  // 0xBFF8D.
  EXPECT_EQ(backEndData->drawSurfs[0].sort, 0xBFF8Du);
  EXPECT_EQ(backEndData->drawSurfs[0].surface, &kind);
  shaderRecord_t *outShader;
  int entityNum, fogNum, dlight;
  R_DecomposeSort(0xBFF8Du, &entityNum, &outShader, &fogNum, &dlight);
  EXPECT_EQ(outShader, shader);
  EXPECT_EQ(entityNum, 1023);
  EXPECT_EQ(fogNum, 3);
  EXPECT_EQ(dlight, 1);
}

TEST_F(ViewTest, RadixSortEqualsAStableSortOf65536Keys) {
  std::vector<int> ranks;  // shaders past the portals: the walk stops at the first entry
  for (int i = 0; i < tr.shaderCount; i++) {
    if (tr.shaderBySort[i]->sort > SORT_PORTAL) ranks.push_back(i);
  }
  ASSERT_FALSE(ranks.empty());
  std::mt19937 rng(1234);
  // Just the addresses matter. Each key gets its own, so two equal keys can still be told apart
  // after sorting.
  static std::vector<int> payloads(MAX_DRAWSURFS);
  std::vector<sortedSurf_t> want(MAX_DRAWSURFS);
  for (int i = 0; i < MAX_DRAWSURFS; i++) {
    uint32_t low = rng() & 0x1ffff;
    if (i % 7 == 0 && i > 0) low = want[i - 1].sort & 0x1ffff;  // equal keys keep their order
    // The rank sits above bit 17 and the random low 17 bits fill the entity, fog and light fields,
    // so the sort has to get digits from the whole key right.
    want[i].sort = static_cast<uint32_t>(ranks[rng() % ranks.size()]) << 17 | low;
    // Repeats the neighbour's whole key, rank included. These pairs guarantee ties, where a sort
    // that isn't stable can be caught.
    if (i % 7 == 0 && i > 0) want[i].sort = want[i - 1].sort;
    want[i].surface = reinterpret_cast<surfaceKind_t *>(&payloads[i]);
  }
  std::copy(want.begin(), want.end(), backEndData->drawSurfs);
  std::stable_sort(want.begin(), want.end(), [](const sortedSurf_t &a, const sortedSurf_t &b) { return a.sort < b.sort; });
  // Sorting also queues the view for drawing, which is why one command is expected afterwards.
  R_SortDrawSurfs(backEndData->drawSurfs, MAX_DRAWSURFS);
  for (int i = 0; i < MAX_DRAWSURFS; i++) {
    ASSERT_EQ(backEndData->drawSurfs[i].sort, want[i].sort) << i;
    ASSERT_EQ(backEndData->drawSurfs[i].surface, want[i].surface) << i;
  }
  ASSERT_EQ(queuedViews().size(), 1u);
  EXPECT_EQ(queuedViews()[0]->numDrawSurfs, MAX_DRAWSURFS);
  backEndData->commands.used = 0;  // the keys name no real entities: never drawn
}

TEST_F(ViewTest, SphereCullsAgainstTheFrustum) {
  setupView(90, 90);
  vec3_t ahead = {10, 0, 0}, behind = {-10, 0, 0};
  const plane_t &left = tr.viewParms.frustum[0];
  // At 90 degrees the planes stand at 45 degrees to the view axis, so this distance is 10 * sin
  // 45, about 7.07. For the point behind the viewer it is about -7.07.
  float touching = DotProduct(ahead, left.normal) - left.dist;  // the same for all four planes
  struct Case {
    const float *point;
    float radius;
    int want;
  } cases[] = {{ahead, touching, CULLRESULT_CLIP}, {ahead, touching * 0.99f, CULLRESULT_IN},
               {ahead, 100, CULLRESULT_CLIP},      {behind, 1, CULLRESULT_OUT},
               {behind, touching * 1.01f, CULLRESULT_CLIP}};
  // A radius equal to the distance counts as clipped, so 7.07 clips while 7.00 is still inside.
  // Behind the viewer a radius of 1 stays outside, but 7.14 reaches back over the planes.
  for (const Case &c : cases) {
    EXPECT_EQ(R_CullPointAndRadius(c.point, c.radius), c.want) << c.point[0] << " " << c.radius;
  }
  // With culling switched off, the sphere rejected above comes back as clipped rather than inside,
  // so it is kept without being taken as wholly visible.
  Cvar_Set("r_nocull", "1");
  EXPECT_EQ(R_CullPointAndRadius(behind, 1), CULLRESULT_CLIP);
}

TEST_F(ViewTest, BoxCullsInTheCurrentOrientation) {
  setupView(90, 90);
  struct Case {
    float mins[3], maxs[3];
    int want;
  } cases[] = {{{9, -1, -1}, {11, 1, 1}, CULLRESULT_IN},
               {{-11, -1, -1}, {-9, 1, 1}, CULLRESULT_OUT},
               {{9, -20, -1}, {11, 1, 1}, CULLRESULT_CLIP},
               {{9, 12, -1}, {11, 14, 1}, CULLRESULT_OUT}};
  // At 90 degrees a point is in view sideways while |y| is at most x. The third box has corners at
  // y = -20 and at y = 1 with x from 9 to 11, so it straddles a plane. The fourth has y from 12 to
  // 14, beyond x at all its corners.
  for (const Case &c : cases) {
    vec3_t bounds[2] = {{c.mins[0], c.mins[1], c.mins[2]}, {c.maxs[0], c.maxs[1], c.maxs[2]}};
    EXPECT_EQ(R_CullLocalBox(bounds), c.want) << c.mins[0] << " " << c.mins[1];
  }
  // The same box in an orientation turned to face backwards lies ahead again.
  vec3_t bounds[2] = {{-11, -1, -1}, {-9, 1, 1}};
  // The axes are still the identity here, so negating these two entries is a half turn about z:
  // local x from -11 to -9 becomes 9 to 11 in the world.
  tr.orientation.axis[0][0] = -1;
  tr.orientation.axis[1][1] = -1;
  EXPECT_EQ(R_CullLocalBox(bounds), CULLRESULT_IN);
  vec3_t local = {-10, 0, 0};
  EXPECT_EQ(R_CullLocalPointAndRadius(local, 1), CULLRESULT_IN);
}

TEST_F(ViewTest, ViewerMatrixTurnsTheWorldIntoGLEyeSpace) {
  vec3_t origin = {5, 0, 0};
  setupView(90, 90, origin);
  struct Case {
    float world[3], eye[3];
  } cases[] = {{{15, 0, 0}, {0, 0, -10}}, {{5, 10, 0}, {-10, 0, 0}}, {{5, 0, 10}, {0, 10, 0}}};
  // GL looks along -z with x to the right and y up, while the world has x ahead, y to the left and
  // z up. From the viewer at x = 5, the point (15, 0, 0) is 10 ahead and becomes z = -10, and 10
  // to the left becomes x = -10.
  for (const Case &c : cases) {
    vec4_t eye, clip;
    R_TransformModelToClip(c.world, tr.orientation.modelMatrix, tr.viewParms.projectionMatrix, eye, clip);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(eye[i], c.eye[i], 1e-4) << c.world[0] << c.world[1] << c.world[2];
    EXPECT_EQ(eye[3], 1.0f);
  }
  // The centre of clip space must land in the middle of the viewport, 640 / 2 and 480 / 2, at half
  // depth.
  vec4_t clip = {0, 0, 0, 1}, normalized, window;
  R_TransformClipToWindow(clip, &tr.viewParms, normalized, window);
  EXPECT_EQ(window[0], 320.0f);
  EXPECT_EQ(window[1], 240.0f);
  EXPECT_EQ(window[2], 0.5f);
}

TEST_F(ViewTest, EntityOrientationCarriesItsScaleIntoTheViewOrigin) {
  vec3_t origin = {10, 0, 0};
  setupView(90, 90, origin);
  sceneEntity_t ent;
  memset(&ent, 0, sizeof(ent));
  ent.e.reType = REFTYPE_MODEL;
  VectorSet(ent.e.origin, 0, 4, 0);
  VectorSet(ent.e.axis[0], 0, 2, 0);  // turned a quarter and scaled by 2
  VectorSet(ent.e.axis[1], -2, 0, 0);
  VectorSet(ent.e.axis[2], 0, 0, 2);
  // Announces that the axes carry a scale, so that R_RotateForEntity works out a correcting factor
  // from their length.
  ent.e.nonNormalizedAxes = 1;
  viewOrient_t orient;
  R_RotateForEntity(&ent, &tr.viewParms, &orient);
  // The factor is the inverse length of axis 0, 1 / 2. Along that axis (0, 2, 0) the offset (10,
  // -4, 0) gives -8, which the factor brings to -4.
  EXPECT_EQ(ent.axisLength, 0.5f);
  // (10, -4, 0) from the entity: along axis1 (-2, 0, 0) gives -20, halved.
  EXPECT_NEAR(orient.viewOrigin[0], -4, 1e-5);
  EXPECT_NEAR(orient.viewOrigin[1], -10, 1e-5);
  // A local point lands where the world matrix puts its world position.
  vec3_t local = {1, 2, 3}, world = {0, 0, 0};
  // By hand this is (0, 4, 0) + (0, 2, 0) + (-4, 0, 0) + (0, 0, 6) = (-4, 6, 6). The scale belongs
  // in the model matrix, unlike in the view origin, where it is divided out.
  for (int i = 0; i < 3; i++) world[i] = ent.e.origin[i] + local[0] * ent.e.axis[0][i] + local[1] * ent.e.axis[1][i] + local[2] * ent.e.axis[2][i];
  vec4_t eye1, eye2, clip;
  R_TransformModelToClip(local, orient.modelMatrix, tr.viewParms.projectionMatrix, eye1, clip);
  R_TransformModelToClip(world, tr.viewParms.world.modelMatrix, tr.viewParms.projectionMatrix, eye2, clip);
  for (int i = 0; i < 4; i++) EXPECT_NEAR(eye1[i], eye2[i], 1e-4);
  // Other kinds take the world's orientation.
  ent.e.reType = REFTYPE_SPRITE;
  R_RotateForEntity(&ent, &tr.viewParms, &orient);
  EXPECT_EQ(memcmp(orient.modelMatrix, tr.viewParms.world.modelMatrix, sizeof(orient.modelMatrix)), 0);
}

TEST_F(ViewTest, ProjectionAndFarPlaneOfAModelScene) {
  Cvar_Set("r_znear", "4");
  sceneDef_t fd = view(SCENEFLAG_NOWORLD);
  re->RenderScene(&fd);
  ASSERT_EQ(queuedViews().size(), 1u);
  const viewSetup_t &vp = queuedViews()[0]->viewParms;
  const float *m = vp.projectionMatrix;
  EXPECT_NEAR(m[0], 1.0f, 1e-5);
  // The vertical scale is 640 / 480 times the horizontal one, which keeps pixels square.
  EXPECT_NEAR(m[5], 4.0f / 3.0f, 1e-3);
  // Without a world there are no visible bounds to measure, and the far plane is expected at 2048.
  // With near at 4 the depth terms become -2052 / 2044 and -16384 / 2044, about -1.004 and -8.016.
  EXPECT_EQ(vp.zFar, 2048.0f);
  EXPECT_NEAR(m[10], -(2048.0f + 4.0f) / 2044.0f, 1e-6);
  EXPECT_NEAR(m[14], -2 * 2048.0f * 4.0f / 2044.0f, 1e-4);
  EXPECT_EQ(m[11], -1.0f);
  EXPECT_EQ(m[15], 0.0f);
  EXPECT_EQ(m[8], 0.0f);
}

TEST_F(ViewTest, StereoEyesShiftTheProjection) {
  Cvar_Set("r_stereoSeparation", "64");
  for (int eye : {STEREO_LEFT, STEREO_RIGHT}) {
    setupView(90, 90);
    tr.viewParms.stereoFrame = eye;
    R_SetupProjection(&tr.viewParms, 4, true);
    // The offset is the projection distance 4 divided by the separation, so 0.0625 for the left
    // eye and -0.0625 for the right. Over the width of 8 this gives 0.015625 in element 8 and
    // 0.0625 in element 12 for the left eye.
    float s = (eye == STEREO_LEFT ? 4.0f : -4.0f) / 64;
    EXPECT_NEAR(tr.viewParms.projectionMatrix[8], 2 * s / 8, 1e-6);
    EXPECT_NEAR(tr.viewParms.projectionMatrix[12], 2 * 4 * s / 8, 1e-6);
    // The side plane has to move with the eye, or culling would disagree with the shifted
    // projection. Its distance is the offset measured along the plane's normal.
    EXPECT_NEAR(tr.viewParms.frustum[0].dist, s * tr.viewParms.frustum[0].normal[1], 1e-6);
  }
}

TEST_F(ViewTest, AWorldViewWithNoLeafReachesTheEmptyBoxCorners) {
  installWorld();
  sceneDef_t fd = view(0);
  re->RenderScene(&fd);
  ASSERT_EQ(queuedViews().size(), 1u);
  // This is 99999 * sqrt 3, the distance to a corner 99999 units out on each axis.
  EXPECT_NEAR(queuedViews()[0]->viewParms.zFar, 173203.4f, 1.0f);
}

TEST_F(ViewTest, ViewportsWithoutAreaQueueNothing) {
  for (int wh : {0, 1}) {
    sceneDef_t fd = view(SCENEFLAG_NOWORLD, 0, 0, wh ? 0 : 640, wh ? 480 : 0);
    // The view counter must stay put as well, which shows that the scene is turned away before a
    // view is begun.
    int views = tr.viewCount;
    re->RenderScene(&fd);
    EXPECT_TRUE(queuedViews().empty());
    EXPECT_EQ(tr.viewCount, views);
  }
}

TEST_F(ViewTest, DrawSurfacesStopAt65536InAFrame) {
  R_InitNextFrame();
  tr.refdef.drawSurfs = backEndData->drawSurfs;
  tr.shiftedEntityNum = REFENTITYNUM_WORLD << 7;
  surfaceKind_t kind = SURFKIND_POLY;
  // The first surface uses a different shader from all that follow, so an index that wrapped round
  // to 0 would replace its rank and be noticed.
  shaderRecord_t *first = find("v/opaque", LMINDEX_VERTEX);
  R_AddDrawSurf(&kind, first, 0, 0);
  // With the first surface this makes 70000 calls, 4464 more than fit. The whole developer output
  // is compared below, so the message may appear once, not once for each dropped surface.
  for (int i = 1; i < 70000; i++) R_AddDrawSurf(&kind, tr.defaultShader, 0, 0);
  EXPECT_EQ(tr.refdef.numDrawSurfs, MAX_DRAWSURFS);
  EXPECT_EQ(backEndData->drawSurfs[0].sort >> 17, static_cast<uint32_t>(first->sortRank));  // not overwritten
  EXPECT_EQ(refPrinted(REFPRINT_DEVELOPER), "R_AddDrawSurf: MAX_DRAWSURFS reached, surfaces dropped\n");
  // A scene after that starts at the count with nothing of its own.
  r_firstSceneDrawSurf = tr.refdef.numDrawSurfs;
  refEntity_t e = entity();
  re->AddRefEntityToScene(&e);
  sceneDef_t fd = view();
  re->RenderScene(&fd);
  ASSERT_EQ(queuedViews().size(), 1u);
  EXPECT_EQ(queuedViews()[0]->numDrawSurfs, 0);
  EXPECT_EQ(queuedViews()[0]->drawSurfs, backEndData->drawSurfs + MAX_DRAWSURFS);
}

TEST_F(ViewTest, EntitySurfacesByKindAndFlags) {
  // The single fog volume spans x from 0 to 20 and is fog number 1, while 0 stands for no fog.
  installWorld({{{0, -5, -5}, {20, 5, 5}}});
  rhandle_t opaque = RE_RegisterShader("v/opaque");
  struct Case {
    const char *name;
    int reType, renderfx;
    float x;
    int surfaces, fog;
  } cases[] = {
      {"model", REFTYPE_MODEL, 0, 10, 1, 0},
      {"third-person model", REFTYPE_MODEL, RENDERFLAG_THIRDPERSON, 10, 0, 0},
      {"first-person model", REFTYPE_MODEL, RENDERFLAG_FIRSTPERSON, 10, 1, 0},
      {"sprite in fog", REFTYPE_SPRITE, 0, 10, 1, 1},
      {"overlay sprite", REFTYPE_SPRITE, RENDERFLAG_OVERLAY, 10, 1, 0},
      {"sprite touching the fog", REFTYPE_BEAM, 0, 22, 1, 0},
      {"sprite reaching into the fog", REFTYPE_LIGHTNING, 0, 21.9f, 1, 1},
      {"third-person rail", REFTYPE_RAILCORE, RENDERFLAG_THIRDPERSON, 10, 0, 0},
      {"portal camera", REFTYPE_PORTALSURFACE, 0, 10, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    backEndData->commands.used = 0;
    re->ClearScene();
    refEntity_t e = entity(c.reType, c.x, 0, 0);
    e.renderfx = c.renderfx;
    // With radius 2, an entity at x = 22 begins exactly at 20 and merely touches the fog, so it
    // gets none. At 21.9 it begins at 19.9 and takes fog 1.
    e.radius = 2;
    e.customShader = opaque;
    re->AddRefEntityToScene(&e);
    sceneDef_t fd = view(0);
    re->RenderScene(&fd);
    ASSERT_EQ(queuedViews().size(), 1u);
    const drawSurfsCommand_t *cmd = queuedViews()[0];
    ASSERT_EQ(cmd->numDrawSurfs, c.surfaces);
    if (c.surfaces) {
      sortKeyParts_t parts = R_SortKeyParts(cmd->drawSurfs[0].sort);
      EXPECT_EQ(parts.fogNum, c.fog);
      EXPECT_EQ(*cmd->drawSurfs[0].surface, SURFKIND_ENTITY);
      // The custom shader counts for the kinds that are drawn directly. The entity without a
      // usable model falls back to the default shader even though customShader is set.
      EXPECT_EQ(tr.shaderBySort[parts.sortedIndex], c.reType == REFTYPE_MODEL ? tr.defaultShader : find("v/opaque"));
    }
  }
  Cvar_Set("r_drawentities", "0");
  backEndData->commands.used = 0;
  sceneDef_t fd = view(0);
  re->RenderScene(&fd);
  EXPECT_EQ(queuedViews()[0]->numDrawSurfs, 0);
}

TEST_F(ViewTest, AShaderWithoutASortIsADropErrorWhenPortalsAreSought) {
  shaderRecord_t *shader = find("v/opaque");
  const float saved = shader->sort;
  shader->sort = SORT_BAD;
  R_InitNextFrame();
  tr.refdef.drawSurfs = backEndData->drawSurfs;
  tr.shiftedEntityNum = REFENTITYNUM_WORLD << 7;
  surfaceKind_t kind = SURFKIND_POLY;
  R_AddDrawSurf(&kind, shader, 0, 0);
  // Adding the surface above does not look at the shader's sort. The error comes from the search
  // for portals that follows sorting, so the call is made where refError can catch it.
  fixtures::RefError e = refError([] { R_SortDrawSurfs(backEndData->drawSurfs, 1); });
  // Restored before the checks, so that the rest of the test and the teardown see a valid shader
  // record.
  shader->sort = saved;
  EXPECT_EQ(e.level, ERRLEVEL_DROP);
  EXPECT_EQ(e.message, "Shader 'v/opaque'with sort == SS_BAD");
}

TEST_F(ViewTest, CollisionDebugSurfacesAreAskedForOverWorldViewsOnly) {
  installWorld();
  Cvar_Set("r_debugSurface", "1");
  for (int flags : {SCENEFLAG_NOWORLD, 0}) {
    // Calls recorded for the previous flags would otherwise be compared again.
    fixtures::refHost().calls.clear();
    sceneDef_t fd = view(flags);
    re->RenderScene(&fd);
    EXPECT_EQ(fixtures::refHost().calls, flags ? std::vector<std::string>{}
                                               : std::vector<std::string>{"CM_DrawDebugSurface"});
  }
  EXPECT_EQ(glState.faceCulling, CULLFACE_FRONT);
}

struct PortalTest : ViewTest {
  rhandle_t portal = 0;
  void SetUp() override {
    ViewTest::SetUp();
    portal = RE_RegisterShader("v/portal");
    ASSERT_NE(portal, 0);
    // The portal search depends on this sort value, so a shader that parsed differently would make
    // the tests below fail for the wrong reason.
    ASSERT_EQ(R_GetShaderByHandle(portal)->sort, SORT_PORTAL);
  }
  // A portal square `depth` units ahead, a camera entity `along` units beyond its plane, and the view.
  std::vector<const drawSurfsCommand_t *> render(float along, bool mirror, float depth = 100, bool reversed = false) {
    backEndData->commands.used = 0;
    re->ClearScene();
    std::vector<polyVert_t> v = square(depth, 8);
    // Reversing the vertex order flips the winding and with it the side that the square faces.
    if (reversed) std::reverse(v.begin(), v.end());
    re->AddPolyToScene(portal, 4, v.data(), 1);
    refEntity_t cam = entity(REFTYPE_PORTALSURFACE, std::fabs(depth) + along, 3, 0);
    // The old origin is where the portal looks out from. Left equal to the camera's own origin, it
    // asks for a mirror instead.
    if (!mirror) VectorSet(cam.oldorigin, 500, 500, 40);
    re->AddRefEntityToScene(&cam);
    sceneDef_t fd = view(SCENEFLAG_NOWORLD);
    re->RenderScene(&fd);
    return queuedViews();
  }
};

TEST_F(PortalTest, CameraWithinSixtyFourUnitsOfThePlaneGivesAPortalView) {
  std::vector<const drawSurfsCommand_t *> views = render(64, false);
  ASSERT_EQ(views.size(), 2u);
  // The portal's view is queued ahead of the main one, because its picture has to be there before
  // the main view is drawn around it.
  const viewSetup_t &inner = views[0]->viewParms;  // drawn first
  EXPECT_EQ(inner.isPortal, 1);
  EXPECT_EQ(inner.isMirror, 0);
  EXPECT_EQ(views[1]->viewParms.isPortal, 0);
  // Visibility is taken from the place the portal looks out of, not from the viewer standing at
  // the world's origin.
  EXPECT_EQ(inner.pvsOrigin[0], 500.0f);
  EXPECT_EQ(inner.pvsOrigin[2], 40.0f);
  // The limit holds on both sides of the plane and includes 64 itself, so 64.01 is already too far
  // for the camera to be matched.
  EXPECT_EQ(render(-64, false).size(), 2u);
  EXPECT_EQ(render(64.01f, false).size(), 1u);
}

TEST_F(PortalTest, CameraAtItsOwnOldOriginMakesAMirror) {
  std::vector<const drawSurfsCommand_t *> views = render(0, true);
  ASSERT_EQ(views.size(), 2u);
  const viewSetup_t &inner = views[0]->viewParms;
  EXPECT_EQ(inner.isMirror, 1);
  // The viewer at the origin mirrored in the plane x = 100 stands at x = 200 looking back.
  EXPECT_NEAR(inner.orientation.origin[0], 200, 1e-3);
  EXPECT_NEAR(inner.orientation.origin[1], 0, 1e-3);
  EXPECT_NEAR(inner.orientation.axis[0][0], -1, 1e-5);
  // The plane -x = -100 is x = 100 with its front towards smaller x. That keeps what lies before
  // the mirror and cuts away what lies between it and the mirrored viewer at 200.
  EXPECT_NEAR(inner.portalPlane.normal[0], -1, 1e-5);
  EXPECT_NEAR(inner.portalPlane.dist, -100, 1e-3);
  // The mirror view sees the mirror again and draws no further view.
  EXPECT_NE(refPrinted(REFPRINT_DEVELOPER).find("WARNING: recursive mirror/portal found\n"), std::string::npos);
}

TEST_F(PortalTest, SurfacesOffScreenFacingAwayOrOutOfRangeGiveNoView) {
  EXPECT_EQ(render(0, false, -100).size(), 1u);        // behind the viewer
  EXPECT_EQ(render(0, false, 100, true).size(), 1u);   // facing away
  EXPECT_EQ(render(0, false, 300).size(), 1u);         // a portal beyond its range of 256
  EXPECT_EQ(render(0, true, 300).size(), 2u);          // a mirror has no range
}

TEST_F(PortalTest, SwitchesThatKeepOrDropPortalViews) {
  struct Case {
    const char *name, *value;
    std::vector<int> wantPortalFlags;
  } cases[] = {{"r_fastsky", "1", {0}},   {"r_fastsky", "2", {1, 0}}, {"r_noportals", "1", {0}},
               {"r_portalOnly", "1", {1}}, {"r_portalOnly", "0", {1, 0}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.value);
    Cvar_Set(c.name, c.value);
    std::vector<int> flags;
    // The flags are in drawing order, so {1, 0} is a portal view followed by the main view, and
    // {1} means that the main view was left out.
    for (const drawSurfsCommand_t *cmd : render(10, false)) flags.push_back(cmd->viewParms.isPortal);
    EXPECT_EQ(flags, c.wantPortalFlags);
    // Without the reset r_fastsky or r_noportals would carry over and decide the following cases
    // too.
    resetRendererCvars();
  }
}

TEST_F(PortalTest, PlanesOfSurfaceKinds) {
  plane_t plane;
  // With no surface to read, the plane falls back to normal (1, 0, 0) and distance 0.
  R_PlaneForSurface(nullptr, &plane);
  EXPECT_EQ(plane.normal[0], 1.0f);
  EXPECT_EQ(plane.dist, 0.0f);
  std::vector<polyVert_t> v = square(100, 8);
  srfPoly_t poly{SURFKIND_POLY, portal, 0, 4, v.data()};
  // The surface kind is the first member, so the function can tell from the pointer alone which
  // structure it was given.
  R_PlaneForSurface(reinterpret_cast<surfaceKind_t *>(&poly), &plane);
  EXPECT_NEAR(plane.normal[0], -1, 1e-6);
  EXPECT_NEAR(plane.dist, -100, 1e-4);
  worldVertex_t verts[3] = {};
  VectorSet(verts[0].xyz, 0, 0, 5);
  VectorSet(verts[1].xyz, 1, 0, 5);
  VectorSet(verts[2].xyz, 0, 1, 5);
  int32_t indexes[3] = {0, 2, 1};
  triangleSurface_t tri{};
  tri.surfaceType = SURFKIND_TRIANGLES;
  tri.numIndexes = 3;
  tri.indexes = indexes;
  tri.numVerts = 3;
  tri.verts = verts;
  R_PlaneForSurface(reinterpret_cast<surfaceKind_t *>(&tri), &plane);
  EXPECT_NEAR(std::fabs(plane.normal[2]), 1, 1e-6);
  // The winding decides whether the normal is +z or -z. The distance changes sign with it, so the
  // product is 5 either way.
  EXPECT_NEAR(plane.dist * plane.normal[2], 5, 1e-5);
  surfaceKind_t flare = SURFKIND_FLARE;
  // The plane still holds the triangle's values, so this also shows that a kind without a plane of
  // its own overwrites them with the fallback.
  R_PlaneForSurface(&flare, &plane);
  EXPECT_EQ(plane.normal[0], 1.0f);
}

}  // namespace
}  // namespace rtest
