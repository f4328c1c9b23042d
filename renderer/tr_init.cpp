// The renderer's start and stop: GetRefAPI, R_Init, registration, shutdown, the default GL
// state, the gfxinfo report and the video mode table.
#include <cstring>

#include "renderer/tr_local.h"
#include "renderer/tr_present.h"

// Brings the renderer up and down and hands its entry points to the host. GetRefAPI stores the
// host's callbacks in ri, which nearly everything else here calls, so it has to run first.
// RE_BeginRegistration then runs R_Init, which clears the shared state, registers settings,
// allocates the back end's block, starts GL and loads the default resources. RE_Shutdown undoes
// this and can keep the window: glConfig then survives, and its non-zero vidWidth tells the next
// R_Init that GL is already running.
refHost_t ri;
glConfig_t glConfig;
glstate_t glState;
trGlobals_t tr;
backEndState_t backEnd;
// Points to the start of one hunk block that also holds the poly and poly vertex arrays; R_Init
// allocates it anew each time.
backEndData_t *backEndData;
// Capacities of those two arrays, worked out in R_Init from the settings and never below MAX_POLYS
// and MAX_POLYVERTS.
int max_polys, max_polyverts;

// The index is the mode number used by R_GetModeInfo, so the order must match the numbers in the
// descriptions.
const vidmode_t r_vidModes[] = {
    {"Mode  0: 320x240", 320, 240, 1},     {"Mode  1: 400x300", 400, 300, 1},
    {"Mode  2: 512x384", 512, 384, 1},     {"Mode  3: 640x480", 640, 480, 1},
    {"Mode  4: 800x600", 800, 600, 1},     {"Mode  5: 960x720", 960, 720, 1},
    {"Mode  6: 1024x768", 1024, 768, 1},   {"Mode  7: 1152x864", 1152, 864, 1},
    {"Mode  8: 1280x1024", 1280, 1024, 1}, {"Mode  9: 1600x1200", 1600, 1200, 1},
    {"Mode 10: 2048x1536", 2048, 1536, 1}, {"Mode 11: 856x480 (wide)", 856, 480, 1},
};
const int s_numVidModes = sizeof(r_vidModes) / sizeof(r_vidModes[0]);
static_assert(sizeof(r_vidModes) / sizeof(r_vidModes[0]) == 12);

// Returns 0 for an unknown mode and leaves the outputs untouched, otherwise 1. The aspect is width
// over height times the pixel aspect: mode 3 gives 640 / (480 * 1), about 1.33.
int R_GetModeInfo(int *width, int *height, float *windowAspect, int mode) {
  if (mode < -1 || mode >= s_numVidModes) {
    return 0;
  }
  float pixelAspect;
  // Mode -1 takes its size and pixel aspect from the custom settings, so these must be registered
  // before the call.
  if (mode == -1) {
    *width = r_customwidth->integer;
    *height = r_customheight->integer;
    pixelAspect = r_customPixelAspect->value;
  } else {
    *width = r_vidModes[mode].width;
    *height = r_vidModes[mode].height;
    pixelAspect = r_vidModes[mode].pixelAspect;
  }
  *windowAspect = static_cast<float>(*width) / (*height * pixelAspect);
  return 1;
}

void R_ModeList_f(void) {
  ri.Printf(REFPRINT_ALL, "\n");
  for (int i = 0; i < s_numVidModes; i++) {
    ri.Printf(REFPRINT_ALL, "%s\n", r_vidModes[i].description);
  }
  ri.Printf(REFPRINT_ALL, "\n");
}

// Prints in pieces of at most 1023 characters plus the terminator: 2500 characters go out as 1023,
// 1023 and 454. An empty string prints nothing.
void R_PrintLongString(const char *string) {
  char buffer[1024];
  size_t remaining = strlen(string);
  const char *p = string;
  while (remaining > 0) {
    size_t take = remaining < sizeof(buffer) - 1 ? remaining : sizeof(buffer) - 1;
    memcpy(buffer, p, take);
    buffer[take] = '\0';
    ri.Printf(REFPRINT_ALL, "%s", buffer);
    remaining -= take;
    p += take;
  }
}

