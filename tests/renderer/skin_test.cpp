// Skins: ".skin" files read with the comma tokenizer, one-shader skins, the registry's limits
// and answers, and the skin list.
#include <string>
#include <vector>

#include "tests/renderer/shader_env.h"

namespace rtest {
namespace {

using fixtures::refHost;
using fixtures::refPrinted;

// Starts the shader system on top of the base fixture and then drops what that printed, since
// several tests compare the printed text exactly.
struct SkinTest : ShaderTest {
  void SetUp() override {
    ShaderTest::SetUp();
    start();
    clearPrints();
  }
  void writeSkin(const std::string &name, const std::string &text) { fixtures::writeGameFile(dir.path(), name, text); }
  // The result is dereferenced unchecked: R_GetSkinByHandle answers the default skin for the
  // handles just outside the range, as a test below shows.
  static const skin_t &skin(rhandle_t h) { return *R_GetSkinByHandle(h); }
};

TEST_F(SkinTest, SurfaceLinesMapNamesToShaders) {
  struct Case {
    const char *title;
    std::string text;
    std::vector<std::pair<std::string, std::string>> surfaces;  // lower-case name, shader name
  };
  // In the second case the tag name goes together with its comma, so models/x/t.tga is read as a
  // name. No comma follows it, which makes u_body its shader and ,textures/a the next name. The
  // text is then used up, so that entry gets the default shader.
  const Case cases[] = {
      {"tag lines are skipped", "h_head,models/x/head.tga\ntag_head\n", {{"h_head", "models/x/head"}}},
      {"a tag line's shader starts the next entry", "tag_torso,models/x/t.tga\nu_body,textures/a\n",
       {{"models/x/t.tga", "u_body"}, {",textures/a", "<default>"}}},
      // The comma is stepped over only right after the name: a blank before it makes "," the shader.
      {"a blank before the comma", "Body , Skin/Red\n", {{"body", ","}, {"skin/red", "<default>"}}},
      {"names are lowered, quotes and comments read", "// a comment\n\"Upper Case\",textures/b /* more */\n",
       {{"upper case", "textures/b"}}},
      {"a last line without shader", "a_one,textures/a\nlonely", {{"a_one", "textures/a"}, {"lonely", "<default>"}}},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    // Each case needs its own file name: a name registered before would answer the earlier skin
    // and not the new text.
    std::string name = "models/x/s" + std::to_string(n++) + ".skin";
    writeSkin(name, c.text);
    rhandle_t h = RE_RegisterSkin(name.c_str());
    ASSERT_GT(h, 0);
    const skin_t &s = skin(h);
    EXPECT_EQ(s.name, name);
    ASSERT_EQ(s.numSurfaces, static_cast<int>(c.surfaces.size()));
    for (size_t i = 0; i < c.surfaces.size(); i++) {
      EXPECT_EQ(s.surfaces[i].name, c.surfaces[i].first);
      EXPECT_STREQ(s.surfaces[i].shader->name, c.surfaces[i].second.c_str());
      EXPECT_EQ(s.surfaces[i].shader->lightmapIndex, LMINDEX_NONE);
    }
  }
}

TEST_F(SkinTest, NamesMatchInAnyCaseAndFailuresAnswerTheDefault) {
  writeSkin("models/x/a.skin", fixtures::skinText({{"h_head", "textures/a"}}));
  rhandle_t h = RE_RegisterSkin("models/x/a.skin");
  ASSERT_GT(h, 0);
  EXPECT_EQ(RE_RegisterSkin("MODELS/X/A.skin"), h);

  // A missing file takes a handle once and answers 0 every time.
  int count = tr.numSkins;
  EXPECT_EQ(RE_RegisterSkin("models/x/missing.skin"), 0);
  EXPECT_EQ(RE_RegisterSkin("models/x/missing.skin"), 0);
  // Two failed calls add one entry: the failure is kept under its name and the second call finds
  // it there.
  EXPECT_EQ(tr.numSkins, count + 1);
  // So does a file without surfaces.
  writeSkin("models/x/tags.skin", "tag_head\ntag_weapon\n");
  // Both lines are tags, so no surface is left and the skin counts as failed although its file
  // exists.
  EXPECT_EQ(RE_RegisterSkin("models/x/tags.skin"), 0);
  // ".skin" is compared case-sensitively: this is a shader name.
  EXPECT_GT(RE_RegisterSkin("models/x/a.SKIN"), 0);

  // -1 and numSkins are the nearest handles on either side of the valid range 0 to numSkins - 1.
  EXPECT_STREQ(skin(-1).name, "<default skin>");
  EXPECT_STREQ(skin(tr.numSkins).name, "<default skin>");
  EXPECT_STREQ(skin(0).name, "<default skin>");
  EXPECT_EQ(skin(0).surfaces[0].shader, tr.defaultShader);

  clearPrints();
  EXPECT_EQ(RE_RegisterSkin(""), 0);
  EXPECT_EQ(RE_RegisterSkin(nullptr), 0);
  EXPECT_EQ(RE_RegisterSkin(std::string(64, 's').c_str()), 0);
  EXPECT_EQ(refPrinted(REFPRINT_DEVELOPER),
            "Empty name passed to RE_RegisterSkin\nEmpty name passed to RE_RegisterSkin\nSkin name exceeds MAX_XPATH\n");
}

TEST_F(SkinTest, AShaderNameIsOneSurfaceForAll) {
  rhandle_t h = RE_RegisterSkin("textures/a.tga");
  ASSERT_GT(h, 0);
  const skin_t &s = skin(h);
  ASSERT_EQ(s.numSurfaces, 1);
  EXPECT_STREQ(s.surfaces[0].name, "");
  // Compares pointers: the skin must hold the very record that a shader lookup without a lightmap
  // finds, not one with an equal name.
  EXPECT_EQ(s.surfaces[0].shader, R_FindShader("textures/a.tga", LMINDEX_NONE, 1));
}

TEST_F(SkinTest, ASkinKeeps256Surfaces) {
  std::vector<std::pair<std::string, std::string>> lines;
  // s0 to s255 are kept. The 44 lines from s256 on are counted but not stored, which is how the
  // warning can tell the full 300.
  for (int i = 0; i < 300; i++) lines.push_back({"s" + std::to_string(i), "textures/a"});
  writeSkin("models/x/many.skin", fixtures::skinText(lines));
  rhandle_t h = RE_RegisterSkin("models/x/many.skin");
  ASSERT_GT(h, 0);
  EXPECT_EQ(skin(h).numSurfaces, MAX_SKIN_SURFACES);
  EXPECT_STREQ(skin(h).surfaces[255].name, "s255");
  EXPECT_EQ(refPrinted(REFPRINT_WARNING),
            "WARNING: Ignoring excess surfaces (found 300, max is 256) in skin 'models/x/many.skin'!\n");
}

TEST_F(SkinTest, TheRegistryHolds1024Skins) {
  refHost().fsRoot = "";  // no files: every skin is a quick one-shader skin
  // Handle 0 belongs to the default skin, so 1 to 1023 are handed out in order and the table is
  // then full.
  for (int i = 1; i < MAX_SKINS; i++) ASSERT_EQ(RE_RegisterSkin(("k/" + std::to_string(i)).c_str()), i);
  clearPrints();
  EXPECT_EQ(RE_RegisterSkin("k/over"), 0);
  EXPECT_EQ(refPrinted(REFPRINT_WARNING), "WARNING: RE_RegisterSkin( 'k/over' ) MAX_SKINS hit\n");
  // A known name is looked up before the limit is checked, so a full registry still answers for
  // its own skins.
  EXPECT_EQ(RE_RegisterSkin("k/7"), 7);  // still found
}

TEST_F(SkinTest, CommaParseTokens) {
  struct Case {
    const char *text;
    std::vector<std::string> tokens;
  };
  // A comma ends a word but can also begin one, hence "a" and ",b". Inside quotes blanks and
  // commas are kept, and a quote or comment left open ends with the text.
  const Case cases[] = {
      {"a,b c", {"a", ",b", "c"}},
      {"  \"quoted, with blanks\" next", {"quoted, with blanks", "next"}},
      {"\"unterminated", {"unterminated"}},
      {"x /* open", {"x"}},
      {"// only a comment", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const char *p = c.text;
    std::vector<std::string> got;
    for (;;) {
      std::string t = CommaParse(&p);
      if (t.empty()) break;
      got.push_back(t);
    }
    EXPECT_EQ(got, c.tokens);
  }
  // A long word is cut to 1023 characters and consumed whole.
  std::string longWord(1500, 'w');
  longWord += " after";
  const char *p = longWord.c_str();
  // The 477 letters beyond the limit are swallowed with the word; if they stayed, the next call
  // would return them instead of "after".
  EXPECT_EQ(strlen(CommaParse(&p)), 1023u);
  EXPECT_STREQ(CommaParse(&p), "after");
  const char *null = nullptr;
  EXPECT_STREQ(CommaParse(&null), "");
  EXPECT_EQ(null, nullptr);
}

TEST_F(SkinTest, SkinListShowsEverySurface) {
  writeSkin("models/x/a.skin", fixtures::skinText({{"h_head", "textures/a"}, {"u_body", "textures/b"}}));
  RE_RegisterSkin("models/x/a.skin");
  clearPrints();
  R_SkinList_f();
  // A surface line is seven blanks, the name, " = " and the shader. The default skin's surface has
  // an empty name, which leaves eight blanks before the equals sign.
  EXPECT_EQ(refPrinted(REFPRINT_ALL), "------------------\n"
                                      "  0:<default skin> (1 surfaces)\n"
                                      "        = <default>\n"
                                      "  1:models/x/a.skin (2 surfaces)\n"
                                      "       h_head = textures/a\n"
                                      "       u_body = textures/b\n"
                                      "------------------\n");
}

}  // namespace
}  // namespace rtest
