// The SDL window layer: window and GL context creation with falling-back pixel formats and
// modes, the GL entry points, the extension probes, the mode list, the swap and full-screen
// changes, minimising and shutdown.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "renderer/sdl/sdl_calls.h"
#include "renderer/tr_local.h"

// Start-up brings up SDL video, creates a window and context, fills glConfig and probes the
// extensions, falling back to simpler settings when a mode fails. GLimp_SetMode does the central
// work, trying up to 16 pixel formats until window, context and GL functions all succeed. The
// window, the context and the xgl pointers are shared state that must change together: pointers
// come from the current context and are cleared when it is deleted. After that, GLimp_EndFrame
// swaps buffers and applies changes of r_fullscreen, and GLimp_Shutdown tears everything down,
// input first.
SDL_Window *SDL_window;
SDL_GLContext SDL_glContext;

// Width divided by height of the desktop. It is a file variable because qsort gives
// GLimp_CompareModes no way to receive it; GLimp_SetMode sets it before the modes are sorted.
static float displayAspect;
static cvar_t *r_allowSoftwareGL;
static cvar_t *r_sdlDriver;
static cvar_t *r_allowResize;
static cvar_t *r_centerWindow;
static cvar_t *r_availableModes;

// Read by image upload.
int textureFilterAnisotropic;
int maxAnisotropy;

enum rserr_t { RSERR_OK, RSERR_INVALID_FULLSCREEN, RSERR_INVALID_MODE, RSERR_UNKNOWN };

// Resets the version numbers along with the pointers, so that no version is left promising
// functions that are now null.
static void GLimp_ClearProcAddresses(void) {
  xglMajorVersion = xglMinorVersion = 0;
  xglesMajorVersion = xglesMinorVersion = 0;
#define XGL_CLEAR(ret, name, params, args) xgl##name = nullptr;
  XGL_COMMON_FUNCS(XGL_CLEAR)
  XGL_DESKTOP_FUNCS(XGL_CLEAR)
  XGL_ES_FUNCS(XGL_CLEAR)
  XGL_GL3_FUNCS(XGL_CLEAR)
#undef XGL_CLEAR
}

