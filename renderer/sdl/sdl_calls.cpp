// The window layer's SDL table, filled with SDL's own functions.
#include "renderer/sdl/sdl_calls.h"

// Keeps SDL's functions in a constant table and copies it into the live one at start-up and on
// request; the entries are matched by position, so they must follow the member order of
// glimpSDL_t.
static const glimpSDL_t realSDL = {
    SDL_WasInit,           SDL_Init,
    SDL_QuitSubSystem,     SDL_GetError,
    SDL_GetCurrentVideoDriver, SDL_GetWindowDisplayIndex,
    SDL_GetDesktopDisplayMode, SDL_GetNumDisplayModes,
    SDL_GetDisplayMode,    SDL_GetWindowDisplayMode,
    SDL_SetWindowDisplayMode, SDL_GL_SetAttribute,
    SDL_CreateWindow,      SDL_DestroyWindow,
    SDL_GetWindowPosition, SDL_SetWindowIcon,
    SDL_FreeSurface,       SDL_GL_CreateContext,
    SDL_GL_DeleteContext,  SDL_GL_GetProcAddress,
    SDL_GL_ExtensionSupported, SDL_GL_SwapWindow,
    SDL_GL_SetSwapInterval, SDL_SetWindowBrightness,
    SDL_SetWindowGammaRamp, SDL_GetWindowFlags,
    SDL_SetWindowFullscreen, SDL_MinimizeWindow,
    SDL_calloc,            SDL_free,
};

glimpSDL_t glimpSDL = realSDL;

// Assigns the whole table, so entries replaced one at a time need no separate undoing.
void GLimp_UseRealSDL(void) { glimpSDL = realSDL; }
