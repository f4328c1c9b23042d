// The batch, its element modes, animated images, the stage iterators and the dynamic-light and
// fog passes, call by call on the recording GL table.
#include <cmath>

#include "collision/cm.h"
#include "tests/renderer/tess_env.h"

namespace rtest {
namespace {

using fixtures::GlCall;
using fixtures::gl;
using fixtures::glCallsNamed;

// The expected counts follow from how a strip grows: opening one sends three vertices and each
// triangle that continues it sends one more. The elements are therefore the triangles plus two per
// strip, such as 3 + 2 = 5 for the first case and 3 + 4 = 7 for the last.
struct StripCase {
  const char *name;
  std::vector<uint32_t> indexes;
  size_t strips;
  size_t elements;
};

TEST_F(TessTest, TriangleListsBecomeStripsThatShareEdgesInWindingOrder) {
  // A triangle joins only when it uses the strip's last two vertices in the order its parity calls
  // for. After 0 1 2 3 those are 2 and 3, so (2 3 4) continues, while (1 3 4) shares the older
  // edge 1-3 and opens a second strip. The fan fails the same way: (0 2 3) shares edge 0-2, but
  // the strip ends in 1 2.
  const StripCase cases[] = {
      {"one strip of five", {0, 1, 2, 2, 1, 3, 2, 3, 4}, 1, 5},
      {"two separate triangles", {0, 1, 2, 3, 4, 5}, 2, 6},
      {"a quad stamp", {0, 1, 3, 3, 1, 2}, 1, 4},
      {"a fan does not continue", {0, 1, 2, 0, 2, 3}, 2, 6},
      {"wrong parity breaks", {0, 1, 2, 2, 1, 3, 1, 3, 4}, 2, 7},
  };
  // Modes 1 and 3 cut the same strips and differ only in how a vertex is sent: by its index into
  // the enabled arrays, or by value through R_ArrayElementDiscrete. Both must therefore give equal
  // strip and element counts.
  for (const char *mode : {"1", "3"}) {
    Cvar_Set("r_primitives", mode);
    for (const StripCase &c : cases) {
      SCOPED_TRACE(std::string(c.name) + " r_primitives " + mode);
      fixtures::clearGlCalls();
      R_DrawElements(static_cast<int>(c.indexes.size()), c.indexes.data());
      EXPECT_EQ(glCallsNamed("glBegin").size(), c.strips);
      EXPECT_EQ(glCallsNamed("glEnd").size(), c.strips);
      const char *element = mode[0] == '1' ? "glArrayElement" : "glVertex3fv";
      EXPECT_EQ(glCallsNamed(element).size(), c.elements);
      EXPECT_TRUE(glCallsNamed("glDrawElements").empty());
    }
  }
}

// Mode 0 is the only one here that depends on the lock: with it the list goes out in one
// glDrawElements, without it as strips of glArrayElement. Modes 1, 2 and 3 force one path, and
// values outside 0 to 3 draw nothing. The list is two separate triangles, so the strip modes send
// all 6 vertices.
TEST_F(TessTest, TheElementModeFollowsRPrimitivesAndTheArrayLock) {
  const uint32_t list[6] = {0, 1, 2, 3, 4, 5};
  struct Case {
    const char *primitives;
    bool lock;
    size_t drawElements, arrayElements, vertices;
  } cases[] = {
      {"0", false, 0, 6, 0}, {"0", true, 1, 0, 0}, {"1", true, 0, 6, 0}, {"2", false, 1, 0, 0},
      {"3", true, 0, 0, 6},  {"4", true, 0, 0, 0}, {"-1", false, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("r_primitives ") + c.primitives + (c.lock ? " with lock" : ""));
    Cvar_Set("r_primitives", c.primitives);
    // A null entry point stands for a driver without the extension. It is reset for each case
    // because the pointer installed for an earlier case would otherwise still be there and turn
    // the next one without a lock into a locked one.
    xglLockArraysEXT = nullptr;
    if (c.lock) installArrayLock();
    fixtures::clearGlCalls();
    R_DrawElements(6, list);
    EXPECT_EQ(glCallsNamed("glDrawElements").size(), c.drawElements);
    EXPECT_EQ(glCallsNamed("glArrayElement").size(), c.arrayElements);
    EXPECT_EQ(glCallsNamed("glVertex3fv").size(), c.vertices);
    if (c.drawElements) {
      EXPECT_EQ(glCallsNamed("glDrawElements")[0].args, "0x4,6,0x1405,ptr");
    }
  }
}

// The active unit decides the path. On unit 1 the vertex carries one coordinate pair per unit,
// taken from svars.texcoords[0] and [1] at the same vertex number; on unit 0 it sends a single
// pair with glTexCoord2fv.
TEST_F(TessTest, DiscreteVerticesSendBothCoordinateSetsWhileUnitOneIsActive) {
  installMultitexture();
  begin();
  square();
  tess.svars.texcoords[0][2][0] = 0.25f;
  tess.svars.texcoords[1][2][1] = 0.75f;
  GL_SelectTexture(1);
  fixtures::clearGlCalls();
  R_ArrayElementDiscrete(2);
  std::vector<GlCall> multi = glCallsNamed("glMultiTexCoord2fARB");
  ASSERT_EQ(multi.size(), 2u);
  // Eleven characters cover the unit and the s value, so the t value of the first set is not
  // compared.
  EXPECT_EQ(multi[0].args.substr(0, 11), "0x84c0,0.25");
  EXPECT_EQ(multi[1].args, "0x84c1,0,0.75");
  EXPECT_TRUE(glCallsNamed("glTexCoord2fv").empty());
  GL_SelectTexture(0);
  fixtures::clearGlCalls();
  R_ArrayElementDiscrete(2);
  EXPECT_EQ(glCallsNamed("glTexCoord2fv").size(), 1u);
  EXPECT_EQ(glCallsNamed("glColor4ubv").size(), 1u);
  EXPECT_EQ(glCallsNamed("glVertex3fv").size(), 1u);
}

TEST_F(TessTest, AnimatedBundlesShowTheFrameOfTheShaderTime) {
  texBundle_t bundle{};
  bundle.image[0] = tr.whiteImage;
  bundle.image[1] = tr.defaultImage;
  bundle.image[2] = tr.dlightImage;
  bundle.imageCount = 3;
  bundle.animSpeed = 10;
  struct Case {
    double time;
    int image;
  } cases[] = {{0, 0}, {0.05, 0}, {0.1, 1}, {0.25, 2}, {0.35, 0}, {-0.25, 0}, {-3, 0}, {1e300, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.time);
    tess.shaderTime = c.time;
    R_BindAnimatedImage(&bundle);
    EXPECT_EQ(glState.currenttextures[0], static_cast<int32_t>(bundle.image[c.image]->texnum));
  }
  // With one image the time no longer matters: 0.25 chose frame 2 above and must now choose image
  // 0.
  bundle.imageCount = 1;
  tess.shaderTime = 0.25;
  R_BindAnimatedImage(&bundle);
  EXPECT_EQ(glState.currenttextures[0], static_cast<int32_t>(tr.whiteImage->texnum));
}

// The order of the two host calls matters: the cinematic is run first and its picture uploaded
// after, both with the bundle's handle 3. The ordinary bind is skipped even though image[0] is
// set.
TEST_F(TessTest, AVideoBundleRunsAndUploadsItsCinematicInsteadOfBinding) {
  texBundle_t bundle{};
  bundle.isVideoMap = 1;
  bundle.videoHandle = 3;
  bundle.image[0] = tr.scratchImage[3];
  fixtures::refHost().calls.clear();
  fixtures::clearGlCalls();
  R_BindAnimatedImage(&bundle);
  EXPECT_EQ(fixtures::refHost().calls, (std::vector<std::string>{"CIN_RunCinematic 3", "CIN_UploadCinematic 3"}));
  EXPECT_TRUE(glCallsNamed("glBindTexture").empty());
}

// Passes, stages, time offset and clamp all come from the remap target, not from the shader handed
// to RB_BeginSurface. The batch time is the view time less the offset, held to clampTime from
// above only: 10 - 1.5 = 8.5 becomes 2, while 0 - 1.5 stays at -1.5.
TEST_F(TessTest, BeginningABatchTakesTheRemapTargetAndClampsItsTime) {
  static shaderRecord_t target;
  target = shader;
  strcpy(target.name, "tess/target");
  target.remapTimeOffset = 1.5;
  target.clampTime = 2;
  target.passCount = 3;
  shader.remapTo = &target;
  struct Case {
    double view, shaderTime;
  } cases[] = {{3, 1.5}, {3.5, 2}, {10, 2}, {0, -1.5}};
  for (const Case &c : cases) {
    backEnd.refdef.floatTime = c.view;
    // Leftover counts of 7 make it visible that beginning a batch clears them. Since dlightBits is
    // among them, a caller has to set its light bits after the begin call.
    tess.numIndexes = tess.numVertexes = tess.dlightBits = 7;
    begin(2);
    EXPECT_EQ(tess.shader, &target);
    EXPECT_EQ(tess.numPasses, 3);
    EXPECT_EQ(tess.fogNum, 2);
    EXPECT_EQ(tess.numIndexes + tess.numVertexes + tess.dlightBits, 0);
    EXPECT_EQ(tess.xstages, target.stages);
    EXPECT_DOUBLE_EQ(tess.shaderTime, c.shaderTime);
  }
}

// The limit is strict: the sum must stay below 1000, which keeps the last vertex slot unwritten as
// an overflow mark. 999 + 0 still fits, but 999 + 1 does not, so the held batch is drawn and a new
// one begun with the same shader before the caller adds its vertex.
TEST_F(TessTest, ABatchOf999VerticesDrawsAndNeverHolds1000) {
  installArrayLock();
  begin();
  RB_CheckOverflow(999, 999);
  // The x values start at 1, so a vertex written into the last slot would leave a nonzero value
  // there for the check below to find.
  for (int i = 0; i < 999; i++) vertex(1.0f + i, 1, 1);
  for (uint32_t i = 0; i < 999; i++) tess.indexes[tess.numIndexes++] = i;
  RB_CheckOverflow(0, 0);  // still room: nothing ends
  EXPECT_TRUE(glCallsNamed("glDrawElements").empty());
  RB_CheckOverflow(1, 3);  // the 1000th vertex ends the batch first
  EXPECT_EQ(drawCounts(), std::vector<int>{999});
  EXPECT_EQ(tess.numVertexes, 0);
  EXPECT_EQ(tess.xyz[SHADER_MAX_VERTEXES - 1][0], 0);
  EXPECT_EQ(tess.shader, &shader);
  EXPECT_EQ(backEnd.pc.c_vertexes, 999);
  EXPECT_EQ(backEnd.pc.c_indexes, 999);
  EXPECT_EQ(backEnd.pc.c_shaders, 1);
  // A request for 1000 vertices cannot fit even an empty batch, so flushing does not help and it
  // is an error. The comparison includes equality, which is why the message can read 1000 > 1000.
  fixtures::RefError e = refError([] { RB_CheckOverflow(1000, 3); });
  EXPECT_EQ(e.level, ERRLEVEL_DROP);
  EXPECT_EQ(e.message, "RB_CheckOverflow: verts > MAX (1000 > 1000)");
}

// RB_EndSurface detects an overrun by looking at the last slot of the index and vertex arrays,
// which a legal batch leaves at zero. The square is there because an empty batch returns early.
TEST_F(TessTest, AWrittenLastSlotIsAnOverflowDropError) {
  struct Case {
    bool index;
    const char *message;
  } cases[] = {{true, "RB_EndSurface() - SHADER_MAX_INDEXES hit"},
               {false, "RB_EndSurface() - SHADER_MAX_VERTEXES hit"}};
  for (const Case &c : cases) {
    begin();
    square();
    if (c.index) {
      tess.indexes[SHADER_MAX_INDEXES - 1] = 1;
    } else {
      tess.xyz[SHADER_MAX_VERTEXES - 1][0] = 1;
    }
    fixtures::RefError e = refError([] { RB_EndSurface(); });
    EXPECT_EQ(e.level, ERRLEVEL_DROP);
    EXPECT_EQ(e.message, c.message);
    // The drop leaves the mark in the global batch, where it would make later batches fail too, so
    // both slots are cleared before the next case.
    tess.indexes[SHADER_MAX_INDEXES - 1] = 0;
    tess.xyz[SHADER_MAX_VERTEXES - 1][0] = 0;
  }
}

TEST_F(TessTest, EndingABatchCountsDrawsAndClosesIt) {
  // Under r_primitives 0 the batch goes through glDrawElements only when the array lock is
  // present, and drawCounts reads nothing but those calls.
  installArrayLock();
  useStages(2);
  begin();
  square();
  RB_EndSurface();
  EXPECT_EQ(drawCounts(), (std::vector<int>{6, 6}));
  EXPECT_EQ(tess.numIndexes, 0);
  // Indexes are counted once per pass: 6 indexes in 2 stages give 12.
  EXPECT_EQ(backEnd.pc.c_totalIndexes, 12);
  fixtures::clearGlCalls();
  RB_EndSurface();  // empty now
  EXPECT_TRUE(fixtures::gl().calls.empty());

  // r_debugSort leaves shaders sorted after it undrawn.
  Cvar_Set("r_debugSort", "2");
  begin();
  square();
  RB_EndSurface();
  EXPECT_TRUE(glCallsNamed("glDrawElements").empty());
  // A batch skipped by r_debugSort keeps its contents. That is why the same square can be drawn
  // here by a second RB_EndSurface without beginning again, once the value is no longer below the
  // shader's sort.
  Cvar_Set("r_debugSort", "3");
  RB_EndSurface();
  EXPECT_EQ(drawCounts(), (std::vector<int>{6, 6}));
}

// The two draws of 6 are the stage itself and the triangle outlines. Each overlay narrows the
// depth range to 0,0 so that it shows in front of everything and then puts back 0,1; without that,
// later surfaces would be drawn at the near depth as well. The normals take two line ends for each
// of 4 vertices, hence 8 glVertex3fv calls.
TEST_F(TessTest, ShowTrisAndShowNormalsDrawOverTheBatch) {
  installArrayLock();
  Cvar_Set("r_showtris", "1");
  Cvar_Set("r_shownormals", "1");
  begin();
  square();
  RB_EndSurface();
  EXPECT_EQ(drawCounts(), (std::vector<int>{6, 6}));
  std::vector<std::string> ranges;
  for (const GlCall &c : glCallsNamed("glDepthRange")) ranges.push_back(c.args);
  EXPECT_EQ(ranges, (std::vector<std::string>{"0,0", "0,1", "0,0", "0,1"}));
  EXPECT_EQ(glCallsNamed("glBegin").size(), 1u);  // the normals' lines
  EXPECT_EQ(glCallsNamed("glBegin")[0].args, "0x1");
  EXPECT_EQ(glCallsNamed("glVertex3fv").size(), 8u);
  EXPECT_EQ(glState.glStateBits, 0x1100u);
  EXPECT_EQ(glState.currenttextures[0], static_cast<int32_t>(tr.whiteImage->texnum));
}

TEST_F(TessTest, RPrimitives4DrawsNothing) {
  installArrayLock();
  Cvar_Set("r_primitives", "4");
  begin();
  square();
  RB_EndSurface();
  EXPECT_TRUE(glCallsNamed("glDrawElements").empty());
  EXPECT_TRUE(glCallsNamed("glArrayElement").empty());
  EXPECT_TRUE(glCallsNamed("glBegin").empty());
}

// Locked arrays are meant to stay unchanged until the unlock. With one pass the colours and
// coordinates are final and can be set before the lock; with more they change per stage, so their
// arrays are disabled first and set again in each pass after it. The vertex positions are shared
// by the passes and are locked in both cases.
TEST_F(TessTest, OnePassSetsItsArraysBeforeTheLockAndMorePassesAfterIt) {
  installArrayLock();
  for (int passes : {1, 2}) {
    SCOPED_TRACE(passes);
    useStages(passes);
    fixtures::clearGlCalls();
    begin();
    square();
    RB_EndSurface();
    int lock = firstCall("glLockArraysEXT");
    ASSERT_GE(lock, 0);
    EXPECT_GT(lastCall("glUnlockArraysEXT"), lastCall("glDrawElements"));
    if (passes == 1) {
      EXPECT_LT(firstCall("glColorPointer"), lock);
      EXPECT_LT(firstCall("glTexCoordPointer"), lock);
      EXPECT_EQ(glCallsNamed("glColorPointer").size(), 1u);
    } else {
      EXPECT_GT(firstCall("glColorPointer"), lock);
      EXPECT_LT(firstCall("glDisableClientState"), lock);
      EXPECT_EQ(glCallsNamed("glColorPointer").size(), 2u);
    }
    EXPECT_EQ(glCallsNamed("glVertexPointer")[0].args, "3,0x1406,16,ptr");
    EXPECT_EQ(glCallsNamed("glLockArraysEXT")[0].args, "0,4");
  }
}

// The lightmap stage is still drawn and the loop ends after it, so of three stages with the
// lightmap second, r_lightmap 1 leaves 2 draws.
TEST_F(TessTest, RLightmapStopsAfterTheLightmapStage) {
  installArrayLock();
  useStages(3);
  stages[1].bundle[0].isLightmap = 1;
  stages[1].bundle[0].texGen = TEXGEN_LIGHTMAP;
  for (const char *value : {"0", "1"}) {
    Cvar_Set("r_lightmap", value);
    fixtures::clearGlCalls();
    begin();
    square();
    RB_EndSurface();
    EXPECT_EQ(drawCounts().size(), value[0] == '1' ? 2u : 3u) << "r_lightmap " << value;
  }
}

TEST_F(TessTest, PolygonOffsetAndCullWrapTheStages) {
  installArrayLock();
  shader.polygonOffset = 1;
  shader.cull = CULLFACE_FRONT;
  // An impossible cached value forces the cull change to reach GL; a matching one could let it be
  // skipped as already set.
  glState.faceCulling = -1;
  begin();
  square();
  RB_EndSurface();
  std::vector<GlCall> offsets = glCallsNamed("glPolygonOffset");
  ASSERT_EQ(offsets.size(), 1u);
  EXPECT_EQ(offsets[0].args, "-1,-2");
  EXPECT_LT(firstCall("glPolygonOffset"), firstCall("glDrawElements"));
  EXPECT_FALSE(gl().state.enabled[GL_POLYGON_OFFSET_FILL]);
  // The offset must be switched off after the stages, or it would shift the depth of whatever is
  // drawn next.
  EXPECT_EQ(lastCall("glDisable") > firstCall("glDrawElements"), true);
  EXPECT_TRUE(gl().state.enabled[GL_CULL_FACE]);
}

// Colours of the first vertex (255, 255, 255, 255 before the stage) under rgbGen and alphaGen.
TEST_F(TessTest, StageColoursFollowRgbGenAndAlphaGen) {
  // Scaled values are cut, not rounded: 51 at light 0.5 gives 25, and 255 - 200 = 55 gives 27.
  // Greyscale is the mean of the three colours, (200 + 100 + 51) / 3 = 117, and a half value moves
  // each colour halfway there, so 200 becomes 158. At light 1 RGBGEN_VERTEX keeps the vertex alpha
  // of 77 even under ALPHAGEN_IDENTITY; at 0.5 the alpha becomes 255.
  struct Case {
    const char *name;
    int rgbGen, alphaGen;
    float identityLight;
    const char *greyscale;
    std::vector<int> want;
  } cases[] = {
      {"identity", RGBGEN_IDENTITY, ALPHAGEN_IDENTITY, 1, "0", {255, 255, 255, 255}},
      {"identity lighting", RGBGEN_IDENTITY_LIGHTING, ALPHAGEN_IDENTITY, 0.5f, "0", {127, 127, 127, 255}},
      {"unset as identity lighting", RGBGEN_BAD, ALPHAGEN_SKIP, 0.5f, "0", {127, 127, 127, 127}},
      {"exact vertex", RGBGEN_EXACT_VERTEX, ALPHAGEN_SKIP, 0.5f, "0", {200, 100, 51, 77}},
      {"vertex at light 1", RGBGEN_VERTEX, ALPHAGEN_IDENTITY, 1, "0", {200, 100, 51, 77}},
      {"vertex at light 0.5", RGBGEN_VERTEX, ALPHAGEN_IDENTITY, 0.5f, "0", {100, 50, 25, 255}},
      {"vertex alpha", RGBGEN_IDENTITY, ALPHAGEN_VERTEX, 1, "0", {255, 255, 255, 77}},
      {"one minus vertex", RGBGEN_ONE_MINUS_VERTEX, ALPHAGEN_ONE_MINUS_VERTEX, 1, "0", {55, 155, 204, 178}},
      {"one minus vertex at 0.5", RGBGEN_ONE_MINUS_VERTEX, ALPHAGEN_SKIP, 0.5f, "0", {27, 77, 102, 127}},
      {"const", RGBGEN_CONST, ALPHAGEN_IDENTITY, 1, "0", {10, 20, 30, 255}},
      {"const alpha", RGBGEN_CONST, ALPHAGEN_CONST, 1, "0", {10, 20, 30, 40}},
      {"const alpha alone", RGBGEN_IDENTITY, ALPHAGEN_CONST, 1, "0", {255, 255, 255, 40}},
      {"greyscale", RGBGEN_EXACT_VERTEX, ALPHAGEN_SKIP, 1, "1", {117, 117, 117, 77}},
      {"half greyscale", RGBGEN_EXACT_VERTEX, ALPHAGEN_SKIP, 1, "0.5", {158, 108, 84, 77}},
  };
  installArrayLock();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    tr.identityLight = c.identityLight;
    // Light exists both as a factor and as a byte, and they have to agree because the colour
    // generators draw on both.
    tr.identityLightByte = static_cast<int>(255 * c.identityLight);
    Cvar_Set("r_greyscale", c.greyscale);
    stages[0].rgbGen = c.rgbGen;
    stages[0].alphaGen = c.alphaGen;
    const byte constant[4] = {10, 20, 30, 40};
    memcpy(stages[0].constantColor, constant, 4);
    begin();
    square();
    // The fill shows which bytes a stage leaves alone: in "one minus vertex at 0.5" the alpha of
    // 127 is this value, as ALPHAGEN_SKIP writes none.
    memset(tess.svars.colors, 127, sizeof(tess.svars.colors));
    const byte vc[4] = {200, 100, 51, 77};
    // It has to follow square(), which sets every vertex colour to 255.
    memcpy(tess.vertexColors[0], vc, 4);
    RB_EndSurface();
    EXPECT_EQ(arrayColor(0), c.want);
  }
}

// Alpha is the distance from the view origin over portalRange, scaled to a byte: 128 / 256 gives
// 127, and 512 / 256 is held at 255 instead of wrapping.
TEST_F(TessTest, PortalAlphaRisesWithDistanceUpToTheRange) {
  installArrayLock();
  stages[0].alphaGen = ALPHAGEN_PORTAL;
  shader.portalRange = 256;
  begin();
  vertex(0, 0, 0);
  vertex(128, 0, 0);
  vertex(0, 512, 0);
  indexes({0, 1, 2});
  RB_EndSurface();
  EXPECT_EQ(arrayColor(0)[3], 0);
  EXPECT_EQ(arrayColor(1)[3], 127);
  EXPECT_EQ(arrayColor(2)[3], 255);
}

// Only vertex 1 is checked. The vector mode takes dot products with its position (64, 32, 64): 64
// along (1, 0, 0) and 32 + 64 = 96 along (0, 1, 1). Modifiers run in list order up to modCount:
// the scroll adds 0.5 to s at time 1, and the second one adds the entity's 0.25 to t.
TEST_F(TessTest, StageCoordinatesFollowTexGenAndItsModifiers) {
  installArrayLock();
  texModRecord_t mods[2]{};
  mods[0].kind = TEXMOD_SCROLL;
  mods[0].scroll[0] = 0.5f;
  mods[1].kind = TEXMOD_ENTITY_TRANSLATE;
  tr.worldEntity.e.shaderTexCoord[1] = 0.25f;
  struct Case {
    const char *name;
    int texGen, modCount;
    float s, t;
  } cases[] = {
      {"texture", TEXGEN_TEXTURE, 0, 1, 0.5f},   {"lightmap", TEXGEN_LIGHTMAP, 0, 0.5f, 0.5f},
      {"identity", TEXGEN_IDENTITY, 0, 0, 0},    {"vector", TEXGEN_VECTOR, 0, 64, 96},
      {"scrolled", TEXGEN_TEXTURE, 1, 1.5f, 0.5f}, {"entity translate", TEXGEN_TEXTURE, 2, 1.5f, 0.75f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    stages[0].bundle[0].texGen = c.texGen;
    stages[0].bundle[0].texModCount = c.modCount;
    stages[0].bundle[0].texMods = mods;
    VectorSet(stages[0].bundle[0].texGenVectors[0], 1, 0, 0);
    VectorSet(stages[0].bundle[0].texGenVectors[1], 0, 1, 1);
    // The view time is read when the batch begins, so it must be set before begin() for the scroll
    // to see it.
    backEnd.refdef.floatTime = 1;
    begin();
    vertex(0, 0, 0);
    vertex(64, 32, 64);  // surface (1, 0.5)
    vertex(0, 64, 0);
    indexes({0, 1, 2});
    RB_EndSurface();
    const float *st = static_cast<const float *>(gl().state.texCoordArray[0].pointer);
    EXPECT_FLOAT_EQ(st[2], c.s);
    EXPECT_FLOAT_EQ(st[3], c.t);
  }
}

// Modifiers are looked at when the stage's coordinates are computed, so the error comes from
// RB_EndSurface and not from beginning the batch.
TEST_F(TessTest, AnUnknownTexModIsADropError) {
  texModRecord_t mod{};
  mod.kind = 99;
  stages[0].bundle[0].texMods = &mod;
  stages[0].bundle[0].texModCount = 1;
  begin();
  square();
  fixtures::RefError e = refError([] { RB_EndSurface(); });
  EXPECT_EQ(e.level, ERRLEVEL_DROP);
  EXPECT_EQ(e.message, "ERROR: unknown texmod '99' in shader 'tess/test'");
}

// Both images go out in a single draw, so r_lightmap cannot stop between them as it does with
// separate stages. It changes the environment of unit 1 from modulate to replace instead, which
// hides the base image under the lightmap.
TEST_F(TessTest, ACollapsedStageDrawsBothBundlesOnTwoUnits) {
  installMultitexture();
  installArrayLock();
  stages[0].bundle[1].image[0] = tr.dlightImage;
  stages[0].bundle[1].imageCount = 1;
  stages[0].bundle[1].texGen = TEXGEN_LIGHTMAP;
  stages[0].bundle[1].isLightmap = 1;
  shader.multitextureMode = GL_MODULATE;
  for (const char *lightmap : {"0", "1"}) {
    SCOPED_TRACE(lightmap);
    Cvar_Set("r_lightmap", lightmap);
    fixtures::clearGlCalls();
    begin();
    square();
    RB_EndSurface();
    EXPECT_EQ(drawCounts(), std::vector<int>{6});
    EXPECT_EQ(gl().state.texEnvMode[1], lightmap[0] == '1' ? GL_REPLACE : GL_MODULATE);
    EXPECT_EQ(gl().state.boundTexture[1], tr.dlightImage->texnum);
    EXPECT_EQ(gl().state.boundTexture[0], tr.whiteImage->texnum);
    EXPECT_EQ(gl().state.texCoordArray[1].pointer, tess.svars.texcoords[1]);
    EXPECT_EQ(gl().state.texCoordArray[0].pointer, tess.svars.texcoords[0]);
    EXPECT_FALSE(gl().state.enabled[GL_TEXTURE_2D] && gl().state.activeUnit == 1);
    // Binds and coordinate pointers go to the selected unit, so unit 0 has to be selected again
    // for the code that follows.
    EXPECT_EQ(glState.currenttmu, 0);
    const float *lm = static_cast<const float *>(gl().state.texCoordArray[1].pointer);
    EXPECT_EQ(lm[0], 0.5f);
  }
}

// These iterators point GL at the batch's own coordinates instead of computing a copy in svars.
// The two pairs of a vertex lie side by side, four floats or 16 bytes, so both units use stride 16
// and the lightmap pointer merely starts one pair later.
TEST_F(TessTest, TheFastIteratorsDrawOnePassFromTheSurfaceArrays) {
  installMultitexture();
  installArrayLock();
  stages[0].bundle[1].image[0] = tr.dlightImage;
  stages[0].bundle[1].imageCount = 1;
  // Lightmapped: white colours, surface and lightmap pairs of the batch with stride 16.
  for (const char *lightmap : {"0", "1"}) {
    Cvar_Set("r_lightmap", lightmap);
    shader.iterator = RB_StageIteratorLightmappedMultitexture;
    fixtures::clearGlCalls();
    begin();
    square();
    RB_EndSurface();
    EXPECT_EQ(drawCounts(), std::vector<int>{6});
    EXPECT_EQ(gl().state.colorArray.pointer, tess.constantColor255);
    EXPECT_EQ(gl().state.texCoordArray[0].pointer, tess.texCoords[0][0]);
    EXPECT_EQ(gl().state.texCoordArray[0].stride, 16);
    EXPECT_EQ(gl().state.texCoordArray[1].pointer, tess.texCoords[0][1]);
    EXPECT_FALSE(gl().state.texCoordArray[1].enabled);
    EXPECT_EQ(gl().state.texEnvMode[1], lightmap[0] == '1' ? GL_REPLACE : GL_MODULATE);
    EXPECT_EQ(glState.glStateBits, GLSTATE_DEPTHMASK_TRUE);
    EXPECT_LT(firstCall("glLockArraysEXT"), firstCall("glDrawElements"));
  }
  // Vertex-lit: the diffuse colours with the surface pairs.
  shader.iterator = RB_StageIteratorVertexLitTexture;
  stages[0].stateBits = GLSTATE_SRCBLEND_ONE | GLSTATE_DSTBLEND_ONE;
  VectorSet(tr.worldEntity.ambientLight, 10, 20, 30);
  VectorSet(tr.worldEntity.lightDir, 0, 0, 1);  // straight onto the square's normal
  // With the light along the normal the directed part counts in full, so the colour is ambient
  // plus directed: 10 + 1, 20 + 2, 30 + 3.
  VectorSet(tr.worldEntity.directedLight, 1, 2, 3);
  fixtures::clearGlCalls();
  begin();
  square();
  RB_EndSurface();
  EXPECT_EQ(drawCounts(), std::vector<int>{6});
  EXPECT_EQ(gl().state.colorArray.pointer, tess.svars.colors);
  EXPECT_EQ(gl().state.texCoordArray[0].pointer, tess.texCoords[0][0]);
  EXPECT_EQ(gl().state.texCoordArray[0].stride, 16);
  EXPECT_EQ(glState.glStateBits, static_cast<uint32_t>(GLSTATE_SRCBLEND_ONE | GLSTATE_DSTBLEND_ONE));
  EXPECT_EQ(arrayColor(0), (std::vector<int>{11, 22, 33, 255}));
}

// One light at the origin of radius 100, vertices below it at the given depth.
struct DlightTest : TessTest {
  // Fills light 0, which bit 0 of dlightBits selects. It puts the light back at the origin, so a
  // test that wants it elsewhere sets transformed after this call. A zero additive makes the light
  // multiply.
  void light(float r, float g, float b, float radius = 100, int additive = 1) {
    VectorSet(lights[0].color, r, g, b);
    lights[0].radius = radius;
    VectorClear(lights[0].transformed);
    lights[0].additive = additive;
    backEnd.refdef.num_dlights = 1;
  }
};

// Up to half the radius the light has full strength; beyond that it falls as 2 * (radius - depth)
// / radius. At depth 75 that is 0.5, or 128 as a byte, at 99 it is 0.02, or 5, and past 100 it is
// 0. Colour 2 doubles the value before the clamp, so 99 gives 10 while 75 already reaches 255.
TEST_F(DlightTest, ModulationFallsOffWithDepthAndColoursClampAtByteRange) {
  installArrayLock();
  struct Case {
    const char *name;
    float color;
    std::vector<int> reds;  // at depth 0, 25, 75, 99, 101
  } cases[] = {
      {"white", 1, {255, 255, 128, 5, 0}},
      {"bright 2.0", 2, {255, 255, 255, 10, 0}},
      {"negative", -1, {0, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    light(c.color, c.color, 0.5f);
    begin();
    for (float z : {0.0f, 25.0f, 75.0f, 99.0f}) vertex(0, 0, -z);
    vertex(0, 0, -101);
    // The second triangle has a vertex beyond the radius but two within it, so it is kept and all
    // 6 indexes are drawn.
    indexes({0, 1, 2, 2, 3, 4});
    tess.dlightBits = 1;
    fixtures::clearGlCalls();
    ProjectDlightTexture_scalar();
    for (int i = 0; i < 5; i++) EXPECT_EQ(arrayColor(i)[0], c.reds[i]) << "vertex " << i;
    EXPECT_EQ(arrayColor(1)[2], 128);  // 0.5 of 255 rounded to nearest
    EXPECT_EQ(arrayColor(1)[3], 255);
    EXPECT_EQ(glState.glStateBits, 0x20022u);
    EXPECT_EQ(glState.currenttextures[0], static_cast<int32_t>(tr.dlightImage->texnum));
    EXPECT_EQ(drawCounts(), std::vector<int>{6});
    const float *st = static_cast<const float *>(gl().state.texCoordArray[0].pointer);
    EXPECT_EQ(st[0], 0.5f);
  }
}

// A triangle is dropped when all three of its vertices lie off the same side of the light, as
// those at x 200 and more do for radius 100. Dropping shortens only the index list: 3 indexes are
// counted, but the arrays still hold all 6 vertices.
TEST_F(DlightTest, TrianglesOutsideTheLightAreLeftOutAndAModulatingLightMultiplies) {
  installArrayLock();
  light(1, 1, 1, 100, 0);
  begin();
  vertex(0, 0, 0);
  vertex(10, 0, 0);
  vertex(0, 10, 0);
  vertex(200, 0, 0);  // beyond +s
  vertex(210, 0, 0);
  vertex(200, 10, 0);
  indexes({0, 1, 2, 3, 4, 5});
  tess.dlightBits = 1;
  ProjectDlightTexture_scalar();
  EXPECT_EQ(drawCounts(), std::vector<int>{3});
  EXPECT_EQ(glState.glStateBits, 0x20023u);
  EXPECT_EQ(backEnd.pc.c_dlightIndexes, 3);
  EXPECT_EQ(backEnd.pc.c_dlightVertexes, 6);
  // A light whose bit is not set, or no light at all, draws nothing.
  fixtures::clearGlCalls();
  tess.dlightBits = 2;
  ProjectDlightTexture_scalar();
  backEnd.refdef.num_dlights = 0;
  tess.dlightBits = 1;
  ProjectDlightTexture_scalar();
  EXPECT_TRUE(drawCounts().empty());
}

// Both triangles have the same positions and differ only in their normals. The light at z 10 is in
// front of the first and behind the second, so r_dlightBacks 0 keeps 3 of the 6 indexes.
TEST_F(DlightTest, WithoutBacksOnlyTrianglesFacingTheLightAreLit) {
  installArrayLock();
  light(1, 1, 1);
  VectorSet(lights[0].transformed, 0, 0, 10);
  for (const char *backs : {"1", "0"}) {
    SCOPED_TRACE(backs);
    Cvar_Set("r_dlightBacks", backs);
    begin();
    vertex(0, 0, 0, 0, 0, 1);
    vertex(10, 0, 0, 0, 0, 1);
    vertex(0, 10, 0, 0, 0, 1);
    vertex(0, 0, 0, 0, 0, -1);  // the back of a wall
    vertex(10, 0, 0, 0, 0, -1);
    vertex(0, 10, 0, 0, 0, -1);
    indexes({0, 1, 2, 3, 4, 5});
    tess.dlightBits = 1;
    fixtures::clearGlCalls();
    ProjectDlightTexture_scalar();
    EXPECT_EQ(drawCounts(), std::vector<int>{backs[0] == '1' ? 6 : 3});
  }
}

// A lit batch shows as two draws, the stage and the light pass. The generic iterator asks for an
// opaque sort, set light bits and neither of the two surface flags; the fast iterators do not look
// at the flags, though a blended sort still rules the pass out in the lightmapped one.
TEST_F(DlightTest, TheIteratorsRunTheLightPassOnlyWhereItApplies) {
  installArrayLock();
  installMultitexture();
  light(1, 1, 1);
  stages[0].bundle[1].image[0] = tr.whiteImage;
  struct Case {
    const char *name;
    void (*iterator)(void);
    float sort;
    int surfaceFlags;
    int bits;
    bool lit;
  } cases[] = {
      {"generic", RB_StageIteratorGeneric, SORT_OPAQUE, 0, 1, true},
      {"no bits", RB_StageIteratorGeneric, SORT_OPAQUE, 0, 0, false},
      {"blended", RB_StageIteratorGeneric, SORT_BLEND, 0, 1, false},
      {"nodlight", RB_StageIteratorGeneric, SORT_OPAQUE, SURFACEFLAG_NODLIGHT, 1, false},
      {"sky", RB_StageIteratorGeneric, SORT_OPAQUE, SURFACEFLAG_SKY, 1, false},
      {"vertex lit ignores flags", RB_StageIteratorVertexLitTexture, SORT_OPAQUE, SURFACEFLAG_NODLIGHT, 1, true},
      {"lightmapped ignores flags", RB_StageIteratorLightmappedMultitexture, SORT_OPAQUE, SURFACEFLAG_SKY, 1, true},
      {"lightmapped blended", RB_StageIteratorLightmappedMultitexture, SORT_BLEND, 0, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    shader.iterator = c.iterator;
    shader.sort = c.sort;
    shader.surfaceFlags = c.surfaceFlags;
    // A second image would make the generic iterator treat the stage as a two-unit one, so it is
    // removed there and put back for the fast iterators.
    if (c.iterator == RB_StageIteratorGeneric) stages[0].bundle[1].image[0] = nullptr;
    else stages[0].bundle[1].image[0] = tr.whiteImage;
    begin();
    square();
    tess.dlightBits = c.bits;
    fixtures::clearGlCalls();
    RB_EndSurface();
    EXPECT_EQ(drawCounts().size(), c.lit ? 2u : 1u);
  }
}

// Fog number 0 means no fog, so the volume built here is number 1. The extra pass needs both a fog
// number and a mode other than FOGPASS_NONE; otherwise the stage's own state is the last one set.
// The colour is the volume's for every vertex, with 0.5 and 0.25 cut to 127 and 63.
TEST_F(TessTest, TheFogPassBlendsTheVolumeColourWithItsDepthTest) {
  installArrayLock();
  installWorld({{{-1000, -1000, -1000}, {1000, 1000, 1000}}});
  fogs[1].colorInt = ColorBytes4(0.5f, 0.25f, 1, 1);
  fogs[1].tcScale = 1.0f / 512;
  struct Case {
    int mode;
    int fogNum;
    size_t draws;
    uint32_t state;
  } cases[] = {{FOGPASS_EQUAL, 1, 2, 0x20065}, {FOGPASS_LEQUAL, 1, 2, 0x65}, {FOGPASS_NONE, 1, 1, GLSTATE_DEPTHMASK_TRUE},
               {FOGPASS_EQUAL, 0, 1, GLSTATE_DEPTHMASK_TRUE}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    shader.fogPassMode = c.mode;
    begin(c.fogNum);
    square();
    fixtures::clearGlCalls();
    RB_EndSurface();
    EXPECT_EQ(drawCounts().size(), c.draws);
    EXPECT_EQ(glState.glStateBits, c.state);
    if (c.draws == 2) {
      EXPECT_EQ(glState.currenttextures[0], static_cast<int32_t>(tr.fogImage->texnum));
      EXPECT_EQ(arrayColor(3), (std::vector<int>{127, 63, 255, 255}));
    }
  }
  // The fog colour as a stage's rgbGen.
  stages[0].rgbGen = RGBGEN_FOG;
  // With the fog pass off, the colour array read below is the one the stage set, not one left by a
  // later pass.
  shader.fogPassMode = FOGPASS_NONE;
  begin(1);
  square();
  RB_EndSurface();
  EXPECT_EQ(arrayColor(0), (std::vector<int>{127, 63, 255, 255}));
}

}  // namespace
}  // namespace rtest