// Fetches a list; every missing function is reported and makes the result false.
#define XGL_FETCH(ret, name, params, args)                                                       \
  xgl##name = reinterpret_cast<ret(*) params>(glimpSDL.GL_GetProcAddress("gl" #name));           \
  if (!xgl##name) {                                                                              \
    ri.Printf(REFPRINT_ALL, "ERROR: Missing OpenGL function %s\n", "gl" #name);                  \
    success = false;                                                                             \
  }

// Needs a current context, which SDL_GL_CreateContext provides. A function that cannot be found
// gives false, and the caller moves on to another pixel format; an unusable version is a fatal
// error instead.
static bool GLimp_GetProcAddresses(void) {
  bool success = true;
  GLimp_ClearProcAddresses();  // nothing of an earlier context or version survives
  // Fetched by itself first, because the version string decides which lists are fetched next.
  XGL_FETCH(const GLubyte *, GetString, (GLenum name), (name))
  if (!xglGetString) {
    ri.Error(ERRLEVEL_FATAL, "glGetString is NULL");
  }
  const char *version = reinterpret_cast<const char *>(xglGetString(GL_VERSION));
  if (!version) {
    ri.Error(ERRLEVEL_FATAL, "GL_VERSION is NULL\n");
  }

  // For "OpenGL ES-CM 1.1" the scan stores "ES-CM", 1 and 1; five characters and the terminator
  // just fill profile. A desktop string such as "4.6.0" takes the other branch and gives 4 and 6.
  // A partial match could leave one number set, so both are zeroed when the scan falls short.
  if (X_stricmpn("OpenGL ES", version, 9) == 0) {
    char profile[6] = "";
    if (sscanf(version, "OpenGL %5s %d.%d", profile, &xglesMajorVersion, &xglesMinorVersion) != 3) {
      xglesMajorVersion = xglesMinorVersion = 0;
    }
    if (X_stricmp(profile, "ES-CL") == 0) {  // common-lite: no floating point
      xglesMajorVersion = xglesMinorVersion = 0;
    }
  } else if (sscanf(version, "%d.%d", &xglMajorVersion, &xglMinorVersion) != 2) {
    xglMajorVersion = xglMinorVersion = 0;
  }

  // The two numbers are compared as a pair: 1.1 and 2.0 pass, 1.0 does not. A string that could
  // not be parsed counts as 0.0 and ends in the fatal error.
  if (xglMajorVersion > 1 || (xglMajorVersion == 1 && xglMinorVersion >= 1)) {
    XGL_COMMON_FUNCS(XGL_FETCH)
    XGL_DESKTOP_FUNCS(XGL_FETCH)
  } else if (xglesMajorVersion == 1 && xglesMinorVersion >= 1) {
    XGL_COMMON_FUNCS(XGL_FETCH)
    XGL_ES_FUNCS(XGL_FETCH)
    ri.Error(ERRLEVEL_FATAL, "Unsupported OpenGL Version: %s\n", version);
  } else {
    ri.Error(ERRLEVEL_FATAL, "Unsupported OpenGL Version: %s\n", version);
  }

  // Asked for only from version 3 on, since an older context may lack these functions and one null
  // result would reject the whole context.
  if (xglMajorVersion >= 3 || xglesMajorVersion >= 3) {
    XGL_GL3_FUNCS(XGL_FETCH)
  }
  return success;
}

#undef XGL_FETCH

struct modeSize_t {
  int w, h;
};

// Sorts sizes by how close their shape is to the display's, then by area, smallest first. On a
// 1920x1080 display (1.778), 1280x720 differs by 0 and 1024x768 by 0.444, so 1280x720 comes first.
// The tolerance lets 1366x768, off by about 0.0009, rank as the same shape. Heights must not be
// zero, which the caller ensures.
static int GLimp_CompareModes(const void *a, const void *b) {
  const float aspectEpsilon = 0.001f;
  const modeSize_t *modeA = static_cast<const modeSize_t *>(a);
  const modeSize_t *modeB = static_cast<const modeSize_t *>(b);
  float aspectA = static_cast<float>(modeA->w) / static_cast<float>(modeA->h);
  float aspectB = static_cast<float>(modeB->w) / static_cast<float>(modeB->h);
  float aspectDiffA = fabsf(aspectA - displayAspect);
  float aspectDiffB = fabsf(aspectB - displayAspect);
  float aspectDiffsDiff = aspectDiffA - aspectDiffB;
  if (aspectDiffsDiff > aspectEpsilon) {
    return 1;
  }
  if (aspectDiffsDiff < -aspectEpsilon) {
    return -1;
  }
  // Multiplied in 64 bits so that large sizes cannot overflow an int.
  int64_t areaA = static_cast<int64_t>(modeA->w) * modeA->h;
  int64_t areaB = static_cast<int64_t>(modeB->w) * modeB->h;
  return areaA < areaB ? -1 : areaA > areaB ? 1 : 0;
}

// Publishes the sizes usable with the window's pixel format in r_availableModes, as text like
// "1280x720 1920x1080". It needs an existing window. When a query fails or nothing is found, the
// cvar keeps its former value.
static void GLimp_DetectAvailableModes(void) {
  int display = glimpSDL.GetWindowDisplayIndex(SDL_window);
  if (display < 0) {
    ri.Printf(REFPRINT_WARNING, "Couldn't get window display index, no resolutions detected: %s\n",
              glimpSDL.GetError());
    return;
  }
  int numSDLModes = glimpSDL.GetNumDisplayModes(display);
  SDL_DisplayMode windowMode;
  if (glimpSDL.GetWindowDisplayMode(SDL_window, &windowMode) < 0 || numSDLModes <= 0) {
    ri.Printf(REFPRINT_WARNING, "Couldn't get window display mode, no resolutions detected: %s\n",
              glimpSDL.GetError());
    return;
  }

  // One slot for each SDL mode is enough, since filtering and removing duplicates can only shorten
  // the list. The block is given back through the same table on each normal way out.
  auto *modes = static_cast<modeSize_t *>(glimpSDL.calloc(static_cast<size_t>(numSDLModes), sizeof(modeSize_t)));
  if (!modes) {
    ri.Error(ERRLEVEL_FATAL, "Out of memory");
  }

  int numModes = 0;
  for (int i = 0; i < numSDLModes; i++) {
    SDL_DisplayMode mode;
    if (glimpSDL.GetDisplayMode(display, i, &mode) < 0) {
      continue;
    }
    // A zero width or height is taken to mean that any size works, so the partial list is dropped
    // and the cvar is left alone.
    if (!mode.w || !mode.h) {
      ri.Printf(REFPRINT_ALL, "Display supports any resolution\n");
      glimpSDL.free(modes);
      return;
    }
    if (windowMode.format != mode.format) {
      continue;
    }
    bool listed = false;
    for (int j = 0; j < numModes; j++) {
      if (modes[j].w == mode.w && modes[j].h == mode.h) {
        listed = true;  // the same size at another refresh rate
        break;
      }
    }
    if (!listed) {
      modes[numModes].w = mode.w;
      modes[numModes].h = mode.h;
      numModes++;
    }
  }

  if (numModes > 1) {
    qsort(modes, static_cast<size_t>(numModes), sizeof(modeSize_t), GLimp_CompareModes);
  }

  char buf[MAX_STRING_CHARS] = {0};
  for (int i = 0; i < numModes; i++) {
    char newModeString[32];
    Com_sprintf(newModeString, sizeof(newModeString), "%ux%u ", static_cast<unsigned>(modes[i].w),
                static_cast<unsigned>(modes[i].h));
    // The strict comparison keeps room for the terminator: "1280x720 " has 9 characters and needs
    // at least 10 free bytes. A size that does not fit is skipped rather than ending the loop, as
    // a later, shorter one may still fit.
    if (strlen(newModeString) < sizeof(buf) - strlen(buf)) {
      X_strcat(buf, sizeof(buf), newModeString);
    } else {
      ri.Printf(REFPRINT_WARNING, "Skipping mode %ux%u, buffer too small\n", static_cast<unsigned>(modes[i].w),
                static_cast<unsigned>(modes[i].h));
    }
  }

  if (*buf) {
    // Cuts the space after the last size. The test for a non-empty buffer keeps the index from
    // going below zero.
    buf[strlen(buf) - 1] = '\0';
    ri.Printf(REFPRINT_ALL, "Available modes: '%s'\n", buf);
    ri.Cvar_Set("r_availableModes", buf);
  }
  glimpSDL.free(modes);
}

// Setting the pointer to null matters as much as the destruction: after the attempts,
// GLimp_SetMode reads a null SDL_window as a sign that none succeeded. Any context must be deleted
// beforehand.
static void GLimp_DestroyAttemptWindow(void) {
  glimpSDL.DestroyWindow(SDL_window);
  SDL_window = nullptr;
}

// Replaces any existing window and context with new ones for the given mode and records the result
// in glConfig. SDL video must already be running. A refused mode number returns before the old
// window is touched; later failures leave neither window nor context.
static rserr_t GLimp_SetMode(int mode, bool fullscreen, bool noborder) {
  ri.Printf(REFPRINT_ALL, "Initializing OpenGL display\n");

  Uint32 flags = SDL_WINDOW_SHOWN | SDL_WINDOW_OPENGL;
  if (r_allowResize->integer) {
    flags |= SDL_WINDOW_RESIZABLE;
  }
  int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED;

  SDL_DisplayMode desktopMode;
  // Without a window the first display is measured; otherwise the one that the window is on, so a
  // restart follows a window that was moved to another monitor.
  int display = 0;
  if (SDL_window) {
    display = glimpSDL.GetWindowDisplayIndex(SDL_window);
    if (display < 0) {
      ri.Printf(REFPRINT_DEVELOPER, "SDL_GetWindowDisplayIndex() failed: %s\n", glimpSDL.GetError());
    }
  }
  if (display >= 0 && glimpSDL.GetDesktopDisplayMode(display, &desktopMode) == 0 && desktopMode.h > 0) {
    displayAspect = static_cast<float>(desktopMode.w) / static_cast<float>(desktopMode.h);
    ri.Printf(REFPRINT_ALL, "Display aspect: %.3f\n", displayAspect);
  } else {
    // The zero height tells the code for mode -2 that the desktop size is unknown.
    memset(&desktopMode, 0, sizeof(desktopMode));
    displayAspect = 1.333f;
    ri.Printf(REFPRINT_ALL, "Cannot determine display aspect, assuming 1.333\n");
  }

  ri.Printf(REFPRINT_ALL, "...setting mode %d:", mode);
  if (mode == -2) {
    if (desktopMode.h > 0) {
      glConfig.vidWidth = desktopMode.w;
      glConfig.vidHeight = desktopMode.h;
    } else {
      glConfig.vidWidth = 640;
      glConfig.vidHeight = 480;
      ri.Printf(REFPRINT_ALL, "Cannot determine display resolution, assuming 640x480\n");
    }
    glConfig.windowAspect = static_cast<float>(glConfig.vidWidth) / static_cast<float>(glConfig.vidHeight);
  } else if (!R_GetModeInfo(&glConfig.vidWidth, &glConfig.vidHeight, &glConfig.windowAspect, mode)) {
    ri.Printf(REFPRINT_ALL, " invalid mode\n");
    return RSERR_INVALID_MODE;
  }
  ri.Printf(REFPRINT_ALL, " %d %d\n", glConfig.vidWidth, glConfig.vidHeight);

  // Centring a 1280x720 window on a 1920x1080 desktop gives x = 960 - 640 = 320 and y = 540 - 360
  // = 180. If a window already exists, its own position replaces these values below.
  if (r_centerWindow->integer && !fullscreen) {
    x = desktopMode.w / 2 - glConfig.vidWidth / 2;
    y = desktopMode.h / 2 - glConfig.vidHeight / 2;
  }

  // Teardown runs from the dependent to the base: pointers, context, window. The position has to
  // be read while the window still exists, and it is reused for each attempt.
  if (SDL_window) {
    if (SDL_glContext) {
      GLimp_ClearProcAddresses();
      glimpSDL.GL_DeleteContext(SDL_glContext);
      SDL_glContext = nullptr;
    }
    glimpSDL.GetWindowPosition(SDL_window, &x, &y);
    ri.Printf(REFPRINT_DEVELOPER, "Existing window at %dx%d before being destroyed\n", x, y);
    GLimp_DestroyAttemptWindow();
  }

  if (fullscreen) {
    flags |= SDL_WINDOW_FULLSCREEN;
    glConfig.isFullscreen = 1;
  } else {
    if (noborder) {
      flags |= SDL_WINDOW_BORDERLESS;
    }
    glConfig.isFullscreen = 0;
  }

  // Zero and anything from 32 up become 24, the depth of the colour channels without alpha. Zero
  // depth bits also mean 24, whereas zero stencil bits stay zero.
  int colorBits = static_cast<int>(r_colorbits->value);
  if (colorBits == 0 || colorBits >= 32) {
    colorBits = 24;
  }
  int depthBits = r_depthbits->value == 0 ? 24 : r_depthbits->integer;
  int stencilBits = r_stencilbits->integer;
  int samples = r_ext_multisample->integer;
  SDL_Surface *icon = nullptr;  // no window icon

  // Each group of four tries the current request, then less stencil, then less depth, then less
  // colour. Starting from 24 colour, 24 depth and 8 stencil bits, the attempts run 24/24/8,
  // 24/24/0, 24/16/8 and 16/24/8; attempt 4 then starts the next group at 24/16/8.
  for (int i = 0; i < 16; i++) {
    // Every fourth attempt lowers a request for good.
    if (i % 4 == 0 && i) {
      // Attempt 4 lowers depth and, by falling through, stencil; attempt 8 lowers colour; attempt
      // 12 lowers stencil once more. A 24-bit stencil request thus becomes 16 at attempt 4 and 8
      // at attempt 12.
      switch (i / 4) {
        case 2:
          if (colorBits == 24) colorBits = 16;
          break;
        case 1:
          if (depthBits == 24) depthBits = 16;
          else if (depthBits == 16) depthBits = 8;
          [[fallthrough]];
        case 3:
          if (stencilBits == 24) stencilBits = 16;
          else if (stencilBits == 16) stencilBits = 8;
          break;
      }
    }
    // Single reductions are made on copies, so they last for one attempt and the next starts again
    // from the group's request.
    int testColorBits = colorBits, testDepthBits = depthBits, testStencilBits = stencilBits;
    if (i % 4 == 3) {
      if (testColorBits == 24) testColorBits = 16;
    }
    if (i % 4 == 2) {
      if (testDepthBits == 24) testDepthBits = 16;
      else if (testDepthBits == 16) testDepthBits = 8;
    }
    if (i % 4 == 1) {
      if (testStencilBits == 24) testStencilBits = 16;
      else if (testStencilBits == 16) testStencilBits = 8;
      else testStencilBits = 0;
    }

    // SDL treats these sizes as minimums, so asking for 4 bits a channel lets a 5-6-5 format
    // qualify for 16-bit colour.
    int perChannelColorBits = testColorBits == 24 ? 8 : 4;
    // The attributes must be set before the window is created, because SDL chooses the window's
    // pixel format from them.
    glimpSDL.GL_SetAttribute(SDL_GL_RED_SIZE, perChannelColorBits);
    glimpSDL.GL_SetAttribute(SDL_GL_GREEN_SIZE, perChannelColorBits);
    glimpSDL.GL_SetAttribute(SDL_GL_BLUE_SIZE, perChannelColorBits);
    glimpSDL.GL_SetAttribute(SDL_GL_DEPTH_SIZE, testDepthBits);
    glimpSDL.GL_SetAttribute(SDL_GL_STENCIL_SIZE, testStencilBits);
    glimpSDL.GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples ? 1 : 0);
    glimpSDL.GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples);
    if (r_stereoEnabled->integer) {
      glConfig.stereoEnabled = 1;
      glimpSDL.GL_SetAttribute(SDL_GL_STEREO, 1);
    } else {
      glConfig.stereoEnabled = 0;
      glimpSDL.GL_SetAttribute(SDL_GL_STEREO, 0);
    }
    glimpSDL.GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    SDL_window = glimpSDL.CreateWindow("vandrel3", x, y, glConfig.vidWidth, glConfig.vidHeight, flags);
    if (!SDL_window) {
      ri.Printf(REFPRINT_DEVELOPER, "SDL_CreateWindow failed: %s\n", glimpSDL.GetError());
      continue;
    }

    if (fullscreen) {
      SDL_DisplayMode mode;
      // Full screen needs a definite display format, and only 16 and 24 bits have one here. The
      // continue in the default case moves on to the next attempt of the outer loop, so the window
      // has to be destroyed first.
      switch (testColorBits) {
        case 16: mode.format = SDL_PIXELFORMAT_RGB565; break;
        case 24: mode.format = SDL_PIXELFORMAT_RGB24; break;
        default:
          ri.Printf(REFPRINT_DEVELOPER, "testColorBits is %d, can't fullscreen\n", testColorBits);
          GLimp_DestroyAttemptWindow();
          continue;
      }
      mode.w = glConfig.vidWidth;
      mode.h = glConfig.vidHeight;
      // A refresh rate of 0 leaves the choice to SDL.
      mode.refresh_rate = glConfig.displayFrequency = ri.Cvar_VariableIntegerValue("r_displayRefresh");
      mode.driverdata = nullptr;
      if (glimpSDL.SetWindowDisplayMode(SDL_window, &mode) < 0) {
        ri.Printf(REFPRINT_DEVELOPER, "SDL_SetWindowDisplayMode failed: %s\n", glimpSDL.GetError());
        GLimp_DestroyAttemptWindow();
        continue;
      }
    }

    glimpSDL.SetWindowIcon(SDL_window, icon);

    SDL_glContext = glimpSDL.GL_CreateContext(SDL_window);
    if (!SDL_glContext) {
      ri.Printf(REFPRINT_DEVELOPER, "SDL_GL_CreateContext failed: %s\n", glimpSDL.GetError());
      GLimp_DestroyAttemptWindow();
      continue;
    }

    // A context that lacks a required function is given up like any other failed attempt, and
    // everything made for it is undone before the next format is tried.
    if (!GLimp_GetProcAddresses()) {
      ri.Printf(REFPRINT_ALL, "GLimp_GetProcAddresses() failed\n");
      GLimp_ClearProcAddresses();
      glimpSDL.GL_DeleteContext(SDL_glContext);
      SDL_glContext = nullptr;
      GLimp_DestroyAttemptWindow();
      continue;
    }

    // Puts a black frame on screen at once, as the contents of a new back buffer are undefined.
    xglClearColor(0, 0, 0, 1);
    xglClear(GL_COLOR_BUFFER_BIT);
    glimpSDL.GL_SwapWindow(SDL_window);

    // A refused swap interval is only logged: the context still works, with whatever swap timing
    // the driver uses.
    if (glimpSDL.GL_SetSwapInterval(r_swapInterval->integer) == -1) {
      ri.Printf(REFPRINT_DEVELOPER, "SDL_GL_SetSwapInterval failed: %s\n", glimpSDL.GetError());
    }

    // These are the sizes that were requested in the successful attempt; they are not read back
    // from the context.
    glConfig.colorBits = testColorBits;
    glConfig.depthBits = testDepthBits;
    glConfig.stencilBits = testStencilBits;
    ri.Printf(REFPRINT_ALL, "Using %d color bits, %d depth, %d stencil display.\n", glConfig.colorBits,
              glConfig.depthBits, glConfig.stencilBits);
    break;
  }

  glimpSDL.FreeSurface(icon);

  // Every failed attempt leaves SDL_window null, so this holds only when all 16 failed.
  if (!SDL_window) {
    ri.Printf(REFPRINT_ALL, "Couldn't get a visual\n");
    return RSERR_INVALID_MODE;
  }

  GLimp_DetectAvailableModes();

  const GLubyte *renderer = xglGetString(GL_RENDERER);
  ri.Printf(REFPRINT_ALL, "GL_RENDERER: %s\n", renderer ? reinterpret_cast<const char *>(renderer) : "");
  return RSERR_OK;
}

