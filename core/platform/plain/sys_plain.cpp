// The media back end of a build without SDL: no native libraries, no processor feature
// report, no clipboard.
#include "core/platform/sys_local.h"

void *SysMedia_LoadObject(const char *path) {
  (void)path;
  return nullptr;
}

void *SysMedia_LoadFunction(void *handle, const char *name) {
  (void)handle;
  (void)name;
  return nullptr;
}

void SysMedia_UnloadObject(void *handle) {
  (void)handle;
}

const char *SysMedia_Error(void) {
  return "native libraries are not supported by this build";
}

int SysMedia_ProcessorFeatures(void) {
  return 0;
}

bool SysMedia_Version(int *major, int *minor, int *patch) {
  *major = *minor = *patch = 0;
  return false;
}

char *SysMedia_ClipboardText(void) {
  return nullptr;
}

void SysMedia_Quit(void) {}
