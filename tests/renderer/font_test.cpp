// Fonts: description files read field by field, glyph shaders, the six-font cache and the
// refusals that leave the caller's record alone.
#include <cstring>
#include <string>

#include "tests/fixtures/renderer/font_writer.h"
#include "tests/renderer/shader_env.h"

namespace rtest {
namespace {

using fixtures::refPrinted;

// Writes font description files and their glyph sheets into the test's directory, registers them
// by size, and checks the record that RE_RegisterFont fills in. Refusals are seen in two ways: the
// caller's record keeps its fill pattern byte for byte, and the printed message matches. SetUp
// starts the renderer and clears the prints, so later messages come from the test itself.
// Registered fonts stay cached until the renderer shuts down, so the order of writing files,
// registering and restarting matters.
struct FontTest : ShaderTest {
  void SetUp() override {
    ShaderTest::SetUp();
    start();
    clearPrints();
  }
  void writeFont(int size) {
    fixtures::writeFontFile(dir.path(), size, fixtures::fontFileBytes(fixtures::sampleFont(size)));
    fixtures::writeFontSheets(dir.path(), size);
  }
  // A record the renderer must leave as it is.
  static fontData_t untouched() {
    fontData_t f;
    // Sets every byte, which lets same() compare whole records with memcmp and notice even a
    // partial write.
    memset(&f, 0xab, sizeof(f));
    return f;
  }
  static bool same(const fontData_t &a, const fontData_t &b) { return !memcmp(&a, &b, sizeof(a)); }
};

TEST_F(FontTest, TheDescriptionFileFillsTheRecord) {
  writeFont(12);
  // Sizes of zero or less fall back to 12, so all three passes must end at the same file.
  for (int size : {0, -5, 12}) {
    SCOPED_TRACE(size);
    fontData_t font = untouched();
    RE_RegisterFont("anything", size, &font);
    EXPECT_STREQ(font.name, "fonts/fontImage_12.dat");
    EXPECT_EQ(font.glyphScale, 1.0f);
    const fontData_t want = fixtures::sampleFont(12);
    for (int i = 0; i < GLYPHS_PER_FONT; i++) {
      const fontGlyph_t &g = font.glyphs[i], &w = want.glyphs[i];
      ASSERT_EQ(g.height, w.height);
      ASSERT_EQ(g.bottom, w.bottom);
      ASSERT_EQ(g.imageHeight, w.imageHeight);
      ASSERT_EQ(g.s2, w.s2);
      ASSERT_STREQ(g.shaderName, w.shaderName);
      // The glyph's shader: a 2D shader of its sheet, or the default one for no sheet.
      ASSERT_EQ(g.glyph, i ? RE_RegisterShaderNoMip(w.shaderName) : 0);
    }
    EXPECT_NE(font.glyphs[1].glyph, 0);
    // Glyphs 1 and 64 lie on different sheets and so need different shaders.
    EXPECT_NE(font.glyphs[1].glyph, font.glyphs[64].glyph);
    const shaderRecord_t *sheet = R_GetShaderByHandle(font.glyphs[1].glyph);
    EXPECT_EQ(sheet->lightmapIndex, LMINDEX_2D);
    // Without these flags the sheet has no smaller mip levels and r_picmip does not reduce it,
    // which keeps text sharp.
    EXPECT_FALSE(sheet->stages[0]->bundle[0].image[0]->flags & (IMGFLAG_MIPMAP | IMGFLAG_PICMIP));
  }
  EXPECT_EQ(refPrinted(REFPRINT_WARNING), "");
}

TEST_F(FontTest, FloatsAndIntegersAreLittleEndianOnEveryHost) {
  fontData_t spec = fixtures::sampleFont(16);
  // Four different bytes, so any wrong byte order gives another number.
  spec.glyphs[65].top = 0x01020304;
  std::vector<unsigned char> bytes = fixtures::fontFileBytes(spec);
  ASSERT_EQ(bytes.size(), static_cast<size_t>(FONT_FILE_SIZE));
  const unsigned char one[4] = {0x00, 0x00, 0x80, 0x3f};
  // The scale follows the glyphs: 256 records of 80 bytes end at 20480. The bytes 00 00 80 3f are
  // 1.0 with the lowest byte first.
  EXPECT_EQ(memcmp(&bytes[20480], one, 4), 0);
  // Byte 5204 is the start of top, the second integer of glyph 65, and holds the lowest byte, 04.
  EXPECT_EQ(bytes[65 * 80 + 4], 0x04);
  fixtures::writeFontFile(dir.path(), 16, bytes);
  fontData_t font = untouched();
  RE_RegisterFont("f", 16, &font);
  EXPECT_EQ(font.glyphScale, 1.0f);
  EXPECT_EQ(font.glyphs[65].top, 0x01020304);
  EXPECT_EQ(font.glyphs[200].t2, 0.5f);
}

TEST_F(FontTest, FilesOfAnotherSizeAreRefused) {
  std::vector<unsigned char> bytes = fixtures::fontFileBytes(fixtures::sampleFont(20));
  struct Case {
    int size;
    size_t bytes;
  };
  // One byte short, one byte long and empty. Each case has its own size, hence its own file name,
  // so none can meet another's file.
  for (const Case c : {Case{20, bytes.size() - 1}, Case{24, bytes.size() + 1}, Case{28, 0}}) {
    SCOPED_TRACE(c.bytes);
    std::vector<unsigned char> file(bytes);
    file.resize(c.bytes, 0);
    fixtures::writeFontFile(dir.path(), c.size, file);
    clearPrints();
    fontData_t font = untouched();
    RE_RegisterFont("f", c.size, &font);
    EXPECT_TRUE(same(font, untouched()));
    EXPECT_EQ(refPrinted(REFPRINT_WARNING), "RE_RegisterFont: FreeType code not available\n");
  }
  clearPrints();
  fontData_t font = untouched();
  RE_RegisterFont("f", 99, &font);  // no file at all
  EXPECT_TRUE(same(font, untouched()));
  EXPECT_EQ(refPrinted(REFPRINT_WARNING), "RE_RegisterFont: FreeType code not available\n");
  // A null name is turned down before the file is looked for. Its message is printed at
  // REFPRINT_ALL, apart from the warning just checked for size 99.
  RE_RegisterFont(nullptr, 12, &font);
  EXPECT_TRUE(same(font, untouched()));
  EXPECT_EQ(refPrinted(REFPRINT_ALL), "RE_RegisterFont: called with empty name\n");
}

TEST_F(FontTest, SixFontsAreCachedAndAskedAgainFromTheCache) {
  const int sizes[] = {12, 16, 20, 24, 28, 32};
  for (int size : sizes) writeFont(size);
  // The seventh file exists and is valid, so its refusal below can only come from the full cache.
  writeFont(36);
  fontData_t first;
  for (int size : sizes) {
    fontData_t font = untouched();
    RE_RegisterFont("f", size, &font);
    EXPECT_EQ(font.name, "fonts/fontImage_" + std::to_string(size) + ".dat");
    if (size == 12) first = font;
  }
  // A cached size comes from the cache, even with the cache full: the file is not read again.
  fixtures::writeFontFile(dir.path(), 12, {});
  // The file is now empty and would be refused if read, so an equal record proves that the cache
  // answered.
  fontData_t again = untouched();
  RE_RegisterFont("f", 12, &again);
  EXPECT_TRUE(same(again, first));
  EXPECT_EQ(refPrinted(REFPRINT_WARNING), "");
  // Only a seventh size is refused.
  fontData_t seventh = untouched();
  RE_RegisterFont("f", 36, &seventh);
  EXPECT_TRUE(same(seventh, untouched()));
  EXPECT_EQ(refPrinted(REFPRINT_WARNING), "RE_RegisterFont: Too many fonts registered already.\n");
}

TEST_F(FontTest, ARestartReadsTheFileAgain) {
  writeFont(12);
  fontData_t font = untouched();
  RE_RegisterFont("f", 12, &font);
  EXPECT_STREQ(font.name, "fonts/fontImage_12.dat");
  // Shutdown has to drop the cached fonts. If size 12 survived it, the call after start() would
  // fill the record from the cache instead of meeting the emptied file.
  RE_Shutdown(0);
  fixtures::writeFontFile(dir.path(), 12, {});
  start();
  // Removes what the second start() printed, leaving only the message of the registration below.
  clearPrints();
  fontData_t after = untouched();
  RE_RegisterFont("f", 12, &after);
  EXPECT_TRUE(same(after, untouched()));
  EXPECT_EQ(refPrinted(REFPRINT_WARNING), "RE_RegisterFont: FreeType code not available\n");
}

}  // namespace
}  // namespace rtest
