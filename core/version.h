// Engine name and version, shown by --version and in the version variable.
#pragma once

#define ENGINE_VERSION "vdl 1.36"
#define PLATFORM_STRING "amigaos4-powerpc"
#define BUILD_DATE __DATE__  // "Mmm dd yyyy", the day padded with a space
