// The media back end over SDL.
#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "core/platform/sys_local.h"

// Answers the platform layer's media calls through SDL: library loading and error text pass
// straight through, processor queries are gathered into CPUFEAT bits, and clipboard text is copied
// out of SDL's memory.
void *SysMedia_LoadObject(const char *path) {
  return SDL_LoadObject(path);
}

void *SysMedia_LoadFunction(void *handle, const char *name) {
  return SDL_LoadFunction(handle, name);
}

void SysMedia_UnloadObject(void *handle) {
  SDL_UnloadObject(handle);
}

const char *SysMedia_Error(void) {
  return SDL_GetError();
}

int SysMedia_ProcessorFeatures(void) {
  int features = 0;
  if (SDL_HasRDTSC()) features |= CPUFEAT_RDTSC;
  if (SDL_HasMMX()) features |= CPUFEAT_MMX;
  if (SDL_Has3DNow()) features |= CPUFEAT_3DNOW;
  if (SDL_HasSSE()) features |= CPUFEAT_SSE;
  if (SDL_HasSSE2()) features |= CPUFEAT_SSE2;
  if (SDL_HasAltiVec()) features |= CPUFEAT_ALTIVEC;
  return features;
}

bool SysMedia_Version(int *major, int *minor, int *patch) {
  SDL_version v;
  // Asks the SDL library linked at run time, which can differ from the headers compiled against.
  SDL_GetVersion(&v);
  *major = v.major;
  *minor = v.minor;
  *patch = v.patch;
  return true;
}

char *SysMedia_ClipboardText(void) {
  if (!SDL_HasClipboardText()) return nullptr;
  char *text = SDL_GetClipboardText();
  if (!text) return nullptr;
  // strdup allocates with malloc, so the caller releases the copy with free, not SDL_free.
  char *copy = strdup(text);
  SDL_free(text);
  return copy;
}

void SysMedia_Quit(void) {
  SDL_Quit();
}