// One step of the fallback sequence in GLimp_Init. It may be called repeatedly: the driver is
// started only if SDL video is not yet running, so a retry goes straight to the mode.
static bool GLimp_StartDriverAndSetMode(int mode, bool fullscreen, bool noborder) {
  if (!glimpSDL.WasInit(SDL_INIT_VIDEO)) {
    if (glimpSDL.Init(SDL_INIT_VIDEO) != 0) {
      ri.Printf(REFPRINT_ALL, "SDL_Init( SDL_INIT_VIDEO ) FAILED (%s)\n", glimpSDL.GetError());
      return false;
    }
    const char *driverName = glimpSDL.GetCurrentVideoDriver();
    ri.Printf(REFPRINT_ALL, "SDL using driver \"%s\"\n", driverName ? driverName : "");
    ri.Cvar_Set("r_sdlDriver", driverName ? driverName : "");
  }

  if (fullscreen && ri.Cvar_VariableIntegerValue("in_nograb")) {
    ri.Printf(REFPRINT_ALL, "Fullscreen not allowed with in_nograb 1\n");
    ri.Cvar_Set("r_fullscreen", "0");
    // Clears the mark of a change so that GLimp_EndFrame does not handle this forced setting as a
    // new request.
    r_fullscreen->modified = false;
    fullscreen = false;
  }

  if (GLimp_SetMode(mode, fullscreen, noborder) != RSERR_OK) {
    ri.Printf(REFPRINT_ALL, "...WARNING: could not set the given mode (%d)\n", mode);
    return false;
  }
  return true;
}