// Fetches a single GL error, which also clears it, even when r_ignoreGLErrors then suppresses the
// report. Any other error is fatal, and codes without a name here are shown as a decimal number.
void GL_CheckErrors(void) {
  GLenum err = xglGetError();
  if (err == GL_NO_ERROR || r_ignoreGLErrors->integer) {
    return;
  }
  char s[64];
  switch (err) {
    case GL_INVALID_ENUM: X_strncpyz(s, "GL_INVALID_ENUM", sizeof(s)); break;
    case GL_INVALID_VALUE: X_strncpyz(s, "GL_INVALID_VALUE", sizeof(s)); break;
    case GL_INVALID_OPERATION: X_strncpyz(s, "GL_INVALID_OPERATION", sizeof(s)); break;
    case GL_STACK_OVERFLOW: X_strncpyz(s, "GL_STACK_OVERFLOW", sizeof(s)); break;
    case GL_STACK_UNDERFLOW: X_strncpyz(s, "GL_STACK_UNDERFLOW", sizeof(s)); break;
    case GL_OUT_OF_MEMORY: X_strncpyz(s, "GL_OUT_OF_MEMORY", sizeof(s)); break;
    default: Com_sprintf(s, sizeof(s), "%i", static_cast<int>(err)); break;
  }
  ri.Error(ERRLEVEL_FATAL, "GL_CheckErrors: %s", s);
}

// Sets the GL state directly, so glState.glStateBits has to be set to match it. Needs a current GL
// context and registered settings.
void GL_SetDefaultState(void) {
  xglClearDepth(1.0);
  xglCullFace(GL_FRONT);
  xglColor4f(1, 1, 1, 1);

  // The pointer is null without multitexture. Unit 1 is prepared and left disabled, then unit 0 is
  // made active again, because the texture calls that follow act on the active unit.
  if (xglActiveTextureARB) {
    xglActiveTextureARB(GL_TEXTURE1_ARB);
    GL_TextureMode(r_textureMode->text);
    xglTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    xglDisable(GL_TEXTURE_2D);
    xglActiveTextureARB(GL_TEXTURE0_ARB);
  }

  xglEnable(GL_TEXTURE_2D);
  GL_TextureMode(r_textureMode->text);
  xglTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  xglShadeModel(GL_SMOOTH);
  // Less-or-equal lets a later pass over the same geometry draw at the depth the first one wrote.
  xglDepthFunc(GL_LEQUAL);
  xglEnableClientState(GL_VERTEX_ARRAY);

  // Records what the calls below establish: depth writes on, depth test off and no blending. A
  // change to either side needs the same change to the other.
  glState.glStateBits = GLSTATE_DEPTHTEST_DISABLE | GLSTATE_DEPTHMASK_TRUE;
  xglPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  xglDepthMask(GL_TRUE);
  xglDisable(GL_DEPTH_TEST);
  xglEnable(GL_SCISSOR_TEST);
  xglDisable(GL_CULL_FACE);
  xglDisable(GL_BLEND);
}

static void InitOpenGL(void) {
  // A zero width marks that GL is not running, as at program start or after RE_Shutdown cleared
  // glConfig. If the window was kept, only the default state is set again.
  if (glConfig.vidWidth == 0) {
    GLimp_Init();
    GLint size = 0;
    xglGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    // R_UploadImage shrinks pictures until they fit this limit, so it must be known before images
    // are uploaded.
    glConfig.maxTextureSize = size > 0 ? size : 0;
  }
  GL_SetDefaultState();
}

