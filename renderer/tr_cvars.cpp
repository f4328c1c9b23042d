// R_Register: the renderer's console variables, in registration order, and its commands.
#include "renderer/tr_cvars.h"

#include "renderer/tr_local.h"

// Defines the renderer's variable pointers and fills them from a table, so that adding a variable
// means adding data and not code. R_Register walks the rows in order, stores the record that
// Cvar_Get returns in each pointer, applies the row's range if it has one, and then adds the
// commands. R_Unregister walks the same command table to remove them and leaves the variables
// alone. The table has to follow the list in the header, and a range may only name a variable
// registered by then.
#define R_CVAR_DEFINE(name) cvar_t *name;
// Each entry becomes a global pointer, for example cvar_t *r_mode;, matching the extern
// declaration made from the same list. The pointers start out null, so reading a variable before
// R_Register has run dereferences null.
R_CVAR_LIST(R_CVAR_DEFINE)
#undef R_CVAR_DEFINE

namespace {

// A row without a range writes {}, which zeroes this struct and leaves var null; min and max are
// then ignored.
struct cvarRange_t {
  // The address of the pointer and not the pointer itself, because the record does not exist yet
  // when the table is initialised.
  cvar_t **var;  // the variable that gets the range (registered before or at this row)
  float min, max;
  // True where fractions make no sense, as for r_ext_multisample from 0 to 4; r_znear needs false
  // because its lower bound is 0.001.
  bool integral;
};

// One registration. The pointer's address serves both as the place to store the record and as the
// row's identity in R_Register.
struct cvarRow_t {
  cvar_t **var;
  // The console name can differ from the pointer's name: r_shadows is registered as cg_shadows.
  const char *name;
  // Null in the two rows whose default comes from a compile-time limit; R_Register supplies the
  // text for those.
  const char *defaultText;
  int flags;
  cvarRange_t range;  // applied right after this row's variable is created; var null: none
};

// Keeps the rows short. Rows that want only one of the two flags spell it out, as r_fullscreen
// does with CVAR_ARCHIVE and r_colorMipLevels with CVAR_LATCH.
constexpr int AL = CVAR_ARCHIVE | CVAR_LATCH;

// ORDER RCVARS
const cvarRow_t cvarRows[] = {
    {&r_allowExtensions, "r_allowExtensions", "1", AL, {}},
    {&r_ext_compressed_textures, "r_ext_compressed_textures", "0", AL, {}},
    {&r_ext_multitexture, "r_ext_multitexture", "1", AL, {}},
    {&r_ext_compiled_vertex_array, "r_ext_compiled_vertex_array", "1", AL, {}},
    {&r_ext_texture_env_add, "r_ext_texture_env_add", "1", AL, {}},
    {&r_ext_texture_filter_anisotropic, "r_ext_texture_filter_anisotropic", "0", AL, {}},
    {&r_ext_max_anisotropy, "r_ext_max_anisotropy", "2", AL, {}},
    {&r_picmip, "r_picmip", "1", AL, {}},
    {&r_roundImagesDown, "r_roundImagesDown", "1", AL, {}},
    // r_picmip's range waits until here.
    {&r_colorMipLevels, "r_colorMipLevels", "0", CVAR_LATCH, {&r_picmip, 0, 16, true}},
    {&r_detailtextures, "r_detailtextures", "1", AL, {}},
    {&r_texturebits, "r_texturebits", "0", AL, {}},
    {&r_colorbits, "r_colorbits", "0", AL, {}},
    {&r_stencilbits, "r_stencilbits", "8", AL, {}},
    {&r_depthbits, "r_depthbits", "0", AL, {}},
    {&r_ext_multisample, "r_ext_multisample", "0", AL, {&r_ext_multisample, 0, 4, true}},
    {&r_overBrightBits, "r_overBrightBits", "1", AL, {}},
    {&r_ignorehwgamma, "r_ignorehwgamma", "0", AL, {}},
    {&r_mode, "r_mode", "3", AL, {}},
    {&r_fullscreen, "r_fullscreen", "1", CVAR_ARCHIVE, {}},
    {&r_noborder, "r_noborder", "0", AL, {}},
    {&r_customwidth, "r_customwidth", "1600", AL, {}},
    {&r_customheight, "r_customheight", "1024", AL, {}},
    {&r_customPixelAspect, "r_customPixelAspect", "1", AL, {}},
    {&r_simpleMipMaps, "r_simpleMipMaps", "1", AL, {}},
    {&r_vertexLight, "r_vertexLight", "0", AL, {}},
    {&r_uifullscreen, "r_uifullscreen", "0", 0, {}},
    {&r_subdivisions, "r_subdivisions", "4", AL, {}},
    {&r_stereoEnabled, "r_stereoEnabled", "0", AL, {}},
    {&r_ignoreFastPath, "r_ignoreFastPath", "1", AL, {}},
    {&r_greyscale, "r_greyscale", "0", AL, {&r_greyscale, 0, 1, false}},
    {&r_displayRefresh, "r_displayRefresh", "0", CVAR_LATCH, {&r_displayRefresh, 0, 200, true}},
    {&r_fullbright, "r_fullbright", "0", CVAR_LATCH | CVAR_CHEAT, {}},
    {&r_mapOverBrightBits, "r_mapOverBrightBits", "2", CVAR_LATCH, {}},
    {&r_intensity, "r_intensity", "1", CVAR_LATCH, {}},
    {&r_singleShader, "r_singleShader", "0", CVAR_LATCH | CVAR_CHEAT, {}},
    {&r_lodCurveError, "r_lodCurveError", "250", CVAR_ARCHIVE | CVAR_CHEAT, {}},
    {&r_lodbias, "r_lodbias", "0", CVAR_ARCHIVE, {}},
    {&r_flares, "r_flares", "0", CVAR_ARCHIVE, {}},
    {&r_znear, "r_znear", "4", CVAR_CHEAT, {&r_znear, 0.001f, 200, false}},
    {&r_zproj, "r_zproj", "64", CVAR_ARCHIVE, {}},
    {&r_stereoSeparation, "r_stereoSeparation", "64", CVAR_ARCHIVE, {}},
    {&r_ignoreGLErrors, "r_ignoreGLErrors", "1", CVAR_ARCHIVE, {}},
    {&r_fastsky, "r_fastsky", "0", CVAR_ARCHIVE, {}},
    {&r_inGameVideo, "r_inGameVideo", "1", CVAR_ARCHIVE, {}},
    {&r_drawSun, "r_drawSun", "0", CVAR_ARCHIVE, {}},
    {&r_dynamiclight, "r_dynamiclight", "1", CVAR_ARCHIVE, {}},
    {&r_dlightBacks, "r_dlightBacks", "1", CVAR_ARCHIVE, {}},
    {&r_finish, "r_finish", "0", CVAR_ARCHIVE, {}},
    {&r_textureMode, "r_textureMode", "GL_LINEAR_MIPMAP_NEAREST", CVAR_ARCHIVE, {}},
    {&r_swapInterval, "r_swapInterval", "0", AL, {}},
    {&r_gamma, "r_gamma", "1", CVAR_ARCHIVE, {}},
    {&r_facePlaneCull, "r_facePlaneCull", "1", CVAR_ARCHIVE, {}},
    {&r_railWidth, "r_railWidth", "16", CVAR_ARCHIVE, {}},
    {&r_railCoreWidth, "r_railCoreWidth", "6", CVAR_ARCHIVE, {}},
    {&r_railSegmentLength, "r_railSegmentLength", "32", CVAR_ARCHIVE, {}},
    {&r_primitives, "r_primitives", "0", CVAR_ARCHIVE, {}},
    {&r_ambientScale, "r_ambientScale", "0.6", CVAR_CHEAT, {}},
    {&r_directedScale, "r_directedScale", "1", CVAR_CHEAT, {}},
    {&r_anaglyphMode, "r_anaglyphMode", "0", CVAR_ARCHIVE, {}},
    {&r_showImages, "r_showImages", "0", CVAR_TEMP, {}},
    {&r_debuglight, "r_debuglight", "0", CVAR_TEMP, {}},
    {&r_debugSort, "r_debugSort", "0", CVAR_CHEAT, {}},
    {&r_printShaders, "r_printShaders", "0", 0, {}},
    {&r_saveFontData, "r_saveFontData", "0", 0, {}},
    {&r_nocurves, "r_nocurves", "0", CVAR_CHEAT, {}},
    {&r_drawworld, "r_drawworld", "1", CVAR_CHEAT, {}},
    {&r_lightmap, "r_lightmap", "0", 0, {}},
    {&r_portalOnly, "r_portalOnly", "0", CVAR_CHEAT, {}},
    {&r_flareSize, "r_flareSize", "40", CVAR_CHEAT, {}},
    {&r_flareFade, "r_flareFade", "7", CVAR_CHEAT, {}},
    {&r_flareCoeff, "r_flareCoeff", "150", CVAR_CHEAT, {}},
    {&r_skipBackEnd, "r_skipBackEnd", "0", CVAR_CHEAT, {}},
    {&r_measureOverdraw, "r_measureOverdraw", "0", CVAR_CHEAT, {}},
    {&r_lodscale, "r_lodscale", "5", CVAR_CHEAT, {}},
    {&r_norefresh, "r_norefresh", "0", CVAR_CHEAT, {}},
    {&r_drawentities, "r_drawentities", "1", CVAR_CHEAT, {}},
    {&r_ignore, "r_ignore", "1", CVAR_CHEAT, {}},
    {&r_nocull, "r_nocull", "0", CVAR_CHEAT, {}},
    {&r_novis, "r_novis", "0", CVAR_CHEAT, {}},
    {&r_showcluster, "r_showcluster", "0", CVAR_CHEAT, {}},
    {&r_speeds, "r_speeds", "0", CVAR_CHEAT, {}},
    {&r_verbose, "r_verbose", "0", CVAR_CHEAT, {}},
    {&r_logFile, "r_logFile", "0", CVAR_CHEAT, {}},
    {&r_debugSurface, "r_debugSurface", "0", CVAR_CHEAT, {}},
    {&r_nobind, "r_nobind", "0", CVAR_CHEAT, {}},
    {&r_showtris, "r_showtris", "0", CVAR_CHEAT, {}},
    {&r_showsky, "r_showsky", "0", CVAR_CHEAT, {}},
    {&r_shownormals, "r_shownormals", "0", CVAR_CHEAT, {}},
    {&r_clear, "r_clear", "0", CVAR_CHEAT, {}},
    {&r_offsetfactor, "r_offsetfactor", "-1", CVAR_CHEAT, {}},
    {&r_offsetunits, "r_offsetunits", "-2", CVAR_CHEAT, {}},
    {&r_drawBuffer, "r_drawBuffer", "GL_BACK", CVAR_CHEAT, {}},
    {&r_lockpvs, "r_lockpvs", "0", CVAR_CHEAT, {}},
    {&r_noportals, "r_noportals", "0", CVAR_CHEAT, {}},
    {&r_shadows, "cg_shadows", "1", 0, {}},
    {&r_marksOnTriangleMeshes, "r_marksOnTriangleMeshes", "0", CVAR_ARCHIVE, {}},
    {&r_aviMotionJpegQuality, "r_aviMotionJpegQuality", "90", CVAR_ARCHIVE, {}},
    {&r_screenshotJpegQuality, "r_screenshotJpegQuality", "90", CVAR_ARCHIVE, {}},
    {&r_maxpolys, "r_maxpolys", nullptr, 0, {}},      // default "%d" of MAX_POLYS
    {&r_maxpolyverts, "r_maxpolyverts", nullptr, 0, {}},  // default "%d" of MAX_POLYVERTS
};
// A variable added to the header's list without a row here would keep a null pointer, so the build
// stops when the counts differ. Only the number is compared; the order has to be kept by hand.
static_assert(sizeof(cvarRows) / sizeof(cvarRows[0]) == R_NUM_CVARS);

// Name and handler stand together so that registration and removal work from the same list.
// Handlers take no parameters.
struct commandRow_t {
  const char *name;
  void (*handler)(void);
};

// Two names differ by a single letter: modellist runs R_Modellist_f and modelist runs
// R_ModeList_f.
const commandRow_t commandRows[] = {
    {"imagelist", R_ImageList_f},   {"shaderlist", R_ShaderList_f},   {"skinlist", R_SkinList_f},
    {"modellist", R_Modellist_f},   {"modelist", R_ModeList_f},       {"screenshot", R_ScreenShot_f},
    {"screenshotJPEG", R_ScreenShotJPEG_f}, {"gfxinfo", GfxInfo_f},  {"minimize", GLimp_Minimize},
};

}  // namespace