// Prints one probe's outcome; true when the extension is supported and enabled.
static bool GLimp_Probe(bool supported, bool enabled, const char *name) {
  if (!supported) {
    ri.Printf(REFPRINT_ALL, "...%s not found\n", name);
    return false;
  }
  if (!enabled) {
    ri.Printf(REFPRINT_ALL, "...ignoring %s\n", name);
    return false;
  }
  ri.Printf(REFPRINT_ALL, "...using %s\n", name);
  return true;
}

static void GLimp_InitExtensions(void) {
  if (!r_allowExtensions->integer) {
    ri.Printf(REFPRINT_ALL, "* IGNORING OPENGL EXTENSIONS *\n");
    return;
  }
  ri.Printf(REFPRINT_ALL, "Initializing OpenGL extensions\n");

  // The value 2 stands for the EXT extension, which also needs the ARB one, and 1 for the S3
  // extension, tried only if the first gave nothing. Both depend on the same cvar, so turning it
  // off leaves 0.
  glConfig.textureCompression = 0;
  if (glimpSDL.GL_ExtensionSupported("GL_ARB_texture_compression") &&
      glimpSDL.GL_ExtensionSupported("GL_EXT_texture_compression_s3tc")) {
    if (GLimp_Probe(true, r_ext_compressed_textures->value != 0, "GL_EXT_texture_compression_s3tc")) {
      glConfig.textureCompression = 2;
    }
  } else {
    GLimp_Probe(false, false, "GL_EXT_texture_compression_s3tc");
  }
  if (glConfig.textureCompression == 0) {
    if (GLimp_Probe(glimpSDL.GL_ExtensionSupported("GL_S3_s3tc"), r_ext_compressed_textures->value != 0,
                    "GL_S3_s3tc")) {
      glConfig.textureCompression = 1;
    }
  }

  glConfig.textureEnvAddAvailable = 0;
  if (GLimp_Probe(glimpSDL.GL_ExtensionSupported("GL_EXT_texture_env_add"), r_ext_texture_env_add->integer != 0,
                  "GL_EXT_texture_env_add")) {
    glConfig.textureEnvAddAvailable = 1;
  }

  xglMultiTexCoord2fARB = nullptr;
  xglActiveTextureARB = nullptr;
  xglClientActiveTextureARB = nullptr;
  if (glimpSDL.GL_ExtensionSupported("GL_ARB_multitexture")) {
    if (r_ext_multitexture->value) {
      xglMultiTexCoord2fARB =
          reinterpret_cast<decltype(xglMultiTexCoord2fARB)>(glimpSDL.GL_GetProcAddress("glMultiTexCoord2fARB"));
      xglActiveTextureARB =
          reinterpret_cast<decltype(xglActiveTextureARB)>(glimpSDL.GL_GetProcAddress("glActiveTextureARB"));
      xglClientActiveTextureARB = reinterpret_cast<decltype(xglClientActiveTextureARB)>(
          glimpSDL.GL_GetProcAddress("glClientActiveTextureARB"));
      if (xglActiveTextureARB) {
        // Starting from zero makes a query that writes nothing count as no units. With fewer than
        // two units the three pointers go back to null.
        GLint units = 0;
        xglGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
        glConfig.numTextureUnits = units;
        if (glConfig.numTextureUnits > 1) {
          ri.Printf(REFPRINT_ALL, "...using GL_ARB_multitexture\n");
        } else {
          xglMultiTexCoord2fARB = nullptr;
          xglActiveTextureARB = nullptr;
          xglClientActiveTextureARB = nullptr;
          ri.Printf(REFPRINT_ALL, "...not using GL_ARB_multitexture, < 2 texture units\n");
        }
      }
    } else {
      ri.Printf(REFPRINT_ALL, "...ignoring GL_ARB_multitexture\n");
    }
  } else {
    ri.Printf(REFPRINT_ALL, "...GL_ARB_multitexture not found\n");
  }

  // Pointers of an earlier context must not survive a probe that no longer finds the extension.
  xglLockArraysEXT = nullptr;
  xglUnlockArraysEXT = nullptr;
  // Two spellings of the extension name are accepted, though the log prints only the first.
  if (GLimp_Probe(glimpSDL.GL_ExtensionSupported("GL_EXT_compiled_vertex_array") ||
                      glimpSDL.GL_ExtensionSupported("GL_EXT_compiled_vertex_arrays"),
                  r_ext_compiled_vertex_array->value != 0, "GL_EXT_compiled_vertex_array")) {
    xglLockArraysEXT = reinterpret_cast<decltype(xglLockArraysEXT)>(glimpSDL.GL_GetProcAddress("glLockArraysEXT"));
    xglUnlockArraysEXT =
        reinterpret_cast<decltype(xglUnlockArraysEXT)>(glimpSDL.GL_GetProcAddress("glUnlockArraysEXT"));
    // Locking and unlocking are used as a pair, so a driver that announces the extension but
    // supplies just one of them is a fatal error.
    if (!xglLockArraysEXT || !xglUnlockArraysEXT) {
      ri.Error(ERRLEVEL_FATAL, "bad getprocaddress");
    }
  }

  // The flag is set only after a positive maximum was read: a maximum of 16 gives flag 1, while 0
  // leaves it 0. maxAnisotropy is not reset when the extension is absent or ignored, so it has
  // meaning only while the flag is 1.
  textureFilterAnisotropic = 0;
  if (glimpSDL.GL_ExtensionSupported("GL_EXT_texture_filter_anisotropic")) {
    if (r_ext_texture_filter_anisotropic->integer) {
      GLint value = 0;
      xglGetIntegerv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &value);
      maxAnisotropy = value;
      if (maxAnisotropy <= 0) {
        ri.Printf(REFPRINT_ALL, "...GL_EXT_texture_filter_anisotropic not properly supported!\n");
        maxAnisotropy = 0;
      } else {
        ri.Printf(REFPRINT_ALL, "...using GL_EXT_texture_filter_anisotropic (max: %i)\n", maxAnisotropy);
        textureFilterAnisotropic = 1;
      }
    } else {
      ri.Printf(REFPRINT_ALL, "...ignoring GL_EXT_texture_filter_anisotropic\n");
    }
  } else {
    ri.Printf(REFPRINT_ALL, "...GL_EXT_texture_filter_anisotropic not found\n");
  }
}

