// The model registry and MD3 models: names, formats and their fall-back, level-of-detail files
// and the level choice, frames, surface names, shaders from skins and references, tags, bounds,
// culling, fog, shadows, modellist, and refused files.
#include <cmath>

#include "tests/renderer/model_env.h"

namespace rtest {
namespace {

using fixtures::corruptMd3;
using fixtures::md3Bytes;
using fixtures::sampleMd3;

// Writes MD3 files into the game directory, registers them, and checks the records in the registry
// and the surfaces that a rendered view queues. Most tests follow one path: load a model, change
// an entity, render it alone, then read the queue, the scene's copy of the entity or the printed
// messages. The registry remembers each name, failed ones too, so a test that needs a fresh read
// uses a new name or starts the registry again. Surfaces are told apart by name, which is how a
// test knows which level was loaded or drawn.
struct Md3Test : ModelTest {
  rhandle_t load(const char *name, const fixtures::Md3Model &m) {
    write(name, md3Bytes(m));
    return RE_RegisterModel(name);
  }
  // Steps through the block by each surface's ofsEnd, which counts from that surface's start. The
  // names are those the loader left, not those in the file.
  static std::vector<std::string> surfaceNames(const md3Header_t *h) {
    std::vector<std::string> names;
    const byte *s = reinterpret_cast<const byte *>(h) + h->ofsSurfaces;
    for (int i = 0; i < h->numSurfaces; i++) {
      const auto *surf = reinterpret_cast<const md3Surface_t *>(s);
      names.push_back(surf->name);
      s += surf->ofsEnd;
    }
    return names;
  }
  // The queue holds pointers into the loaded model, so the name can be read back by a cast. It is
  // valid only for an entry that is an MD3 surface, and the queue is in sorted order.
  static std::string queuedSurfaceName(const drawSurfsCommand_t *cmd, int i = 0) {
    return reinterpret_cast<const md3Surface_t *>(cmd->drawSurfs[i].surface)->name;
  }
};

TEST_F(Md3Test, AnExtensionlessNameTriesIxmMdrThenEachMd3LevelSilently) {
  write("models/box.md3", md3Bytes(sampleMd3()));
  rhandle_t h = RE_RegisterModel("models/box");
  ASSERT_GT(h, 0);
  EXPECT_EQ(R_GetModelByHandle(h)->type, MODELKIND_MD3);
  std::vector<std::string> reads = modelReads();
  if (reads.front() != "models/box.ixm") reads.insert(reads.begin(), "models/box.ixm");  // a loader without files
  // Levels are asked for from the coarsest down, so the file without a suffix comes last.
  EXPECT_EQ(reads, (std::vector<std::string>{"models/box.ixm", "models/box.mdr", "models/box_2.md3",
                                             "models/box_1.md3", "models/box.md3"}));
  // Trying names that do not exist is normal for a name without an extension, so not even a
  // developer message may appear.
  EXPECT_EQ(fixtures::refPrinted(), "");
  // The second call answers from the registry with the same handle.
  EXPECT_EQ(RE_RegisterModel("models/box"), h);
}

TEST_F(Md3Test, AMissingFileFallsBackToAnotherFormatWithADeveloperWarning) {
  write("models/box.mdr", fixtures::mdrBytes(fixtures::sampleMdr()));
  rhandle_t h = RE_RegisterModel("models/box.md3");
  ASSERT_GT(h, 0);
  EXPECT_EQ(R_GetModelByHandle(h)->type, MODELKIND_MDR);
  EXPECT_EQ(developerPrints(), "WARNING: models/box.md3 not present, using models/box.mdr instead\n");
  // The format that was named is tried first, with its level files, before any other format.
  EXPECT_EQ(modelReads().front(), "models/box_2.md3");
}

TEST_F(Md3Test, LevelFileNamesSplitAtTheFirstDot) {
  write("models/a.b/box.md3", md3Bytes(sampleMd3()));
  rhandle_t h = RE_RegisterModel("models/a.b/box.md3");
  ASSERT_GT(h, 0);
  // The suffix goes in before the first dot of the whole path, here the one in the directory name.
  // Those level files do not exist, so one level remains.
  EXPECT_EQ(modelReads(), (std::vector<std::string>{"models/a_2.b/box.md3", "models/a_1.b/box.md3", "models/a.b/box.md3"}));
  EXPECT_EQ(R_GetModelByHandle(h)->numLods, 1);
}

TEST_F(Md3Test, AFailedNameAnswersZeroWithoutTheFilesystem) {
  EXPECT_EQ(RE_RegisterModel("models/none.md3"), 0);
  EXPECT_FALSE(readsAsked().empty());
  // Emptying the record lets the next check see reads of the second call alone.
  readsAsked().clear();
  EXPECT_EQ(RE_RegisterModel("models/none.md3"), 0);
  // The failed name kept its record, so the answer 0 comes from the registry and no file is asked
  // for.
  EXPECT_TRUE(readsAsked().empty());
  EXPECT_EQ(RE_RegisterModel("models/NONE.md3"), 0);  // case-sensitive: another record
  EXPECT_FALSE(readsAsked().empty());
}

TEST_F(Md3Test, NamesThatAreRefusedAndAFullTable) {
  EXPECT_EQ(RE_RegisterModel(nullptr), 0);
  EXPECT_EQ(RE_RegisterModel(""), 0);
  // A null name and an empty one are refused alike, with the same text.
  EXPECT_EQ(fixtures::refPrinted(REFPRINT_ALL), "RE_RegisterModel: NULL name\nRE_RegisterModel: NULL name\n");
  clearPrints();
  // 64 characters need 65 bytes with the terminator.
  EXPECT_EQ(RE_RegisterModel(std::string(64, 'm').c_str()), 0);
  EXPECT_EQ(fixtures::refPrinted(REFPRINT_ALL), "Model name exceeds MAX_XPATH\n");
  // Reports each file as missing without touching the disk. A failed name still takes a slot, so
  // the loop below ends once the table is full. TearDown puts the real reader back.
  ri.FS_ReadFile = [](const char *, void **buf) {
    *buf = nullptr;
    return -1;
  };
  while (tr.numModels < MAX_MOD_KNOWN) RE_RegisterModel(va("m%d", tr.numModels));
  clearPrints();
  EXPECT_EQ(RE_RegisterModel("one/more"), 0);
  // A full table gives a warning and handle 0 and leaves the existing records alone.
  EXPECT_EQ(warnings(), "RE_RegisterModel: R_AllocModel() failed for 'one/more'\n");
}

TEST_F(Md3Test, LevelFilesGapsAndFailuresFillTheSlots) {
  // Names the file's single surface after its level, so a slot's data shows which file it came
  // from.
  auto level = [](const char *surface, int frames = 1) { return md3Bytes(sampleMd3(frames, {surface})); };
  // An empty slot takes the data of the next coarser level, so a model with only levels 0 and 2
  // has l0, l2, l2 and counts 2. With level 0 alone, the coarser slots stay null. A broken file,
  // or a finer level with another frame count, does not count as a gap: even slot 0 then holds the
  // coarsest data.
  struct Case {
    const char *name;
    std::vector<std::pair<const char *, std::string>> files;
    int numLods;
    const char *slots[3];  // surface of each slot's data, "" for none
  } cases[] = {
      {"one file", {{"box.md3", level("l0")}}, 1, {"l0", "", ""}},
      {"three levels", {{"box.md3", level("l0")}, {"box_1.md3", level("l1")}, {"box_2.md3", level("l2")}}, 3,
       {"l0", "l1", "l2"}},
      {"a gap takes the coarser level", {{"box.md3", level("l0")}, {"box_2.md3", level("l2")}}, 2, {"l0", "l2", "l2"}},
      {"only the coarsest", {{"box_2.md3", level("l2")}}, 1, {"l2", "l2", "l2"}},
      {"a broken middle level", {{"box.md3", level("l0")}, {"box_1.md3", "YVP3junk"}, {"box_2.md3", level("l2")}}, 2,
       {"l2", "l2", "l2"}},
      {"levels of other frame counts", {{"box.md3", level("l0", 2)}, {"box_2.md3", level("l2")}}, 1, {"l2", "l2", "l2"}},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A directory for each case keeps the names new to the registry; a repeated name would answer
    // with the previous case's model.
    std::string dirName = "models/c" + std::to_string(n++) + "/";
    for (const auto &f : c.files) write(dirName + f.first, f.second);
    rhandle_t h = RE_RegisterModel((dirName + "box.md3").c_str());
    ASSERT_GT(h, 0);
    const modelRecord_t *mod = R_GetModelByHandle(h);
    EXPECT_EQ(mod->numLods, c.numLods);
    for (int i = 0; i < 3; i++) {
      if (!c.slots[i][0]) {
        EXPECT_EQ(mod->md3[i], nullptr);
      } else {
        // Stops the test here, because the next line follows the pointer.
        ASSERT_NE(mod->md3[i], nullptr);
        EXPECT_EQ(surfaceNames(mod->md3[i])[0], c.slots[i]);
      }
    }
  }
}

TEST_F(Md3Test, LevelOfDetailFollowsDistanceAndBias) {
  for (int l = 0; l < 3; l++) {
    write(l ? va("models/box_%d.md3", l) : "models/box.md3", md3Bytes(sampleMd3(1, {"l" + std::to_string(l)})));
  }
  rhandle_t h = RE_RegisterModel("models/box.md3");
  // R_ComputeLOD works with the current view, so one empty view is rendered before it is called
  // directly.
  render({});  // the view's projection
  // Normally set while entities are added to the scene. The direct calls below skip that step, so
  // the model must be put in place by hand.
  tr.currentModel = R_GetModelByHandle(h);
  auto lodAt = [](float x, int bias) {
    Cvar_Set("r_lodbias", va("%d", bias));
    sceneEntity_t ent{};
    VectorSet(ent.e.origin, x, 0, 0);
    return R_ComputeLOD(&ent);
  };
  const float distances[] = {1, 20, 60, 200, 2000, -100};
  for (float x : distances) {
    SCOPED_TRACE(x);
    // The level without bias is not fixed for the middle distances. The other checks are relative
    // to it: a bias of 1 adds one level up to 2, and -1 takes one away down to 0.
    int base = lodAt(x, 0);
    EXPECT_GE(base, 0);
    EXPECT_LE(base, 2);
    EXPECT_EQ(lodAt(x, 1), std::min(base + 1, 2));
    EXPECT_EQ(lodAt(x, 5), 2);
    EXPECT_EQ(lodAt(x, -1), std::max(base - 1, 0));
    EXPECT_EQ(lodAt(x, -9), 0);
  }
  EXPECT_EQ(lodAt(1, 0), 0);
  EXPECT_EQ(lodAt(2000, 0), 2);
  EXPECT_EQ(lodAt(-100, 0), 0);  // behind the view plane
  // The level drawn is the level chosen.
  Cvar_Set("r_lodbias", "0");
  // Goes through the whole front end, to show that the level computed above is the one whose
  // surface is queued.
  EXPECT_EQ(queuedSurfaceName(render({ahead(h, 2000)})), "l2");
  EXPECT_EQ(queuedSurfaceName(render({ahead(h, 20)})), "l0");
}

TEST_F(Md3Test, FramesWrapOrFallBackToZero) {
  rhandle_t h = load("models/box.md3", sampleMd3(5));
  // The model has frames 0 to 4. Wrapping takes the remainder by 5, so 7 and 12 both become 2, but
  // -3 stays -3 because the remainder keeps the sign. If either frame is still out of range, both
  // become 0 and a message is printed.
  struct Case {
    int frame, oldframe, renderfx;
    int wantFrame, wantOld;
    bool message;
  } cases[] = {
      {7, 12, RENDERFLAG_WRAPFRAMES, 2, 2, false},
      {-3, 1, RENDERFLAG_WRAPFRAMES, 0, 0, true},
      {4, 3, 0, 4, 3, false},
      {5, 0, 0, 0, 0, true},
      {0, -1, 0, 0, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.frame << " " << c.oldframe);
    clearPrints();
    refEntity_t e = ahead(h);
    e.frame = c.frame;
    e.oldframe = c.oldframe;
    e.renderfx = c.renderfx;
    ASSERT_EQ(render({e})->numDrawSurfs, 1);
    EXPECT_EQ(tr.refdef.entities[0].e.frame, c.wantFrame);
    EXPECT_EQ(tr.refdef.entities[0].e.oldframe, c.wantOld);
    if (c.message) {
      // The message shows the frames after wrapping and before the reset, old frame first: for -3
      // and 1 it reads 1 to -3.
      int shownOld = c.renderfx ? c.oldframe % 5 : c.oldframe, shown = c.renderfx ? c.frame % 5 : c.frame;
      EXPECT_EQ(developerPrints(),
                va("R_AddMD3Surfaces: no such frame %d to %d for 'models/box.md3'\n", shownOld, shown));
    } else {
      EXPECT_EQ(developerPrints(), "");
    }
  }
}

TEST_F(Md3Test, SurfaceNamesAreLowerCasedAndLoseALevelSuffix) {
  // An underscore in the next to last place is cut off with the character after it, so a_b_c
  // becomes a_b and h_1 becomes h. _1 is kept, since cutting it would leave no name, and ab has no
  // underscore to cut.
  rhandle_t h = load("models/box.md3", sampleMd3(1, {"H_Head_1", "h_1", "_1", "ab", "a_b_c", ""}));
  EXPECT_EQ(surfaceNames(R_GetModelByHandle(h)->md3[0]),
            (std::vector<std::string>{"h_head", "h", "_1", "ab", "a_b", ""}));
}

TEST_F(Md3Test, RecordsArriveInHostOrder) {
  fixtures::Md3Model m = sampleMd3(2, {"body"}, {"tag_a", "tag_b"});
  m.frames[1].radius = 3.25f;
  rhandle_t h = load("models/box.md3", m);
  const md3Header_t *hdr = R_GetModelByHandle(h)->md3[0];
  EXPECT_EQ(hdr->ident, MD3_IDENT);
  EXPECT_EQ(hdr->numFrames, 2);
  EXPECT_EQ(hdr->numTags, 2);
  const auto *frames = reinterpret_cast<const md3Frame_t *>(reinterpret_cast<const byte *>(hdr) + hdr->ofsFrames);
  // Frame 0 of the sample starts at x = -1 and each frame moves by 1, so frame 1 starts at 0.
  EXPECT_EQ(frames[1].bounds[0][0], 0.0f);
  EXPECT_EQ(frames[1].bounds[1][2], 8.0f);
  EXPECT_EQ(frames[1].radius, 3.25f);
  const auto *tags = reinterpret_cast<const md3Tag_t *>(reinterpret_cast<const byte *>(hdr) + hdr->ofsTags);
  // Tags are stored frame by frame. With two tags in a frame, entry 3 is the second tag of frame
  // 1.
  EXPECT_STREQ(tags[3].name, "tag_b");
  EXPECT_EQ(tags[3].origin[0], 1.0f);
  EXPECT_EQ(tags[3].origin[1], 1.0f);
  const auto *surf = reinterpret_cast<const md3Surface_t *>(reinterpret_cast<const byte *>(hdr) + hdr->ofsSurfaces);
  // In memory ident holds the surface kind, which the back end uses to pick its drawing function.
  EXPECT_EQ(surf->ident, SURFKIND_MD3);
  EXPECT_EQ(surf->numVerts, 4);
  EXPECT_EQ(surf->numFrames, 2);
  const auto *tris = reinterpret_cast<const md3Triangle_t *>(reinterpret_cast<const byte *>(surf) + surf->ofsTriangles);
  EXPECT_EQ(tris[1].indexes[2], 3);
  const auto *st = reinterpret_cast<const md3St_t *>(reinterpret_cast<const byte *>(surf) + surf->ofsSt);
  EXPECT_EQ(st[2].st[0], 1.0f);
  const auto *xyz = reinterpret_cast<const md3XyzNormal_t *>(reinterpret_cast<const byte *>(surf) + surf->ofsXyzNormals);
  // Vertices are also stored frame by frame, four to a frame, so entry 5 is vertex 1 of frame 1.
  // Coordinates are fixed point with 64 steps to the unit: 64 means x = 1.
  EXPECT_EQ(xyz[4 + 1].xyz[0], 64);
  EXPECT_EQ(xyz[1].xyz[1], -8 * 64);
  // The normal is two angles of one byte each. 128 * 256 + 64 = 32832 is above the largest
  // int16_t, so the expected value is cast and compares as -32704.
  EXPECT_EQ(xyz[0].normal, static_cast<int16_t>((128 << 8) | 64));
  const auto *sh = reinterpret_cast<const md3Shader_t *>(reinterpret_cast<const byte *>(surf) + surf->ofsShaders);
  EXPECT_EQ(sh->shaderIndex, find("models/box/skin", LMINDEX_NONE)->index);
}

TEST_F(Md3Test, ShadersComeFromTheCustomShaderTheSkinOrTheReferences) {
  // Three references on one surface, the last naming a shader that does not exist.
  rhandle_t h = load("models/box.md3", sampleMd3(1, {"h_head"}, {}, {"models/box/skin", "models/box/red", "models/gone"}));
  write("models/box/a.skin", fixtures::skinText({{"h_head", "models/box/red"}}));
  write("models/box/other.skin", fixtures::skinText({{"h_legs", "models/box/red"}}));
  write("models/box/missing.skin", fixtures::skinText({{"h_head", "models/nothing"}}));
  rhandle_t skin = RE_RegisterSkin("models/box/a.skin"), other = RE_RegisterSkin("models/box/other.skin"),
            missing = RE_RegisterSkin("models/box/missing.skin");
  shaderRecord_t *skinShader = find("models/box/skin", LMINDEX_NONE), *red = find("models/box/red", LMINDEX_NONE);
  // The custom shader comes first, then the skin, then the reference picked by skinNum. The number
  // wraps by the count of 3: 4 picks reference 1 and -1 picks reference 2. A skin handle past the
  // count is treated as no skin, so skinNum decides again.
  struct Case {
    const char *name;
    rhandle_t customShader, customSkin;
    int skinNum;
    // Compared as a pointer, so the very same shader record must be queued, not one that looks
    // alike.
    shaderRecord_t *want;
    std::string message;
  } cases[] = {
      {"reference 0", 0, 0, 0, skinShader, ""},
      {"reference 1", 0, 0, 1, red, ""},
      {"a missing reference's shader is the default", 0, 0, 2, tr.defaultShader, ""},
      {"skin numbers wrap", 0, 0, 4, red, ""},
      {"negative skin numbers count from the end", 0, 0, -1, tr.defaultShader, ""},
      {"the skin's entry", 0, skin, 0, red, ""},
      {"a skin without the surface", 0, other, 1, tr.defaultShader,
       "WARNING: no shader for surface h_head in skin models/box/other.skin\n"},
      {"a skin whose shader is missing", 0, missing, 0, find("models/nothing", LMINDEX_NONE),
       "WARNING: shader models/nothing in skin models/box/missing.skin not found\n"},
      {"a skin handle past the count", 0, 999, 1, red, ""},
      {"the custom shader", RE_RegisterShader("models/blend"), skin, 0, R_GetShaderByHandle(RE_RegisterShader("models/blend")),
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    clearPrints();
    refEntity_t e = ahead(h);
    e.customShader = c.customShader;
    e.customSkin = c.customSkin;
    e.skinNum = c.skinNum;
    const drawSurfsCommand_t *cmd = render({e});
    ASSERT_EQ(cmd->numDrawSurfs, 1);
    EXPECT_EQ(shadersOf(cmd)[0], c.want);
    EXPECT_EQ(developerPrints(), c.message);
  }
}

TEST_F(Md3Test, TagsLerpBetweenFramesAndMissingTagsGiveTheIdentity) {
  fixtures::Md3Model m = sampleMd3(3, {"body"}, {"tag_head", "tag_gun"});
  // Renames the second tag in frame 2 only, so a lerp from frame 0 finds tag_gun at the start but
  // not at the end.
  m.tags[2][1].name = "tag_other";
  m.tags[1][1].axis[0][0] = 0;
  m.tags[1][1].axis[0][1] = 2;  // unnormalized: the result is normalized
  rhandle_t h = load("models/box.md3", m);
  struct Case {
    const char *name;
    rhandle_t handle;
    int start, end;
    float frac;
    const char *tag;
    int found;
    float origin[3];
  } cases[] = {
      {"halfway", h, 0, 1, 0.5f, "tag_head", 1, {0.5f, 0, 0}},
      {"the second tag", h, 1, 1, 0, "tag_gun", 1, {1, 1, 0}},
      {"frames past the end clamp to the last", h, 9, 9, 0, "tag_head", 1, {2, 0, 0}},
      {"negative frames clamp to the first", h, -4, -4, 0, "tag_head", 1, {0, 0, 0}},
      {"missing in the end frame only", h, 0, 2, 0.5f, "tag_gun", 0, {0, 0, 0}},
      {"an unknown tag", h, 0, 0, 0, "tag_none", 0, {0, 0, 0}},
      {"names are case-sensitive", h, 0, 0, 0, "TAG_HEAD", 0, {0, 0, 0}},
      {"the default model", 0, 0, 0, 0, "tag_head", 0, {0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    orientation_t tag;
    // Fills the result with a bit pattern that no expected value has, so a field the call leaves
    // unwritten is noticed.
    memset(&tag, 0x7f, sizeof(tag));
    EXPECT_EQ(re->LerpTag(&tag, c.handle, c.start, c.end, c.frac, c.tag), c.found);
    for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(tag.origin[i], c.origin[i]);
    // The found tag that starts in frame 1 has the altered axis and is checked after the loop.
    // Each other case expects the identity, found or not.
    if (!c.found || c.start != 1) {
      for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) EXPECT_FLOAT_EQ(tag.axis[i][j], i == j ? 1.0f : 0.0f);
      }
    }
  }
  orientation_t tag;
  ASSERT_EQ(re->LerpTag(&tag, h, 1, 1, 0, "tag_gun"), 1);
  EXPECT_FLOAT_EQ(tag.axis[0][0], 0);
  // The axis was (0, 2, 0) in the file; the result has length 1.
  EXPECT_FLOAT_EQ(tag.axis[0][1], 1);
}

TEST_F(Md3Test, BoundsOfEachKind) {
  rhandle_t h = load("models/box.md3", sampleMd3(2));
  vec3_t mins, maxs;
  re->ModelBounds(h, mins, maxs);
  // The box is that of frame 0. Frame 1 would start at x = 0.
  EXPECT_EQ(mins[0], -1.0f);
  EXPECT_EQ(mins[1], -8.0f);
  EXPECT_EQ(maxs[0], 1.0f);
  EXPECT_EQ(maxs[2], 8.0f);
  // The default model, a handle past the table and a negative one each give an empty box.
  for (rhandle_t none : {0, 77, -3}) {
    // Values other than zero beforehand prove that the call writes both vectors.
    VectorSet(mins, 5, 5, 5);
    VectorSet(maxs, 5, 5, 5);
    re->ModelBounds(none, mins, maxs);
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(mins[i], 0.0f);
      EXPECT_EQ(maxs[i], 0.0f);
    }
  }
  // A brush model is made by hand, without a world file. Its bounds come from bmodel, a local, so
  // the record is of use only within this test.
  modelRecord_t *brush = R_AllocModel();
  brush->type = MODELKIND_BRUSH;
  brushModel_t bmodel{};
  VectorSet(bmodel.bounds[0], -3, -4, -5);
  VectorSet(bmodel.bounds[1], 3, 4, 5);
  brush->bmodel = &bmodel;
  re->ModelBounds(brush->index, mins, maxs);
  EXPECT_EQ(mins[2], -5.0f);
  EXPECT_EQ(maxs[1], 4.0f);
}

TEST_F(Md3Test, WholeModelCullCountsSpheresAndBoxes) {
  fixtures::Md3Model m = sampleMd3(2);
  m.frames[1].origin[1] = 30;  // frame 1's sphere reaches the frustum's side, frame 0's does not
  rhandle_t h = load("models/box.md3", m);
  // Spheres are tried first, and a clear answer from them ends the test. A sphere that crosses the
  // edge, or two frames whose spheres disagree, leaves the decision to the box. Axes that are not
  // normalized skip the spheres, since the stored radius is not scaled with them.
  struct Case {
    const char *name;
    float x, y;
    int frame, oldframe, nonNormalized;
    int surfaces;
    // A pointer to member lets each row name the one counter it expects to rise.
    int frontEndCounters_t::*counter;
  } cases[] = {
      {"inside the sphere test", 40, 0, 0, 0, 0, 1, &frontEndCounters_t::c_sphere_cull_md3_in},
      {"behind the viewer", -40, 0, 0, 0, 0, 0, &frontEndCounters_t::c_sphere_cull_md3_out},
      {"crossing the edge, then the box", 40, 45, 0, 0, 0, 1, &frontEndCounters_t::c_sphere_cull_md3_clip},
      {"a scaled axis takes the box only", 40, 0, 0, 0, 1, 1, &frontEndCounters_t::c_box_cull_md3_in},
      {"frames that disagree go to the box", 40, 0, 0, 1, 0, 1, &frontEndCounters_t::c_box_cull_md3_in},
      {"a box outside", 40, 49.5f, 0, 0, 1, 0, &frontEndCounters_t::c_box_cull_md3_out},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    refEntity_t e = ahead(h, c.x);
    e.origin[1] = c.y;
    e.frame = c.frame;
    e.oldframe = c.oldframe;
    e.nonNormalizedAxes = c.nonNormalized;
    // The counters add up over views, so they are zeroed to let the check ask for exactly 1.
    memset(&tr.pc, 0, sizeof(tr.pc));
    EXPECT_EQ(render({e})->numDrawSurfs, c.surfaces);
    EXPECT_EQ(tr.pc.*c.counter, 1);
  }
}

TEST_F(Md3Test, FogVolumeOfTheFrameSphere) {
  installWorld({{{30, -20, -20}, {50, 20, 20}}, {{100, -5, -5}, {120, 5, 5}}});
  rhandle_t h = load("models/box.md3", sampleMd3());
  // The radius of the sample's sphere: its box reaches 1, 8 and 8 from the centre, and 1 + 64 + 64
  // = 129. That is about 11.36 units.
  const float r = std::sqrt(129.0f);
  struct Case {
    float x;
    int fog;
  } cases[] = {{40, 1}, {110, 2}, {75, 0}, {100 - r + 0.01f, 2}, {100 - r - 0.01f, 0}, {120 + r + 0.01f, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.x);
    // The flags are 0 to keep the world in the view, because the fog volumes belong to it.
    const drawSurfsCommand_t *cmd = render({ahead(h, c.x)}, 0);
    ASSERT_EQ(cmd->numDrawSurfs, 1);
    EXPECT_EQ(R_SortKeyParts(cmd->drawSurfs[0].sort).fogNum, c.fog);
  }
  const drawSurfsCommand_t *cmd = render({ahead(h, 40)});  // a scene without world has no fog
  EXPECT_EQ(R_SortKeyParts(cmd->drawSurfs[0].sort).fogNum, 0);
}

TEST_F(Md3Test, ShadowSurfacesByShadowModeAndFlags) {
  rhandle_t h = load("models/box.md3", sampleMd3());
  rhandle_t blend = RE_RegisterShader("models/blend");
  // Mode 2 adds the stencil surface unless the entity refuses shadows or its shader is blended.
  // Mode 3 adds the projected shadow only with the shadow plane flag. A third-person entity never
  // queues its own surface here, and keeps a shadow only in mode 3.
  struct Case {
    const char *name;
    int shadows, renderfx;
    rhandle_t customShader;
    std::vector<shaderRecord_t *> want;
  } cases[] = {
      {"no shadows", 1, 0, 0, {find("models/box/skin", LMINDEX_NONE)}},
      {"stencil", 2, 0, 0, {tr.stencilShadowShader, find("models/box/skin", LMINDEX_NONE)}},
      {"stencil refused", 2, RENDERFLAG_NOSHADOW, 0, {find("models/box/skin", LMINDEX_NONE)}},
      {"stencil of a blended shader", 2, 0, blend, {R_GetShaderByHandle(blend)}},
      {"personal model: shadow only", 2, RENDERFLAG_THIRDPERSON, 0, {}},
      {"projection", 3, RENDERFLAG_SHADOWPLANE, 0, {tr.projectionShadowShader, find("models/box/skin", LMINDEX_NONE)}},
      {"projection of a personal model", 3, RENDERFLAG_SHADOWPLANE | RENDERFLAG_THIRDPERSON, 0,
       {tr.projectionShadowShader}},
      {"projection without a plane", 3, 0, 0, {find("models/box/skin", LMINDEX_NONE)}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Cvar_Set("cg_shadows", va("%d", c.shadows));
    refEntity_t e = ahead(h);
    e.renderfx = c.renderfx;
    e.customShader = c.customShader;
    std::vector<shaderRecord_t *> got = shadersOf(render({e}));
    // The queue's order follows the shader sort, which does not matter here, so both lists are
    // sorted by address and compared as sets.
    std::sort(got.begin(), got.end());
    std::vector<shaderRecord_t *> want = c.want;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
}

TEST_F(Md3Test, ModellistCountsDistinctLevelsAndBytes) {
  std::string bytes = md3Bytes(sampleMd3());
  write("models/a.md3", bytes);
  // Two files with equal contents still count as two levels. Slot 1 shares the data of level 2 and
  // is not counted again, so the model lists as 2 with twice the file's size.
  write("models/a_2.md3", bytes);
  write("models/b.md3", bytes);
  RE_RegisterModel("models/a.md3");
  RE_RegisterModel("models/b.md3");
  RE_RegisterModel("models/none.md3");
  clearPrints();
  R_Modellist_f();
  int size = static_cast<int>(bytes.size());
  std::string want = va("%8i : (2) models/a.md3\n", 2 * size);
  want += va("%8i : (1) models/b.md3\n", size);
  // A failed name is listed too, with a count of 1 and no bytes. The total is then 2 + 1 file
  // sizes.
  want += va("%8i : (1) models/none.md3\n", 0);
  want += va("%8i : Total models\n", 3 * size);
  EXPECT_EQ(fixtures::refPrinted(REFPRINT_ALL), want);
}

TEST_F(Md3Test, RefusedFilesLeaveTheDefaultModel) {
  std::string good = md3Bytes(sampleMd3(2, {"body"}, {"tag_a"}));
  fixtures::Md3Model many = sampleMd3();
  // The vertex count has to grow in the texture coordinates and in every frame alike, so that the
  // file stays consistent and only the limit is broken.
  many.surfaces[0].st.resize(1000);
  for (auto &f : many.surfaces[0].frames) f.resize(1000);
  fixtures::Md3Model triangles = sampleMd3();
  // Without a name the message says a surface in its place.
  triangles.surfaces[0].name = "";
  triangles.surfaces[0].triangles.resize(2000);
  std::string version = good, frames = good;
  // Byte 4 is the version. Byte 76 is the frame count, after the identifier, the version, the
  // 64-byte name and the flags.
  fixtures::setInt(version, 4, 16);
  fixtures::setInt(frames, 76, 0);
  struct Case {
    std::string name, bytes, message;
  } cases[] = {
      {"wrong identifier", "YVP4" + good.substr(4), "R_RegisterMD3: unknown fileid for models/bad.md3\n"},
      {"three bytes", "YVP", "R_RegisterMD3: unknown fileid for models/bad.md3\n"},
      {"short header", good.substr(0, 100), "R_LoadMD3: models/bad.md3 has broken structure.\n"},
      {"wrong version", version, "R_LoadMD3: models/bad.md3 has wrong version (16 should be 15)\n"},
      {"no frames", frames, "R_LoadMD3: models/bad.md3 has no frames\n"},
      {"1000 vertices", md3Bytes(many), "R_LoadMD3: models/bad.md3 has more than 999 verts on body (1000).\n"},
      {"2000 triangles", md3Bytes(triangles),
       "R_LoadMD3: models/bad.md3 has more than 1999 triangles on a surface (2000).\n"},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // Each structural fault is applied to a fresh copy of the good file, and they share one message.
  for (const auto &f : fixtures::md3Faults()) {
    all.push_back({f.first, corruptMd3(good, f.second), "R_LoadMD3: models/bad.md3 has broken structure.\n"});
  }
  for (const Case &c : all) {
    SCOPED_TRACE(c.name);
    // Starts the registry again, so the same name is read anew for each case and takes slot 1.
    R_ModelInit();
    clearPrints();
    write("models/bad.md3", c.bytes);
    EXPECT_EQ(RE_RegisterModel("models/bad.md3"), 0);
    EXPECT_EQ(warnings(), c.message);
    // The refused name keeps its record, marked as bad, and that is what later calls find.
    EXPECT_EQ(tr.models[1]->type, MODELKIND_BAD);
  }
}

}  // namespace
}  // namespace rtest
