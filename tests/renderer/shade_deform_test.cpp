// The deforms of the batch: waves, noisy normals, bulges, moves, sprites that face the viewer,
// quads that turn about their long axis and sign text.
#include <cmath>
#include <string>

#include "tests/renderer/shade_calc_env.h"

namespace rtest {
namespace {

// Puts deform records on the fixture's shader with addDeform, builds a batch and lets
// RB_DeformTessGeometry run the records over it, then checks the positions, normals, indexes or
// text quads left in tess. The batch is changed in place and the records stay on the shader, so a
// test with several rounds sets deformCount back to 0 to replace a deform, and rebuilds its
// geometry where a fresh quad is needed. TextDeformTest does the same with a sign whose quad is
// replaced by characters.
struct DeformTest : ShadeCalcTest {
  deformRecord_t &addDeform(int kind) {
    deformRecord_t &d = shader.deforms[shader.deformCount++];
    // A slot reused after deformCount was set back still holds the old record, so it is cleared
    // before the caller fills in its fields.
    d = deformRecord_t{};
    d.kind = kind;
    return d;
  }
  static std::vector<float> position(int i) { return {tess.xyz[i][0], tess.xyz[i][1], tess.xyz[i][2]}; }
};

const float kUp[3] = {0, 0, 1};

TEST_F(DeformTest, WaveAndMoveRunInTheirOrder) {
  addVertex(0, 0, 0.25f);
  addVertex(0, 0, 0.5f);
  deformRecord_t &w = addDeform(DEFORMKIND_WAVE);
  w.wave = wave(WAVE_SAWTOOTH, 0, 1, 0, 1);
  w.spread = 1;
  deformRecord_t &m = addDeform(DEFORMKIND_MOVE);
  // The square reads 1 at time 0, so the move is 2 * (1, 2, 3) = (2, 4, 6). The first vertex ends
  // at z = 0.25 + 0.25 + 6 = 6.5.
  m.wave = wave(WAVE_SQUARE, 0, 2, 0, 1);
  VectorSet(m.moveVector, 1, 2, 3);
  RB_DeformTessGeometry();
  // The wave reads the sawtooth at (x + y + z) * spread: 0.25 and 0.5 along the normal.
  EXPECT_EQ(position(0), (std::vector<float>{2, 4, 6.5f}));
  EXPECT_EQ(position(1), (std::vector<float>{2, 4, 7}));
}

TEST_F(DeformTest, WaveOfFrequencyZeroMovesEveryVertexAlike) {
  addVertex(5, 0, 0);
  addVertex(0, 7, 0, 0, 1, 0);
  deformRecord_t &w = addDeform(DEFORMKIND_WAVE);
  // At frequency 0 the wave is evaluated once for the batch, and the position plus spread has no
  // say. Each vertex moves by the same s, about 3, along its own normal.
  w.wave = wave(WAVE_SIN, 1, 2, 0.25f, 0);
  w.spread = 1;
  RB_DeformTessGeometry();
  float s = 1 + tr.waveTableSin[256] * 2;
  EXPECT_EQ(position(0), (std::vector<float>{5, 0, s}));
  EXPECT_EQ(position(1), (std::vector<float>{0, 7 + s, 0}));
}

TEST_F(DeformTest, WaveFunctionsWithoutATableAreDropErrors) {
  addVertex(0, 0, 0);
  for (int kind : {int(DEFORMKIND_WAVE), int(DEFORMKIND_MOVE)}) {
    // Each round must leave one deform in the list, or the second kind would never be reached past
    // the first one's error.
    shader.deformCount = 0;
    addDeform(kind).wave = wave(WAVE_NOISE, 0, 1, 0, 1);
    fixtures::RefError e = refError([] { RB_DeformTessGeometry(); });
    EXPECT_EQ(e.level, ERRLEVEL_DROP) << kind;
    EXPECT_NE(e.message.find("TableForFunc called with invalid function '6'"), std::string::npos) << e.message;
  }
}

TEST_F(DeformTest, BulgeFollowsTheTextureCoordinate) {
  addVertex(0, 0, 0);
  tess.texCoords[0][0][0] = 0.25f;
  // The bulge takes its time from the view in milliseconds, not from tess.shaderTime, which is 0
  // here: 1000 ms * 0.5 gives the 0.5 in the sum below.
  backEnd.refdef.time = 1000;
  deformRecord_t &b = addDeform(DEFORMKIND_BULGE);
  b.bulgeWidth = 1;
  b.bulgeHeight = 4;
  b.bulgeSpeed = 0.5f;
  RB_DeformTessGeometry();
  // (0.25 + 0.5) * 1024 / 2pi = 122.2
  EXPECT_EQ(position(0), (std::vector<float>{0, 0, tr.waveTableSin[122] * 4}));
}

TEST_F(DeformTest, NoisyNormalsStayUnitLength) {
  // A normal of length 2 shows the normalising even when no noise is added.
  addVertex(0, 0, 0, 0, 0, 2);
  addVertex(10, 20, 30);
  addDeform(DEFORMKIND_NORMAL).wave = wave(WAVE_SIN, 0, 0, 0, 1);
  RB_DeformTessGeometry();
  EXPECT_NEAR(tess.normal[0][2], 1.0f, 1e-5f) << "amplitude 0 only normalises";
  shader.deformCount = 0;
  addDeform(DEFORMKIND_NORMAL).wave = wave(WAVE_SIN, 0, 0.5f, 0, 1);
  tess.shaderTime = 0.3;
  RB_DeformTessGeometry();
  EXPECT_NEAR(VectorLength(tess.normal[1]), 1.0f, 1e-5f);
  // A changed z shows that the noise reached the normal; unit length alone would also hold for an
  // untouched one.
  EXPECT_NE(tess.normal[1][2], 1.0f);
}

// A 2 x 2 square facing -x at (10, 0, 0), coloured by its first vertex.
void addSquare(DeformTest &t) {
  const float corners[4][3] = {{10, -1, -1}, {10, 1, -1}, {10, 1, 1}, {10, -1, 1}};
  const float normal[3] = {-1, 0, 0};
  t.addQuad(corners, normal);
  // Only the first vertex gets a colour, so finding it on the last vertex of the new quad shows
  // that the sprite copies it to all four.
  tess.vertexColors[0][0] = 77;
  tess.vertexColors[0][3] = 99;
}

TEST_F(DeformTest, AutospriteRebuildsQuadsFacingTheView) {
  struct {
    const char *name;
    bool mirror, rotatedEntity;
    float left[3];
  } cases[] = {{"world", false, false, {0, 1, 0}},
               {"mirror", true, false, {0, -1, 0}},
               {"entity turned a quarter, scaled 2", false, true, {0.5f, 0, 0}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The last round replaced the quad, so the batch starts again from nothing.
    tess.numVertexes = tess.numIndexes = 0;
    shader.deformCount = 0;
    addDeform(DEFORMKIND_AUTOSPRITE);
    addSquare(*this);
    backEnd.viewParms.isMirror = c.mirror;
    backEnd.currentEntity = &tr.worldEntity;
    if (c.rotatedEntity) {
      entity = sceneEntity_t{};
      // In entity space the view's left becomes (2, 0, 0) and its up (0, 0, 2). The axes are
      // marked as not normalised, so both are halved by the axis length; otherwise the sprite
      // would be scaled twice.
      VectorSet(entity.e.axis[0], 0, 2, 0);
      VectorSet(entity.e.axis[1], -2, 0, 0);
      VectorSet(entity.e.axis[2], 0, 0, 2);
      entity.e.nonNormalizedAxes = 1;
      backEnd.currentEntity = &entity;
    }
    RB_DeformTessGeometry();
    ASSERT_EQ(tess.numVertexes, 4);
    ASSERT_EQ(tess.numIndexes, 6);
    // The radius is the distance from the centre to a corner, sqrt(2), times 0.707, which gives
    // back about half a side. The first corner is centre + left + up.
    float r = std::sqrt(2.0f) * 0.707f;
    float upScale = c.rotatedEntity ? 2.0f * 0.5f : 1.0f;  // the up axis in entity space is 2, halved
    for (int k = 0; k < 3; k++) {
      float up = k == 2 ? r * upScale : 0;
      EXPECT_NEAR(tess.xyz[0][k], (k == 0 ? 10 : 0) + c.left[k] * r * (c.rotatedEntity ? 2 : 1) + up, 1e-5f) << k;
    }
    EXPECT_EQ(tess.vertexColors[3][0], 77);
    EXPECT_EQ(tess.vertexColors[3][3], 99);
    // addQuad puts 2 here; 3 shows that the indexes were written anew.
    EXPECT_EQ(tess.indexes[2], 3u);
  }
  backEnd.viewParms.isMirror = 0;
}

TEST_F(DeformTest, MalformedSpriteBatchesWarnAndGoOn) {
  addDeform(DEFORMKIND_AUTOSPRITE);
  addSquare(*this);
  addVertex(0, 0, 0);
  fixtures::refHost().prints.clear();
  RB_DeformTessGeometry();
  EXPECT_EQ(fixtures::refPrinted(REFPRINT_WARNING), "Autosprite shader calc/test had odd vertex count\n");
  // The fifth vertex makes no full quad and is dropped after the warning.
  EXPECT_EQ(tess.numVertexes, 4);

  shader.deformCount = 0;
  addDeform(DEFORMKIND_AUTOSPRITE2);
  // Three indexes are half a quad, while the four vertices left by the first deform pass the
  // vertex check.
  tess.numIndexes = 3;
  fixtures::refHost().prints.clear();
  RB_DeformTessGeometry();
  EXPECT_EQ(fixtures::refPrinted(REFPRINT_WARNING), "Autosprite2 shader calc/test had odd index count");
}

TEST_F(DeformTest, Autosprite2KeepsTheLongAxisAndTurnsTheShortSides) {
  // 64 along x, 16 along y, lying flat; the viewer looks along +y.
  const float corners[4][3] = {{-32, -8, 0}, {32, -8, 0}, {32, 8, 0}, {-32, 8, 0}};
  addQuad(corners, kUp);
  // The short sides turn at right angles to both the long axis and the view direction. The
  // fixture's default view along +x would run along the long axis and leave no such direction.
  VectorSet(backEnd.viewParms.orientation.axis[0], 0, 1, 0);
  addDeform(DEFORMKIND_AUTOSPRITE2);
  RB_DeformTessGeometry();
  ASSERT_EQ(tess.numVertexes, 4);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(std::fabs(tess.xyz[i][0]), 32.0f) << i;
    EXPECT_NEAR(tess.xyz[i][1], 0.0f, 1e-6f) << i;
    EXPECT_NEAR(std::fabs(tess.xyz[i][2]), 8.0f, 1e-5f) << i;
  }
  // Each short side keeps its vertices at the two ends.
  EXPECT_EQ(tess.xyz[1][0], tess.xyz[2][0]);
  EXPECT_NEAR(tess.xyz[1][2], -tess.xyz[2][2], 1e-5f);
  EXPECT_NEAR(tess.xyz[0][2], -tess.xyz[3][2], 1e-5f);
  EXPECT_EQ(tess.numIndexes, 6);
}

struct TextDeformTest : DeformTest {
  void SetUp() override {
    DeformTest::SetUp();
    addSign();
    // The number added to DEFORMKIND_TEXT0 picks the slot of refdef.text, so these tests write
    // their text to slot 2.
    addDeform(DEFORMKIND_TEXT0 + 2);
  }
  // A sign 16 high facing -x, centred at (0, 0, 8), as the only quad of the batch.
  void addSign() {
    tess.numVertexes = tess.numIndexes = 0;
    const float corners[4][3] = {{0, 8, 0}, {0, -8, 0}, {0, -8, 16}, {0, 8, 16}};
    const float out[3] = {-1, 0, 0};
    addQuad(corners, out);
  }
  // Centres of the emitted quads along y.
  static std::vector<float> quadCentres() {
    std::vector<float> out;
    // Vertices 0 and 2 are opposite corners, so their mean is the centre.
    for (int q = 0; q < tess.numVertexes / 4; q++) out.push_back(0.5f * (tess.xyz[4 * q][1] + tess.xyz[4 * q + 2][1]));
    return out;
  }
};

TEST_F(TextDeformTest, CharactersBecomeQuadsAndBlanksGaps) {
  struct {
    const char *text;
    std::vector<float> centres;
  } cases[] = {{"AB", {6, -6}}, {"A B", {12, -12}}, {" ", {}}, {"", {}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    addSign();
    strcpy(backEnd.refdef.text[2], c.text);
    RB_DeformTessGeometry();
    EXPECT_EQ(quadCentres(), c.centres);
    EXPECT_EQ(tess.numIndexes, static_cast<int>(c.centres.size()) * 6);
  }
  // 'A' is 0x41: column 1, row 4 of the sheet; white, and 8 high either side of the middle.
  strcpy(backEnd.refdef.text[2], "A");
  addSign();
  RB_DeformTessGeometry();
  ASSERT_EQ(tess.numVertexes, 4);
  // A cell is 1/16 of the sheet each way: column 1 starts at 0.0625 and row 4 at 0.25, and the
  // opposite corner lies one cell further.
  EXPECT_EQ(tess.texCoords[0][0][0], 0.0625f);
  EXPECT_EQ(tess.texCoords[0][0][1], 0.25f);
  EXPECT_EQ(tess.texCoords[2][0][0], 0.125f);
  EXPECT_EQ(tess.texCoords[2][0][1], 0.3125f);
  EXPECT_EQ(tess.vertexColors[1][0], 255);
  EXPECT_EQ(tess.xyz[0][2], 16.0f);
  EXPECT_EQ(tess.xyz[2][2], 0.0f);
}

TEST_F(TextDeformTest, AnUnterminatedTextEndsAtItsSlot) {
  // The slot is filled without a terminator and the next one holds text, so reading past the end
  // would add quads and break the count.
  memset(backEnd.refdef.text[2], 'x', MAX_RENDER_STRING_LENGTH);
  strcpy(backEnd.refdef.text[3], "yyyy");
  RB_DeformTessGeometry();
  EXPECT_EQ(tess.numVertexes, 4 * MAX_RENDER_STRING_LENGTH);
  // 'x' is 0x78, so the quad at index 31 starts at row 7: 7/16 = 0.4375.
  EXPECT_EQ(tess.texCoords[4 * 31][0][1], ('x' >> 4) * 0.0625f);
}

}  // namespace
}  // namespace rtest
