// Every SDL call of the window layer goes through this table, so that tests can script SDL's
// answers (failures, pixel formats, display modes, GL version strings) without a display.
#pragma once

#include <SDL.h>

struct glimpSDL_t {
  Uint32 (*WasInit)(Uint32 flags);
  int (*Init)(Uint32 flags);
  void (*QuitSubSystem)(Uint32 flags);
  const char *(*GetError)(void);
  const char *(*GetCurrentVideoDriver)(void);
  int (*GetWindowDisplayIndex)(SDL_Window *window);
  int (*GetDesktopDisplayMode)(int displayIndex, SDL_DisplayMode *mode);
  int (*GetNumDisplayModes)(int displayIndex);
  int (*GetDisplayMode)(int displayIndex, int modeIndex, SDL_DisplayMode *mode);
  int (*GetWindowDisplayMode)(SDL_Window *window, SDL_DisplayMode *mode);
  int (*SetWindowDisplayMode)(SDL_Window *window, const SDL_DisplayMode *mode);
  int (*GL_SetAttribute)(SDL_GLattr attr, int value);
  SDL_Window *(*CreateWindow)(const char *title, int x, int y, int w, int h, Uint32 flags);
  void (*DestroyWindow)(SDL_Window *window);
  void (*GetWindowPosition)(SDL_Window *window, int *x, int *y);
  void (*SetWindowIcon)(SDL_Window *window, SDL_Surface *icon);
  void (*FreeSurface)(SDL_Surface *surface);
  SDL_GLContext (*GL_CreateContext)(SDL_Window *window);
  void (*GL_DeleteContext)(SDL_GLContext context);
  void *(*GL_GetProcAddress)(const char *proc);
  SDL_bool (*GL_ExtensionSupported)(const char *extension);
  void (*GL_SwapWindow)(SDL_Window *window);
  int (*GL_SetSwapInterval)(int interval);
  int (*SetWindowBrightness)(SDL_Window *window, float brightness);
  int (*SetWindowGammaRamp)(SDL_Window *window, const Uint16 *red, const Uint16 *green, const Uint16 *blue);
  Uint32 (*GetWindowFlags)(SDL_Window *window);
  int (*SetWindowFullscreen)(SDL_Window *window, Uint32 flags);
  void (*MinimizeWindow)(SDL_Window *window);
  void *(*calloc)(size_t nmemb, size_t size);
  void (*free)(void *mem);
};

// The table the window layer calls; SDL's own functions unless a test replaced them.
extern glimpSDL_t glimpSDL;
// Puts SDL's own functions back.
void GLimp_UseRealSDL(void);

// The window and context of the window layer, null when none.
extern SDL_Window *SDL_window;
extern SDL_GLContext SDL_glContext;
