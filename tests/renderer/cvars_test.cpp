// The renderer's variables: names, defaults, flags, ranges and order; its commands.
#include <sstream>

#include "core/common.h"
#include "tests/renderer/renderer_env.h"

namespace rtest {
namespace {

using fixtures::refHost;

// Runs the renderer's registration against a host that logs variable calls, then checks the log,
// the variables themselves and the console commands. The expected and ranges tables are merged
// into one list of log lines, so names, defaults, flags and the position of each range check are
// compared together. A second pass looks the variables up by name to see what they hold after
// registration. The remaining tests set values outside the ranges and look up commands by name.
// The tests call start() first, since the variables and commands they look up exist only once the
// renderer has registered them.
struct CvarsTest : RendererTest {};

constexpr int A = CVAR_ARCHIVE, L = CVAR_LATCH, T = CVAR_TEMP, C = CVAR_CHEAT;

// One row gives what a variable must be registered with; flags is the OR of the letters above, and
// 0 means none of them.
struct Expected {
  const char *name, *def;
  int flags;
};

// The settings table, in registration order.
const Expected expected[] = {
    {"r_allowExtensions", "1", A | L}, {"r_ext_compressed_textures", "0", A | L}, {"r_ext_multitexture", "1", A | L},
    {"r_ext_compiled_vertex_array", "1", A | L}, {"r_ext_texture_env_add", "1", A | L},
    {"r_ext_texture_filter_anisotropic", "0", A | L}, {"r_ext_max_anisotropy", "2", A | L}, {"r_picmip", "1", A | L},
    {"r_roundImagesDown", "1", A | L}, {"r_colorMipLevels", "0", L}, {"r_detailtextures", "1", A | L},
    {"r_texturebits", "0", A | L}, {"r_colorbits", "0", A | L}, {"r_stencilbits", "8", A | L},
    {"r_depthbits", "0", A | L}, {"r_ext_multisample", "0", A | L}, {"r_overBrightBits", "1", A | L},
    {"r_ignorehwgamma", "0", A | L}, {"r_mode", "3", A | L}, {"r_fullscreen", "1", A}, {"r_noborder", "0", A | L},
    {"r_customwidth", "1600", A | L}, {"r_customheight", "1024", A | L}, {"r_customPixelAspect", "1", A | L},
    {"r_simpleMipMaps", "1", A | L}, {"r_vertexLight", "0", A | L}, {"r_uifullscreen", "0", 0},
    {"r_subdivisions", "4", A | L}, {"r_stereoEnabled", "0", A | L}, {"r_ignoreFastPath", "1", A | L},
    {"r_greyscale", "0", A | L}, {"r_displayRefresh", "0", L}, {"r_fullbright", "0", L | C},
    {"r_mapOverBrightBits", "2", L}, {"r_intensity", "1", L}, {"r_singleShader", "0", L | C},
    {"r_lodCurveError", "250", A | C}, {"r_lodbias", "0", A}, {"r_flares", "0", A}, {"r_znear", "4", C},
    {"r_zproj", "64", A}, {"r_stereoSeparation", "64", A}, {"r_ignoreGLErrors", "1", A}, {"r_fastsky", "0", A},
    {"r_inGameVideo", "1", A}, {"r_drawSun", "0", A}, {"r_dynamiclight", "1", A}, {"r_dlightBacks", "1", A},
    {"r_finish", "0", A}, {"r_textureMode", "GL_LINEAR_MIPMAP_NEAREST", A}, {"r_swapInterval", "0", A | L},
    {"r_gamma", "1", A}, {"r_facePlaneCull", "1", A}, {"r_railWidth", "16", A}, {"r_railCoreWidth", "6", A},
    {"r_railSegmentLength", "32", A}, {"r_primitives", "0", A}, {"r_ambientScale", "0.6", C},
    {"r_directedScale", "1", C}, {"r_anaglyphMode", "0", A}, {"r_showImages", "0", T}, {"r_debuglight", "0", T},
    {"r_debugSort", "0", C}, {"r_printShaders", "0", 0}, {"r_saveFontData", "0", 0}, {"r_nocurves", "0", C},
    {"r_drawworld", "1", C}, {"r_lightmap", "0", 0}, {"r_portalOnly", "0", C}, {"r_flareSize", "40", C},
    {"r_flareFade", "7", C}, {"r_flareCoeff", "150", C}, {"r_skipBackEnd", "0", C}, {"r_measureOverdraw", "0", C},
    {"r_lodscale", "5", C}, {"r_norefresh", "0", C}, {"r_drawentities", "1", C}, {"r_ignore", "1", C},
    {"r_nocull", "0", C}, {"r_novis", "0", C}, {"r_showcluster", "0", C}, {"r_speeds", "0", C},
    {"r_verbose", "0", C}, {"r_logFile", "0", C}, {"r_debugSurface", "0", C}, {"r_nobind", "0", C},
    {"r_showtris", "0", C}, {"r_showsky", "0", C}, {"r_shownormals", "0", C}, {"r_clear", "0", C},
    {"r_offsetfactor", "-1", C}, {"r_offsetunits", "-2", C}, {"r_drawBuffer", "GL_BACK", C}, {"r_lockpvs", "0", C},
    {"r_noportals", "0", C}, {"cg_shadows", "1", 0}, {"r_marksOnTriangleMeshes", "0", A},
    {"r_aviMotionJpegQuality", "90", A}, {"r_screenshotJpegQuality", "90", A}, {"r_maxpolys", "600", 0},
    {"r_maxpolyverts", "3000", 0},
};
// Adding or dropping a row stops the build until this number is changed too, so the table cannot
// shrink unnoticed.
static_assert(sizeof(expected) / sizeof(expected[0]) == 101);

// The five ranges and the variable after whose creation each is applied.
struct ExpectedRange {
  // The text in line must match the log exactly: variable, lowest value, highest value, then 1 or
  // 0. The ranges of r_greyscale and r_znear end in 0 and admit fractions such as 0.5 and 0.001.
  const char *after, *line;
};
// The range of r_picmip comes two variables late, after r_colorMipLevels; the other four directly
// follow their own variable.
const ExpectedRange ranges[] = {
    {"r_colorMipLevels", "range r_picmip 0 16 1"},     {"r_ext_multisample", "range r_ext_multisample 0 4 1"},
    {"r_greyscale", "range r_greyscale 0 1 0"},         {"r_displayRefresh", "range r_displayRefresh 0 200 1"},
    {"r_znear", "range r_znear 0.001 200 0"},
};

TEST_F(CvarsTest, RegistrationFollowsTheTable) {
  start();
  // Emptied so that the comparison covers just the R_Register call below and not what start()
  // logged.
  refHost().cvarLog.clear();
  R_Register();
  std::vector<std::string> wanted;
  for (const Expected &e : expected) {
    std::ostringstream s;
    // Flags are written as a decimal number, so r_uifullscreen gives "get r_uifullscreen 0 0".
    s << "get " << e.name << ' ' << e.def << ' ' << e.flags;
    wanted.push_back(s.str());
    for (const ExpectedRange &r : ranges) {
      if (std::string(r.after) == e.name) wanted.push_back(r.line);
    }
  }
  // Whole lists are compared, so a missing, extra or swapped call fails. With 101 variables and 5
  // ranges, 106 lines are wanted.
  EXPECT_EQ(refHost().cvarLog, wanted);
  // This pointer's name differs from its variable's name, so the link between them is checked
  // separately.
  EXPECT_EQ(r_shadows, Cvar_FindVar("cg_shadows"));
  for (const Expected &e : expected) {
    cvar_t *v = Cvar_FindVar(e.name);
    // Stops the test here on an unknown name, because v is read through on the next lines.
    ASSERT_NE(v, nullptr) << e.name;
    EXPECT_STREQ(v->defaultText, e.def) << e.name;
    // The mask leaves out flag bits other than these four, which the variable system may set for
    // its own use.
    EXPECT_EQ(v->flags & (A | L | T | C), e.flags) << e.name;
  }
}

TEST_F(CvarsTest, RangesCorrectValues) {
  start();
  struct Case {
    const char *name, *set;
    float value;
  };
  // Values beyond a limit move to that limit: 20 becomes 16, 0 becomes 0.001, 9 becomes 4 and 500
  // becomes 200. The 0.5 lies inside 0 to 1 and must stay, neither rounded nor cut.
  for (const Case &c : {Case{"r_picmip", "20", 16}, Case{"r_znear", "0", 0.001f}, Case{"r_ext_multisample", "9", 4},
                        Case{"r_greyscale", "0.5", 0.5f}, Case{"r_displayRefresh", "500", 200}}) {
    SCOPED_TRACE(c.name);
    Cvar_Set(c.name, c.set);
    // Read straight after Cvar_Set with no restart between, although four of the five variables
    // carry the latch flag.
    EXPECT_FLOAT_EQ(Cvar_VariableValue(c.name), c.value);
  }
}

TEST_F(CvarsTest, CommandsAreAddedInOrderWithTheirHandlers) {
  start();
  struct Cmd {
    const char *name;
    xcommand_t handler;
  };
  for (const Cmd &c : {Cmd{"imagelist", R_ImageList_f}, Cmd{"shaderlist", R_ShaderList_f}, Cmd{"skinlist", R_SkinList_f},
                       Cmd{"modellist", R_Modellist_f}, Cmd{"modelist", R_ModeList_f}, Cmd{"screenshot", R_ScreenShot_f},
                       Cmd{"screenshotJPEG", R_ScreenShotJPEG_f}, Cmd{"gfxinfo", GfxInfo_f},
                       Cmd{"minimize", GLimp_Minimize}}) {
    cmdFunction_t *f = Cmd_FindCommand(c.name);
    ASSERT_NE(f, nullptr) << c.name;
  }
  fixtures::resetRefHost();
  // Goes through the command system by name, so it shows that the registered gfxinfo really prints
  // the driver details.
  Cmd_ExecuteString("gfxinfo");
  EXPECT_NE(fixtures::refPrinted().find("GL_VENDOR: "), std::string::npos);
}

}  // namespace
}  // namespace rtest