void GfxInfo_f(void) {
  ri.Printf(REFPRINT_ALL, "\nGL_VENDOR: %s\n", glConfig.vendor_string);
  ri.Printf(REFPRINT_ALL, "GL_RENDERER: %s\n", glConfig.renderer_string);
  ri.Printf(REFPRINT_ALL, "GL_VERSION: %s\n", glConfig.version_string);
  ri.Printf(REFPRINT_ALL, "GL_EXTENSIONS: ");
  // Where the indexed query exists, names are fetched one at a time, since core profile contexts
  // no longer offer the single extension string. Otherwise that string is printed in pieces, as it
  // can be very long.
  if (xglGetStringi) {
    GLint count = 0;
    xglGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; i++) {
      const GLubyte *name = xglGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
      ri.Printf(REFPRINT_ALL, "%s ", name ? reinterpret_cast<const char *>(name) : "");
    }
  } else {
    R_PrintLongString(glConfig.extensions_string);
  }
  ri.Printf(REFPRINT_ALL, "\n");
  ri.Printf(REFPRINT_ALL, "GL_MAX_TEXTURE_SIZE: %d\n", glConfig.maxTextureSize);
  ri.Printf(REFPRINT_ALL, "GL_MAX_TEXTURE_UNITS_ARB: %d\n", glConfig.numTextureUnits);
  ri.Printf(REFPRINT_ALL, "\nPIXELFORMAT: color(%d-bits) Z(%d-bit) stencil(%d-bits)\n", glConfig.colorBits,
            glConfig.depthBits, glConfig.stencilBits);
  ri.Printf(REFPRINT_ALL, "MODE: %d, %d x %d %s hz:", r_mode->integer, glConfig.vidWidth, glConfig.vidHeight,
            r_fullscreen->integer == 1 ? "fullscreen" : "windowed");
  if (glConfig.displayFrequency) {
    ri.Printf(REFPRINT_ALL, "%d\n", glConfig.displayFrequency);
  } else {
    ri.Printf(REFPRINT_ALL, "N/A\n");
  }
  if (glConfig.deviceSupportsGamma) {
    ri.Printf(REFPRINT_ALL, "GAMMA: hardware w/ %d overbright bits\n", tr.overbrightBits);
  } else {
    ri.Printf(REFPRINT_ALL, "GAMMA: software w/ %d overbright bits\n", tr.overbrightBits);
  }

  ri.Printf(REFPRINT_ALL, "rendering primitives: ");
  switch (r_primitives->integer) {
    // Setting 0 means automatic, and the text depends on whether compiled vertex arrays are
    // available.
    case 0: ri.Printf(REFPRINT_ALL, xglLockArraysEXT ? "single glDrawElements\n" : "multiple glArrayElement\n"); break;
    case 1: ri.Printf(REFPRINT_ALL, "multiple glArrayElement\n"); break;
    case 2: ri.Printf(REFPRINT_ALL, "single glDrawElements\n"); break;
    case 3: ri.Printf(REFPRINT_ALL, "multiple glColor4ubv + glTexCoord2fv + glVertex3fv\n"); break;
    case -1: ri.Printf(REFPRINT_ALL, "none\n"); break;
    default: break;
  }

  const char *enabled[2] = {"disabled", "enabled"};
  ri.Printf(REFPRINT_ALL, "texturemode: %s\n", r_textureMode->text);
  ri.Printf(REFPRINT_ALL, "picmip: %d\n", r_picmip->integer);
  ri.Printf(REFPRINT_ALL, "texture bits: %d\n", r_texturebits->integer);
  // The comparison yields 0 or 1 and so picks the word from the table.
  ri.Printf(REFPRINT_ALL, "multitexture: %s\n", enabled[xglActiveTextureARB != nullptr]);
  ri.Printf(REFPRINT_ALL, "compiled vertex arrays: %s\n", enabled[xglLockArraysEXT != nullptr]);
  ri.Printf(REFPRINT_ALL, "texenv add: %s\n", enabled[glConfig.textureEnvAddAvailable != 0]);
  ri.Printf(REFPRINT_ALL, "compressed textures: %s\n", enabled[glConfig.textureCompression != 0]);
  if (r_vertexLight->integer) {
    ri.Printf(REFPRINT_ALL, "HACK: using vertex lightmap approximation\n");
  }
  if (r_finish->integer) {
    ri.Printf(REFPRINT_ALL, "Forcing glFinish\n");
  }
}

