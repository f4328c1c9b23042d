// The keywords of shader definitions: one table of snippets, each with what the record must
// hold and the warnings it prints; the drop of a fifth tcMod and the cinematic stages apart.
#include <cmath>
#include <functional>
#include <string>

#include "tests/renderer/shader_env.h"

namespace rtest {
namespace {

using fixtures::refHost;
using fixtures::shaderDef;
using fixtures::shaderStage;

// One row of the table. EachSnippetFillsItsRecord looks the shader up, compares the printed text
// as a whole and then hands the record to check. An empty warnings string therefore asserts that
// the lookup prints nothing at warning level, not that the prints are ignored.
struct KeywordCase {
  const char *shader;  // its definition is in the snippets or in extraDefinitions
  std::string warnings;  // exactly what the lookup prints at warning level
  std::function<void(const shaderRecord_t &)> check;
};

// Falls back to one shared value-initialised record when slot i is null, so a check on a stage
// that was dropped reports a failed expectation instead of ending the test program. The index
// itself is not checked and must lie within the stages array.
const stageRecord_t &stage(const shaderRecord_t &sh, int i) {
  static const stageRecord_t none{};
  return sh.stages[i] ? *sh.stages[i] : none;
}

// Definitions beyond the fixture's snippets.
std::string extraDefinitions() {
  // The line names an image that ShaderTest::SetUp writes, so a warning in a row comes from the
  // keyword under test and not from the map. Its newline makes the keyword appended after it start
  // a line of its own.
  const std::string mapA = "map textures/a.tga\n";
  // Each definition here has a row of the same name in cases(). A new one is only loaded as text
  // until a row looks it up, because the table drives the lookups.
  return shaderDef("k/portal0", shaderStage(mapA + "alphaGen portal 0\n")) +
         shaderDef("k/portalNeg", shaderStage(mapA + "alphaGen portal -3\n")) +
         shaderDef("k/portalMissing", shaderStage(mapA + "alphaGen portal\n")) +
         shaderDef("k/constRange", shaderStage(mapA + "rgbGen const ( 2 -1 0.5 )\nalphaGen const 7\n")) +
         shaderDef("k/badBlend", shaderStage(mapA + "blendfunc GL_SRC_COLOR GL_DST_COLOR\n")) +
         shaderDef("k/halfBlend", shaderStage(mapA + "blendfunc GL_DST_COLOR\n")) +
         shaderDef("k/badFunc", shaderStage(mapA + "rgbGen wave wobble 1 2 3 4\n")) +
         shaderDef("k/shortWave", shaderStage(mapA + "alphaGen wave sin 1 2\n")) +
         shaderDef("k/nineStages", shaderStage(mapA) + shaderStage(mapA) + shaderStage(mapA) + shaderStage(mapA) +
                                       shaderStage(mapA) + shaderStage(mapA) + shaderStage(mapA) + shaderStage(mapA) +
                                       shaderStage(mapA)) +
         shaderDef("k/noImage", shaderStage("map textures/missing.tga\n")) +
         shaderDef("k/badStageKeyword", shaderStage(mapA + "glow\n")) +
         shaderDef("k/fogVector", "fogParms ( 1 1 )\n" + shaderStage(mapA)) +
         shaderDef("k/fourDeforms", "deformVertexes autosprite\ndeformVertexes autosprite2\n"
                                    "deformVertexes text3\ndeformVertexes wave 2 sin 0 1 0 1\n" +
                                        shaderStage(mapA)) +
         shaderDef("k/sunExt", "x3map_sunExt 0 0 2 10 0 0 extra words\n" + shaderStage(mapA)) +
         shaderDef("k/mipmaps", shaderStage(mapA) + "nomipmaps\n" + shaderStage("map textures/c.tga\n")) +
         shaderDef("k/cull", "cull backsided\n" + shaderStage(mapA)) +
         shaderDef("k/badCull", "cull sideways\n" + shaderStage(mapA)) +
         shaderDef("k/alphaFuncs", shaderStage(mapA + "alphaFunc GT0\n") + shaderStage(mapA + "alphaFunc LT128\n") +
                                       shaderStage(mapA + "alphaFunc above\n"));
}

// The table is built on the first call and kept. The lambdas may read tr because they run only
// after the renderer has started and the row's shader has been looked up.
const std::vector<KeywordCase> &cases() {
  static const std::vector<KeywordCase> table = {
      {"s/opaque", "",
       [](const shaderRecord_t &sh) {
         // Without a blend function the depth writes stay on, and that alone makes the shader sort
         // as opaque.
         EXPECT_EQ(stage(sh, 0).stateBits, GLSTATE_DEPTHMASK_TRUE);
         EXPECT_EQ(sh.sort, SORT_OPAQUE);
         EXPECT_EQ(stage(sh, 0).rgbGen, RGBGEN_IDENTITY_LIGHTING);
       }},
      {"s/add", "",
       [](const shaderRecord_t &sh) {
         // This stage blends and still writes depth, which gives the see-through sort. The same
         // kind of stage without depth writes sorts as SORT_BLEND, as the sort table of the
         // registry test shows.
         EXPECT_EQ(stage(sh, 0).stateBits, GLSTATE_DEPTHMASK_TRUE | GLSTATE_SRCBLEND_ONE | GLSTATE_DSTBLEND_ONE);
         EXPECT_EQ(sh.sort, SORT_SEETHROUGH);
       }},
      {"s/vertex", "",
       [](const shaderRecord_t &sh) {
         EXPECT_EQ(stage(sh, 0).rgbGen, RGBGEN_VERTEX);
         EXPECT_EQ(stage(sh, 0).alphaGen, ALPHAGEN_VERTEX);
       }},
      {"s/identity", "",
       [](const shaderRecord_t &sh) {
         EXPECT_EQ(stage(sh, 0).rgbGen, RGBGEN_IDENTITY);
         EXPECT_EQ(stage(sh, 0).alphaGen, ALPHAGEN_SKIP);
       }},
      {"s/text9", "",
       [](const shaderRecord_t &sh) {
         // A failed ASSERT leaves only this lambda, so the first deform is not read when there is
         // none and the loop still goes on to the next row.
         ASSERT_EQ(sh.deformCount, 1);
         // The record falls back to text 0 here, whereas text3 in k/fourDeforms gives
         // DEFORMKIND_TEXT0 plus 3, so a digit in range is added to the base kind.
         EXPECT_EQ(sh.deforms[0].kind, DEFORMKIND_TEXT0);
       }},
      {"s/div0", "WARNING: illegal div value of 0 in deformVertexes command for shader 's/div0'\n",
       [](const shaderRecord_t &sh) {
         ASSERT_EQ(sh.deformCount, 1);
         const deformRecord_t &d = sh.deforms[0];
         EXPECT_EQ(d.kind, DEFORMKIND_WAVE);
         // The zero div is replaced by a spread of 100 instead of being divided by. Parsing goes
         // on after the warning, so the waveform behind it must still arrive whole as sin 1 2 3 4.
         EXPECT_EQ(d.spread, 100.0f);
         EXPECT_EQ(d.wave.func, WAVE_SIN);
         EXPECT_EQ(d.wave.base, 1.0f);
         EXPECT_EQ(d.wave.amplitude, 2.0f);
         EXPECT_EQ(d.wave.phase, 3.0f);
         EXPECT_EQ(d.wave.frequency, 4.0f);
       }},
      {"s/scale1", "WARNING: missing scale parms in shader 's/scale1'\n",
       [](const shaderRecord_t &sh) {
         const texBundle_t &b = stage(sh, 0).bundle[0];
         // The slot is counted even though the scale lacked its parameters, so the scroll lands in
         // slot 1 behind an entry of kind TEXMOD_NONE.
         ASSERT_EQ(b.texModCount, 2);
         EXPECT_EQ(b.texMods[0].kind, TEXMOD_NONE);  // ends the list: the scroll is never applied
         EXPECT_EQ(b.texMods[1].kind, TEXMOD_SCROLL);
       }},
      {"s/anim10", "WARNING: ignoring excess images for 'animMap' (found 10, max is 8) in shader 's/anim10'\n",
       [](const shaderRecord_t &sh) {
         const texBundle_t &b = stage(sh, 0).bundle[0];
         // Ten images are named and the first eight fill the bundle. The other two cost a warning
         // but do not make the lookup fail.
         EXPECT_EQ(b.imageCount, 8);
         EXPECT_EQ(b.animSpeed, 5.0f);
         for (int i = 0; i < 8; i++) EXPECT_NE(b.image[i], nullptr);
         // Two neighbouring frames must differ, which rules out one image repeated over all the
         // slots.
         EXPECT_NE(b.image[0], b.image[1]);
       }},
      {"s/skyempty", "",
       [](const shaderRecord_t &sh) {
         // A sky without any box image is complete: the null box entries are accepted, and the
         // shader still gets the sky sort and the sky iterator.
         EXPECT_TRUE(sh.hasSky);
         EXPECT_EQ(sh.sky.cloudHeight, 512.0f);
         EXPECT_EQ(sh.sky.outerBox[0], nullptr);
         EXPECT_EQ(sh.sky.innerBox[5], nullptr);
         EXPECT_EQ(sh.sort, SORT_SKY);
         EXPECT_EQ(sh.iterator, RB_StageIteratorSky);
         EXPECT_FALSE(sh.defaulted);
       }},
      {"s/unknown", "WARNING: unknown general shader parameter 'frobnicate' in 's/unknown'\n",
       [](const shaderRecord_t &sh) { EXPECT_TRUE(sh.defaulted); }},
      {"s/sun", "",
       [](const shaderRecord_t &sh) {
         EXPECT_FALSE(sh.defaulted);
         // The sun is stored in tr and not in the record, so it has to be read before another sun
         // shader such as k/sunExt replaces it. The direction has unit length: 0.7071 squared,
         // taken twice, is 1.
         EXPECT_NEAR(tr.sunDirection[0], 0, 1e-6);
         EXPECT_NEAR(tr.sunDirection[1], 0.7071, 1e-4);
         EXPECT_NEAR(tr.sunDirection[2], 0.7071, 1e-4);
         // The colour is normalised before the intensity is applied: three equal parts become
         // 1/sqrt(3) = 0.577 each, and times 100 that is about 57.7.
         for (int i = 0; i < 3; i++) EXPECT_NEAR(tr.sunLight[i], 100 / std::sqrt(3.0), 1e-3);
       }},
      {"s/everything", "",
       [](const shaderRecord_t &sh) {
         EXPECT_FALSE(sh.defaulted);
         EXPECT_EQ(sh.contentFlags, 0x20);
         EXPECT_EQ(sh.surfaceFlags, 0x400);
         EXPECT_TRUE(sh.noPicMip);
         EXPECT_FALSE(sh.noMipMaps);
         EXPECT_EQ(sh.cull, CULLFACE_NONE);
         EXPECT_EQ(sh.sort, SORT_ADDITIVE);  // an explicit sort beats polygonOffset
         EXPECT_TRUE(sh.polygonOffset);
         EXPECT_TRUE(sh.entityMergable);
         EXPECT_EQ(sh.clampTime, 10.0);
         ASSERT_EQ(sh.deformCount, 3);
         EXPECT_EQ(sh.deforms[0].kind, DEFORMKIND_BULGE);
         EXPECT_EQ(sh.deforms[0].bulgeSpeed, 3.0f);
         EXPECT_EQ(sh.deforms[1].kind, DEFORMKIND_MOVE);
         EXPECT_EQ(sh.deforms[1].moveVector[2], 3.0f);
         EXPECT_EQ(sh.deforms[2].kind, DEFORMKIND_NORMAL);
         EXPECT_EQ(sh.deforms[2].wave.frequency, 2.0f);
         const stageRecord_t &s0 = stage(sh, 0);
         // Alpha test, depth function and depth mask are separate groups of bits in one word, so
         // the whole word is compared to show that no keyword overwrote the bits of another.
         EXPECT_EQ(s0.stateBits, GLSTATE_DEPTHMASK_TRUE | GLSTATE_ATEST_GE_HALF | GLSTATE_DEPTHFUNC_EQUAL);
         EXPECT_EQ(s0.rgbGen, RGBGEN_WAVEFORM);
         EXPECT_EQ(s0.rgbWave.func, WAVE_SQUARE);
         EXPECT_EQ(s0.alphaGen, ALPHAGEN_CONST);
         EXPECT_EQ(s0.constantColor[3], 127);
         EXPECT_EQ(s0.bundle[0].texGen, TEXGEN_ENVIRONMENT_MAPPED);
         ASSERT_EQ(s0.bundle[0].texModCount, 4);
         // The position is checked along with the kind, since texture coordinate changes applied
         // in another order give another result.
         const int kinds[] = {TEXMOD_TURBULENT, TEXMOD_STRETCH, TEXMOD_TRANSFORM, TEXMOD_ROTATE};
         for (int i = 0; i < 4; i++) EXPECT_EQ(s0.bundle[0].texMods[i].kind, kinds[i]);
         EXPECT_EQ(s0.bundle[0].texMods[3].rotateSpeed, 30.0f);
         const stageRecord_t &s1 = stage(sh, 1);
         // The stage uses the renderer's own white image, compared by pointer, so no second copy
         // was loaded for it.
         EXPECT_EQ(s1.bundle[0].image[0], tr.whiteImage);
         // Blending without depthwrite takes the depth mask bit away, in contrast to s/add, where
         // the bit stays beside the blend factors.
         EXPECT_EQ(s1.stateBits, static_cast<uint32_t>(GLSTATE_SRCBLEND_SRC_ALPHA | GLSTATE_DSTBLEND_ONE_MINUS_SRC_ALPHA));
         EXPECT_EQ(s1.fogAdjust, FOGADJUST_NONE);  // stage 0 does not blend
         EXPECT_EQ(s1.rgbGen, RGBGEN_CONST);
         EXPECT_EQ(s1.constantColor[0], 255);
         EXPECT_EQ(s1.constantColor[1], 127);
         EXPECT_EQ(s1.constantColor[2], 0);
         EXPECT_EQ(s1.alphaGen, ALPHAGEN_PORTAL);
         // The range belongs to the whole shader although a stage keyword sets it. 512 differs
         // from the fallback of 256, so a range that was read can be told from one that was not.
         EXPECT_EQ(sh.portalRange, 512.0f);
         EXPECT_EQ(s1.bundle[0].texGen, TEXGEN_VECTOR);
         EXPECT_EQ(s1.bundle[0].texGenVectors[1][1], 1.0f);
         // A detail stage survives only while detail textures are on.
         // DetailStagesGoWithoutDetailTextures in the registry test covers the other setting.
         EXPECT_TRUE(s1.isDetail);
         EXPECT_EQ(s1.bundle[0].texMods[0].kind, TEXMOD_ENTITY_TRANSLATE);
       }},
      {"s/fog", "",
       [](const shaderRecord_t &sh) {
         EXPECT_FALSE(sh.defaulted);
         // A fog shader needs no stage: zero passes are valid here because the fog pass draws it.
         // A stageless shader that is not fog ends up defaulted, as s/stageless does in the
         // registry test.
         EXPECT_EQ(sh.passCount, 0);
         EXPECT_EQ(sh.sort, SORT_FOG);
         EXPECT_EQ(sh.fogPassMode, FOGPASS_LEQUAL);
         EXPECT_EQ(sh.fogParms.color[1], 0.25f);
         EXPECT_EQ(sh.fogParms.depthForOpaque, 300.0f);
       }},
      {"s/braces", "", [](const shaderRecord_t &sh) { EXPECT_TRUE(sh.defaulted); }},
      // A portal range of 0 or less would divide by zero when drawn.
      {"k/portal0", "", [](const shaderRecord_t &sh) { EXPECT_EQ(sh.portalRange, 256.0f); }},
      {"k/portalNeg", "", [](const shaderRecord_t &sh) { EXPECT_EQ(sh.portalRange, 256.0f); }},
      {"k/portalMissing",
       "WARNING: missing range parameter for alphaGen portal in shader 'k/portalMissing', defaulting to 256\n",
       [](const shaderRecord_t &sh) { EXPECT_EQ(sh.portalRange, 256.0f); }},
      {"k/constRange", "",
       [](const shaderRecord_t &sh) {
         // Colour parts are clamped to 0..1, scaled by 255 and cut down to whole numbers: 2
         // becomes 255, -1 becomes 0, and 0.5 gives 127.5 and so 127. The alpha of 7 is clamped in
         // the same way to 255.
         const stageRecord_t &s0 = stage(sh, 0);
         EXPECT_EQ(s0.constantColor[0], 255);
         EXPECT_EQ(s0.constantColor[1], 0);
         EXPECT_EQ(s0.constantColor[2], 127);
         EXPECT_EQ(s0.constantColor[3], 255);
       }},
      {"k/badBlend",
       "WARNING: unknown blend mode 'GL_SRC_COLOR' in shader 'k/badBlend', substituting GL_ONE\n"
       "WARNING: unknown blend mode 'GL_DST_COLOR' in shader 'k/badBlend', substituting GL_ONE\n",
       [](const shaderRecord_t &sh) {
         // Source and destination factors have separate name lists. GL_DST_COLOR is refused as a
         // destination here but accepted as a source in k/halfBlend. Each unknown name becomes
         // GL_ONE, and the stage then counts as blended, so its depth mask bit is gone.
         EXPECT_EQ(stage(sh, 0).stateBits, static_cast<uint32_t>(GLSTATE_SRCBLEND_ONE | GLSTATE_DSTBLEND_ONE));
       }},
      {"k/halfBlend", "WARNING: missing parm for blendFunc in shader 'k/halfBlend'\n",
       [](const shaderRecord_t &sh) {
         // Parsing of the keyword stops at the missing second factor. The source factor is already
         // stored by then, but the step that takes the depth mask away is not reached, so both
         // bits remain.
         EXPECT_EQ(stage(sh, 0).stateBits, static_cast<uint32_t>(GLSTATE_DEPTHMASK_TRUE | GLSTATE_SRCBLEND_DST_COLOR));
       }},
      {"k/badFunc", "WARNING: invalid genfunc name 'wobble' in shader 'k/badFunc'\n",
       [](const shaderRecord_t &sh) { EXPECT_EQ(stage(sh, 0).rgbWave.func, WAVE_SIN); }},
      {"k/shortWave", "WARNING: missing waveform parm in shader 'k/shortWave'\n",
       [](const shaderRecord_t &sh) {
         // The values read before the line ran out are kept: 1 is the base and 2 the amplitude.
         // The phase was never read and stays 0.
         EXPECT_EQ(stage(sh, 0).alphaWave.amplitude, 2.0f);
         EXPECT_EQ(stage(sh, 0).alphaWave.phase, 0.0f);
       }},
      {"k/nineStages", "WARNING: too many stages in shader k/nineStages (max is 8)\n",
       [](const shaderRecord_t &sh) {
         // The ninth stage is refused and the whole shader becomes defaulted, yet the count still
         // shows the eight stages parsed before it.
         EXPECT_TRUE(sh.defaulted);
         EXPECT_EQ(sh.passCount, 8);
       }},
      {"k/noImage",
       "WARNING: R_FindImageFile could not find 'textures/missing.tga' in shader 'k/noImage'\n"
       "Shader k/noImage has a stage with no image\n",
       [](const shaderRecord_t &sh) { EXPECT_TRUE(sh.defaulted); }},
      {"k/badStageKeyword", "WARNING: unknown parameter 'glow' in shader 'k/badStageKeyword'\n",
       [](const shaderRecord_t &sh) { EXPECT_TRUE(sh.defaulted); }},
      {"k/fogVector", "WARNING: missing parenthesis in shader 'k/fogVector'\n",
       [](const shaderRecord_t &sh) { EXPECT_TRUE(sh.defaulted); }},
      // The refused deform's parameters stay in the text and are read as keywords.
      {"k/fourDeforms",
       "WARNING: MAX_SHADER_DEFORMS in 'k/fourDeforms'\n"
       "WARNING: unknown general shader parameter '2' in 'k/fourDeforms'\n",
       [](const shaderRecord_t &sh) {
         // Three deforms are the limit. The fourth has had its word wave read when it is refused,
         // so the 2 behind it is the next token, and this is why the second warning names 2.
         ASSERT_EQ(sh.deformCount, 3);
         EXPECT_EQ(sh.deforms[0].kind, DEFORMKIND_AUTOSPRITE);
         EXPECT_EQ(sh.deforms[1].kind, DEFORMKIND_AUTOSPRITE2);
         EXPECT_EQ(sh.deforms[2].kind, DEFORMKIND_TEXT0 + 3);
         // The refused deform alone is only a warning. It is the unknown keyword after it that
         // makes the shader defaulted.
         EXPECT_TRUE(sh.defaulted);
       }},
      {"k/sunExt", "",
       [](const shaderRecord_t &sh) {
         EXPECT_FALSE(sh.defaulted);  // the rest of the line is skipped
         // The colour 0 0 2 is normalised to 0 0 1 and then scaled by the intensity of 10, so the
         // 2 has no influence on the brightness. With both angles 0 the sun lies along the x axis.
         EXPECT_NEAR(tr.sunLight[2], 10, 1e-5);
         EXPECT_NEAR(tr.sunDirection[0], 1, 1e-6);
       }},
      {"k/mipmaps", "",
       [](const shaderRecord_t &sh) {
         // Only the stage after the keyword gets the image without mipmaps.
         EXPECT_TRUE(stage(sh, 0).bundle[0].image[0]->flags & IMGFLAG_MIPMAP);
         // The keyword works in reading order. Stage 0 asked for its image before nomipmaps was
         // seen and keeps its mipmaps, while the record as a whole carries both flags. The keyword
         // implies noPicMip too.
         EXPECT_FALSE(stage(sh, 1).bundle[0].image[0]->flags & (IMGFLAG_MIPMAP | IMGFLAG_PICMIP));
         EXPECT_TRUE(sh.noMipMaps);
         EXPECT_TRUE(sh.noPicMip);
       }},
      {"k/cull", "", [](const shaderRecord_t &sh) { EXPECT_EQ(sh.cull, CULLFACE_BACK); }},
      {"k/badCull", "WARNING: invalid cull parm 'sideways' in shader 'k/badCull'\n",
       [](const shaderRecord_t &sh) { EXPECT_EQ(sh.cull, CULLFACE_FRONT); }},
      {"k/alphaFuncs", "WARNING: invalid alphaFunc name 'above' in shader 'k/alphaFuncs'\n",
       [](const shaderRecord_t &sh) {
         // The mask leaves the alpha test bits alone, so the depth mask does not disturb the
         // comparison. The unknown name in the third stage leaves the test off and does not
         // default the shader.
         EXPECT_EQ(stage(sh, 0).stateBits & GLSTATE_ATEST_BITS, static_cast<uint32_t>(GLSTATE_ATEST_GT_0));
         EXPECT_EQ(stage(sh, 1).stateBits & GLSTATE_ATEST_BITS, static_cast<uint32_t>(GLSTATE_ATEST_LT_HALF));
         EXPECT_EQ(stage(sh, 2).stateBits & GLSTATE_ATEST_BITS, 0u);
       }},
  };
  return table;
}

// Loads the fixture's snippets and the extra definitions into one renderer, so the table can be
// walked without a restart for each row.
struct KeywordTest : ShaderTest {
  void startWithSnippets() {
    // SetUp writes only a.tga and b.tga. The second stage of k/mipmaps needs this third image, and
    // it must be on disk before the lookup that loads it.
    fixtures::writeTgaImage(dir.path(), "textures/c.tga");
    std::string text;
    for (const fixtures::ShaderSnippet &s : fixtures::shaderSnippets()) text += s.text;
    startWith({{"snippets.shader", text}, {"z_extra.shader", extraDefinitions()}});
    // Startup prints messages of its own, and these must not count as output of the first lookup.
    clearPrints();
  }
};

// Startup only loads the text of the scripts. A definition is parsed at its first lookup, which is
// why its warnings appear between clearPrints and the comparison. A name may stand in the table
// only once, as a second lookup would return the finished record and print nothing.
TEST_F(KeywordTest, EachSnippetFillsItsRecord) {
  startWithSnippets();
  for (const KeywordCase &c : cases()) {
    SCOPED_TRACE(c.shader);
    clearPrints();
    const shaderRecord_t *sh = find(c.shader);
    ASSERT_NE(sh, nullptr);
    EXPECT_STREQ(sh->name, c.shader);
    EXPECT_EQ(warnings(), c.warnings);
    c.check(*sh);
  }
}

// This case is not a table row because the lookup does not return: the error leaves it as a drop,
// and refError catches that and hands back its level and message. The four changes of s/everything
// are the most a bundle takes.
TEST_F(KeywordTest, AFifthTcModIsADrop) {
  startWithSnippets();
  fixtures::RefError e = refError([] { find("s/tcmod5"); });
  EXPECT_EQ(e.level, ERRLEVEL_DROP);
  EXPECT_EQ(e.message, "ERROR: too many tcMod stages in shader 's/tcmod5'");
}

TEST_F(KeywordTest, VideoMapsPlayThroughTheHost) {
  startWithSnippets();
  // The fixture host answers the play request with this handle. The same number then selects the
  // scratch image the video is drawn into, so 3 must lead to scratchImage[3].
  refHost().cinematicHandle = 3;
  shaderRecord_t *sh = find("s/video");
  EXPECT_EQ(refHost().calls.back(), "CIN_PlayCinematic intro.roq 0 0 256 256 26");
  const texBundle_t &b = sh->stages[0]->bundle[0];
  EXPECT_TRUE(b.isVideoMap);
  EXPECT_EQ(b.videoHandle, 3);
  EXPECT_EQ(b.image[0], tr.scratchImage[3]);

  // No cinematic, or a handle beyond the scratch images: the stage has no image and goes.
  for (int handle : {-1, MAX_SCRATCH_IMAGES}) {
    SCOPED_TRACE(handle);
    // The renderer is shut down and started again so that it reads the new script.
    RE_Shutdown(0);
    // Adding 2 keeps the number in the name positive: handle -1 is looked up as v/1. It also gives
    // each round its own name.
    startWith({{"video.shader", shaderDef("v/" + std::to_string(handle + 2), shaderStage("videoMap intro.roq\n"))}});
    refHost().cinematicHandle = handle;
    clearPrints();
    shaderRecord_t *none = find(("v/" + std::to_string(handle + 2)).c_str());
    EXPECT_EQ(warnings(), "WARNING: could not load 'intro.roq' for 'videoMap' keyword in shader 'v/" +
                              std::to_string(handle + 2) + "'\nShader v/" + std::to_string(handle + 2) +
                              " has a stage with no image\n");
    // With its only image gone the stage is dropped, so the slot is null and not a stage with an
    // empty bundle.
    EXPECT_EQ(none->stages[0], nullptr);
  }
}

// The setting is a mixing factor: at 1 each channel becomes the luminance, and at 0.5 it lies
// half-way between its own value and the luminance.
TEST_F(KeywordTest, GreyscaleTurnsFogColoursToTheirLuminance) {
  struct Case {
    const char *greyscale;
    float expected[3];
  };
  // For the colour 0.5 0.25 1 this is 0.1063 + 0.1788 + 0.0722 = 0.3573. At a setting of 0.5 the
  // red channel is then 0.25 + 0.1787 = 0.4287.
  const float l = 0.2126f * 0.5f + 0.7152f * 0.25f + 0.0722f * 1.0f;
  const Case table[] = {
      {"1", {l, l, l}},
      {"0.5", {0.5f * 0.5f + l * 0.5f, 0.25f * 0.5f + l * 0.5f, 1.0f * 0.5f + l * 0.5f}},
  };
  startWithSnippets();
  int n = 0;
  for (const Case &c : table) {
    SCOPED_TRACE(c.greyscale);
    // Set before the lookup, because the fog colour is converted when the record is made and not
    // when it is drawn.
    Cvar_Set("r_greyscale", c.greyscale);
    // A fresh name each time: the first lookup made the record.
    std::string name = "g/fog" + std::to_string(n++);
    RE_Shutdown(0);
    startWith({{"grey.shader", shaderDef(name, "surfaceParm fog\nfogParms ( 0.5 0.25 1 ) 300\n")}});
    const shaderRecord_t *sh = find(name.c_str());
    for (int i = 0; i < 3; i++) EXPECT_NEAR(sh->fogParms.color[i], c.expected[i], 1e-5);
  }
}

}  // namespace
}  // namespace rtest
