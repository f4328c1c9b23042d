// The back end on the recording GL table: the state cache, batches and entity changes of a
// view, the depth hack, hyperspace, 2D pictures, raw cinematic frames and the image overview.
#include <set>

#include "core/common.h"
#include "renderer/renderer.h"
#include "tests/renderer/scene_env.h"

namespace rtest {
namespace {

using fixtures::clearGlCalls;
using fixtures::gl;
using fixtures::glCallNames;
using fixtures::glCallsNamed;
using fixtures::GlCall;
using fixtures::refPrinted;
using fixtures::shaderDef;
using fixtures::shaderStage;

// "glName args" of every call, for compact comparisons.
std::vector<std::string> callTexts() {
  std::vector<std::string> out;
  for (const GlCall &c : gl().calls) out.push_back(c.name + " " + c.args);
  return out;
}

struct BackEndTest : SceneTest {
  void SetUp() override {
    SceneTest::SetUp();
    // The two shaders use the same image and differ only in rgbGen vertex, so b/vertex is the one
    // to use where the colour set for 2D drawing has to reach the vertices.
    startScene({{"b.shader", shaderDef("b/opaque", shaderStage("map textures/p.tga\n")) +
                                 shaderDef("b/vertex", shaderStage("map textures/p.tga\nrgbGen vertex\n"))}});
  }
  // A depth-hacked sprite 10 units ahead and a world polygon as far, of one shader.
  void addWeaponAndWall() {
    // Both surfaces use one shader, so a split between their batches can come only from the change
    // of entity and its depth hack, not from a change of shader.
    rhandle_t h = RE_RegisterShader("b/opaque");
    refEntity_t weapon = entity(REFTYPE_SPRITE, 10, 0, 0);
    weapon.renderfx = RENDERFLAG_DEPTHHACK;
    weapon.customShader = h;
    re->AddRefEntityToScene(&weapon);
    std::vector<polyVert_t> v = square(10, 1);
    re->AddPolyToScene(h, 4, v.data(), 1);
  }
};

TEST_F(BackEndTest, StateChangesAreSentOnlyForTheBitsThatDiffer) {
  // The lowest hex digit of the state selects the source blend factor and the next one the
  // destination. In 0x65 the 5 gives 0x302 (source alpha) and the 6 gives 0x303 (one minus source
  // alpha). Going from 0x10065 to 0x100 drops both factors, sets the depth write bit and clears
  // 0x10000, which had kept the depth test off, hence three calls.
  struct Case {
    const char *name;
    uint32_t from, to;
    std::vector<std::string> calls;
  } cases[] = {
      {"unchanged", 0x10065, 0x10065, {}},
      {"blend off, depth writes and test on", 0x10065, 0x100,
       {"glDisable 0xbe2", "glDepthMask 1", "glEnable 0xb71"}},
      {"blend factors", 0, 0x65, {"glEnable 0xbe2", "glBlendFunc 0x302,0x303"}},
      {"one one", 0x65, 0x22, {"glEnable 0xbe2", "glBlendFunc 0x1,0x1"}},
      {"saturate, zero", 0, 0x19, {"glEnable 0xbe2", "glBlendFunc 0x308,0x0"}},
      {"depth equal", 0, GLSTATE_DEPTHFUNC_EQUAL, {"glDepthFunc 0x202"}},
      {"depth lequal", GLSTATE_DEPTHFUNC_EQUAL, 0, {"glDepthFunc 0x203"}},
      {"lines", 0, GLSTATE_POLYMODE_LINE, {"glPolygonMode 0x408,0x1b01"}},
      {"alpha > 0", 0, GLSTATE_ATEST_GT_0, {"glEnable 0xbc0", "glAlphaFunc 0x204,0"}},
      {"alpha < 0.5", GLSTATE_ATEST_GT_0, GLSTATE_ATEST_LT_HALF, {"glEnable 0xbc0", "glAlphaFunc 0x201,0.5"}},
      {"alpha >= 0.5", 0, GLSTATE_ATEST_GE_HALF, {"glEnable 0xbc0", "glAlphaFunc 0x206,0.5"}},
      {"alpha off", GLSTATE_ATEST_GE_HALF, 0, {"glDisable 0xbc0"}},
      {"two alpha tests leave it", 0, GLSTATE_ATEST_GT_0 | GLSTATE_ATEST_GE_HALF, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The old state is written straight into the cache without telling GL, so the recorded calls
    // are exactly what GL_State derives from the difference between the two values.
    glState.glStateBits = c.from;
    clearGlCalls();
    GL_State(c.to);
    EXPECT_EQ(callTexts(), c.calls);
    // The cache takes the requested bits even when nothing was sent, as in the case with two alpha
    // tests at once.
    EXPECT_EQ(glState.glStateBits, c.to);
  }
}

TEST_F(BackEndTest, InvalidBlendFactorsAreDropErrors) {
  // Each pair of digits breaks one factor: 0x0a has an unknown source, 0x60 a destination without
  // a source, 0x05 a source without a destination, and 0x95 has 9, which is valid as a source
  // only.
  struct Case {
    uint32_t bits;
    const char *message;
  } cases[] = {{0x0a, "GL_State: invalid src blend state bits"},
               {0x60, "GL_State: invalid src blend state bits"},
               {0x05, "GL_State: invalid dst blend state bits"},
               {0x95, "GL_State: invalid dst blend state bits"}};
  for (const Case &c : cases) {
    // Starting from 0 makes the blend bits differ in every case, so the factors are decoded
    // instead of being taken as unchanged.
    glState.glStateBits = 0;
    fixtures::RefError e = refError([&] { GL_State(c.bits); });
    EXPECT_EQ(e.level, ERRLEVEL_DROP) << c.bits;
    EXPECT_EQ(e.message, c.message) << c.bits;
  }
}

TEST_F(BackEndTest, CullTexEnvAndBindsGoThroughTheCache) {
  // -1 is no cull mode, so the first GL_Cull cannot match the cache and has to be sent. The
  // repeated call after it adds nothing to the list.
  glState.faceCulling = -1;
  backEnd.viewParms.isMirror = 0;
  GL_Cull(CULLFACE_FRONT);
  GL_Cull(CULLFACE_FRONT);
  GL_Cull(CULLFACE_NONE);
  backEnd.viewParms.isMirror = 1;  // a mirror exchanges the faces
  // Back in a mirror sends 0x404, the same face that front sends outside one.
  GL_Cull(CULLFACE_BACK);
  backEnd.viewParms.isMirror = 0;
  EXPECT_EQ(callTexts(), (std::vector<std::string>{"glEnable 0xb44", "glCullFace 0x404", "glDisable 0xb44",
                                                   "glEnable 0xb44", "glCullFace 0x404"}));
  clearGlCalls();
  glState.texEnv[0] = GL_MODULATE;
  GL_TexEnv(GL_MODULATE);
  GL_TexEnv(GL_ADD);
  EXPECT_EQ(callTexts(), (std::vector<std::string>{"glTexEnvf 0x2300,0x2200,260"}));
  // 0x1234 is 4660 in the message. The rejected mode must not enter the cache, which still has to
  // describe what GL was last told.
  fixtures::RefError e = refError([] { GL_TexEnv(0x1234); });
  EXPECT_EQ(e.message, "GL_TexEnv: invalid env '4660' passed");
  EXPECT_EQ(glState.texEnv[0], GL_ADD);

  installMultitexture();
  clearGlCalls();
  // With both cached textures and the current unit at 0, the first call must bind both units. Unit
  // 1 is bound first and unit 0 last, so unit 0 is left active, and the second call finds
  // everything in place and sends nothing.
  glState.currenttextures[0] = glState.currenttextures[1] = 0;
  glState.currenttmu = 0;
  // A value that no frame has shows below that binding stamps the image with the current frame.
  tr.whiteImage->frameUsed = -1;
  GL_BindMultitexture(tr.whiteImage, 0, tr.defaultImage, 0);
  GL_BindMultitexture(tr.whiteImage, 0, tr.defaultImage, 0);
  std::vector<std::string> want = {"glActiveTextureARB 0x84c1", "glClientActiveTextureARB 0x84c1",
                                   "glBindTexture 0xde1," + std::to_string(tr.defaultImage->texnum),
                                   "glActiveTextureARB 0x84c0", "glClientActiveTextureARB 0x84c0",
                                   "glBindTexture 0xde1," + std::to_string(tr.whiteImage->texnum)};
  std::vector<std::string> got = callTexts();
  // The recorder writes texture names in hex while the expected list has them in decimal, so they
  // are converted before comparing.
  for (std::string &s : got) {
    if (s.rfind("glBindTexture", 0) == 0) {
      unsigned tex = 0;
      sscanf(s.c_str(), "glBindTexture 0xde1,0x%x", &tex);
      s = "glBindTexture 0xde1," + std::to_string(tex);
    }
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(tr.whiteImage->frameUsed, tr.frameCount);
}

// A sprite with the depth hack (entity 0) and a world polygon of the same shader: the hack's
// depth range, then the world's.
TEST_F(BackEndTest, DepthHackIsRestoredByTheNextWorldSurface) {
  re->BeginFrame(0);
  addWeaponAndWall();
  sceneDef_t fd = view();
  re->RenderScene(&fd);
  // The draws are counted below as glDrawElements calls, so array locking is installed before the
  // frame is executed.
  installArrayLock();
  clearGlCalls();
  re->EndFrame(nullptr, nullptr);
  std::vector<std::string> ranges;
  for (const GlCall &c : glCallsNamed("glDepthRange")) ranges.push_back(c.args);
  EXPECT_EQ(ranges, (std::vector<std::string>{"0,0.3", "0,1"}));
  // The sprite and the polygon were drawn: two batches of two triangles.
  std::vector<GlCall> draws = glCallsNamed("glDrawElements");
  ASSERT_EQ(draws.size(), 2u);
  // Mode 0x4 is triangles and 6 is the index count, so each draw is one quad. The shared shader
  // does not merge them, because the depth range has to change in between.
  EXPECT_EQ(draws[0].args, "0x4,6,0x1405,ptr");
  EXPECT_EQ(draws[1].args, "0x4,6,0x1405,ptr");
}

TEST_F(BackEndTest, AViewClearsDepthAndSetsItsViewportAndProjection) {
  re->BeginFrame(0);
  sceneDef_t fd = view(SCENEFLAG_NOWORLD, 10, 20, 300, 200);
  re->RenderScene(&fd);
  clearGlCalls();
  re->EndFrame(nullptr, nullptr);
  std::vector<std::string> calls = callTexts();
  auto has = [&](const std::string &s) { return std::find(calls.begin(), calls.end(), s) != calls.end(); };
  // GL counts y from the bottom of the window, the view from the top: 480 - (20 + 200) = 260.
  EXPECT_TRUE(has("glViewport 10,260,300,200"));
  EXPECT_TRUE(has("glScissor 10,260,300,200"));
  EXPECT_TRUE(has("glClear 0x100"));
  // 0x3000 is the first clip plane. It is switched off for an ordinary view so that a plane left
  // by a portal view cannot cut it.
  EXPECT_TRUE(has("glDisable 0x3000"));
  // Element 11 is -1 in a perspective matrix and 0 in an orthographic one, so this tells the
  // view's projection from the 2D one.
  EXPECT_EQ(gl().state.matrix[1][11], -1.0f);  // the view's projection was loaded
  // The cached cull mode is made invalid at the start of a view, which forces the next GL_Cull to
  // be sent.
  EXPECT_EQ(glState.faceCulling, -1);
}

TEST_F(BackEndTest, HyperspaceClearsToTheTimesGreyAndDrawsNothing) {
  rhandle_t h = RE_RegisterShader("b/opaque");
  re->BeginFrame(0);
  std::vector<polyVert_t> v = square(10, 1);
  re->AddPolyToScene(h, 4, v.data(), 1);
  sceneDef_t fd = view(SCENEFLAG_NOWORLD | SCENEFLAG_HYPERSPACE);
  fd.time = 1000;
  re->RenderScene(&fd);
  clearGlCalls();
  re->EndFrame(nullptr, nullptr);
  std::vector<GlCall> clears = glCallsNamed("glClearColor");
  ASSERT_FALSE(clears.empty());
  char want[64];
  // The grey is the low byte of the time: 1000 & 255 = 232.
  snprintf(want, sizeof(want), "%g,%g,%g,1", 232 / 255.0f, 232 / 255.0f, 232 / 255.0f);
  EXPECT_EQ(clears.back().args, want);
  // The polygon was added to the scene before the view, so an empty list shows that the view
  // skipped its surfaces.
  EXPECT_TRUE(glCallsNamed("glBegin").empty());
}

TEST_F(BackEndTest, PicturesOfOneShaderShareABatchAndCarryTheColour) {
  rhandle_t h = RE_RegisterShader("b/vertex");
  rhandle_t other = RE_RegisterShader("b/opaque");
  re->BeginFrame(0);
  const float rgba[4] = {1, 0.5f, 0, 2};  // alpha beyond 1 saturates
  re->SetColor(rgba);
  re->DrawStretchPic(10, 20, 30, 40, 0, 0, 1, 1, h);
  re->DrawStretchPic(100, 20, 30, 40, 0, 0, 1, 1, h);
  // The third picture has another shader, which ends the batch shared by the first two.
  re->DrawStretchPic(0, 0, 8, 8, 0, 0, 1, 1, other);
  installArrayLock();
  clearGlCalls();
  re->EndFrame(nullptr, nullptr);
  std::vector<GlCall> draws = glCallsNamed("glDrawElements");  // two batches
  ASSERT_EQ(draws.size(), 2u);
  // Two pictures of 6 indexes each make 12.
  EXPECT_EQ(draws[0].args, "0x4,12,0x1405,ptr");
  EXPECT_EQ(draws[1].args, "0x4,6,0x1405,ptr");
  EXPECT_EQ(glCallsNamed("glLockArraysEXT").size(), 2u);
  EXPECT_EQ(backEnd.color2D[0], 255);
  // Colours are scaled by 255 and cut to whole bytes, so 0.5 gives 127.5 and then 127, while alpha
  // 2 is clamped to 255 instead of wrapping.
  EXPECT_EQ(backEnd.color2D[1], 127);
  EXPECT_EQ(backEnd.color2D[2], 0);
  EXPECT_EQ(backEnd.color2D[3], 255);
  std::vector<GlCall> ortho = glCallsNamed("glOrtho");
  ASSERT_EQ(ortho.size(), 1u);  // set once for all pictures of the frame
  // Bottom is 480 and top is 0, so 2D coordinates start at the upper left corner and y grows
  // downwards.
  EXPECT_EQ(ortho[0].args, "0,640,480,0,0,1");
}

TEST_F(BackEndTest, StretchRawTakesPowersOfTwoOnly) {
  std::vector<byte> frame(256 * 128 * 4, 0x40);
  clearGlCalls();
  re->DrawStretchRaw(0, 0, 320, 240, 256, 128, frame.data(), 0, 1);
  std::vector<GlCall> images = glCallsNamed("glTexImage2D");
  ASSERT_EQ(images.size(), 1u);
  // The internal format 32849 is 0x8051, GL_RGB8: the four-byte source pixels are stored without
  // alpha.
  EXPECT_EQ(images[0].args, "0xde1,0,32849,256,128,0,0x1908,0x1401,ptr");
  EXPECT_EQ(tr.scratchImage[0]->uploadWidth, 256);
  EXPECT_EQ(glCallsNamed("glVertex2f").size(), 4u);
  std::vector<GlCall> st = glCallsNamed("glTexCoord2f");
  ASSERT_EQ(st.size(), 4u);
  // 0.5 / 256 and 0.5 / 128. The inset keeps filtering from reaching past the edge of the frame.
  EXPECT_EQ(st[0].args, "0.00195312,0.00390625");  // half a texel in
  // The same size again: a sub-image upload when dirty, nothing when not.
  clearGlCalls();
  re->DrawStretchRaw(0, 0, 320, 240, 256, 128, frame.data(), 0, 1);
  re->DrawStretchRaw(0, 0, 320, 240, 256, 128, frame.data(), 0, 0);
  EXPECT_TRUE(glCallsNamed("glTexImage2D").empty());
  EXPECT_EQ(glCallsNamed("glTexSubImage2D").size(), 1u);

  // Zero is tried because it would pass a bare n & (n - 1) test, and a negative width because it
  // has no meaning as a size.
  for (auto size : {std::pair<int, int>{320, 240}, {0, 128}, {-256, 128}}) {
    fixtures::RefError e = refError([&] { re->DrawStretchRaw(0, 0, 320, 240, size.first, size.second, frame.data(), 0, 1); });
    EXPECT_EQ(e.level, ERRLEVEL_DROP);
    EXPECT_EQ(e.message, "Draw_StretchRaw: size not a power of 2: " + std::to_string(size.first) + " by " +
                             std::to_string(size.second));
  }
  // 8 by 8 is a valid size, so this error comes from the scratch image index 32.
  fixtures::RefError e = refError([&] { re->DrawStretchRaw(0, 0, 8, 8, 8, 8, frame.data(), 32, 1); });
  EXPECT_EQ(e.level, ERRLEVEL_DROP);
}

TEST_F(BackEndTest, UploadCinematicNeedsNoPowerOfTwoAndDrawsNothing) {
  std::vector<byte> frame(320 * 240 * 4, 0x40);
  clearGlCalls();
  re->UploadCinematic(640, 480, 320, 240, frame.data(), 3, 1);
  EXPECT_EQ(glCallsNamed("glTexImage2D").size(), 1u);
  EXPECT_TRUE(glCallsNamed("glBegin").empty());
  // The scratch image takes the size of the frame data, 320 by 240, and not the 640 by 480 passed
  // first.
  EXPECT_EQ(tr.scratchImage[3]->width, 320);
  EXPECT_EQ(tr.scratchImage[3]->height, 240);
  fixtures::RefError e = refError([&] { re->UploadCinematic(8, 8, 8, 8, frame.data(), -1, 1); });
  EXPECT_EQ(e.level, ERRLEVEL_DROP);
}

TEST_F(BackEndTest, ShowImagesLaysTheRegistryOutInRowsOfTwenty) {
  std::vector<byte> pic(4 * 4 * 4, 0xff);
  // 45 images make two full rows of twenty and a third of five. The running number in each name
  // keeps the names distinct.
  while (tr.numImages < 45) {
    R_CreateImage(va("*show%d", tr.numImages), pic.data(), 4, 4, 0, IMGFLAG_NONE, 0);
  }
  ASSERT_EQ(tr.numImages, 45);
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    Cvar_Set("r_showImages", mode == 1 ? "1" : "2");
    clearGlCalls();
    RB_ShowImages();
    std::vector<GlCall> corners = glCallsNamed("glVertex2f");
    ASSERT_EQ(corners.size(), 45u * 4);
    std::set<std::string> rows;
    // Every image is a quad of four corners. Taking the y of each first corner gives the set of
    // row positions, which are 32 apart because 640 / 20 = 32.
    for (size_t i = 0; i < corners.size(); i += 4) {
      rows.insert(corners[i].args.substr(corners[i].args.find(',') + 1));
    }
    EXPECT_EQ(rows, (std::set<std::string>{"0", "32", "64"}));
    // Image 44 (column 4 of row 2), a 4 x 4 upload: a full 32 x 32 cell, or 4/512 of it.
    EXPECT_EQ(corners[44 * 4 + 2].args, mode == 1 ? "160,96" : "128.25,64.25");
    // 44 = 2 * 20 + 4, so the cell starts at x = 4 * 32 = 128 and y = 2 * 32 = 64. In mode 2 the
    // cell shrinks to 32 * 4 / 512 = 0.25.
    EXPECT_EQ(corners[44 * 4].args, "128,64");
  }
  EXPECT_NE(refPrinted(REFPRINT_ALL).find(" msec to draw all images\n"), std::string::npos);
}

TEST_F(BackEndTest, PortalViewsClipBehindTheirCamera) {
  // Both records are zeroed first, so the portal flag, camera, plane and viewport set below are
  // all that the view has.
  backEnd.viewParms = viewSetup_t{};
  backEnd.refdef = sceneState_t{};
  backEnd.viewParms.isPortal = 1;
  AxisClear(backEnd.viewParms.orientation.axis);
  VectorSet(backEnd.viewParms.orientation.origin, 10, 0, 0);
  VectorSet(backEnd.viewParms.portalPlane.normal, 0, 1, 0);
  backEnd.viewParms.portalPlane.dist = 3;
  backEnd.viewParms.viewportWidth = 64;
  backEnd.viewParms.viewportHeight = 64;
  clearGlCalls();
  // A count of 0 draws no surface but still runs the setup of the view, where the clip plane is
  // loaded and enabled.
  RB_RenderDrawSurfList(backEndData->drawSurfs, 0);
  EXPECT_EQ(glCallsNamed("glClipPlane").size(), 1u);
  std::vector<std::string> calls = callTexts();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "glEnable 0x3000"), calls.end());
}

TEST_F(BackEndTest, ClearSwitchesPaintTheBuffers) {
  Cvar_Set("r_clear", "1");
  re->BeginFrame(0);
  clearGlCalls();
  re->EndFrame(nullptr, nullptr);
  std::vector<std::string> calls = callTexts();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "glClearColor 1,0,0.5,1"), calls.end());
  // 0x4100 is the colour bit 0x4000 and the depth bit 0x100 together.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "glClear 0x4100"), calls.end());
}

