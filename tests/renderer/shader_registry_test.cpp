// The shader registry on the real image registry: script loading, lookup, implicit shaders,
// completion (stage fix-ups, sorts, collapses), the sorted list with queued surfaces, limits,
// registration, remapping and the shader list.
#include <cmath>
#include <cstring>
#include <string>

#include "tests/renderer/shader_env.h"

namespace rtest {
namespace {

using fixtures::refHost;
using fixtures::refPrinted;
using fixtures::shaderDef;
using fixtures::shaderStage;

// A whole stage with its braces, unlike the bare map line of the same name in the keyword test. It
// does not blend, so a shader made of it alone sorts as opaque.
const std::string mapA = shaderStage("map textures/a.tga\n");

// Asks with the flags of an ordinary stage map, so the image registry returns the image the
// shaders already use and the tests can compare pointers.
image_t *imageA() { return R_FindImageFile("textures/a.tga", 0, IMGFLAG_MIPMAP | IMGFLAG_PICMIP); }
image_t *imageB() { return R_FindImageFile("textures/b.tga", 0, IMGFLAG_MIPMAP | IMGFLAG_PICMIP); }


// Several spellings must lead to one record, both through the full lookup and through the lookup
// by name alone. Otherwise one shader would be parsed and stored more than once.
TEST_F(ShaderTest, NamesIgnoreExtensionCaseAndSlashDirection) {
  startWith({{"a.shader", shaderDef("textures/x/plain", mapA)}});
  shaderRecord_t *plain = find("textures/x/plain");
  EXPECT_TRUE(plain->fromScript);
  EXPECT_EQ(find("TEXTURES\\X\\Plain.tga"), plain);
  EXPECT_EQ(R_FindShaderByName("Textures\\x\\PLAIN.jpg"), plain);
  // The hashes agree too, so a record made first under the odd spelling is found plainly.
  shaderRecord_t *implicit = find("textures/a.tga");
  // No script defines this name, so the record is built from the image itself. It must not be
  // marked as defaulted, since the image exists.
  EXPECT_FALSE(implicit->defaulted);
  EXPECT_EQ(find("Textures\\A.jpg"), implicit);
  // Spellings that compare equal but hash to different slots would never meet in a lookup, so the
  // hash has to drop extension, case and slash direction as well. Two table sizes are tried
  // because the slot depends on the size.
  EXPECT_EQ(R_ShaderNameHash("TEXTURES\\X\\Plain.tga", 1024), R_ShaderNameHash("textures/x/plain", 1024));
  EXPECT_EQ(R_ShaderNameHash("TEXTURES\\X\\Plain.tga", 2048), R_ShaderNameHash("textures/x/plain", 2048));
}

// A brace error costs the file it is in and no other: c.shader and d.shader still load after two
// broken files. For a name defined twice, the definition in d.shader wins over the one in
// c.shader.
TEST_F(ShaderTest, BrokenFilesAreDroppedAndTheLastListedFileWins) {
  startWith({{"a.shader", fixtures::missingOpeningBrace()},
             {"b.shader", fixtures::missingClosingBrace()},
             {"c.shader", shaderDef("dup/x", "sort banner\n" + mapA)},
             {"d.shader", shaderDef("dup/x", "sort additive\n" + mapA)}});
  EXPECT_NE(warnings().find("WARNING: Ignoring shader file scripts/a.shader. Shader \"broken/second\" on line 7 "
                            "missing opening brace (found \"map\" on line 8).\n"),
            std::string::npos)
      << warnings();
  EXPECT_NE(warnings().find("WARNING: Ignoring shader file scripts/b.shader. Shader \"broken/fourth\" on line 7 "
                            "missing closing brace.\n"),
            std::string::npos)
      << warnings();
  EXPECT_EQ(find("dup/x")->sort, SORT_ADDITIVE);
  // The good definitions of a dropped file go with it.
  EXPECT_FALSE(find("broken/first")->fromScript);
  // The lookup still returns a record, but one made without a script, so fromScript tells that the
  // definition was thrown away with its file.
  EXPECT_FALSE(find("broken/third")->fromScript);
}

TEST_F(ShaderTest, OnlyTheFirst4096ScriptFilesAreRead) {
  // There are as many shaders as files, one in each, so an index into names is also the number of
  // a file. Index 4095 is the last one read and 4096 the first one left out.
  std::vector<std::string> names = fixtures::writeShaderBenchSet(dir.path(), MAX_SHADER_FILES + 1, MAX_SHADER_FILES + 1);
  start();
  EXPECT_TRUE(find(names[0].c_str())->fromScript);
  EXPECT_TRUE(find(names[MAX_SHADER_FILES - 1].c_str())->fromScript);
  EXPECT_FALSE(find(names[MAX_SHADER_FILES].c_str())->fromScript);  // in the 4097th file
}

// A directory without scripts is only worth a warning, and the renderer starts. Names with an
// image then work as implicit shaders, and names without one are defaulted.
TEST_F(ShaderTest, NoScriptsLeavesEveryShaderImplicit) {
  start();
  EXPECT_NE(warnings().find("WARNING: no shader files found\n"), std::string::npos);
  EXPECT_FALSE(find("textures/a")->defaulted);
  EXPECT_TRUE(find("textures/none")->defaulted);
}

// The same image name gives a different shader for each lightmap index, because the index chooses
// the colour generators, the blending and the number of stages. Each row holds what remains after
// completion.
TEST_F(ShaderTest, ImplicitShadersFollowTheLightmapIndex) {
  start();
  // tr.lightmaps points at this local array, so lookups that use a lightmap must happen before the
  // test returns. Two entries make index 1, used by the last row, a valid one.
  image_t *lightmaps[2] = {imageB(), imageB()};
  tr.lightmaps = lightmaps;
  tr.numLightmaps = 2;
  // Without the multitexture entry points the last row would keep two stages instead of one.
  installMultitexture();
  struct Stage {
    image_t *image;
    int rgbGen, alphaGen;
    uint32_t stateBits;
  };
  struct Row {
    int lightmapIndex;
    float sort;
    std::vector<Stage> stages;
  };
  image_t *a = imageA();
  // The state words are written as numbers and not by flag name, so a changed flag value shows
  // here too.
  const Row rows[] = {
      {LMINDEX_NONE, SORT_OPAQUE, {{a, RGBGEN_LIGHTING_DIFFUSE, ALPHAGEN_IDENTITY, 0x100}}},
      {LMINDEX_VERTEX, SORT_OPAQUE, {{a, RGBGEN_EXACT_VERTEX, ALPHAGEN_SKIP, 0x100}}},
      {LMINDEX_2D, SORT_BLEND, {{a, RGBGEN_VERTEX, ALPHAGEN_VERTEX, 0x10065}}},
      {LMINDEX_WHITE,
       SORT_OPAQUE,
       {{tr.whiteImage, RGBGEN_IDENTITY_LIGHTING, ALPHAGEN_IDENTITY, 0x100}, {a, RGBGEN_IDENTITY, ALPHAGEN_IDENTITY, 0x13}}},
      // The lightmap pair collapses into one multitexture pass with the lightmap second.
      {1, SORT_OPAQUE, {{a, RGBGEN_IDENTITY, ALPHAGEN_IDENTITY, 0x100}}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.lightmapIndex);
    shaderRecord_t *sh = find("textures/a.tga", row.lightmapIndex);
    EXPECT_FALSE(sh->defaulted);
    EXPECT_EQ(sh->lightmapIndex, row.lightmapIndex);
    EXPECT_EQ(sh->sort, row.sort);
    // An ASSERT, since the loop below reads as many stages as the row lists.
    ASSERT_EQ(sh->passCount, static_cast<int>(row.stages.size()));
    for (size_t i = 0; i < row.stages.size(); i++) {
      const stageRecord_t *st = sh->stages[i];
      ASSERT_NE(st, nullptr);
      EXPECT_EQ(st->bundle[0].image[0], row.stages[i].image);
      EXPECT_EQ(st->rgbGen, row.stages[i].rgbGen);
      EXPECT_EQ(st->alphaGen, row.stages[i].alphaGen);
      EXPECT_EQ(st->stateBits, row.stages[i].stateBits);
    }
    // The slot behind the last stage must be null. A merged or dropped stage may not leave its
    // pointer behind.
    EXPECT_EQ(sh->stages[row.stages.size()], nullptr);
  }
  // Returns the record the last row already made. The rows look only at the first bundle, so the
  // lightmap in the second one is checked here.
  shaderRecord_t *lm = find("textures/a.tga", 1);
  EXPECT_EQ(lm->multitextureMode, GL_MODULATE);
  EXPECT_EQ(lm->stages[0]->bundle[1].image[0], lightmaps[1]);
  EXPECT_TRUE(lm->stages[0]->bundle[1].isLightmap);
  EXPECT_EQ(lm->stages[0]->bundle[1].texGen, TEXGEN_LIGHTMAP);
}

// The iterator is picked when a record is completed. Lookups after the cvar change therefore use
// textures/b, whose records do not exist yet, while textures/a keeps the generic iterator it got
// before.
TEST_F(ShaderTest, FastPathIteratorsServeImplicitShaders) {
  start();
  image_t *lightmaps[1] = {imageB()};
  tr.lightmaps = lightmaps;
  tr.numLightmaps = 1;
  installMultitexture();
  EXPECT_EQ(find("textures/a", LMINDEX_NONE)->iterator, RB_StageIteratorGeneric);  // r_ignoreFastPath is 1
  Cvar_Set("r_ignoreFastPath", "0");
  EXPECT_EQ(find("textures/b", LMINDEX_NONE)->iterator, RB_StageIteratorVertexLitTexture);
  // This fast path depends on the texture and the lightmap having been merged into one pass, hence
  // the call of installMultitexture above.
  EXPECT_EQ(find("textures/b", 0)->iterator, RB_StageIteratorLightmappedMultitexture);
  EXPECT_EQ(find("textures/b", LMINDEX_2D)->iterator, RB_StageIteratorGeneric);
}

// With one lightmap only index 0 is valid. An index past the count is turned into vertex lighting
// silently, while a negative one that is none of the named constants also prints a warning.
TEST_F(ShaderTest, LightmapIndexesOutsideTheWorldBecomeVertexLit) {
  startWith({{"a.shader", shaderDef("s/lm", mapA + shaderStage("map $lightmap\nblendfunc filter\n")) +
                              shaderDef("s/nolm", mapA)}});
  image_t *lightmaps[1] = {imageB()};
  tr.lightmaps = lightmaps;
  tr.numLightmaps = 1;
  EXPECT_EQ(find("s/lm", 0)->lightmapIndex, 0);
  // Multitexturing is not installed in this test, so the lightmap stays a stage of its own at
  // index 1.
  EXPECT_EQ(find("s/lm", 0)->stages[1]->bundle[0].image[0], lightmaps[0]);
  clearPrints();
  EXPECT_EQ(find("s/lm", 1)->lightmapIndex, LMINDEX_VERTEX);  // one past the count
  EXPECT_EQ(refPrinted(), "");
  EXPECT_EQ(find("s/lm", -5)->lightmapIndex, LMINDEX_VERTEX);
  EXPECT_EQ(warnings(), "WARNING: shader 's/lm' has invalid lightmap index of -5\n");
  // A lightmap index asked of a shader without a lightmap stage falls back to entity lighting.
  shaderRecord_t *plain = find("textures/a", 0);
  // An implicit shader builds its own lightmap stage and so keeps the index it was asked for. The
  // script s/nolm has only a texture stage, and its index becomes LMINDEX_NONE.
  EXPECT_EQ(plain->lightmapIndex, 0);
  EXPECT_EQ(find("s/nolm", 0)->lightmapIndex, LMINDEX_NONE);
}

TEST_F(ShaderTest, DetailStagesGoWithoutDetailTextures) {
  // The detail stage sits in the middle, so its removal also shows whether the stage behind it
  // moves up.
  const std::string body = mapA + shaderStage("map textures/b.tga\nblendfunc filter\ndetail\n") +
                           shaderStage("map $whiteimage\nblendfunc add\n");
  // Two names share one body because the cvar is read when a record is made: a second lookup of
  // s/detail would return the record that still has three passes.
  startWith({{"a.shader", shaderDef("s/detail", body) + shaderDef("s/detail2", body)}});
  // Keeps additive stages from being merged, so the pass count changes only through the detail
  // stage.
  glConfig.textureEnvAddAvailable = 0;
  shaderRecord_t *kept = find("s/detail");
  EXPECT_EQ(kept->passCount, 3);
  Cvar_Set("r_detailtextures", "0");
  shaderRecord_t *sh = find("s/detail2");
  ASSERT_EQ(sh->passCount, 2);
  EXPECT_EQ(sh->stages[0]->bundle[0].image[0], imageA());
  // The white stage has moved from slot 2 to slot 1. The list must stay without gaps, as a null
  // entry ends it.
  EXPECT_EQ(sh->stages[1]->bundle[0].image[0], tr.whiteImage);
  EXPECT_EQ(sh->stages[2], nullptr);
}

// Three ways to write the same product of texture and lightmap must give the same pass: the short
// blend name, the two factors spelled out, and the lightmap put first.
TEST_F(ShaderTest, TextureAndLightmapCollapseIntoOneMultitexturePass) {
  const std::string lightmapStage = "map $lightmap\nrgbGen identity\n";
  startWith({{"a.shader", shaderDef("s/filter", shaderStage("map textures/a.tga\nrgbGen identity\n") +
                                                    shaderStage(lightmapStage + "blendfunc filter\n")) +
                              shaderDef("s/named", shaderStage("map textures/a.tga\nrgbGen identity\n") +
                                                       shaderStage(lightmapStage + "blendfunc GL_DST_COLOR GL_ZERO\n")) +
                              shaderDef("s/lmfirst", shaderStage(lightmapStage) +
                                                         shaderStage("map textures/a.tga\nrgbGen identity\nblendfunc filter\n"))}});
  image_t *lightmaps[1] = {imageB()};
  tr.lightmaps = lightmaps;
  tr.numLightmaps = 1;
  installMultitexture();
  for (const char *name : {"s/filter", "s/named", "s/lmfirst"}) {
    SCOPED_TRACE(name);
    shaderRecord_t *sh = find(name, 0);
    ASSERT_EQ(sh->passCount, 1);
    EXPECT_EQ(sh->multitextureMode, GL_MODULATE);
    // The texture belongs in bundle 0 and the lightmap in bundle 1 whatever their order in the
    // script, so for s/lmfirst the two have to be swapped.
    EXPECT_EQ(sh->stages[0]->bundle[0].image[0], imageA());
    EXPECT_EQ(sh->stages[0]->bundle[1].image[0], lightmaps[0]);
    EXPECT_TRUE(sh->stages[0]->bundle[1].isLightmap);
    // The texture units now form the product, so the pass must not blend with the frame as well.
    // The low byte holds the blend factors.
    EXPECT_EQ(sh->stages[0]->stateBits & 0xff, 0u);
    EXPECT_EQ(sh->stages[1], nullptr);
    EXPECT_EQ(sh->lightmapIndex, 0);
  }
  // Without the entry point the two stages stay.
  xglActiveTextureARB = nullptr;
  xglClientActiveTextureARB = nullptr;
  // Another lightmap index is used because s/filter at index 0 already has its merged record. This
  // lookup completes a new one without the entry points.
  EXPECT_EQ(find("s/filter", LMINDEX_WHITE)->passCount, 2);
}

// The sort comes from an explicit keyword if there is one and otherwise from sky, fog,
// polygonOffset or the blending of the stages. The rows for blend and see-through differ only in
// depthwrite.
TEST_F(ShaderTest, SortsFollowTheStages) {
  struct Case {
    const char *name;
    std::string body;
    float sort;
    bool defaulted;
  };
  const Case cases[] = {
      {"s/opaque", mapA, SORT_OPAQUE, false},
      {"s/blend", shaderStage("map textures/a.tga\nblendfunc blend\n"), SORT_BLEND, false},
      {"s/seethrough", shaderStage("map textures/a.tga\nblendfunc blend\ndepthwrite\n"), SORT_SEETHROUGH, false},
      {"s/decal", "polygonOffset\n" + mapA, SORT_DECAL, false},
      {"s/fog", "surfaceParm fog\n", SORT_FOG, false},
      {"s/stageless", "cull none\n", SORT_FOG, true},
      {"s/sky", "skyparms - 512 -\n" + mapA, SORT_SKY, false},
      {"s/portal", "portal\n" + mapA, SORT_PORTAL, false},
      {"s/banner", "sort banner\n" + mapA, SORT_BANNER, false},
      {"s/literal", "sort 12.5\n" + mapA, 12.5f, false},
  };
  std::string text;
  for (const Case &c : cases) text += shaderDef(c.name, c.body);
  startWith({{"a.shader", text}});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    shaderRecord_t *sh = find(c.name);
    EXPECT_EQ(sh->sort, c.sort);
    EXPECT_EQ(sh->defaulted, c.defaulted);
    // The stageless row is defined in the script yet reports fromScript as false, because a
    // defaulted record no longer counts as scripted.
    EXPECT_EQ(sh->fromScript, !c.defaulted);
  }
  // The sorted list is in ascending order and every record knows its place.
  for (int i = 0; i < tr.shaderCount; i++) {
    // sortRank is the inverse of the list: surfaces store the rank and the back end finds the
    // shader through it, so each insertion has to renumber the records it moves.
    EXPECT_EQ(tr.shaderBySort[i]->sortRank, i);
    if (i) {
      // Equal sorts are allowed next to each other, hence less or equal.
      EXPECT_LE(tr.shaderBySort[i - 1]->sort, tr.shaderBySort[i]->sort);
    }
  }
}

TEST_F(ShaderTest, AStageWithoutImageKeepsThePassCountButIsNotCopied) {
  startWith({{"a.shader", shaderDef("s/third", mapA + shaderStage("map textures/b.tga\nblendfunc add\n") +
                                                   shaderStage("rgbGen identity\n"))}});
  glConfig.textureEnvAddAvailable = 0;
  shaderRecord_t *sh = find("s/third");
  // The count includes the stage that has no image, so passCount can be greater than the number of
  // stages present. Here it is 3 while slot 2 is null.
  EXPECT_EQ(sh->passCount, 3);
  EXPECT_NE(sh->stages[0], nullptr);
  EXPECT_NE(sh->stages[1], nullptr);
  EXPECT_EQ(sh->stages[2], nullptr);
  EXPECT_NE(warnings().find("Shader s/third has a stage with no image\n"), std::string::npos);
}

// With r_vertexLight on, a shader is cut down to one stage. Opaque shaders keep the best ranked
// one and others the first that is not a lightmap, and the colour source is then adapted to the
// lost lightmap.
TEST_F(ShaderTest, VertexLightingKeepsTheBestStage) {
  startWith({{"a.shader",
              shaderDef("s/vl", shaderStage("map $lightmap\n") + shaderStage("map textures/b.tga\nblendfunc filter\n")) +
                  shaderDef("s/noimage", shaderStage("rgbGen identity\n") + mapA + mapA) +
                  shaderDef("s/vlblend", "sort additive\n" + shaderStage("map $lightmap\n") +
                                             shaderStage("map textures/b.tga\nblendfunc add\nrgbGen oneMinusEntity\n")) +
                  shaderDef("s/ui", shaderStage("map $lightmap\n") + shaderStage("map textures/b.tga\nblendfunc filter\n"))}});
  Cvar_Set("r_vertexLight", "1");
  shaderRecord_t *sh = find("s/vl", LMINDEX_NONE);
  ASSERT_EQ(sh->passCount, 1);
  // The lightmap comes first in the script, but the texture stage is the one worth keeping and
  // moves to slot 0.
  EXPECT_EQ(sh->stages[0]->bundle[0].image[0], imageB());
  EXPECT_EQ(sh->stages[0]->rgbGen, RGBGEN_LIGHTING_DIFFUSE);
  EXPECT_EQ(sh->stages[0]->alphaGen, ALPHAGEN_SKIP);
  // The filter blend has to go with the lightmap it multiplied, and the stage writes depth as an
  // opaque first pass does.
  EXPECT_EQ(sh->stages[0]->stateBits, GLSTATE_DEPTHMASK_TRUE);
  // A first stage without image leaves nothing to rank: the shader has no stage then.
  shaderRecord_t *none = find("s/noimage", LMINDEX_NONE);
  // One pass is counted although no stage is present, so a reader has to test the pointer and not
  // rely on the count.
  EXPECT_EQ(none->passCount, 1);
  EXPECT_EQ(none->stages[0], nullptr);
  // Other sorts keep the first stage that is not a lightmap.
  shaderRecord_t *blend = find("s/vlblend", LMINDEX_NONE);
  ASSERT_EQ(blend->passCount, 1);
  EXPECT_EQ(blend->stages[0]->bundle[0].image[0], imageB());
  // The oneMinusEntity colour is replaced by identity lighting, while the additive blend is kept,
  // as the next check shows.
  EXPECT_EQ(blend->stages[0]->rgbGen, RGBGEN_IDENTITY_LIGHTING);
  EXPECT_EQ(blend->stages[0]->stateBits & 0xff, static_cast<uint32_t>(GLSTATE_SRCBLEND_ONE | GLSTATE_DSTBLEND_ONE));
  // The full-screen menu keeps every stage.
  Cvar_Set("r_uifullscreen", "1");
  // Both ways of merging are turned off, so a count of 2 can only mean that no stage was dropped.
  glConfig.textureEnvAddAvailable = 0;
  xglActiveTextureARB = nullptr;
  EXPECT_EQ(find("s/ui", LMINDEX_NONE)->passCount, 2);
}

// Queues the record kinds of a frame, with colour-mask and clear-depth records when anaglyph.
struct QueuedSurface {
  // The pointer is the fixed point of the test: the rank stored in a queued key changes when
  // shaders are inserted, but it must always lead back to this record.
  shaderRecord_t *shader;
  int entity, fog, dlight;
};

// Appends a record that is zero apart from its id. The size must be that of the struct belonging
// to the id, so that the next record starts where a reader of the queue looks for it. It returns
// void because ASSERT_NE needs that.
void queueRecord(int id, int bytes) {
  auto *cmd = static_cast<int32_t *>(R_GetCommandBuffer(bytes));
  ASSERT_NE(cmd, nullptr);
  memset(cmd, 0, static_cast<size_t>(bytes));
  *cmd = id;
}

// The parameter says whether the queued frame carries the extra anaglyph records.
class QueuedShaderTest : public ShaderTest, public ::testing::WithParamInterface<bool> {};

// A sort key holds a position in tr.shaderBySort, and a shader registered later shifts the
// positions behind it. Registration must therefore walk the queued commands, step over each other
// kind of record and rewrite the keys of each surface list it meets.
TEST_P(QueuedShaderTest, RegisteringWhileAFrameIsQueuedKeepsEverySurfacesShader) {
  const bool anaglyph = GetParam();
  startWith({{"a.shader", shaderDef("q/opaque", mapA) + shaderDef("q/blend", shaderStage("map textures/a.tga\nblendfunc blend\n")) +
                              shaderDef("q/additive", "sort additive\n" + mapA) + shaderDef("q/sky", "skyparms - 0 -\n") +
                              shaderDef("q/portal", "portal\n" + mapA) + shaderDef("q/decal", "polygonOffset\n" + mapA)}});
  // Entity, fog and dlight take values from 0 up to 1023, 31 and 3, so a rewrite of the shader
  // field that spilled into its neighbours would be seen. All four shaders are registered before
  // the first key is made.
  std::vector<QueuedSurface> surfaces = {
      {find("q/opaque"), 3, 1, 1}, {find("q/blend"), 1022, 31, 0}, {find("q/additive"), 0, 0, 3}, {tr.defaultShader, 1023, 2, 1}};
  backEndData->commands.used = 0;
  // The surfaces go into the back end's own array, as in a real frame, so the commands point at
  // the memory registration has to update.
  sortedSurf_t *first = backEndData->drawSurfs;
  auto queueSurfaces = [&](sortedSurf_t *at) {
    for (size_t i = 0; i < surfaces.size(); i++) {
      // The rank is read at this moment and frozen into the key, which is what makes the later
      // rewrite necessary.
      at[i].sort = R_ComposeSort({surfaces[i].shader->sortRank, surfaces[i].entity, surfaces[i].fog, surfaces[i].dlight});
      at[i].surface = nullptr;
    }
    auto *cmd = static_cast<drawSurfsCommand_t *>(R_GetCommandBuffer(sizeof(drawSurfsCommand_t)));
    ASSERT_NE(cmd, nullptr);
    cmd->commandId = RC_DRAW_SURFS;
    cmd->drawSurfs = at;
    cmd->numDrawSurfs = static_cast<int>(surfaces.size());
  };
  // Other records stand before, between and, with the extra ones, around the surface lists. A walk
  // that misjudged the length of one of them would miss the list behind it.
  queueRecord(RC_SET_COLOR, sizeof(setColorCommand_t));
  queueRecord(RC_DRAW_BUFFER, sizeof(drawBufferCommand_t));
  if (anaglyph) {
    queueRecord(RC_COLORMASK, sizeof(colorMaskCommand_t));
    queueRecord(RC_CLEARDEPTH, sizeof(clearDepthCommand_t));
  }
  queueSurfaces(first);
  queueRecord(RC_STRETCH_PIC, sizeof(stretchPicCommand_t));
  queueRecord(RC_SCREENSHOT, sizeof(screenshotCommand_t));
  queueRecord(RC_VIDEOFRAME, sizeof(videoFrameCommand_t));
  if (anaglyph) {
    queueRecord(RC_COLORMASK, sizeof(colorMaskCommand_t));
    queueRecord(RC_CLEARDEPTH, sizeof(clearDepthCommand_t));
  }
  // The second list starts right behind the first in the same array. Both hold the same surfaces,
  // and each key must be updated exactly once.
  queueSurfaces(first + surfaces.size());  // the second eye, or a second view

  // New shaders land before, between and after the queued ones.
  for (const char *name : {"q/sky", "q/portal", "q/decal", "textures/a"}) find(name);
  for (int view = 0; view < 2; view++) {
    for (size_t i = 0; i < surfaces.size(); i++) {
      SCOPED_TRACE(testing::Message() << "view " << view << " surface " << i);
      // Takes the key apart again after the insertions. The index must name the same shader as
      // before, and the other three parts must be unchanged.
      sortKeyParts_t parts = R_SortKeyParts(first[view * surfaces.size() + i].sort);
      EXPECT_EQ(tr.shaderBySort[parts.sortedIndex], surfaces[i].shader);
      EXPECT_EQ(parts.entityNum, surfaces[i].entity);
      EXPECT_EQ(parts.fogNum, surfaces[i].fog);
      EXPECT_EQ(parts.dlightMap, surfaces[i].dlight);
    }
  }
  // Empties the queue so that the mostly zero records are never executed afterwards.
  backEndData->commands.used = 0;
}

INSTANTIATE_TEST_SUITE_P(Anaglyph, QueuedShaderTest, ::testing::Bool());

// Fills the registry to its limit. The loop runs on the count and not on a fixed number, because
// the built-in shaders already occupy some places.
TEST_F(ShaderTest, TheRegistryHolds16384Shaders) {
  start();
  refHost().fsRoot = "";  // no image files: every new name is a quick defaulted shader
  char name[64];
  int i = 0;
  while (tr.shaderCount < MAX_SHADERS) {
    snprintf(name, sizeof(name), "many/%d", i++);
    shaderRecord_t *sh = find(name);
    // A new record is appended, so its index is the count before the insertion.
    ASSERT_EQ(sh->index, tr.shaderCount - 1);
  }
  EXPECT_EQ(tr.shaderByIndex[MAX_SHADERS - 1]->index, MAX_SHADERS - 1);
  clearPrints();
  snprintf(name, sizeof(name), "many/%d", i);
  // At the limit a new name gets the default shader and a warning instead of an error, and the
  // count must not move past the end of the arrays.
  EXPECT_EQ(find(name), tr.defaultShader);
  EXPECT_EQ(warnings(), "WARNING: GeneratePermanentShader - MAX_SHADERS hit\n");
  EXPECT_EQ(tr.shaderCount, MAX_SHADERS);
}

// A handle of 0 tells the caller that there is nothing to draw: defaulted shaders, missing images
// and names that are too long all return it.
TEST_F(ShaderTest, RegistrationHandles) {
  startWith({{"a.shader", shaderDef("s/bad", "frobnicate\n")}});
  rhandle_t h = RE_RegisterShader("textures/a");
  EXPECT_GT(h, 0);
  EXPECT_EQ(RE_RegisterShader("textures/a.tga"), h);
  EXPECT_EQ(R_GetShaderByHandle(h), find("textures/a"));
  EXPECT_NE(RE_RegisterShaderNoMip("textures/b"), 0);
  EXPECT_EQ(RE_RegisterShader("s/bad"), 0);       // defaulted
  EXPECT_EQ(RE_RegisterShader("textures/none"), 0);
  clearPrints();
  // A name of 64 characters is refused before any lookup. The message is printed at the ordinary
  // level, so it is read with REFPRINT_ALL and not through warnings().
  EXPECT_EQ(RE_RegisterShader(std::string(64, 'x').c_str()), 0);
  EXPECT_EQ(RE_RegisterShaderLightMap(std::string(64, 'x').c_str(), 0), 0);
  EXPECT_EQ(refPrinted(REFPRINT_ALL), "Shader name exceeds MAX_XPATH\nShader name exceeds MAX_XPATH\n");
  EXPECT_NE(RE_RegisterShader(("textures/" + std::string(45, 'y')).c_str()), -1);  // 54 characters: allowed
  clearPrints();
  EXPECT_EQ(R_GetShaderByHandle(-1), tr.defaultShader);
  // The count itself is the first handle out of range, since valid ones run from 0 to one less.
  EXPECT_EQ(R_GetShaderByHandle(tr.shaderCount), tr.defaultShader);
  EXPECT_EQ(warnings(), "R_GetShaderByHandle: out of range hShader '-1'\nR_GetShaderByHandle: out of range hShader '" +
                            std::to_string(tr.shaderCount) + "'\n");
  // Another lightmap index is another record, unless the first is defaulted.
  EXPECT_NE(find("textures/a", LMINDEX_NONE), find("textures/a", LMINDEX_2D));
  // A defaulted record serves each lightmap index. Otherwise a bad name would be parsed and
  // reported again for each index it is asked with.
  EXPECT_EQ(find("s/bad", LMINDEX_NONE), find("s/bad", LMINDEX_2D));
  EXPECT_EQ(find(""), tr.defaultShader);
  EXPECT_EQ(find(nullptr), tr.defaultShader);
}

// One name can own several records, one for each lightmap index, and a remap has to reach all of
// them because surfaces hold the records and not the name.
TEST_F(ShaderTest, RemapPointsEveryRecordOfTheNameAtTheNewShader) {
  start();
  shaderRecord_t *old2d = find("textures/a"), *oldNone = find("textures/a", LMINDEX_NONE);
  R_RemapShader("textures/a", "textures/b", "1.5");
  shaderRecord_t *to = R_FindShaderByName("textures/b");
  EXPECT_EQ(old2d->remapTo, to);
  EXPECT_EQ(oldNone->remapTo, to);
  // The offset is given as text and stored on the target, not on the records that point to it.
  EXPECT_DOUBLE_EQ(to->remapTimeOffset, 1.5);
  // Remapping a shader to itself clears its remap instead of making it point to itself.
  R_RemapShader("textures/b", "textures/b", nullptr);
  EXPECT_EQ(to->remapTo, nullptr);
  clearPrints();
  R_RemapShader("textures/none", "textures/b", nullptr);
  R_RemapShader("textures/a", "textures/none2", nullptr);
  EXPECT_EQ(warnings(), "WARNING: R_RemapShader: shader textures/none not found\n"
                        "WARNING: R_RemapShader: new shader textures/none2 not found\n");
  // A remap that fails on either name leaves the earlier one in place.
  EXPECT_EQ(old2d->remapTo, to);
}

// Definitions in the scripts take the place of the built-in flare, projection shadow and sun
// shaders, while the default and the stencil shadow shaders are made in code and have names in
// angle brackets.
TEST_F(ShaderTest, BuiltinShadersComeFromTheScripts) {
  startWith({{"builtin.shader", fixtures::builtinShaders(true)}});
  ASSERT_FALSE(tr.flareShader->defaulted);
  EXPECT_EQ(tr.flareShader->passCount, 2);  // the second stage had no image
  ASSERT_NE(tr.flareShader->stages[0], nullptr);
  EXPECT_EQ(tr.flareShader->stages[1], nullptr);
  EXPECT_EQ(tr.flareShader->stages[0]->fogAdjust, FOGADJUST_NONE);
  EXPECT_TRUE(tr.flareShader->stages[0]->stateBits & GLSTATE_DEPTHTEST_DISABLE);
  EXPECT_FALSE(tr.projectionShadowShader->defaulted);
  EXPECT_EQ(tr.projectionShadowShader->deforms[0].kind, DEFORMKIND_PROJECTIONSHADOW);
  EXPECT_FALSE(tr.sunShader->defaulted);
  // The default shader has to be the first record, since failed registrations return 0 and that
  // number must lead to it.
  EXPECT_EQ(tr.defaultShader->index, 0);
  EXPECT_STREQ(tr.defaultShader->name, "<default>");
  EXPECT_EQ(tr.defaultShader->stages[0]->bundle[0].image[0], tr.defaultImage);
  EXPECT_STREQ(tr.stencilShadowShader->name, "<stencil shadow>");
  EXPECT_EQ(tr.stencilShadowShader->sort, SORT_STENCILSHADOW);
}

TEST_F(ShaderTest, ShaderListReportsEachRecord) {
  startWith({{"a.shader", shaderDef("s/listed", mapA)}});
  find("s/listed");
  clearPrints();
  R_ShaderList_f();
  const std::string out = refPrinted(REFPRINT_ALL);
  // The rule is 23 dashes and a newline, 24 characters in all.
  EXPECT_EQ(out.substr(0, 24), "-----------------------\n");
  EXPECT_NE(out.find("1           gen : <default>\n"), std::string::npos) << out;
  EXPECT_NE(out.find("0           gen : flareShader (DEFAULTED)\n"), std::string::npos) << out;
  // The E marks a record that came from a script. The default shader and the flare shader, which
  // has no definition in this test, are listed without it.
  EXPECT_NE(out.find("1         E gen : s/listed\n"), std::string::npos) << out;
  // The total counts the built-in shaders as well as the one looked up here, so it is taken from
  // tr and not written as a number.
  EXPECT_NE(out.find(std::to_string(tr.shaderCount) + " total shaders\n------------------\n"), std::string::npos);
}

}  // namespace
}  // namespace rtest
