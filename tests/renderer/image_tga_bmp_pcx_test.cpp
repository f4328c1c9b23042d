// The TGA, BMP and PCX readers on generated files: every supported layout against the picture
// written, and each refusal with its message, leaving nothing behind.
#include "tests/renderer/image_env.h"

namespace {

using fixtures::ImageBytes;
using fixtures::Picture;
using rtest::ImageTest;

Picture greyOf(Picture p) {
  for (size_t i = 0; i < p.rgba.size(); i += 4) p.rgba[i + 1] = p.rgba[i + 2] = p.rgba[i], p.rgba[i + 3] = 255;
  return p;
}

Picture opaque(Picture p) {
  for (size_t i = 3; i < p.rgba.size(); i += 4) p.rgba[i] = 255;
  return p;
}

TEST_F(ImageTest, TgaLayoutsReadBackAsWritten) {
  struct Case {
    int type, bits;
  };
  for (Case c : {Case{2, 24}, Case{2, 32}, Case{3, 8}, Case{10, 24}, Case{10, 32}})
    for (auto [w, h] : {std::pair{1, 1}, {2, 2}, {3, 5}, {17, 4}}) {
      SCOPED_TRACE(testing::Message() << "type " << c.type << " bits " << c.bits << " " << w << "x" << h);
      // Few colours, so the run-length coder makes runs that cross rows.
      Picture p = c.type == 10 ? fixtures::palettePicture(w, h, 3, 5) : fixtures::testPicture(w, h, 9, true);
      for (size_t i = 3; c.bits == 32 && i < p.rgba.size(); i += 8) p.rgba[i] = 17;
      const Picture want = c.bits == 8 ? greyOf(p) : c.bits == 24 ? opaque(p) : p;
      rtest::Loaded r = load(R_LoadTGA, "a.tga", fixtures::writeTga(p, c.type, c.bits));
      ASSERT_TRUE(r.ok) << r.message;
      rtest::expectSame(r.picture, want);
    }
}

TEST_F(ImageTest, TgaFirstFileRowIsTheBottomRow) {
  ImageBytes f = fixtures::tgaHeader(2, 24, 2, 2);
  f.insert(f.end(), {255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 255, 0});  // blue, red; green, green
  rtest::Loaded r = load(R_LoadTGA, "a.tga", f);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(std::vector<byte>(r.picture.at(0, 1), r.picture.at(0, 1) + 8),
            (std::vector<byte>{0, 0, 255, 255, 255, 0, 0, 255}));
}

TEST_F(ImageTest, TgaRunContinuesIntoTheRowAbove) {
  ImageBytes f = fixtures::tgaHeader(10, 24, 4, 2);
  f.insert(f.end(), {0x84, 0, 0, 255});                     // five red
  f.insert(f.end(), {0x02, 255, 0, 0, 255, 0, 0, 255, 0, 0});  // three blue
  rtest::Loaded r = load(R_LoadTGA, "a.tga", f);
  ASSERT_TRUE(r.ok);
  for (int x = 0; x < 4; x++) EXPECT_EQ(r.picture.at(x, 1)[0], 255) << x;
  EXPECT_EQ(r.picture.at(0, 0)[0], 255);
  for (int x = 1; x < 4; x++) EXPECT_EQ(r.picture.at(x, 0)[2], 255) << x;
}

TEST_F(ImageTest, TgaTopDownFlagWarnsAndLoadsBottomUp) {
  const Picture p = fixtures::testPicture(3, 2, 4);
  rtest::Loaded r = load(R_LoadTGA, "a.tga", fixtures::writeTga(p, 2, 24, 0x20));
  ASSERT_TRUE(r.ok);
  rtest::expectSame(r.picture, p);
  EXPECT_NE(fixtures::refPrinted(REFPRINT_WARNING).find("TGA file header declares top-down image, ignoring"),
            std::string::npos);
}

TEST_F(ImageTest, TgaRefusalsAreDropErrors) {
  auto withData = [](ImageBytes h, size_t n) {
    h.resize(h.size() + n, 7);
    return h;
  };
  struct Case {
    const char *name;
    ImageBytes file;
    const char *message;
  };
  const std::vector<Case> cases = {
      {"short header", ImageBytes(17, 0), "LoadTGA: header too short (a.tga)"},
      {"type 1", withData(fixtures::tgaHeader(1, 24, 1, 1), 3), "Only type 2 (RGB), 3 (gray), and 10 (RGB)"},
      {"colour map", withData(fixtures::tgaHeader(2, 24, 1, 1, 0, 1), 3), "LoadTGA: colormaps not supported"},
      {"16-bit RGB", withData(fixtures::tgaHeader(2, 16, 1, 1), 2), "Only 32 or 24 bit images supported"},
      {"16-bit grey", withData(fixtures::tgaHeader(3, 16, 1, 1), 2), "illegal pixel_size '16' in file 'a.tga'"},
      {"no width", fixtures::tgaHeader(2, 24, 0, 1), "LoadTGA: a.tga has an invalid image size"},
      {"23170 squared in 18 bytes", fixtures::tgaHeader(2, 32, 23170, 23170), "invalid image size"},
      {"over 8192 wide", withData(fixtures::tgaHeader(3, 8, 8193, 1), 8193), "invalid image size"},
      {"data one byte short", withData(fixtures::tgaHeader(2, 24, 2, 2), 11), "LoadTGA: file truncated (a.tga)"},
      {"identification past the end", fixtures::tgaHeader(2, 24, 1, 1, 5), "header too short"},
      {"runs too few for the size", withData(fixtures::tgaHeader(10, 32, 4096, 4096), 5 * 1000), "file truncated"},
      {"run-length header missing", withData(fixtures::tgaHeader(10, 24, 2, 1), 4), "file truncated"},
      {"raw packet short", withData(fixtures::tgaHeader(10, 24, 2, 1), 5), "file truncated"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ImageBytes f = c.file;
    if (std::string(c.name) == "identification past the end") f.resize(18);
    if (std::string(c.name) == "raw packet short") f[18] = 0x01;  // two raw pixels, one given
    if (std::string(c.name) == "run-length header missing") f[18] = 0x80;  // one run; no second packet
    rtest::Loaded r = load(R_LoadTGA, "a.tga", f);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, ERRLEVEL_DROP);
    EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
  }
}

TEST_F(ImageTest, TgaRunLengthSizeIsCheckedBeforeAllocating) {
  ImageBytes f = fixtures::tgaHeader(10, 32, 4096, 4096);
  f.resize(f.size() + 5000, 0xff);  // runs of 128 pixels: far too few
  rtest::Loaded r = load(R_LoadTGA, "a.tga", f);
  EXPECT_EQ(r.error, ERRLEVEL_DROP);
  EXPECT_EQ(fixtures::refHost().rendererBytes, 0);
}

TEST_F(ImageTest, MissingFilesGiveNoPicture) {
  for (rtest::Loader l : {R_LoadTGA, R_LoadBMP, R_LoadPCX, R_LoadPNG, R_LoadJPG}) {
    byte *pic = reinterpret_cast<byte *>(1);
    int w = 5, h = 5;
    l("missing.img", &pic, &w, &h);
    EXPECT_EQ(pic, nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
  }
}

Picture bmpExpected(Picture p, int bits) {
  if (bits == 16)
    for (size_t i = 0; i < p.rgba.size(); i += 4)
      for (int c = 0; c < 3; c++) p.rgba[i + c] &= 0xf8;
  return bits == 32 ? p : opaque(p);
}

TEST_F(ImageTest, BmpLayoutsReadBackAsWritten) {
  for (int bits : {8, 16, 24, 32})
    for (auto [w, h] : {std::pair{1, 1}, {3, 2}, {5, 3}, {6, 7}}) {
      SCOPED_TRACE(testing::Message() << bits << " bits " << w << "x" << h);
      const Picture p = bits == 8 ? fixtures::palettePicture(w, h, 20, 3) : fixtures::testPicture(w, h, 11, true);
      rtest::Loaded r = load(R_LoadBMP, "a.bmp", fixtures::writeBmp(p, bits));
      ASSERT_TRUE(r.ok) << r.message;
      rtest::expectSame(r.picture, bmpExpected(p, bits));
    }
}

TEST_F(ImageTest, BmpNegativeHeightReadsLikeThePositive) {
  const Picture p = fixtures::testPicture(3, 2, 8);
  rtest::Loaded up = load(R_LoadBMP, "a.bmp", fixtures::writeBmp(p, 24));
  rtest::Loaded down = load(R_LoadBMP, "b.bmp", fixtures::writeBmp(p, 24, true));
  ASSERT_TRUE(up.ok && down.ok);
  rtest::expectSame(down.picture, up.picture);
}

TEST_F(ImageTest, BmpRefusalsAreDropErrors) {
  const ImageBytes good = fixtures::writeBmp(fixtures::testPicture(3, 3, 2), 24);
  auto patched = [&](size_t at, std::vector<byte> bytes) {
    ImageBytes f = good;
    std::copy(bytes.begin(), bytes.end(), f.begin() + at);
    return f;
  };
  ImageBytes shortByOne = good;
  shortByOne.pop_back();  // the last row's padding is missing
  shortByOne[2] = static_cast<byte>(shortByOne.size());
  ImageBytes palette8 = fixtures::writeBmp(fixtures::palettePicture(2, 2, 2, 1), 8);
  palette8.resize(60);
  palette8[2] = 60, palette8[3] = 0;
  struct Case {
    const char *name;
    ImageBytes file;
    const char *message;
  };
  const std::vector<Case> cases = {
      {"short header", ImageBytes(53, 0), "LoadBMP: header too short (a.bmp)"},
      {"palette cut", palette8, "LoadBMP: header too short (a.bmp)"},
      {"offset past the end", patched(10, {0xff, 0xff, 0, 0}), "LoadBMP: invalid offset value in header (a.bmp)"},
      {"not BM", patched(0, {'X'}), "LoadBMP: only Windows-style BMP files supported (a.bmp)"},
      {"file size field", patched(2, {1}), "LoadBMP: header size does not match file size (1 vs. "},
      {"compressed", patched(30, {1}), "LoadBMP: only uncompressed BMP files supported (a.bmp)"},
      {"4-bit", patched(28, {4}), "LoadBMP: monochrome and 4-bit BMP files not supported (a.bmp)"},
      {"12-bit", patched(28, {12}), "LoadBMP: illegal pixel_size '12' in file 'a.bmp'"},
      {"no width", patched(18, {0}), "LoadBMP: a.bmp has an invalid image size"},
      {"huge height", patched(22, {0, 0, 0, 0x40}), "invalid image size"},
      {"padding counted", shortByOne, "LoadBMP: file truncated (a.bmp)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    rtest::Loaded r = load(R_LoadBMP, "a.bmp", c.file);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, ERRLEVEL_DROP);
    EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
  }
}

TEST_F(ImageTest, PcxReadsBackAsWritten) {
  for (auto [w, h] : {std::pair{1, 1}, {5, 3}, {64, 9}, {1023, 2}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    const Picture p = fixtures::palettePicture(w, h, 200, 6);
    rtest::Loaded r = load(R_LoadPCX, "a.pcx", fixtures::writePcx(p));
    ASSERT_TRUE(r.ok);
    rtest::expectSame(r.picture, p);
  }
}

TEST_F(ImageTest, PcxRefusalsPrintAndGiveNoPicture) {
  const ImageBytes good = fixtures::writePcx(fixtures::palettePicture(4, 4, 3, 2));
  ImageBytes badMarker = good;
  badMarker[badMarker.size() - 769] = 13;
  ImageBytes cut(good.begin(), good.begin() + 129);
  ImageBytes wide = fixtures::writePcx(fixtures::palettePicture(1024, 1, 3, 2));
  ImageBytes twoPlanes = good;
  twoPlanes[65] = 2;
  struct Case {
    const char *name;
    ImageBytes file;
    const char *message;
  };
  const std::vector<Case> cases = {
      {"short header", ImageBytes(127, 10), "PCX truncated: a.pcx\n"},
      {"width 1024", wide, "Bad or unsupported pcx file a.pcx (1024x1@8)\n"},
      {"two planes", twoPlanes, "Bad or unsupported pcx file a.pcx (4x4@8)\n"},
      {"palette marker", badMarker, "PCX missing palette: a.pcx\n"},
      {"data cut", cut, "PCX file truncated: a.pcx\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::refHost().prints.clear();
    rtest::Loaded r = load(R_LoadPCX, "a.pcx", c.file);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, -1);
    EXPECT_EQ(fixtures::refPrinted(REFPRINT_ALL), c.message);
  }
}

}  // namespace
