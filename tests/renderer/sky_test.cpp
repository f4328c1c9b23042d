// Skies: face bounds from clipped sky triangles (headless maths), the box strips and cloud
// layer call by call on the recording GL table.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/renderer/scene_env.h"

namespace rtest {
namespace {

using fixtures::clearGlCalls;
using fixtures::glCallNames;

std::string hexText(unsigned v) {
  char b[16];
  snprintf(b, sizeof(b), "0x%x", v);
  return b;
}

// A sky whose outer box faces are one colour each and whose clouds have `stages` stages.
std::string skyScript(int stages) {
  std::string body = "skyparms env/box 512 -\n";
  for (int i = 0; i < stages; i++) body += fixtures::shaderStage("map textures/a.tga\n");
  return fixtures::shaderDef("sky/box", body) + fixtures::shaderDef("sky/bare", "skyparms - 512 -\n");
}

struct SkyTest : SceneTest {
  void SetUp() override {
    SceneTest::SetUp();
    for (const char *face : {"rt", "bk", "lf", "ft", "up", "dn"}) {
      fixtures::writeTgaImage(dir.path(), std::string("env/box_") + face + ".tga");
    }
  }
  // The batch of one shader with triangles given as points around the view origin.
  void batch(shaderRecord_t *shader, const std::vector<std::array<float, 3>> &points) {
    RB_BeginSurface(shader, 0);
    for (const auto &p : points) {
      VectorCopy(p.data(), tess.xyz[tess.numVertexes]);
      tess.indexes[tess.numIndexes++] = static_cast<uint32_t>(tess.numVertexes++);
    }
  }
  void viewAt(float x, float y, float z) {
    memset(&backEnd.viewParms, 0, sizeof(backEnd.viewParms));
    VectorSet(backEnd.viewParms.orientation.origin, x, y, z);
    backEnd.viewParms.zFar = 1750;  // box size 1000
    backEnd.skyRenderedThisView = false;
  }
  static void bounds(int face, float *mins, float *maxs) { R_SkyFaceBounds(face, mins, maxs); }
  static bool empty(int face) {
    float mins[2], maxs[2];
    bounds(face, mins, maxs);
    return mins[0] > maxs[0];
  }
  // The twelve triangles of a cube around the viewer: every direction shows.
  static std::vector<std::array<float, 3>> cube(float h) {
    const float c[8][3] = {{-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h},
                           {-h, -h, h},  {h, -h, h},  {h, h, h},  {-h, h, h}};
    const int quads[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    std::vector<std::array<float, 3>> out;
    for (const auto &q : quads) {
      for (int k : {q[0], q[1], q[2], q[0], q[2], q[3]}) out.push_back({{c[k][0], c[k][1], c[k][2]}});
    }
    return out;
  }
  static int count(const std::string &name) {
    int n = 0;
    for (const std::string &c : glCallNames()) n += c == name;
    return n;
  }
};

TEST_F(SkyTest, ATriangleAcrossTwoFacesIsSplitBetweenThem) {
  startScene({{"sky.shader", skyScript(1)}});
  viewAt(10, 20, 30);
  // (100, 100, 50) lies on the plane between +x and +y: it reaches both faces as it is.
  batch(find("sky/box", LMINDEX_VERTEX), {{{110, 70, 30}}, {{60, 120, 30}}, {{110, 120, 80}}});
  RB_ClipSkyPolygons(&tess);
  float mins[2], maxs[2];
  bounds(0, mins, maxs);
  EXPECT_FLOAT_EQ(mins[0], -1);
  EXPECT_FLOAT_EQ(maxs[0], -0.5f);
  EXPECT_FLOAT_EQ(mins[1], 0);
  EXPECT_FLOAT_EQ(maxs[1], 0.5f);
  bounds(2, mins, maxs);
  EXPECT_FLOAT_EQ(mins[0], 0.5f);
  EXPECT_FLOAT_EQ(maxs[0], 1);
  EXPECT_FLOAT_EQ(mins[1], 0);
  EXPECT_FLOAT_EQ(maxs[1], 0.5f);
  for (int face : {1, 3, 4, 5}) EXPECT_TRUE(empty(face)) << face;
  tess.numIndexes = tess.numVertexes = 0;
}

TEST_F(SkyTest, TooManyPointsAtAClipStageIsADropError) {
  startScene();
  std::vector<vec3_t> many(64);
  for (auto &v : many) VectorSet(v, 1, 0, 0);
  fixtures::RefError e = refError([&] { ClipSkyPolygon(63, many.data(), 0); });
  EXPECT_EQ(e.level, ERRLEVEL_DROP);
  EXPECT_EQ(e.message, "ClipSkyPolygon: MAX_CLIP_VERTS");
}

TEST_F(SkyTest, BoundsRoundOutToQuarterGridSteps) {
  startScene({{"sky.shader", skyScript(0)}});
  viewAt(0, 0, 0);
  // On face +x, s = -y / x and t = z / x: s and t span -0.3 .. 0.1.
  batch(find("sky/box", LMINDEX_VERTEX), {{{100, 30, -30}}, {{100, -10, -30}}, {{100, -10, 10}}, {{100, 30, -30}},
                                         {{100, -10, 10}}, {{100, 30, 10}}});
  clearGlCalls();
  RB_EndSurface();
  // Rounded to -0.5 .. 0.25: grid -2 .. 1 in s and t, three strips of four columns.
  EXPECT_EQ(count("glBegin"), 3);
  EXPECT_EQ(count("glVertex3fv"), 3 * 4 * 2);
  float mins[2], maxs[2];
  bounds(0, mins, maxs);
  EXPECT_FLOAT_EQ(mins[0], -0.5f);
  EXPECT_FLOAT_EQ(maxs[0], 0.25f);
  EXPECT_FLOAT_EQ(mins[1], -0.5f);
  EXPECT_FLOAT_EQ(maxs[1], 0.25f);
  EXPECT_TRUE(backEnd.skyRenderedThisView);
}

TEST_F(SkyTest, OnlyTheZenithVisibleDrawsTheUpFaceAlone) {
  startScene({{"sky.shader", skyScript(0) + fixtures::shaderDef("sky/clouds", "skyparms - 512 -\n" +
                                                               fixtures::shaderStage("map textures/a.tga\n"))}});
  shaderRecord_t *sky = find("sky/box", LMINDEX_VERTEX);
  viewAt(0, 0, 0);
  batch(sky, {{{10, 10, 100}}, {{-10, 10, 100}}, {{0, -10, 100}}});
  clearGlCalls();
  RB_EndSurface();
  for (int face = 0; face < 6; face++) EXPECT_EQ(empty(face), face != 4) << face;
  // s and t both -0.25 .. 0.25 after rounding (grid -1 .. 1): 2 strips of 3 columns, all with
  // the up image.
  EXPECT_EQ(count("glBegin"), 2);
  EXPECT_EQ(count("glVertex3fv"), 2 * 3 * 2);
  for (const fixtures::GlCall &b : fixtures::glCallsNamed("glBindTexture")) {
    EXPECT_EQ(b.args, "0xde1," + hexText(sky->sky.outerBox[4]->texnum));
  }
  EXPECT_EQ(fixtures::gl().state.boundTexture[0], sky->sky.outerBox[4]->texnum);
  // The clouds: the 3 x 3 grid points of face 4 once, 4 cells of 2 triangles.
  batch(find("sky/clouds", LMINDEX_VERTEX), {{{10, 10, 100}}, {{-10, 10, 100}}, {{0, -10, 100}}});
  RB_ClipSkyPolygons(&tess);
  R_BuildCloudData(&tess);
  EXPECT_EQ(tess.numVertexes, 9);
  EXPECT_EQ(tess.numIndexes, 24);
  // The centre of the up face looks straight up: both cloud coordinates are acos(0).
  EXPECT_NEAR(tess.texCoords[4][0][0], M_PI / 2, 1e-3);
  EXPECT_NEAR(tess.texCoords[4][0][1], M_PI / 2, 1e-3);
  tess.numIndexes = tess.numVertexes = 0;
}

TEST_F(SkyTest, ThreeCloudStagesOverTheWholeSkyShareOneSetOfVertices) {
  startScene({{"sky.shader", skyScript(3)}});
  viewAt(0, 0, 0);
  batch(find("sky/box", LMINDEX_VERTEX), cube(100));
  RB_ClipSkyPolygons(&tess);
  R_BuildCloudData(&tess);
  EXPECT_EQ(tess.numVertexes, 5 * 81);  // every face but the bottom one, whole
  EXPECT_EQ(tess.numIndexes, 5 * 64 * 6);
  tess.numIndexes = tess.numVertexes = 0;
  // The whole iterator draws the three stages over them without an error.
  batch(find("sky/box", LMINDEX_VERTEX), cube(100));
  clearGlCalls();
  EXPECT_EQ(refError([] { RB_EndSurface(); }).level, -1);
  EXPECT_GT(count("glBegin"), 6);
}

TEST_F(SkyTest, FastSkyDrawsNeitherSkyNorSun) {
  startScene({{"sky.shader", skyScript(1)}});
  viewAt(0, 0, 0);
  Cvar_Set("r_fastsky", "1");
  batch(find("sky/box", LMINDEX_VERTEX), cube(100));
  clearGlCalls();
  RB_EndSurface();
  RB_DrawSun(0.1f, tr.sunShader);
  EXPECT_EQ(count("glBegin"), 0);
  EXPECT_EQ(count("glDepthRange"), 0);
  EXPECT_FALSE(backEnd.skyRenderedThisView);
}

TEST_F(SkyTest, ABareSkyDrawsNothingButCountsForTheSun) {
  startScene({{"sky.shader", skyScript(0)}, {"builtin.shader", fixtures::builtinShaders(false)}});
  viewAt(0, 0, 0);
  batch(find("sky/bare", LMINDEX_VERTEX), cube(100));
  clearGlCalls();
  RB_EndSurface();
  EXPECT_EQ(count("glBegin"), 0);
  EXPECT_TRUE(backEnd.skyRenderedThisView);
  clearGlCalls();
  RB_DrawSun(0.1f, tr.sunShader);
  EXPECT_GT(count("glBegin") + count("glDrawElements"), 0);
}

TEST_F(SkyTest, ShowSkyPutsTheSkyInFront) {
  startScene({{"sky.shader", skyScript(0)}});
  viewAt(0, 0, 0);
  for (const char *show : {"0", "1"}) {
    Cvar_Set("r_showsky", show);
    batch(find("sky/box", LMINDEX_VERTEX), cube(100));
    clearGlCalls();
    RB_EndSurface();
    std::vector<fixtures::GlCall> ranges = fixtures::glCallsNamed("glDepthRange");
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].args, show[0] == '1' ? "0,0" : "1,1");
    EXPECT_EQ(ranges[1].args, "0,1");
  }
}

}  // namespace
}  // namespace rtest