static void GLimp_ReadExtensionList(void) {
  char *ext = glConfig.extensions_string;
  ext[0] = '\0';
  // Core contexts from version 3 on no longer return the whole list from glGetString, so the names
  // are fetched one by one and joined with spaces.
  if (xglGetStringi) {
    GLint count = 0;
    xglGetIntegerv(GL_NUM_EXTENSIONS, &count);
    size_t len = 0;
    for (GLint i = 0; i < count; i++) {
      const char *name = reinterpret_cast<const char *>(xglGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
      if (!name) {
        continue;
      }
      // len leaves out the terminator and add includes the separating space. With len 10 and a
      // name of 5 characters, add is 6 and the result needs 17 bytes. The loop stops at the first
      // name that does not fit, so no name is cut in half.
      size_t add = strlen(name) + (len ? 1 : 0);
      if (len + add + 1 >= sizeof(glConfig.extensions_string)) {
        break;
      }
      if (len) {
        ext[len++] = ' ';
      }
      // Copies the terminator too, so the list is a valid string after each step.
      memcpy(ext + len, name, strlen(name) + 1);
      len += strlen(name);
    }
  } else {
    const GLubyte *list = xglGetString(GL_EXTENSIONS);
    X_strncpyz(ext, list ? reinterpret_cast<const char *>(list) : "", sizeof(glConfig.extensions_string));
  }
}

// dest must have room for 1024 bytes, since its size cannot be seen through the pointer. A null
// answer from GL becomes an empty string.
static void GLimp_CopyString(char *dest, GLenum name) {
  const GLubyte *s = xglGetString(name);
  X_strncpyz(dest, s ? reinterpret_cast<const char *>(s) : "", 1024);
}

// The cvars are fetched first because GLimp_SetMode reads them, and the strings and extensions
// come after the mode because they need a current context.
void GLimp_Init(void) {
  ri.Printf(REFPRINT_DEVELOPER, "Glimp_Init( )\n");
  r_allowSoftwareGL = ri.Cvar_Get("r_allowSoftwareGL", "0", CVAR_LATCH);
  r_sdlDriver = ri.Cvar_Get("r_sdlDriver", "", CVAR_ROM);
  r_allowResize = ri.Cvar_Get("r_allowResize", "0", CVAR_ARCHIVE | CVAR_LATCH);
  r_centerWindow = ri.Cvar_Get("r_centerWindow", "0", CVAR_ARCHIVE | CVAR_LATCH);

  // Replaces the saved settings with mode 3 in a window, then clears the flag so that this happens
  // for one start only.
  if (ri.Cvar_VariableIntegerValue("com_abnormalExit")) {
    ri.Cvar_Set("r_mode", "3");
    ri.Cvar_Set("r_fullscreen", "0");
    ri.Cvar_Set("r_centerWindow", "0");
    ri.Cvar_Set("com_abnormalExit", "0");
  }

  ri.Sys_GLimpInit();
  // First the requested settings are tried, then the same mode with a normal border after
  // Sys_GLimpSafeInit, then mode 3 in a window. The last step is skipped if r_mode was already 3,
  // and failure of them all is fatal.
  if (!GLimp_StartDriverAndSetMode(r_mode->integer, r_fullscreen->integer != 0, r_noborder->integer != 0)) {
    ri.Sys_GLimpSafeInit();
    if (!GLimp_StartDriverAndSetMode(r_mode->integer, r_fullscreen->integer != 0, false)) {
      bool started = false;
      if (r_mode->integer != 3) {
        ri.Printf(REFPRINT_ALL, "Setting r_mode %d failed, falling back on r_mode %d\n", r_mode->integer, 3);
        started = GLimp_StartDriverAndSetMode(3, false, false);
      }
      if (!started) {
        ri.Error(ERRLEVEL_FATAL, "GLimp_Init() - could not load OpenGL subsystem");
      }
    }
  }

  glConfig.driverType = 0;
  glConfig.hardwareType = 0;
  // Brightness 1.0 is the normal level, so the call tests for gamma support without changing the
  // picture. It is not made at all when r_ignorehwgamma is set.
  glConfig.deviceSupportsGamma =
      !r_ignorehwgamma->integer && glimpSDL.SetWindowBrightness(SDL_window, 1.0f) >= 0;

  GLimp_CopyString(glConfig.vendor_string, GL_VENDOR);
  GLimp_CopyString(glConfig.renderer_string, GL_RENDERER);
  // The length test guards the index when the renderer string is empty.
  size_t len = strlen(glConfig.renderer_string);
  if (len && glConfig.renderer_string[len - 1] == '\n') {
    glConfig.renderer_string[len - 1] = '\0';
  }
  GLimp_CopyString(glConfig.version_string, GL_VERSION);
  GLimp_ReadExtensionList();

  GLimp_InitExtensions();

  r_availableModes = ri.Cvar_Get("r_availableModes", "", CVAR_ROM);
  ri.IN_Init(SDL_window);
}

// Input goes first because it was given the window, and the context goes before the window it
// draws to. The null tests allow a call when either was never created. Once the video subsystem
// has quit, the next GLimp_Init starts the driver afresh.
void GLimp_Shutdown(void) {
  ri.IN_Shutdown();
  if (SDL_glContext) {
    glimpSDL.GL_DeleteContext(SDL_glContext);
    SDL_glContext = nullptr;
  }
  if (SDL_window) {
    glimpSDL.DestroyWindow(SDL_window);
    SDL_window = nullptr;
  }
  glimpSDL.QuitSubSystem(SDL_INIT_VIDEO);
  // No pointer may lead into the deleted context.
  GLimp_ClearProcAddresses();
  xglMultiTexCoord2fARB = nullptr;
  xglActiveTextureARB = nullptr;
  xglClientActiveTextureARB = nullptr;
  xglLockArraysEXT = nullptr;
  xglUnlockArraysEXT = nullptr;
}

#define GLIMP_SOURCE "code/sdl/sdl_glimp.cpp"

void GLimp_EndFrame(bool copied) {
  _glCheckError(GLIMP_SOURCE, 1075);
  // The swap is skipped when the caller passes copied as true, or when drawing goes straight to
  // the visible front buffer.
  if (!copied && X_stricmp(r_drawBuffer->text, "GL_FRONT") != 0) {
    glimpSDL.GL_SwapWindow(SDL_window);
  }
  _glCheckError(GLIMP_SOURCE, 1081);

  if (r_fullscreen->modified) {
    // Asks SDL for the window's real state, so a changed cvar that already matches the window
    // causes no switch.
    bool fullscreen = (glimpSDL.GetWindowFlags(SDL_window) & SDL_WINDOW_FULLSCREEN) != 0;
    if (r_fullscreen->integer && ri.Cvar_VariableIntegerValue("in_nograb")) {
      ri.Printf(REFPRINT_ALL, "Fullscreen not allowed with in_nograb 1\n");
      ri.Cvar_Set("r_fullscreen", "0");
      r_fullscreen->modified = false;
    }
    bool needToToggle = (r_fullscreen->integer != 0) != fullscreen;
    if (needToToggle) {
      // If SDL cannot switch in place, a vid_restart is queued to rebuild the window instead.
      // Input is restarted in either case.
      if (glimpSDL.SetWindowFullscreen(SDL_window, r_fullscreen->integer ? SDL_WINDOW_FULLSCREEN : 0) < 0) {
        ri.Cmd_ExecuteText(EXEC_ADD, "vid_restart\n");
      }
      ri.IN_Restart();
    }
    r_fullscreen->modified = false;
  }
}

void GLimp_Minimize(void) { glimpSDL.MinimizeWindow(SDL_window); }

void GLimp_LogComment(const char *) {}

void GLimp_SetGamma(unsigned char red[256], unsigned char green[256], unsigned char blue[256]) {
  if (!glConfig.deviceSupportsGamma || r_ignorehwgamma->integer > 0) {
    return;
  }
  Uint16 table[3][256];
  for (int i = 0; i < 256; i++) {
    // Repeating the byte in both halves spreads 0 to 255 over the full 16-bit range: 0x80 becomes
    // 0x8080 and 0xFF becomes 0xFFFF, where a plain shift would stop at 0xFF00.
    table[0][i] = static_cast<Uint16>((red[i] << 8) | red[i]);
    table[1][i] = static_cast<Uint16>((green[i] << 8) | green[i]);
    table[2][i] = static_cast<Uint16>((blue[i] << 8) | blue[i]);
  }
  for (int j = 0; j < 3; j++) {  // the ramps must not fall
    // Going upwards, a lower entry is raised to the one before it: 0x4040 followed by 0x3F3F
    // becomes 0x4040 twice. The raised value is then the floor for the next entry.
    for (int i = 1; i < 256; i++) {
      if (table[j][i] < table[j][i - 1]) {
        table[j][i] = table[j][i - 1];
      }
    }
  }
  if (glimpSDL.SetWindowGammaRamp(SDL_window, table[0], table[1], table[2]) < 0) {
    ri.Printf(REFPRINT_DEVELOPER, "SDL_SetWindowGammaRamp() failed: %s\n", glimpSDL.GetError());
  }
}
