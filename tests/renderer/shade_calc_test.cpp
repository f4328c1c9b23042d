// The shader calculations on the batch, headless: waveform tables and their evaluation, noise,
// colour, alpha and coordinate generators and modifiers, with exact values except where the
// fast reciprocal square root is involved.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

#include "tests/renderer/shade_calc_env.h"

namespace rtest {
namespace {

// Sets up a small batch in the globals tess, backEnd and tr, calls one calculation on it and
// compares the written coordinates or bytes with worked values. The wave tables are checked first
// because several later tests take their expected numbers straight from them. The calculations get
// a bare pointer and step through it once per vertex of the batch, so a test sets
// tess.numVertexes, directly or through addVertex, before the call and passes room for that many
// vertices. FogCalcTest adds a world with a fog volume, which the fog calculations look up through
// tess.fogNum.
TEST_F(ShadeCalcTest, WaveTablesHoldOnePeriodEach) {
  EXPECT_EQ(tr.waveTableSin[0], 0.0f);
  // The table steps by 360/1023 degrees, so entry 256 lies at 90.09 degrees, just past the peak
  // and below 1, and entry 1023 closes the circle near 0.
  EXPECT_FLOAT_EQ(tr.waveTableSin[256], static_cast<float>(std::sin(256 * (360.0f / 1023) * (M_PI / 180.0))));
  EXPECT_LT(tr.waveTableSin[256], 1.0f);
  EXPECT_GT(tr.waveTableSin[256], 0.9999f);
  EXPECT_NEAR(tr.waveTableSin[1023], 0.0f, 1e-6f);
  EXPECT_EQ(tr.waveTableSquare[511], 1.0f);
  EXPECT_EQ(tr.waveTableSquare[512], -1.0f);
  // The triangle climbs by 1/256 an entry to 1 at 256, falls to -1 at 768 and ends at -1/256; the
  // sawtooth is i/1024 and stops short of 1. All of these are binary fractions, so they can be
  // compared exactly.
  struct {
    int i;
    float triangle, sawtooth;
  } cases[] = {{0, 0, 0}, {128, 0.5f, 0.125f}, {256, 1, 0.25f}, {384, 0.5f, 0.375f}, {512, 0, 0.5f},
               {640, -0.5f, 0.625f}, {768, -1, 0.75f}, {1023, -1.0f / 256, 1023.0f / 1024}};
  for (const auto &c : cases) {
    EXPECT_EQ(tr.waveTableTriangle[c.i], c.triangle) << c.i;
    EXPECT_EQ(tr.waveTableSawtooth[c.i], c.sawtooth) << c.i;
    EXPECT_EQ(tr.waveTableInvSawtooth[c.i], 1 - c.sawtooth) << c.i;
  }
}

TEST_F(ShadeCalcTest, WavePositionsWrapAfterTruncationTowardZero) {
  // Frequency 0 takes time out of the position, leaving the phase alone: 0.25 * 1024 = entry 256.
  waveParms_t sine = wave(WAVE_SIN, 0, 1, 0.25f, 0);
  EXPECT_EQ(RB_EvalWaveForm(&sine, 0), tr.waveTableSin[256]);
  // The sawtooth shows the entry read: i / 1024.
  struct {
    // The position times 1024 is cut toward zero and then wrapped to 0..1023: -0.512 becomes 0,
    // -1.024 becomes -1 and so 1023, 1280 becomes 256. Rounding down instead would send -0.0005 to
    // entry 1023.
    float phase;
    int entry;
  } cases[] = {{-0.0005f, 0}, {-0.001f, 1023}, {-0.5f, 512}, {1.25f, 256}, {0.999f, 1022}};
  for (const auto &c : cases) {
    waveParms_t saw = wave(WAVE_SAWTOOTH, 0, 1, c.phase, 0);
    EXPECT_EQ(RB_EvalWaveForm(&saw, 0), tr.waveTableSawtooth[c.entry]) << c.phase;
  }
  // Position 0.75 lies in the negative half of the square: 2 + (-1) * 3 = -1. The evaluation
  // itself does not clamp, so a colour needs its own clamp.
  waveParms_t scaled = wave(WAVE_SQUARE, 2, 3, 0, 1);
  EXPECT_EQ(RB_EvalWaveForm(&scaled, 0.75), -1.0f);
}

TEST_F(ShadeCalcTest, TableForFuncRefusesNoneAndNoise) {
  for (int func : {int(WAVE_NONE), int(WAVE_NOISE), 99}) {
    // The message takes the name from tess.shader, which SetUp points at the fixture's shader.
    fixtures::RefError e = refError([&] { TableForFunc(func); });
    EXPECT_EQ(e.level, ERRLEVEL_DROP);
    EXPECT_EQ(e.message, "TableForFunc called with invalid function '" + std::to_string(func) +
                             "' in shader 'calc/test'");
  }
  EXPECT_EQ(TableForFunc(WAVE_TRIANGLE), tr.waveTableTriangle);
  EXPECT_EQ(TableForFunc(WAVE_INVERSE_SAWTOOTH), tr.waveTableInvSawtooth);
  // A noise wave has no table and the alpha calculation has no branch for it, so it drops here,
  // while RB_CalcWaveColor accepts the same kind of wave.
  waveParms_t noise = wave(WAVE_NOISE, 0, 1, 0, 1);
  EXPECT_EQ(refError([&] { RB_CalcWaveAlpha(&noise, tess.svars.colors[0]); }).level, ERRLEVEL_DROP);
}

TEST_F(ShadeCalcTest, NoiseRepeatsForASeedAndStaysInRange) {
  float first[64];
  for (int i = 0; i < 64; i++) first[i] = R_NoiseGet4f(i * 0.37f, i * 1.3f, -i * 0.71f, i * 0.05f);
  // The same seed as in SetUp must rebuild the same noise. The count of distinct values keeps a
  // constant function from passing.
  srand(7);
  R_NoiseInit();
  std::set<float> distinct;
  for (int i = 0; i < 64; i++) {
    EXPECT_EQ(R_NoiseGet4f(i * 0.37f, i * 1.3f, -i * 0.71f, i * 0.05f), first[i]) << i;
    distinct.insert(first[i]);
  }
  EXPECT_GT(distinct.size(), 32u);
  for (int i = 0; i < 2000; i++) {
    float v = R_NoiseGet4f(i * 0.173f - 100, i * 0.011f, i * 2.5f, -i * 0.3f);
    ASSERT_GE(v, -1.0f);
    ASSERT_LE(v, 1.0f);
  }
  // At integer points the noise is a table value itself, so a lattice point is continuous.
  float a = R_NoiseGet4f(3, 4, 5, 6);
  EXPECT_NEAR(R_NoiseGet4f(3.0001f, 4, 5, 6), a, 0.01f);
}

TEST_F(ShadeCalcTest, FastReciprocalSquareRootIsCloseToExact) {
  for (float x : {0.25f, 1.0f, 2.0f, 1000.0f, 123456.0f}) {
    EXPECT_NEAR(RB_FastRsqrt(x) * std::sqrt(x), 1.0f, 1e-5f) << x;
  }
  // Zero times an infinite factor would be NaN, so a result of 0 shows that the factor for length
  // 0 stays finite.
  vec3_t zero = {0, 0, 0};
  RB_FastNormalize(zero);
  EXPECT_EQ(zero[0], 0.0f);
}

TEST_F(ShadeCalcTest, ScrollShiftsByTheFractionOfTheDistance) {
  // The distance is speed * time less its floor, which keeps the shift in 0..1 even for negative
  // products: 0.5 * 3 = 1.5 gives 0.5, and 0.5 * -0.5 = -0.25 gives 0.75.
  struct {
    double time;
    float shift;
  } cases[] = {{3.0, 0.5f}, {-0.5, 0.75f}, {0, 0}, {10.25, 0.125f}};
  const float speed[2] = {0.5f, -0.5f};
  for (const auto &c : cases) {
    tess.numVertexes = 1;
    tess.shaderTime = c.time;
    float st[2] = {0.125f, 0.0f};
    RB_CalcScrollTexCoords(speed, st);
    EXPECT_EQ(st[0], 0.125f + c.shift) << c.time;
    double b = -0.5 * c.time;
    EXPECT_EQ(st[1], static_cast<float>(b - std::floor(b))) << c.time;
  }
}

TEST_F(ShadeCalcTest, RotateScaleTransformAndStretchMoveCoordinates) {
  tess.numVertexes = 2;
  tess.shaderTime = 1;
  float st[4] = {0, 0, 1, 0};
  // 90 degrees a second for one second turns backwards by 256 entries, which wraps to 768 for the
  // sine; the cosine is read 256 further on, at 0. About the centre (0.5, 0.5) this takes (0, 0)
  // to about (0, 1) and (1, 0) to about (0, 0).
  RB_CalcRotateTexCoords(90, st);
  float sn = tr.waveTableSin[768], cs = tr.waveTableSin[0];  // index -256
  EXPECT_LT(sn, -0.9999f);
  EXPECT_EQ(cs, 0.0f);
  EXPECT_EQ(st[0], 0.5f - 0.5f * cs + 0.5f * sn);
  EXPECT_EQ(st[1], 0.5f - 0.5f * sn - 0.5f * cs);
  EXPECT_EQ(st[2], cs + 0.5f - 0.5f * cs + 0.5f * sn);
  EXPECT_EQ(st[3], sn + 0.5f - 0.5f * sn - 0.5f * cs);

  float scaled[4] = {1, 2, 3, 4};
  const float scale[2] = {2, 0.5f};
  RB_CalcScaleTexCoords(scale, scaled);
  EXPECT_EQ(std::vector<float>(scaled, scaled + 4), (std::vector<float>{2, 1, 6, 2}));

  texModRecord_t tmi = {};
  // Four different entries expose a swapped row and column: (1, 1) gives s = 1 + 2 + 10 = 13 and t
  // = 3 + 4 + 20 = 27.
  tmi.matrix[0][0] = 1;
  tmi.matrix[1][0] = 2;
  tmi.matrix[0][1] = 3;
  tmi.matrix[1][1] = 4;
  tmi.translate[0] = 10;
  tmi.translate[1] = 20;
  float moved[4] = {1, 1, 2, 0};
  RB_CalcTransformTexCoords(&tmi, moved);
  EXPECT_EQ(std::vector<float>(moved, moved + 4), (std::vector<float>{13, 27, 12, 26}));

  // A wave of 2 halves the picture about its centre.
  waveParms_t two = wave(WAVE_SQUARE, 1, 1, 0, 0);
  float stretched[4] = {0, 0, 1, 1};
  RB_CalcStretchTexCoords(&two, stretched);
  EXPECT_EQ(std::vector<float>(stretched, stretched + 4), (std::vector<float>{0.25f, 0.25f, 0.75f, 0.75f}));
  waveParms_t zero = wave(WAVE_SQUARE, 0, 0, 0, 0);
  float infinite[2] = {1, 1};
  // The array holds a single coordinate pair, so the count must drop from 2 to 1 before the call.
  tess.numVertexes = 1;
  RB_CalcStretchTexCoords(&zero, infinite);
  EXPECT_FALSE(std::isfinite(infinite[0])) << "a zero wave divides by zero without an error";
}

TEST_F(ShadeCalcTest, TurbulenceUsesPositionAndTimeButNotBase) {
  // The position adds 512/1024 = 0.5 to the s lookup and 256/1024 = 0.25 to the t lookup. A base
  // of 100 would throw both results far off if it were added.
  addVertex(512, 256, 0);
  tess.shaderTime = 0.5;
  waveParms_t w = wave(WAVE_SIN, 100, 0.5f, 0.125f, 0.25f);
  float st[2] = {1, 2};
  RB_CalcTurbulentTexCoords(&w, st);
  // now = 0.125 + 0.125: s reads (0.5 + 0.25) * 1024, t (0.25 + 0.25) * 1024.
  EXPECT_EQ(st[0], 1 + tr.waveTableSin[768] * 0.5f);
  EXPECT_EQ(st[1], 2 + tr.waveTableSin[512] * 0.5f);
}

TEST_F(ShadeCalcTest, EnvironmentCoordinatesReflectTheViewer) {
  // The coordinates come from the y and z parts of the reflection, so one along x in either
  // direction lands on 0.5. Only the later viewer on +y moves s, to 0.5 + 0.5 * 1.
  VectorSet(backEnd.orientation.viewOrigin, 100, 0, 0);
  addVertex(0, 0, 0, 1, 0, 0);  // faces the viewer: the reflection is the viewer
  addVertex(0, 0, 0, 0, 0, 1);  // grazing: the reflection runs away
  float st[4];
  RB_CalcEnvironmentTexCoords(st);
  EXPECT_NEAR(st[0], 0.5f, 1e-6f);
  EXPECT_NEAR(st[1], 0.5f, 1e-6f);
  EXPECT_NEAR(st[2], 0.5f, 1e-6f);
  EXPECT_NEAR(st[3], 0.5f, 1e-6f);
  VectorSet(backEnd.orientation.viewOrigin, 0, 100, 0);
  tess.numVertexes = 1;
  VectorSet(tess.normal[0], 0, 1, 0);
  RB_CalcEnvironmentTexCoords(st);
  EXPECT_NEAR(st[0], 1.0f, 1e-5f);
}

TEST_F(ShadeCalcTest, EntityColoursAndAlphas) {
  tess.numVertexes = 2;
  byte colors[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  // Without a current entity the calculations must return before reading its colour.
  backEnd.currentEntity = nullptr;
  RB_CalcColorFromEntity(colors[0]);
  RB_CalcAlphaFromOneMinusEntity(colors[0]);
  EXPECT_EQ(colors[1][3], 8) << "no entity: unchanged";
  entity.e.shaderRGBA[0] = 10;
  entity.e.shaderRGBA[1] = 20;
  entity.e.shaderRGBA[2] = 30;
  entity.e.shaderRGBA[3] = 40;
  backEnd.currentEntity = &entity;
  RB_CalcColorFromEntity(colors[0]);
  EXPECT_EQ(std::vector<int>(colors[1], colors[1] + 4), (std::vector<int>{10, 20, 30, 40}));
  // The inverse covers alpha too: 255 - 40 = 215. The two alpha calculations after it must leave
  // the red, green and blue from this step alone.
  RB_CalcColorFromOneMinusEntity(colors[0]);
  EXPECT_EQ(std::vector<int>(colors[0], colors[0] + 4), (std::vector<int>{245, 235, 225, 215}));
  RB_CalcAlphaFromEntity(colors[0]);
  EXPECT_EQ(colors[1][3], 40);
  EXPECT_EQ(colors[1][0], 245);
  RB_CalcAlphaFromOneMinusEntity(colors[0]);
  EXPECT_EQ(colors[0][3], 215);
}

TEST_F(ShadeCalcTest, WaveColourAndAlphaAreClampedAndRounded) {
  tess.numVertexes = 1;
  struct {
    waveParms_t w;
    float identityLight;
    int rgb, alpha;
  } cases[] = {
      {wave(WAVE_SQUARE, 0.5f, 0.25f, 0, 0), 1, 191, 191},  // 0.75: rounded 191.25, truncated 191
      {wave(WAVE_SQUARE, 0.5f, 0.25f, 0, 0), 0.5f, 96, 191},  // 95.625 rounds up; alpha has no identity light
      {wave(WAVE_SQUARE, 2, 1, 0, 0), 1, 255, 255},
      {wave(WAVE_SQUARE, -1, 0.5f, 0, 0), 1, 0, 0},
      {wave(WAVE_SAWTOOTH, 0, 1, 0, 0), 1, 0, 0},
  };
  for (const auto &c : cases) {
    // Identity light scales the colour before the clamp and the rounding: 0.75 * 0.5 * 255 =
    // 95.625, stored as 96.
    tr.identityLight = c.identityLight;
    byte color[4] = {9, 9, 9, 9};
    RB_CalcWaveColor(&c.w, color);
    EXPECT_EQ(std::vector<int>(color, color + 4), (std::vector<int>{c.rgb, c.rgb, c.rgb, 255})) << c.w.base;
    color[3] = 9;
    RB_CalcWaveAlpha(&c.w, color);
    EXPECT_EQ(color[3], c.alpha) << c.w.base;
    EXPECT_EQ(color[0], c.rgb);
  }
  // Noise waves take the noise at the origin and the phase shifts time.
  waveParms_t noise = wave(WAVE_NOISE, 0.5f, 0.5f, 1, 1);
  tess.shaderTime = 1;
  byte color[4];
  RB_CalcWaveColor(&noise, color);
  // The last argument is (time + phase) * frequency = 2. Noise lies in -1..1, so g stays in 0..1
  // and needs no clamp.
  float g = 0.5f + R_NoiseGet4f(0, 0, 0, 2) * 0.5f;
  EXPECT_EQ(color[0], static_cast<byte>(lrintf(255 * g)));
}

TEST_F(ShadeCalcTest, DiffuseColourLightsFacingVerticesAndCaps) {
  entity.ambientLight[0] = entity.ambientLight[1] = entity.ambientLight[2] = 20;
  // These bytes differ from the float ambient of 20, so the result tells which was used: a vertex
  // turned away from the light copies the bytes as they are, a lit one adds directed light to the
  // floats.
  const byte ambient[4] = {20, 21, 22, 255};
  memcpy(&entity.ambientLightInt, ambient, 4);
  VectorSet(entity.lightDir, 0, 0, 1);
  VectorSet(entity.directedLight, 100, 300, 10.5f);
  backEnd.currentEntity = &entity;
  addVertex(0, 0, 0, 0, 0, 1);
  addVertex(0, 0, 0, 0, 0, -1);
  // Here the cosine is 0.8: 20 + 80 = 100, 20 + 240 caps at 255, and 20 + 8.4 is stored as 28.
  addVertex(0, 0, 0, 0, 0.6f, 0.8f);
  byte colors[3][4];
  RB_CalcDiffuseColor(colors[0]);
  EXPECT_EQ(std::vector<int>(colors[0], colors[0] + 4), (std::vector<int>{120, 255, 30, 255}));  // 30.5 rounds to even
  EXPECT_EQ(std::vector<int>(colors[1], colors[1] + 4), (std::vector<int>{20, 21, 22, 255}));
  EXPECT_EQ(std::vector<int>(colors[2], colors[2] + 4), (std::vector<int>{100, 255, 28, 255}));
}

TEST_F(ShadeCalcTest, SpecularAlphaStaysInRange) {
  // The light sits at (-960, 1980, 96); a viewer on the mirrored ray sees the full highlight.
  vec3_t toLight = {-960, 1980, 96};
  VectorNormalize(toLight);
  addVertex(0, 0, 0, 0, 1, 0);
  addVertex(0, 0, 0, 1, 0, 0);
  // Mirroring the light's direction about the first normal, +y, flips x and z and gives exactly
  // this viewer position. The second normal, +x, faces away from the light.
  VectorSet(backEnd.orientation.viewOrigin, 960, 1980, -96);
  byte colors[3][4] = {};
  RB_CalcSpecularAlpha(colors[0]);
  EXPECT_GE(colors[0][3], 254);
  EXPECT_LT(colors[1][3], 254);
  // A viewer behind the surface: the reflection points away from it.
  VectorSet(backEnd.orientation.viewOrigin, 0, -1000, 0);
  // A nonzero start shows that 0 is written, not left over.
  colors[0][3] = 9;
  RB_CalcSpecularAlpha(colors[0]);
  EXPECT_EQ(colors[0][3], 0);
  // A light much closer than the viewer's distance cannot overflow past 255.
  VectorSet(backEnd.orientation.viewOrigin, -960, 1980, 96);
  tess.numVertexes = 1;
  VectorSet(tess.normal[0], 3, 3, 3);  // not unit: the reflection grows
  RB_CalcSpecularAlpha(colors[0]);
  EXPECT_EQ(colors[0][3], 255);
}

// Owns the world and fogs that tr.world points to, so TearDown clears the pointer before they go
// out of scope.
struct FogCalcTest : ShadeCalcTest {
  worldMap_t world = {};
  fogVolume_t fogs[2] = {};
  void SetUp() override {
    ShadeCalcTest::SetUp();
    world.numfogs = 2;
    world.fogs = fogs;
    fogs[1].tcScale = 1.0f / 256;
    tr.world = &world;
    tess.fogNum = 1;
    // A view looking down +x from the origin: the model-view matrix maps x to -z.
    backEnd.orientation.modelMatrix[2] = -1;
  }
  void TearDown() override {
    tr.world = nullptr;
    ShadeCalcTest::TearDown();
  }
};

TEST_F(FogCalcTest, CoordinatesWithoutASurfacePlane) {
  addVertex(0, 0, 0);
  // Distance times tcScale gives 256/256 = 1, plus an offset of half a 256th. Without a surface
  // the vertex counts as inside the fog, and t is 31/32.
  addVertex(256, 0, 0);
  float st[4];
  RB_CalcFogTexCoords(st);
  EXPECT_EQ(st[0], 1.0f / 512);
  EXPECT_EQ(st[1], 31.0f / 32);
  EXPECT_EQ(st[2], 1 + 1.0f / 512);
  EXPECT_EQ(st[3], 31.0f / 32);
}

TEST_F(FogCalcTest, EyeOutsideTheSurfaceRampsDepth) {
  fogs[1].hasSurface = 1;
  fogs[1].surface[2] = -1;  // the fog below z = 0: its plane faces into it
  VectorSet(backEnd.orientation.viewOrigin, 0, 0, 64);  // above: outside
  addVertex(0, 0, 0);
  addVertex(0, 0, -64);
  addVertex(0, 0, 10);
  float st[6];
  RB_CalcFogTexCoords(st);
  // t = -z below the surface, eyeT = -64.
  EXPECT_EQ(st[1], 1.0f / 32);
  // With the eye outside, t grows with the part of the ray that lies in the fog: 64 of 128 units,
  // so 1/32 + 15/32 = 0.5. Points on or above the surface stay at 1/32.
  EXPECT_EQ(st[3], 1.0f / 32 + 30.0f / 32 * 64 / (64 + 64.0f));
  EXPECT_EQ(st[5], 1.0f / 32);
  VectorSet(backEnd.orientation.viewOrigin, 0, 0, -8);  // inside
  RB_CalcFogTexCoords(st);
  EXPECT_EQ(st[1], 31.0f / 32);
  EXPECT_EQ(st[5], 1.0f / 32);
}

TEST_F(FogCalcTest, ModulationScalesTheChosenBytes) {
  addVertex(0, 0, 0);     // at the eye: no fog
  // 4096 * tcScale = 16, far beyond full fog, so the factor left for the chosen bytes is 0. The
  // colours are refilled before each call because the scaling happens in place.
  addVertex(4096, 0, 0);  // far: full fog
  byte colors[2][4];
  memset(colors, 200, sizeof(colors));
  RB_CalcModulateColorsByFog(colors[0]);
  EXPECT_EQ(std::vector<int>(colors[0], colors[0] + 4), (std::vector<int>{200, 200, 200, 200}));
  EXPECT_EQ(std::vector<int>(colors[1], colors[1] + 4), (std::vector<int>{0, 0, 0, 200}));
  memset(colors, 200, sizeof(colors));
  RB_CalcModulateAlphasByFog(colors[0]);
  EXPECT_EQ(std::vector<int>(colors[1], colors[1] + 4), (std::vector<int>{200, 200, 200, 0}));
  memset(colors, 200, sizeof(colors));
  RB_CalcModulateRGBAsByFog(colors[0]);
  EXPECT_EQ(std::vector<int>(colors[1], colors[1] + 4), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(colors[0][3], 200);
}

}  // namespace
}  // namespace rtest
