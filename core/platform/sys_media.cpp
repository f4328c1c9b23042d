// Processor features, the SDL version and the clipboard, through the media back end or a test's
// replacement.
#include <cstdlib>
#include <cstring>

#include "core/common.h"
#include "core/platform/sys_local.h"

// Reports processor features and the SDL version through two replaceable function pointers, and
// reads the clipboard straight from the back end. Passing null to a setter restores the back end's
// function, so the pointers can be called unchecked.
static sysProcessorFeatures_t sys_processorFeatures = SysMedia_ProcessorFeatures;
static sysSDLVersion_t sys_sdlVersion = SysMedia_Version;

void Sys_SetProcessorFeatureSource(sysProcessorFeatures_t source) {
  sys_processorFeatures = source ? source : SysMedia_ProcessorFeatures;
}

void Sys_SetSDLVersionSource(sysSDLVersion_t source) {
  sys_sdlVersion = source ? source : SysMedia_Version;
}

int Sys_GetProcessorFeatures(void) {
  return sys_processorFeatures();
}

bool Sys_SDLVersion(int *major, int *minor, int *patch) {
  return sys_sdlVersion(major, minor, patch);
}

void Sys_CheckSDLVersion(void) {
  int major, minor, patch;
  if (!Sys_SDLVersion(&major, &minor, &patch)) return;
  // Folds the version into one number: 1.2.15 gives 1215 and stops the program, 2.0.0 gives 2000
  // and passes.
  if (major * 1000 + minor * 100 + patch > 1999) return;
  Sys_Dialog(DT_ERROR,
             va("SDL version 2.0.0 or greater is required, but only version %d.%d.%d was found. "
                "You may be able to obtain a more recent copy from https://www.libsdl.org/.",
                major, minor, patch),
             "SDL Library Too Old");
  Sys_Exit(1);
}

char *Sys_GetClipboardData(void) {
  char *text = SysMedia_ClipboardText();
  if (!text) return nullptr;
  if (!*text) {
    free(text);
    return nullptr;
  }
  // Keeps only the text before the first line break or backspace; a text that starts with one
  // yields an empty string, not null.
  text[strcspn(text, "\n\r\b")] = 0;
  size_t len = strlen(text) + 1;
  // The back end's text must go back through free, so the caller gets a Z_Malloc copy instead.
  char *data = static_cast<char *>(Z_Malloc(static_cast<int>(len)));
  memcpy(data, text, len);
  free(text);
  return data;
}
