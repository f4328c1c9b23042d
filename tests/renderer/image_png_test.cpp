// The PNG reader on generated files: every colour type and depth, plain and Adam7, all filter
// types, transparency, split and empty IDAT chunks, and the refusals (a deflate bomb too).
#include <random>

#include "tests/renderer/image_env.h"

namespace {

using fixtures::ImageBytes;
using fixtures::Picture;
using fixtures::PngSpec;
using rtest::ImageTest;

// Builds PNG files from known samples, reads them with R_LoadPNG and compares the pixels with a
// separate calculation. randomSpec makes a description that is the same on each run for a given
// seed, fixtures::writePng turns it into a file, load reads that back, and expected works out the
// RGBA values from the same description. The refusal tests feed altered or hand-built files
// instead and want neither a picture nor a drop error. The last test calls UnfilterImage directly
// on a few bytes.
PngSpec randomSpec(int colourType, int depth, int w, int h, bool interlace, unsigned seed) {
  PngSpec s;
  s.width = w;
  s.height = h;
  s.colourType = colourType;
  s.depth = depth;
  s.interlace = interlace;
  std::mt19937 rng(seed);
  // The palette below has 12 entries, so indices stay under 12 even at depth 8, while depth 2
  // gives 0 to 3. For the other types the whole range of the depth is used, up to 65535 at depth
  // 16.
  const int max = colourType == 3 ? std::min(1 << depth, 12) : (1 << depth);
  s.samples.resize(static_cast<size_t>(w) * h * fixtures::pngChannels(colourType));
  for (auto &v : s.samples) v = static_cast<uint16_t>(rng() % max);
  if (colourType == 3)
    for (int i = 0; i < 12 * 3; i++) s.palette.push_back(static_cast<unsigned char>(rng()));
  return s;
}

// What the reader must make of the samples.
Picture expected(const PngSpec &s) {
  Picture p{s.width, s.height, {}};
  const int ch = fixtures::pngChannels(s.colourType);
  for (int i = 0; i < s.width * s.height; i++) {
    const uint16_t *v = &s.samples[static_cast<size_t>(i) * ch];
    // A 16-bit sample is reduced to its high byte without rounding: 0x12ff becomes 0x12.
    auto top = [&](uint16_t x) { return static_cast<unsigned char>(s.depth == 16 ? x >> 8 : x); };
    unsigned char px[4] = {0, 0, 0, 255};
    switch (s.colourType) {
      case 0: {
        // Shallow greys are stretched to the full range by a whole factor: 255 at depth 1, 85 at
        // depth 2, 17 at depth 4. Sample 2 at depth 2 thus becomes 170.
        const unsigned char g = s.depth < 8 ? static_cast<unsigned char>(v[0] * (255 / ((1 << s.depth) - 1))) : top(v[0]);
        px[0] = px[1] = px[2] = g;
        // The key is compared with the raw sample, before any scaling. Below depth 16 only its low
        // byte counts.
        if (s.trns.size() == 2 && v[0] == ((s.trns[0] << 8 | s.trns[1]) & (s.depth == 16 ? 0xffff : 0xff)))
          px[3] = 0;
        break;
      }
      case 2:
        for (int c = 0; c < 3; c++) px[c] = top(v[c]);
        if (s.trns.size() == 6) {
          bool same = true;
          // All three channels must match for the pixel to turn transparent. At depth 8 the high
          // bytes of the key are ignored, so 0x7f 2 matches sample 2.
          for (int c = 0; c < 3; c++)
            same &= s.depth == 16 ? v[c] == (s.trns[c * 2] << 8 | s.trns[c * 2 + 1]) : v[c] == s.trns[c * 2 + 1];
          if (same) px[3] = 0;
        }
        break;
      case 3:
        // v * 3 + 2 is the last byte of the entry, so 11 is the highest index that fits in 36
        // palette bytes. An index beyond the palette stays black.
        if (v[0] * 3u + 2 < s.palette.size()) memcpy(px, &s.palette[v[0] * 3], 3);
        // The alpha list may be shorter than the palette, and indices past its end stay opaque.
        if (v[0] < s.trns.size()) px[3] = s.trns[v[0]];
        break;
      case 4: px[0] = px[1] = px[2] = top(v[0]), px[3] = top(v[1]); break;
      default:
        for (int c = 0; c < 4; c++) px[c] = top(v[c]);
    }
    p.rgba.insert(p.rgba.end(), px, px + 4);
  }
  return p;
}

TEST_F(ImageTest, PngEveryTypeAndDepthPlainAndAdam7) {
  struct Type {
    int colourType;
    std::vector<int> depths;
  };
  const std::vector<Type> types = {{0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
  unsigned seed = 1;
  // The tiny sizes matter for Adam7, where passes can be empty: 1x1 has a pixel in the first pass
  // only, and 3x3 has none in the second and third.
  for (const Type &t : types)
    for (int depth : t.depths)
      for (bool interlace : {false, true})
        for (auto [w, h] : {std::pair{1, 1}, {3, 3}, {5, 7}, {13, 9}, {33, 2}}) {
          SCOPED_TRACE(testing::Message() << "type " << t.colourType << " depth " << depth << " "
                                          << (interlace ? "Adam7 " : "") << w << "x" << h);
          const PngSpec s = randomSpec(t.colourType, depth, w, h, interlace, seed++);
          rtest::Loaded r = load(R_LoadPNG, "a.png", fixtures::writePng(s));
          ASSERT_TRUE(r.ok);
          rtest::expectSame(r.picture, expected(s));
        }
}

TEST_F(ImageTest, PngTransparencyChunks) {
  struct Case {
    const char *name;
    int colourType, depth;
    std::vector<unsigned char> trns;
  };
  const std::vector<Case> cases = {
      {"grey 8", 0, 8, {0, 3}},
      {"grey 16", 0, 16, {0, 3}},
      {"grey 2", 0, 2, {0, 1}},
      {"RGB 8 through the low bytes", 2, 8, {0x7f, 2, 0x7f, 1, 0x7f, 3}},
      {"RGB 16", 2, 16, {0, 2, 0, 1, 0, 3}},
      {"palette", 3, 4, {10, 20, 30}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PngSpec s = randomSpec(c.colourType, c.depth, 6, 5, false, 77);
    // Small samples make hits on the keys likely. In the palette case index 3 lies past the three
    // alpha values and must stay opaque.
    for (auto &v : s.samples) v %= 4;
    // A random pixel matches all three channels only once in 64, so one match is planted for the
    // alpha check at the end.
    if (c.colourType == 2) s.samples[0] = 2, s.samples[1] = 1, s.samples[2] = 3;  // pixel 0 is the key
    s.trns = c.trns;
    const Picture want = expected(s);
    rtest::Loaded r = load(R_LoadPNG, "a.png", fixtures::writePng(s));
    ASSERT_TRUE(r.ok);
    rtest::expectSame(r.picture, want);
    if (c.colourType == 2) {
      EXPECT_EQ(r.picture.at(0, 0)[3], 0);
    }
  }
}

TEST_F(ImageTest, PngTwoBitGreyLevels) {
  PngSpec s = randomSpec(0, 2, 4, 1, false, 1);
  // The factor is 255 / 3 = 85, so the levels are 0, 85, 170 and 255.
  s.samples = {0, 1, 2, 3};
  rtest::Loaded r = load(R_LoadPNG, "a.png", fixtures::writePng(s));
  ASSERT_TRUE(r.ok);
  for (int x = 0; x < 4; x++) EXPECT_EQ(r.picture.at(x, 0)[0], x * 85);
}

TEST_F(ImageTest, PngIdatChunksSplitAndEmpty) {
  const PngSpec base = randomSpec(6, 8, 7, 6, true, 3);
  // The compressed stream runs across chunk borders, so neither single-byte chunks nor empty ones
  // at the start, middle or end may change the picture.
  for (std::vector<size_t> sizes : {std::vector<size_t>{1}, {5, 0, 3}, {0, 2, 0, 0, 9}, {40, 0}}) {
    PngSpec s = base;
    s.idatSizes = sizes;
    rtest::Loaded r = load(R_LoadPNG, "a.png", fixtures::writePng(s));
    ASSERT_TRUE(r.ok);
    rtest::expectSame(r.picture, expected(s));
  }
}

TEST_F(ImageTest, PngRefusalsGiveNoPicture) {
  const PngSpec good = randomSpec(2, 8, 4, 4, false, 9);
  // file changes the description before writing, so the result is a well-formed file of the
  // changed description. patched overwrites bytes of the finished file and leaves the rest as it
  // was.
  auto file = [&](auto change) {
    PngSpec s = good;
    change(s);
    return fixtures::writePng(s);
  };
  const ImageBytes ok = fixtures::writePng(good);
  auto patched = [&](size_t at, std::vector<unsigned char> bytes) {
    ImageBytes f = ok;
    std::copy(bytes.begin(), bytes.end(), f.begin() + at);
    return f;
  };
  const ImageBytes raw = fixtures::pngScanlines(good);
  ImageBytes longer = raw;
  // A scanline is one filter byte plus 4 * 3 colour bytes, 13 in all. The right stream has 52
  // bytes, this one 65 and the shorter one 51.
  longer.insert(longer.end(), raw.begin(), raw.begin() + 13);  // one scanline too many
  ImageBytes shorter(raw.begin(), raw.end() - 1);
  struct Case {
    const char *name;
    ImageBytes file;
  };
  // The signature takes bytes 0 to 7, the IHDR length 8 to 11 and its name 12 to 15. Width follows
  // at 16, height at 20, depth at 24, colour type at 25, then compression, filter and interlace.
  // With its checksum IHDR ends at byte 33, where the "no IDAT" file stops. Cutting 20 bytes
  // removes the 12 of IEND and the last 8 of the chunk before it.
  const std::vector<Case> cases = {
      {"filter type 5", file([](PngSpec &s) { s.filter = [](int line) { return line == 2 ? 5 : 0; }; })},
      {"signature", patched(1, {'Q'})},
      {"IHDR length", patched(11, {12})},
      {"RGB depth 4", patched(24, {4})},
      {"grey depth 3", patched(24, {3, 0})},
      {"compression method", patched(26, {1})},
      {"filter method", patched(27, {1})},
      {"interlace 2", patched(28, {2})},
      {"no width", patched(16, {0, 0, 0, 0})},
      {"too wide", patched(16, {0, 0, 0x20, 1})},
      {"palette without PLTE", file([](PngSpec &s) { s.colourType = 3; s.depth = 8; s.samples.resize(16); })},
      {"stream one scanline long", fixtures::pngAround(fixtures::zlibWrap(fixtures::deflateStored(longer), longer), 4, 4, 2, 8)},
      {"stream a byte short", fixtures::pngAround(fixtures::zlibWrap(fixtures::deflateStored(shorter), shorter), 4, 4, 2, 8)},
      {"deflate bomb", fixtures::pngAround(fixtures::zlibWrap(fixtures::deflateBomb(64u << 20), {}), 16, 16, 6, 8)},
      {"stream of 5 bytes", fixtures::pngAround({0x78, 1, 3, 0, 0}, 1, 1, 0, 8)},
      {"no IDAT", ImageBytes(ok.begin(), ok.begin() + 33)},
      {"IDAT past the end", ImageBytes(ok.begin(), ok.end() - 20)},
      {"empty file", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::refHost().prints.clear();
    rtest::Loaded r = load(R_LoadPNG, "a.png", c.file);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, -1);
  }
  fixtures::refHost().prints.clear();
  // The width bytes 0x20 0x01 make 8193. Here the text is checked too, as the loop above only asks
  // for a refusal.
  load(R_LoadPNG, "a.png", patched(16, {0, 0, 0x20, 1}));
  EXPECT_EQ(fixtures::refPrinted(REFPRINT_WARNING), "a.png: invalid image size\n");
}

// A small file claiming a large picture is refused before anything of that size is taken.
TEST_F(ImageTest, PngClaimedSizeIsCheckedBeforeAllocating) {
  // A 4096x4096 grey picture needs 4096 rows of 4097 bytes, and this stream unpacks to 300 bytes
  // more. The limit below is tied to the packed size, so a buffer of 16 MB would break it.
  const ImageBytes bomb = fixtures::deflateBomb(4096 * 4097 + 300);
  rtest::Loaded r = load(R_LoadPNG, "a.png", fixtures::pngAround(fixtures::zlibWrap(bomb, {}), 4096, 4096, 0, 8));
  EXPECT_FALSE(r.ok);
  EXPECT_LT(fixtures::refHost().rendererBytes, int64_t{2} * static_cast<int64_t>(bomb.size()));
}

TEST_F(ImageTest, PngNullArgumentsReturnAtOnce) {
  int w = 3, h = 3;
  // With a null name the sizes must stay untouched. The second call leaves out the size pointers,
  // which the reader must accept.
  R_LoadPNG(nullptr, nullptr, &w, &h);
  EXPECT_EQ(w, 3);
  byte *pic = nullptr;
  R_LoadPNG("missing.png", &pic, nullptr, nullptr);
  EXPECT_EQ(pic, nullptr);
}

TEST(UnfilterImage, RefusesNullDataZeroPixelsAndUnknownFilters) {
  // Two rows of a filter byte and three one-byte pixels. The first row uses filter 0, the second
  // names 9, which PNG does not define.
  byte rows[2 * 4] = {0, 1, 2, 3, 9, 1, 2, 3};
  EXPECT_FALSE(UnfilterImage(nullptr, 1, 3, 1));
  EXPECT_FALSE(UnfilterImage(rows, 1, 3, 0));
  // No rows or no width leaves nothing to undo and counts as success, unlike the pixel size of
  // zero above.
  EXPECT_TRUE(UnfilterImage(rows, 0, 3, 1));
  EXPECT_TRUE(UnfilterImage(rows, 2, 0, 1));
  EXPECT_FALSE(UnfilterImage(rows, 2, 3, 1));
}

}  // namespace
