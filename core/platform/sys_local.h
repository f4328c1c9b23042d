// Internal to the platform layer: state shared by its files and the media back end (SDL in the
// desktop build, a plain fallback where there is no SDL).
#pragma once

#include "core/platform/sys.h"

extern bool sys_stdinIsATTY;  // standard input is a usable terminal (decided by Sys_PlatformInit)

// Creates the pipe through which the signal handler wakes the network sleep.
void Sys_InitSignalPipe(void);

// Media back end.
void *SysMedia_LoadObject(const char *path);  // NULL on failure, reason in SysMedia_Error
void *SysMedia_LoadFunction(void *handle, const char *name);
void SysMedia_UnloadObject(void *handle);
const char *SysMedia_Error(void);
int SysMedia_ProcessorFeatures(void);
bool SysMedia_Version(int *major, int *minor, int *patch);  // false without SDL
char *SysMedia_ClipboardText(void);  // malloc'd text or NULL; the caller frees it with free
void SysMedia_Quit(void);