TEST_F(BackEndTest, DebugPolygonsAreFilledAdditivelyThenOutlinedInFront) {
  glState.glStateBits = 0;
  float points[9] = {0, 0, 0, 10, 0, 0, 0, 10, 0};
  R_DebugPolygon(5, 3, points);
  // 0x1122 is one-one blending (0x22), depth writes (0x100) and line mode (0x1000), the state left
  // by the outline pass. The fill pass sent blending and depth writes first, so only the polygon
  // mode changes between the two. Colour 5 is binary 101, which lights red and blue, and a depth
  // range of 0,0 puts the outline in front of everything until 0,1 restores it.
  EXPECT_EQ(glState.glStateBits, 0x1122u);
  std::vector<std::string> calls = callTexts();
  std::vector<std::string> want = {"glEnable 0xbe2", "glBlendFunc 0x1,0x1", "glDepthMask 1", "glColor3f 1,0,1",
                                   "glBegin 0x9", "glVertex3fv ptr", "glVertex3fv ptr", "glVertex3fv ptr",
                                   "glEnd ", "glPolygonMode 0x408,0x1b01", "glDepthRange 0,0", "glColor3f 1,1,1",
                                   "glBegin 0x9", "glVertex3fv ptr", "glVertex3fv ptr", "glVertex3fv ptr",
                                   "glEnd ", "glDepthRange 0,1"};
  EXPECT_EQ(calls, want);
}

// In a stereo eye a depth-hacked weapon gets a projection of its own, which the next world
// surface gives back.
TEST_F(BackEndTest, StereoDepthHackRebuildsAndRestoresTheProjection) {
  Cvar_Set("r_stereoSeparation", "64");
  addWeaponAndWall();
  // The eye is set directly because BeginFrame treats a left eye as a fatal error while stereo is
  // disabled.
  tr.refdef.stereoFrame = STEREO_LEFT;
  sceneDef_t fd = view();
  re->RenderScene(&fd);
  clearGlCalls();
  R_IssuePendingRenderCommands();
  // The queue is issued without a swap, so a batch that is still open is ended by hand before the
  // calls are counted.
  RB_EndSurface();
  // The view's projection, the weapon's (distance r_znear), the view's again.
  EXPECT_EQ(glCallsNamed("glMatrixMode").size(), 6u);
  EXPECT_EQ(glCallsNamed("glDepthRange").size(), 2u);
  // The eye is shared state, so it is put back to the centre for whatever runs next.
  tr.refdef.stereoFrame = STEREO_CENTER;
}

}  // namespace
}  // namespace rtest
