// The renderer's console variables: pointers to the records R_Register creates, read directly
// (integer, value, text, modified) by every renderer file.
#pragma once

#include "core/cvar.h"

// ORDER RCVARS: the order of registration in tr_cvars.cpp.
#define R_CVAR_LIST(X)                                                                            \
  X(r_allowExtensions) X(r_ext_compressed_textures) X(r_ext_multitexture)                         \
  X(r_ext_compiled_vertex_array) X(r_ext_texture_env_add) X(r_ext_texture_filter_anisotropic)     \
  X(r_ext_max_anisotropy) X(r_picmip) X(r_roundImagesDown) X(r_colorMipLevels) X(r_detailtextures) \
  X(r_texturebits) X(r_colorbits) X(r_stencilbits) X(r_depthbits) X(r_ext_multisample)            \
  X(r_overBrightBits) X(r_ignorehwgamma) X(r_mode) X(r_fullscreen) X(r_noborder) X(r_customwidth) \
  X(r_customheight) X(r_customPixelAspect) X(r_simpleMipMaps) X(r_vertexLight) X(r_uifullscreen)   \
  X(r_subdivisions) X(r_stereoEnabled) X(r_ignoreFastPath) X(r_greyscale) X(r_displayRefresh)     \
  X(r_fullbright) X(r_mapOverBrightBits) X(r_intensity) X(r_singleShader) X(r_lodCurveError)      \
  X(r_lodbias) X(r_flares) X(r_znear) X(r_zproj) X(r_stereoSeparation) X(r_ignoreGLErrors)        \
  X(r_fastsky) X(r_inGameVideo) X(r_drawSun) X(r_dynamiclight) X(r_dlightBacks) X(r_finish)       \
  X(r_textureMode) X(r_swapInterval) X(r_gamma) X(r_facePlaneCull) X(r_railWidth)                 \
  X(r_railCoreWidth) X(r_railSegmentLength) X(r_primitives) X(r_ambientScale) X(r_directedScale)  \
  X(r_anaglyphMode) X(r_showImages) X(r_debuglight) X(r_debugSort) X(r_printShaders)              \
  X(r_saveFontData) X(r_nocurves) X(r_drawworld) X(r_lightmap) X(r_portalOnly) X(r_flareSize)     \
  X(r_flareFade) X(r_flareCoeff) X(r_skipBackEnd) X(r_measureOverdraw) X(r_lodscale)              \
  X(r_norefresh) X(r_drawentities) X(r_ignore) X(r_nocull) X(r_novis) X(r_showcluster) X(r_speeds) \
  X(r_verbose) X(r_logFile) X(r_debugSurface) X(r_nobind) X(r_showtris) X(r_showsky)              \
  X(r_shownormals) X(r_clear) X(r_offsetfactor) X(r_offsetunits) X(r_drawBuffer) X(r_lockpvs)     \
  X(r_noportals) X(r_shadows) X(r_marksOnTriangleMeshes) X(r_aviMotionJpegQuality)                \
  X(r_screenshotJpegQuality) X(r_maxpolys) X(r_maxpolyverts)

#define R_CVAR_DECLARE(name) extern cvar_t *name;
R_CVAR_LIST(R_CVAR_DECLARE)
#undef R_CVAR_DECLARE

#define R_CVAR_COUNT_ONE(name) +1
inline constexpr int R_NUM_CVARS = 0 R_CVAR_LIST(R_CVAR_COUNT_ONE);
#undef R_CVAR_COUNT_ONE
static_assert(R_NUM_CVARS == 101, "the renderer registers 101 variables");

// Creates (or finds again) every variable above, applies the five ranges and adds the nine
// commands. Runs at every R_Init.
void R_Register(void);
// Removes the nine commands (RE_Shutdown).
void R_Unregister(void);