// The order matters: shared state is cleared before anything fills it, settings are registered
// before they are read, and GL is started before the images. It runs in full at each registration,
// whether or not the window was kept.
void R_Init(void) {
  ri.Printf(REFPRINT_ALL, "----- R_Init -----\n");

  // Also resets tr.registered, which RE_BeginRegistration sets again only once everything is up.
  memset(&tr, 0, sizeof(tr));
  memset(&backEnd, 0, sizeof(backEnd));
  R_ResetPresent();
  // Pictures drawn before the first RE_SetColor get the colour of RE_SetColor(nullptr), not black.
  memset(backEnd.color2D, 255, sizeof(backEnd.color2D));
  memset(&tess, 0, sizeof(tess));
  memset(tess.constantColor255, 255, sizeof(tess.constantColor255));

  R_InitWaveTables();
  R_InitFogTable();
  R_NoiseInit();

  // The limits below, the video mode and the GL defaults all read settings through pointers, so
  // registration has to precede them.
  R_Register();

  // The setting can raise the limit but not lower it: a value below MAX_POLYS gives MAX_POLYS.
  max_polys = r_maxpolys->integer > MAX_POLYS ? r_maxpolys->integer : MAX_POLYS;
  max_polyverts = r_maxpolyverts->integer > MAX_POLYVERTS ? r_maxpolyverts->integer : MAX_POLYVERTS;
  // Both come from outside: the block size is worked out in 64 bits and must fit the hunk's int.
  int64_t bytes = static_cast<int64_t>(sizeof(backEndData_t)) + static_cast<int64_t>(sizeof(srfPoly_t)) * max_polys +
                  static_cast<int64_t>(sizeof(polyVert_t)) * max_polyverts;
  // Stays 64 bytes short of the largest int, so the cast in the allocation below cannot overflow
  // and a little room remains for rounding.
  if (bytes > 0x7fffffff - 64) {
    ri.Error(ERRLEVEL_DROP, "R_Init: r_maxpolys %d and r_maxpolyverts %d need too much memory", max_polys,
             max_polyverts);
  }
  // One allocation holds the structure, then max_polys polys, then max_polyverts vertices. The two
  // pointers set below lead into this same block and must not be freed separately.
  byte *block = static_cast<byte *>(ri.Hunk_Alloc(static_cast<int>(bytes), REF_HUNK_PREF_LOW));
  backEndData = reinterpret_cast<backEndData_t *>(block);
  backEndData->polys = reinterpret_cast<srfPoly_t *>(block + sizeof(backEndData_t));
  backEndData->polyVerts = reinterpret_cast<polyVert_t *>(block + sizeof(backEndData_t) + sizeof(srfPoly_t) * max_polys);

  R_InitNextFrame();
  // Has to come before the image and shader setup, which depends on a running GL and on glConfig.
  InitOpenGL();

  R_InitImages();
  R_InitShaders();
  R_InitSkins();
  R_ModelInit();
  R_InitFreeType();

  // Unlike GL_CheckErrors, a leftover error here is only printed and start-up goes on.
  GLenum err = xglGetError();
  if (err != GL_NO_ERROR) {
    ri.Printf(REFPRINT_ALL, "glGetError() = 0x%x\n", err);
  }

  GfxInfo_f();
  ri.Printf(REFPRINT_ALL, "----- finished R_Init -----\n");
}

