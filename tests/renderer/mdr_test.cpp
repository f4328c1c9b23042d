// MDR models: the rebuilt block (compressed or not), bone decompression, levels, queuing and
// shaders, skinning in the back end, tags of bones, bounds, and refused files.
#include <cmath>

#include "tests/renderer/model_env.h"

namespace rtest {
namespace {

using fixtures::mdrBytes;
using fixtures::sampleMdr;

// Builds MDR files in memory, registers them through the renderer, and checks the rebuilt block,
// the queued surfaces and the vertices made from the bones. A test first loads a model, then
// reaches into its data by walking the block's own offsets, so the helpers need a handle that
// really loaded. Skinning skips the front end: the surface goes straight to the back end's surface
// table and the result is read from the global batch. That batch and the current entity are shared
// state that outlives each call.
struct MdrTest : ModelTest {
  // A name registered before answers with its old handle and the new file is not read, so a test
  // that loads two models must give them different names.
  rhandle_t load(const fixtures::MdrModel &m, bool compressed = false, const char *name = "models/man.mdr") {
    write(name, mdrBytes(m, compressed));
    return RE_RegisterModel(name);
  }
  static mdrHeader_t *header(rhandle_t h) { return static_cast<mdrHeader_t *>(R_GetModelByHandle(h)->modelData); }
  // Each level's ofsEnd counts from that level's own start, so level l is reached by l hops.
  // Nothing checks l here; it must be below numLODs.
  static mdrLOD_t *lod(mdrHeader_t *hdr, int l) {
    auto *p = reinterpret_cast<byte *>(hdr) + hdr->ofsLODs;
    for (int i = 0; i < l; i++) p += reinterpret_cast<mdrLOD_t *>(p)->ofsEnd;
    return reinterpret_cast<mdrLOD_t *>(p);
  }
  static mdrSurface_t *firstSurface(mdrHeader_t *hdr, int l = 0) {
    mdrLOD_t *d = lod(hdr, l);
    return reinterpret_cast<mdrSurface_t *>(reinterpret_cast<byte *>(d) + d->ofsSurfaces);
  }
  // Skins the surface for the entity as the back end does, into an empty batch.
  static void skin(mdrSurface_t *surf, const refEntity_t &e) {
    // Static because backEnd.currentEntity still points here after the return; the batch test
    // calls the surface function once more without setting an entity.
    static sceneEntity_t ent;
    memset(&ent, 0, sizeof(ent));
    ent.e = e;
    backEnd.currentEntity = &ent;
    // Empty counts make the surface's vertices start at index 0, so tests can address them by
    // their number in the file.
    tess.numVertexes = tess.numIndexes = 0;
    tess.shader = tr.defaultShader;
    rb_surfaceTable[SURFKIND_MDR](surf);
  }
};

TEST_F(MdrTest, CompressedAndUncompressedFilesGiveTheSameLayout) {
  fixtures::MdrModel m = sampleMdr(3, 2, 3);
  // A quarter turn about z with translations 1.5, -2.25 and 100. The negative value and the
  // off-diagonal ones show a swapped row or a lost sign.
  m.frames[1].bones[2] = {0, -1, 0, 1.5f, 1, 0, 0, -2.25f, 0, 0, 1, 100};
  mdrHeader_t *plain = header(load(m, false, "models/plain.mdr"));
  mdrHeader_t *packed = header(load(m, true, "models/packed.mdr"));
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(packed, nullptr);
  EXPECT_EQ(plain->ident, MDR_IDENT);
  // The frames follow the header directly: two ints, a 64-byte name and eight more ints make 4 + 4
  // + 64 + 32 = 104 bytes.
  EXPECT_EQ(plain->ofsFrames, 104);
  EXPECT_EQ(packed->ofsFrames, 104);
  EXPECT_EQ(plain->ofsLODs, packed->ofsLODs);
  EXPECT_EQ(plain->ofsTags, packed->ofsTags);
  EXPECT_EQ(plain->ofsEnd, packed->ofsEnd);
  EXPECT_EQ(plain->numLODs, 2);
  EXPECT_EQ(plain->numTags, 3);
  // Expanding adds to each frame a 16-byte name and, for each bone, 24 bytes, as twelve shorts
  // become twelve floats. Three frames of three bones grow by 3 * 88 = 264 bytes.
  EXPECT_EQ(R_GetModelByHandle(RE_RegisterModel("models/packed.mdr"))->dataSize,
            static_cast<int>(mdrBytes(m, true).size()) + 3 * (16 + 24 * 3));
  for (int l = 0; l < 2; l++) {
    EXPECT_EQ(lod(plain, l)->ofsEnd, lod(packed, l)->ofsEnd);
    // Only frames are stored compressed, so the surfaces must match byte for byte, including the
    // shader index and the offset back to the header.
    EXPECT_EQ(memcmp(firstSurface(plain, l), firstSurface(packed, l), firstSurface(plain, l)->ofsEnd), 0);
  }
  EXPECT_STREQ(MDR_Frame(plain, 1)->name, "f1");
  // A compressed frame carries no name, so the rebuilt one has an empty string instead of leftover
  // bytes.
  EXPECT_STREQ(MDR_Frame(packed, 1)->name, "");
  for (int f = 0; f < 3; f++) {
    for (int b = 0; b < 3; b++) {
      const float *a = MDR_Bones(MDR_Frame(plain, f))[b].matrix[0], *q = MDR_Bones(MDR_Frame(packed, f))[b].matrix[0];
      // Translations are stored in steps of 1/64, which is the coarser of the two scales, so one
      // step serves as the tolerance for the rotation values too.
      for (int i = 0; i < 12; i++) EXPECT_NEAR(a[i], q[i], 1.0 / 64) << f << " " << b << " " << i;
      EXPECT_EQ(a[3], m.frames[f].bones[b][3]);
    }
  }
  EXPECT_EQ(MDR_Bones(MDR_Frame(plain, 1))[2].matrix[1][3], -2.25f);
  EXPECT_EQ(MDR_Frame(packed, 2)->radius, 16.0f);
  mdrSurface_t *s = firstSurface(plain);
  EXPECT_EQ(s->ident, SURFKIND_MDR);
  // The surface finds its header by a self-relative offset, which has to be right for the rebuilt
  // block and not just for the file.
  EXPECT_EQ(reinterpret_cast<byte *>(s) + s->ofsHeader, reinterpret_cast<byte *>(plain));
  EXPECT_EQ(s->shaderIndex, find("models/mdr/skin", LMINDEX_NONE)->index);
}

// A stored value is unsigned with its zero at 32768. Translations divide the difference by 64 and
// rotations by 32766: 32832 is 64 above zero, giving a translation of 1 and a rotation of
// 64/32766.
TEST_F(MdrTest, CompressedValuesExpand) {
  struct Case {
    uint16_t value;
    float translation, rotation;
  } cases[] = {{32768, 0, 0}, {32832, 1, 64.0f / 32766}, {65534, 32766.0f / 64, 1}, {0, -512, -32768.0f / 32766}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    uint16_t comp[12];
    for (uint16_t &v : comp) v = c.value;
    float mat[3][4];
    MC_UnCompress(mat, reinterpret_cast<const unsigned char *>(comp));
    for (int r = 0; r < 3; r++) {
      EXPECT_FLOAT_EQ(mat[r][3], c.translation);
      for (int col = 0; col < 3; col++) EXPECT_FLOAT_EQ(mat[r][col], c.rotation);
    }
  }
  uint16_t comp[12];
  // Every slot decodes to its own number, which exposes the order: slots 0 to 2 are the
  // translations, then the rotation follows row by row. Slot 6 holds 7 and lands in mat[1][0].
  for (int i = 0; i < 12; i++) comp[i] = static_cast<uint16_t>(32768 + i + 1);
  float mat[3][4];
  MC_UnCompress(mat, reinterpret_cast<const unsigned char *>(comp));
  EXPECT_FLOAT_EQ(mat[1][3], 2.0f / 64);
  EXPECT_FLOAT_EQ(mat[0][0], 4.0f / 32766);
  EXPECT_FLOAT_EQ(mat[1][0], 7.0f / 32766);
  EXPECT_FLOAT_EQ(mat[2][2], 12.0f / 32766);
}

TEST_F(MdrTest, LevelsFollowTheBiasUpToTheLast) {
  rhandle_t h = load(sampleMdr(1, 3));
  mdrHeader_t *hdr = header(h);
  EXPECT_EQ(R_GetModelByHandle(h)->numLods, 3);
  // At 20 units the unbiased level is 0, so the bias alone picks the level: 5 is cut to the last
  // level, 2, and -3 is raised to 0.
  for (auto [bias, level] : {std::pair{0, 0}, {1, 1}, {5, 2}, {-3, 0}}) {
    SCOPED_TRACE(bias);
    Cvar_Set("r_lodbias", va("%d", bias));
    const drawSurfsCommand_t *cmd = render({ahead(h, 20)});
    ASSERT_EQ(cmd->numDrawSurfs, 1);
    EXPECT_EQ(reinterpret_cast<mdrSurface_t *>(cmd->drawSurfs[0].surface), firstSurface(hdr, level));
  }
  // A file without levels is accepted and has a header, but queues nothing when drawn.
  mdrHeader_t *none = header(load(sampleMdr(1, 0), false, "models/empty.mdr"));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(render({ahead(RE_RegisterModel("models/empty.mdr"))})->numDrawSurfs, 0);
}

TEST_F(MdrTest, QueuingChecksFramesAndChoosesShaders) {
  rhandle_t h = load(sampleMdr(2));
  write("models/man/a.skin", fixtures::skinText({{"body", "models/box/red"}}));
  write("models/man/b.skin", fixtures::skinText({{"legs", "models/box/red"}}));
  rhandle_t a = RE_RegisterSkin("models/man/a.skin"), b = RE_RegisterSkin("models/man/b.skin");
  // The custom shader wins over the skin, and the skin over the surface's own shader. A skin that
  // lacks the surface gives the default shader without a message. With two frames, frame 2 is
  // reported and replaced, while a wrapped 3 becomes 3 % 2 = 1.
  struct Case {
    const char *name;
    int frame, renderfx;
    rhandle_t customSkin, customShader;
    shaderRecord_t *want;
    std::string message;
  } cases[] = {
      {"the surface's shader", 1, 0, 0, 0, find("models/mdr/skin", LMINDEX_NONE), ""},
      {"a skin entry", 0, 0, a, 0, find("models/box/red", LMINDEX_NONE), ""},
      {"a skin without the surface", 0, 0, b, 0, tr.defaultShader, ""},
      {"the custom shader", 0, 0, a, RE_RegisterShader("models/blend"),
       R_GetShaderByHandle(RE_RegisterShader("models/blend")), ""},
      {"a frame past the end", 2, 0, 0, 0, find("models/mdr/skin", LMINDEX_NONE),
       "R_MDRAddAnimSurfaces: no such frame 0 to 2 for 'models/man.mdr'\n"},
      {"a wrapped frame", 3, RENDERFLAG_WRAPFRAMES, 0, 0, find("models/mdr/skin", LMINDEX_NONE), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    clearPrints();
    refEntity_t e = ahead(h);
    e.frame = c.frame;
    e.renderfx = c.renderfx;
    e.customSkin = c.customSkin;
    e.customShader = c.customShader;
    const drawSurfsCommand_t *cmd = render({e});
    ASSERT_EQ(cmd->numDrawSurfs, 1);
    EXPECT_EQ(shadersOf(cmd)[0], c.want);
    EXPECT_EQ(developerPrints(), c.message);
    // The corrected frame is in the scene's copy of the entity; the caller's e keeps what it asked
    // for.
    EXPECT_GE(tr.refdef.entities[0].e.frame, 0);
    EXPECT_LT(tr.refdef.entities[0].e.frame, 2);
  }
  EXPECT_EQ(render({ahead(h, -40)})->numDrawSurfs, 0);  // behind the viewer
}

TEST_F(MdrTest, SkinningWeighsBonesAndBlendsOnlyDifferentFrames) {
  fixtures::MdrModel m = sampleMdr(2);
  m.frames[1].bones[1] = {0, -1, 0, 4, 1, 0, 0, 0, 0, 0, 1, 8};  // bone 1 turned a quarter about z
  // Both weights use the same offset, so the two bones pull the vertex to different places and the
  // result shows the weighted sum.
  m.lods[0][0].verts[1].weights = {{0, 0.5f, {0, -8, 0}}, {1, 0.5f, {0, -8, 0}}};
  m.lods[0][0].verts[3].weights.clear();
  rhandle_t h = load(m);
  mdrSurface_t *surf = firstSurface(header(h));

  refEntity_t e = ahead(h);
  e.frame = e.oldframe = 1;
  e.backlerp = 0.7f;  // equal frames are never blended
  skin(surf, e);
  ASSERT_EQ(tess.numVertexes, 4);
  ASSERT_EQ(tess.numIndexes, 6);
  // Four vertices make two triangles; the last index names vertex 3.
  EXPECT_EQ(tess.indexes[5], 3u);
  // Vertex 0 on bone 1: the offset (0, 8, 0) turned to (-8, 0, 0), then translated (4, 0, 8).
  EXPECT_FLOAT_EQ(tess.xyz[0][0], -4);
  EXPECT_FLOAT_EQ(tess.xyz[0][1], 0);
  EXPECT_FLOAT_EQ(tess.xyz[0][2], 8);
  // Its normal (-1, 0, 0) turned to (0, -1, 0); not renormalized.
  EXPECT_FLOAT_EQ(tess.normal[0][0], 0);
  EXPECT_FLOAT_EQ(tess.normal[0][1], -1);
  // Vertex 1 half on each bone: (4, -8, 0) and (12, 0, 8) halved.
  EXPECT_FLOAT_EQ(tess.xyz[1][0], 8);
  EXPECT_FLOAT_EQ(tess.xyz[1][1], -4);
  EXPECT_FLOAT_EQ(tess.xyz[1][2], 4);
  // Vertex 3 has no weights: the entity's origin, a zero normal.
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(tess.xyz[3][i], 0.0f);
    EXPECT_EQ(tess.normal[3][i], 0.0f);
  }
  EXPECT_EQ(tess.texCoords[2][0][0], 1.0f);
  EXPECT_EQ(tess.texCoords[2][0][1], 1.0f);

  // Frames 0 and 1 blended: bone 0 halfway between translations 0 and 4.
  e.frame = 1;
  e.oldframe = 0;
  e.backlerp = 0.5f;
  skin(surf, e);
  EXPECT_FLOAT_EQ(tess.xyz[2][0], 2);
  EXPECT_FLOAT_EQ(tess.xyz[2][1], -8);
  // backlerp is the old frame's share, so 0 gives frame 1 alone and the full translation of 4.
  e.backlerp = 0;
  skin(surf, e);
  EXPECT_FLOAT_EQ(tess.xyz[2][0], 4);

  // A second surface in the same batch lands after the first.
  tess.numVertexes = 10;
  tess.numIndexes = 30;
  // Called directly because skin() would empty the batch again. The entity set by the last skin()
  // call is still current.
  rb_surfaceTable[SURFKIND_MDR](surf);
  EXPECT_EQ(tess.numVertexes, 14);
  // Indexes are offset by the vertices already in the batch: the surface's vertex 0 becomes 10.
  EXPECT_EQ(tess.indexes[30], 10u);
}

TEST_F(MdrTest, TagsComeFromBoneMatrices) {
  fixtures::MdrModel m = sampleMdr(2);
  m.frames[1].bones[1] = {0, -1, 0, 4, 1, 0, 0, 0, 0, 0, 1, 8};
  rhandle_t h = load(m);
  orientation_t tag;
  // Bone 1 moves in x from 0 to 4 between the frames, so half way is 2, while its height of 8 is
  // the same in both.
  ASSERT_EQ(re->LerpTag(&tag, h, 0, 1, 0.5f, "tag_b1"), 1);
  EXPECT_FLOAT_EQ(tag.origin[0], 2);
  EXPECT_FLOAT_EQ(tag.origin[2], 8);
  ASSERT_EQ(re->LerpTag(&tag, h, 1, 7, 0, "tag_b1"), 1);  // frames past the end clamp
  // The axis vectors are the matrix columns.
  EXPECT_FLOAT_EQ(tag.axis[0][0], 0);
  EXPECT_FLOAT_EQ(tag.axis[0][1], 1);
  EXPECT_FLOAT_EQ(tag.axis[1][0], -1);
  EXPECT_EQ(re->LerpTag(&tag, h, -2, 0, 0, "tag_b0"), 1);
  // An unknown tag answers 0, yet still fills the result with the identity axis and a zero origin.
  EXPECT_EQ(re->LerpTag(&tag, h, 0, 0, 0, "tag_none"), 0);
  EXPECT_EQ(tag.axis[0][0], 1.0f);
  EXPECT_EQ(tag.origin[0], 0.0f);

  md3Tag_t out;
  // Frame 5 is past the end, so the last frame, 1, is used. The tag is built in the caller's
  // storage and that pointer is returned.
  EXPECT_EQ(R_GetAnimTag(header(h), 5, "tag_b0", &out), &out);
  EXPECT_STREQ(out.name, "tag_b0");
  EXPECT_EQ(out.origin[0], 4.0f);

  vec3_t mins, maxs;
  re->ModelBounds(h, mins, maxs);
  EXPECT_EQ(mins[0], -1.0f);
  EXPECT_EQ(maxs[2], 16.0f);
}

TEST_F(MdrTest, FogOfTheFrameSphere) {
  installWorld({{{50, -5, -5}, {60, 5, 5}}});
  rhandle_t h = load(sampleMdr(2));
  refEntity_t e = ahead(h, 30);
  // The sphere of frame 0 ends at 30 + 16 = 46, short of the fog at 50. With frame 1 at 30.5 it
  // ends at 30.5 + 4 + 16 = 50.5.
  EXPECT_EQ(R_SortKeyParts(render({e}, 0)->drawSurfs[0].sort).fogNum, 0);
  e.frame = 1;  // its sphere 4 units further, radius 16, reaches x = 50
  e.origin[0] = 30.5f;
  EXPECT_EQ(R_SortKeyParts(render({e}, 0)->drawSurfs[0].sort).fogNum, 1);
}

TEST_F(MdrTest, RefusedFilesLeaveTheDefaultModel) {
  const std::string file = "models/bad.mdr";
  // The registering function adds this line after the loader's own message, so each expected text
  // ends with it.
  const std::string couldNot = "R_RegisterMDR: couldn't load mdr file models/bad.mdr\n";
  const std::string broken = "R_LoadMDR: models/bad.mdr has broken structure.\n";
  std::string good = mdrBytes(sampleMdr(2)), version = good, frames = good;
  // Byte 4 is the version, after the identifier; byte 72 is the frame count, after the 64-byte
  // name.
  fixtures::setInt(version, 4, 3);
  fixtures::setInt(frames, 72, 0);
  fixtures::MdrModel tooManyBones = sampleMdr(1, 1, 129);
  fixtures::MdrModel triangles = sampleMdr(1);
  triangles.lods[0][0].triangles.resize(2000);
  struct Case {
    std::string name, bytes, message;
  } cases[] = {
      {"wrong identifier", "RDM6" + good.substr(4), couldNot},
      {"short header", good.substr(0, 60), broken + couldNot},
      {"wrong version", version, "R_LoadMDR: models/bad.mdr has wrong version (3 should be 2)\n" + couldNot},
      {"no frames", frames, "R_LoadMDR: models/bad.mdr has no frames\n" + couldNot},
      {"129 bones", mdrBytes(tooManyBones), "R_LoadMDR: models/bad.mdr has more than 128 bones (129).\n" + couldNot},
      {"2000 triangles", mdrBytes(triangles),
       "R_LoadMDR: models/bad.mdr has more than 1999 triangles on body (2000).\n" + couldNot},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // Each fault is tried on both forms, since compressed and plain frames are read by different
  // steps.
  for (bool compressed : {false, true}) {
    std::string bytes = mdrBytes(sampleMdr(2), compressed);
    for (const auto &f : fixtures::mdrFaults()) {
      std::string message = broken;
      // These two faults meet a more specific check and have their own message; the others end in
      // the general one.
      if (f.second == fixtures::MdrFault::EndOnePast) {
        message = "R_LoadMDR: Header of models/bad.mdr is broken. Wrong filesize declared!\n";
      } else if (f.second == fixtures::MdrFault::VertexCountHuge) {
        message = "R_LoadMDR: models/bad.mdr has more than 999 verts on body (1000).\n";
      }
      all.push_back({std::string(f.first) + (compressed ? " (compressed)" : ""), fixtures::corruptMdr(bytes, f.second),
                     message + couldNot});
    }
  }
  for (const Case &c : all) {
    SCOPED_TRACE(c.name);
    // Clears the registry, so the same name is read again and gets slot 1. Otherwise the second
    // case would answer from the failed record.
    R_ModelInit();
    clearPrints();
    write(file, c.bytes);
    EXPECT_EQ(RE_RegisterModel(file.c_str()), 0);
    EXPECT_EQ(warnings(), c.message);
    EXPECT_EQ(tr.models[1]->type, MODELKIND_BAD);
    EXPECT_EQ(tr.models[1]->modelData, nullptr);
  }
  // 128 bones load.
  R_ModelInit();
  // The limit itself is allowed: 128 bones load where 129 were refused.
  EXPECT_GT(load(sampleMdr(1, 1, 128)), 0);
}

}  // namespace
}  // namespace rtest
