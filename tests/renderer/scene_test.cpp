// Scene submission: the frame's entity, light and polygon arrays, scenes within a frame, the
// polygon fog choice and the view that RenderScene derives.
#include <cmath>
#include <limits>

#include "tests/renderer/scene_env.h"

namespace rtest {
namespace {

using fixtures::refPrinted;

// startScene empties the queue and the recorded prints, so the tests can compare the whole printed
// text.
struct SceneSubmitTest : SceneTest {
  void SetUp() override {
    SceneTest::SetUp();
    startScene();
  }
};

TEST_F(SceneSubmitTest, EntityLimitHoldsAcrossScenesUntilTheFrameEnds) {
  refEntity_t e = entity();
  for (int i = 0; i < MAX_REFENTITIES; i++) re->AddRefEntityToScene(&e);
  EXPECT_EQ(r_numentities, 1023);
  // Starting a scene does not free the slots used earlier in the frame, so the next entity is
  // still refused.
  re->ClearScene();  // a new scene, the same frame
  re->AddRefEntityToScene(&e);
  EXPECT_EQ(r_numentities, 1023);
  EXPECT_EQ(refPrinted(REFPRINT_DEVELOPER), "RE_AddRefEntityToScene: Dropping refEntity, reached MAX_REFENTITIES\n");
  // Ending the frame is what gives the slots back, and the count starts again from 1.
  re->BeginFrame(0);
  re->EndFrame(nullptr, nullptr);
  re->AddRefEntityToScene(&e);
  EXPECT_EQ(r_numentities, 1);
}

TEST_F(SceneSubmitTest, NaNOriginIsDroppedWithAtMostOneWarningPerRun) {
  refEntity_t e = entity(REFTYPE_MODEL, 1, std::numeric_limits<float>::quiet_NaN(), 2);
  re->AddRefEntityToScene(&e);
  std::string first = refPrinted(REFPRINT_WARNING);
  // Both outcomes are accepted because an earlier test in the same process may already have used
  // up the one warning.
  EXPECT_TRUE(first.empty() ||
              first == "RE_AddRefEntityToScene passed a refEntity which has an origin with a NaN component\n");
  fixtures::refHost().prints.clear();
  re->AddRefEntityToScene(&e);
  EXPECT_EQ(refPrinted(), "");  // never twice in one run
  EXPECT_EQ(r_numentities, 0);
}

TEST_F(SceneSubmitTest, EntityKindsAboveSevenAreDropErrorsAndPolyFailsAtRender) {
  // The values just outside the accepted range of 0 to 7, one on each side.
  for (int kind : {8, -1}) {
    refEntity_t e = entity(kind);
    fixtures::RefError err = refError([&] { re->AddRefEntityToScene(&e); });
    EXPECT_EQ(err.level, ERRLEVEL_DROP);
    EXPECT_EQ(err.message, "RE_AddRefEntityToScene: bad reType " + std::to_string(kind));
  }
  // This kind is within the range, so adding it succeeds; the error comes only when RenderScene
  // turns entities into surfaces.
  refEntity_t poly = entity(REFTYPE_POLY);
  re->AddRefEntityToScene(&poly);
  EXPECT_EQ(r_numentities, 1);
  sceneDef_t fd = view();
  fixtures::RefError err = refError([&] { re->RenderScene(&fd); });
  EXPECT_EQ(err.level, ERRLEVEL_DROP);
  EXPECT_EQ(err.message, "R_AddEntitySurfaces: Bad reType");
}

TEST_F(SceneSubmitTest, LightsBeyondThirtyTwoOrWithoutIntensityAreIgnoredSilently) {
  vec3_t org = {1, 2, 3};
  re->AddLightToScene(org, 0, 1, 1, 1);
  re->AddLightToScene(org, -5, 1, 1, 1);
  EXPECT_EQ(r_numdlights, 0);
  // The lights with i from 0 to 31 fill the 32 slots and the one with i = 32 is dropped. Odd
  // numbers are additive, so slot 31 has radius 100 + 31 = 131 and is additive, while slot 30 is
  // not.
  for (int i = 0; i < 33; i++) {
    if (i % 2) {
      re->AddAdditiveLightToScene(org, 100.0f + i, 0.5f, 0.25f, 1);
    } else {
      re->AddLightToScene(org, 100.0f + i, 0.5f, 0.25f, 1);
    }
  }
  EXPECT_EQ(r_numdlights, 32);
  EXPECT_EQ(refPrinted(), "");
  const sceneLight_t &l = backEndData->dlights[31];
  EXPECT_EQ(l.radius, 131.0f);
  EXPECT_EQ(l.additive, 1);
  EXPECT_EQ(backEndData->dlights[30].additive, 0);
  EXPECT_EQ(l.color[1], 0.25f);
  EXPECT_EQ(l.origin[2], 3.0f);
}

TEST_F(SceneSubmitTest, ASecondSceneSeesOnlyLaterEntities) {
  refEntity_t e = entity();
  for (int i = 0; i < 3; i++) re->AddRefEntityToScene(&e);
  sceneDef_t fd = view();
  re->RenderScene(&fd);
  for (int i = 0; i < 2; i++) re->AddRefEntityToScene(&e);
  re->RenderScene(&fd);
  // This entity is discarded by ClearScene but keeps its slot, number 5. The third scene therefore
  // starts at slot 6.
  re->AddRefEntityToScene(&e);
  re->ClearScene();
  re->AddRefEntityToScene(&e);
  re->RenderScene(&fd);

  std::vector<const drawSurfsCommand_t *> views = queuedViews();
  ASSERT_EQ(views.size(), 3u);
  const int counts[3] = {3, 2, 1}, firsts[3] = {0, 3, 6};
  for (int v = 0; v < 3; v++) {
    SCOPED_TRACE(v);
    EXPECT_EQ(views[v]->refdef.num_entities, counts[v]);
    EXPECT_EQ(views[v]->refdef.entities, &backEndData->entities[firsts[v]]);
    EXPECT_EQ(views[v]->numDrawSurfs, counts[v]);  // the default model: one default-shader surface each
  }
  // Entity numbers count from the first entity of their own scene, not from the start of the
  // frame's array.
  EXPECT_EQ(entityNumbers(views[1]), (std::vector<int>{0, 1}));
  EXPECT_EQ(views[2]->drawSurfs, views[1]->drawSurfs + 2);  // each view sorts its own range
  EXPECT_EQ(tr.frameSceneNum, 3);
}

TEST_F(SceneSubmitTest, WorldScenesNeedAWorldButModelScenesDoNot) {
  // Without SCENEFLAG_NOWORLD the view asks for a world, and none is installed here.
  sceneDef_t fd = view(0);
  fixtures::RefError err = refError([&] { re->RenderScene(&fd); });
  EXPECT_EQ(err.level, ERRLEVEL_DROP);
  EXPECT_EQ(err.message, "R_RenderScene: NULL worldmodel");
  refEntity_t e = entity();
  re->AddRefEntityToScene(&e);
  fd = view(SCENEFLAG_NOWORLD);
  re->RenderScene(&fd);
  ASSERT_EQ(queuedViews().size(), 1u);
  EXPECT_EQ(queuedViews()[0]->numDrawSurfs, 1);
  EXPECT_EQ(queuedViews()[0]->viewParms.zFar, 2048.0f);
}

TEST_F(SceneSubmitTest, ViewportRowsCountFromTheBottom) {
  struct Case {
    // want is 480 - (y + h), the distance from the window's bottom to the lower edge of the view:
    // 480 - (100 + 200) = 180.
    int y, h, want;
  } cases[] = {{100, 200, 180}, {0, 480, 0}, {470, 10, 0}, {0, 10, 470}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.y);
    // Rewinds the queue, so that the view at index 0 is the one of this case.
    backEndData->commands.used = 0;
    sceneDef_t fd = view(SCENEFLAG_NOWORLD, 16, c.y, 320, c.h);
    re->RenderScene(&fd);
    ASSERT_EQ(queuedViews().size(), 1u);
    const viewSetup_t &vp = queuedViews()[0]->viewParms;
    EXPECT_EQ(vp.viewportY, c.want);
    EXPECT_EQ(vp.viewportX, 16);
    EXPECT_EQ(vp.viewportWidth, 320);
    EXPECT_EQ(vp.viewportHeight, c.h);
  }
}

TEST_F(SceneSubmitTest, RenderSceneCopiesTheDefinitionAndTheAreaMask) {
  sceneDef_t fd = view(SCENEFLAG_NOWORLD);
  // A time of 1500 comes out as 1.5 in floatTime.
  fd.time = 1500;
  snprintf(fd.text[7], sizeof(fd.text[7]), "hello");
  fd.areamask[3] = 0x10;
  re->RenderScene(&fd);
  EXPECT_EQ(tr.refdef.floatTime, 1.5);
  EXPECT_STREQ(tr.refdef.text[7], "hello");
  EXPECT_EQ(tr.refdef.areamask[3], 0);  // no world: the mask is not taken
  installWorld();
  fd.rdflags = 0;
  re->RenderScene(&fd);
  EXPECT_EQ(tr.refdef.areamask[3], 0x10);
  // The first world scene brings in a mask that differs from the one held before. Repeating the
  // same definition changes nothing, so the flag goes back to 0.
  EXPECT_EQ(tr.refdef.areamaskModified, 1);
  re->RenderScene(&fd);
  EXPECT_EQ(tr.refdef.areamaskModified, 0);
}

TEST_F(SceneSubmitTest, DynamicLightsAreOffWithoutDynamicLightingOrWithVertexLight) {
  vec3_t org = {0, 0, 0};
  struct Case {
    const char *dynamic, *vertex;
    int want;
  } cases[] = {{"1", "0", 2}, {"0", "0", 0}, {"1", "1", 0}, {"1", "2", 2}};
  for (const Case &c : cases) {
    Cvar_Set("r_dynamiclight", c.dynamic);
    Cvar_Set("r_vertexLight", c.vertex);
    re->ClearScene();
    re->AddLightToScene(org, 10, 1, 1, 1);
    re->AddLightToScene(org, 10, 1, 1, 1);
    sceneDef_t fd = view();
    re->RenderScene(&fd);
    EXPECT_EQ(tr.refdef.num_dlights, c.want) << c.dynamic << " " << c.vertex;
  }
}

TEST_F(SceneSubmitTest, PolygonCountsThatCannotMakeAPolygonAreRefusedBeforeCopying) {
  std::vector<polyVert_t> v = square(10, 1);
  // A polygon needs at least three vertices. The large polygon count in the second call makes sure
  // that a zero or negative product of the two counts cannot pass as fitting into the room.
  for (int n : {-1, 0, 2, std::numeric_limits<int>::min()}) {
    re->AddPolyToScene(1, n, v.data(), 1);
    re->AddPolyToScene(1, n, v.data(), 1000000);
  }
  EXPECT_EQ(r_numpolys, 0);
  EXPECT_EQ(r_numpolyverts, 0);
  // More vertices than there is room for: refused with the message, nothing copied.
  re->AddPolyToScene(1, std::numeric_limits<int>::max(), v.data(), 1);
  EXPECT_EQ(r_numpolys, 0);
  // The full text is compared, so the refusals in the loop above must have printed no developer
  // message.
  EXPECT_EQ(refPrinted(REFPRINT_DEVELOPER),
            "WARNING: RE_AddPolyToScene: r_max_polys or r_max_polyverts reached\n");
  // Shader handle 0 is refused even though the vertices are valid and there is room.
  re->AddPolyToScene(0, 4, v.data(), 1);
  EXPECT_EQ(refPrinted(REFPRINT_WARNING), "WARNING: RE_AddPolyToScene: NULL poly shader\n");
  EXPECT_EQ(r_numpolys, 0);
}

TEST_F(SceneSubmitTest, PolygonsFillUpToTheRoomAndKeepWhatWasAdded) {
  std::vector<polyVert_t> many;
  for (int i = 0; i < 8; i++) {
    std::vector<polyVert_t> s = square(10.0f + i, 1);
    many.insert(many.end(), s.begin(), s.end());
  }
  // Only the counter is moved, to leave 12 free vertices. Eight squares need 32, so three are
  // taken and the rest are refused.
  r_numpolyverts = max_polyverts - 4 * 3;  // room for three squares
  re->AddPolyToScene(7, 4, many.data(), 8);
  EXPECT_EQ(r_numpolys, 3);
  EXPECT_EQ(r_numpolyverts, max_polyverts);
  const srfPoly_t &p = backEndData->polys[2];
  EXPECT_EQ(p.surfaceType, SURFKIND_POLY);
  EXPECT_EQ(p.hShader, 7);
  EXPECT_EQ(p.numVerts, 4);
  // The squares lie at depths 10, 11, 12 and so on, which makes the depth tell which one was
  // copied.
  EXPECT_EQ(p.verts[0].xyz[0], 12.0f);  // the third polygon of the caller's array
  // The third square takes the last four vertices, so the array is used up to its end without a
  // gap.
  EXPECT_EQ(p.verts, &backEndData->polyVerts[max_polyverts - 4]);
}

// Boxes are numbered from 1, because entry 0 of the world's fog list stays empty and index 0 means
// no fog. Bounds that just meet count as touching, so volume 1 wins at y = 1 although volume 2
// holds the whole polygon.
TEST_F(SceneSubmitTest, PolygonFogIsTheFirstVolumeItTouches) {
  std::vector<polyVert_t> v = square(10, 1);  // x 10, y and z -1..1
  re->AddPolyToScene(1, 4, v.data(), 1);
  EXPECT_EQ(backEndData->polys[0].fogIndex, 0);  // no world
  // Volume 2 holds the polygon; volume 1 only touches its edge at y = 1.
  installWorld({{{0, 1, -5}, {20, 5, 5}}, {{0, -5, -5}, {20, 5, 5}}});
  re->AddPolyToScene(1, 4, v.data(), 1);
  EXPECT_EQ(backEndData->polys[1].fogIndex, 1);
  // Now volume 1 begins at 1.01, beyond the polygon's largest y of 1, and the search goes on to
  // volume 2.
  installWorld({{{0, 1.01f, -5}, {20, 5, 5}}, {{0, -5, -5}, {20, 5, 5}}});
  re->AddPolyToScene(1, 4, v.data(), 1);
  EXPECT_EQ(backEndData->polys[2].fogIndex, 2);
  // The only box starts at x = 30, past the polygon at x = 10, so the index falls back to 0.
  installWorld({{{30, -5, -5}, {40, 5, 5}}});
  re->AddPolyToScene(1, 4, v.data(), 1);
  EXPECT_EQ(backEndData->polys[3].fogIndex, 0);
}

TEST_F(SceneSubmitTest, NothingIsTakenWhileNotRegistered) {
  tr.registered = false;
  refEntity_t e = entity();
  std::vector<polyVert_t> v = square(10, 1);
  vec3_t org = {0, 0, 0};
  // With the flag set, this view would raise the missing world error, so its silence shows that
  // RenderScene returned early.
  sceneDef_t fd = view(0);
  re->AddRefEntityToScene(&e);
  re->AddPolyToScene(1, 4, v.data(), 1);
  re->AddLightToScene(org, 10, 1, 1, 1);
  re->RenderScene(&fd);  // no world, but nothing runs
  tr.registered = true;
  EXPECT_EQ(r_numentities + r_numpolys + r_numdlights, 0);
  EXPECT_TRUE(queuedViews().empty());
}

TEST_F(SceneSubmitTest, NoRefreshSkipsTheScene) {
  Cvar_Set("r_norefresh", "1");
  sceneDef_t fd = view();
  re->RenderScene(&fd);
  EXPECT_TRUE(queuedViews().empty());
  // The scene is skipped before it is counted, not just left out of the queue.
  EXPECT_EQ(tr.frameSceneNum, 0);
}

}  // namespace
}  // namespace rtest