// The caller gets a copy of glConfig, taken after R_Init so that it holds the values of the
// running GL.
void RE_BeginRegistration(glConfig_t *glconfigOut) {
  R_Init();
  *glconfigOut = glConfig;
  R_IssuePendingRenderCommands();
  // R_Init left this at 0, which could be a real cluster; -1 matches none.
  tr.viewCluster = -1;
  R_ClearFlares();
  RE_ClearScene();
  tr.registered = true;
}

// Flushes queued commands first, then runs RB_ShowImages unless the host reports low physical
// memory.
void RE_EndRegistration(void) {
  R_IssuePendingRenderCommands();
  if (!ri.Sys_LowPhysicalMemory()) {
    RB_ShowImages();
  }
}

// With destroyWindow at 0 the GL context and glConfig stay for the next R_Init; otherwise both go.
void RE_Shutdown(int destroyWindow) {
  ri.Printf(REFPRINT_ALL, "RE_Shutdown( %i )\n", destroyWindow);
  R_Unregister();
  R_ResetPresent();
  // Textures are deleted only if a registration was completed. Queued commands are issued first,
  // as they may still refer to those textures, and all of it happens while GL is still up.
  if (tr.registered) {
    R_IssuePendingRenderCommands();
    R_DeleteTextures();
  }
  R_DoneFreeType();
  if (destroyWindow) {
    GLimp_Shutdown();
    // Zeroing vidWidth is what makes the next InitOpenGL start GL again; the recorded state bits
    // belonged to the lost context.
    memset(&glConfig, 0, sizeof(glConfig));
    memset(&glState, 0, sizeof(glState));
  }
  tr.registered = false;
}

// Returns the same static table on every call, refilled each time, or null when the versions
// differ. host must not be null, but it need not outlive the call, as its contents are copied.
refApi_t *GetRefAPI(int apiVersion, const refHost_t *host) {
  static refApi_t re;
  // Copied before the version check, because the mismatch message is already printed through it.
  ri = *host;
  memset(&re, 0, sizeof(re));
  if (apiVersion != REF_API_VERSION) {
    ri.Printf(REFPRINT_ALL, "Mismatched REF_API_VERSION: expected %i, got %i\n", REF_API_VERSION, apiVersion);
    return nullptr;
  }

  // ORDER REFAPI
  re.Shutdown = RE_Shutdown;
  re.BeginRegistration = RE_BeginRegistration;
  re.RegisterModel = RE_RegisterModel;
  re.RegisterSkin = RE_RegisterSkin;
  re.RegisterShader = RE_RegisterShader;
  re.RegisterShaderNoMip = RE_RegisterShaderNoMip;
  re.LoadWorld = RE_LoadWorldMap;
  re.SetWorldVisData = RE_SetWorldVisData;
  re.EndRegistration = RE_EndRegistration;
  re.ClearScene = RE_ClearScene;
  re.AddRefEntityToScene = RE_AddRefEntityToScene;
  re.AddPolyToScene = RE_AddPolyToScene;
  re.LightForPoint = R_LightForPoint;
  re.AddLightToScene = RE_AddLightToScene;
  re.AddAdditiveLightToScene = RE_AddAdditiveLightToScene;
  re.RenderScene = RE_RenderScene;
  re.SetColor = RE_SetColor;
  re.DrawStretchPic = RE_StretchPic;
  re.DrawStretchRaw = RE_StretchRaw;
  re.UploadCinematic = RE_UploadCinematic;
  re.BeginFrame = RE_BeginFrame;
  re.EndFrame = RE_EndFrame;
  re.MarkFragments = R_MarkFragments;
  re.LerpTag = R_LerpTag;
  re.ModelBounds = R_ModelBounds;
  re.RegisterFont = RE_RegisterFont;
  re.RemapShader = R_RemapShader;
  re.GetEntityToken = R_GetEntityToken;
  re.inPVS = R_inPVS;
  re.TakeVideoFrame = RE_TakeVideoFrame;
  return &re;
}