void R_Register(void) {
  // Sixteen characters hold any 32-bit int, whose longest text is 11 characters plus the
  // terminator.
  char maxPolys[16], maxPolyVerts[16];
  Com_sprintf(maxPolys, sizeof(maxPolys), "%d", MAX_POLYS);
  Com_sprintf(maxPolyVerts, sizeof(maxPolyVerts), "%d", MAX_POLYVERTS);

  for (const cvarRow_t &row : cvarRows) {
    const char *def = row.defaultText;
    // The row is recognised by the address of its pointer, not by its null default. A new row with
    // a null default needs a branch here as well, or null goes to Cvar_Get.
    if (row.var == &r_maxpolys) {
      def = maxPolys;
    } else if (row.var == &r_maxpolyverts) {
      def = maxPolyVerts;
    }
    *row.var = ri.Cvar_Get(row.name, def, row.flags);
    // The pointer is read at this moment, so the row order decides whether it is valid. The
    // r_colorMipLevels row limits r_picmip to 0..16, which works because r_picmip was registered
    // two rows earlier.
    if (row.range.var) {
      ri.Cvar_CheckRange(*row.range.var, row.range.min, row.range.max, row.range.integral);
    }
  }
  // The commands come last, when every variable pointer has been assigned.
  for (const commandRow_t &cmd : commandRows) {
    ri.Cmd_AddCommand(cmd.name, cmd.handler);
  }
}

// Removal goes by name alone, so the handlers play no part. The variable pointers keep their
// values, and the next R_Register assigns them again.
void R_Unregister(void) {
  for (const commandRow_t &cmd : commandRows) {
    ri.Cmd_RemoveCommand(cmd.name);
  }
}
