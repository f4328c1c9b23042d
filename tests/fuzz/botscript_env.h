// The bot library's import table for its fuzz targets: memory from the C heap, prints dropped,
// no files (so includes fail like missing files).
#pragma once

#include <cstdlib>

#include "botlib/bl_local.h"

namespace fuzzing {

inline void NoPrint(int, const char *, ...) {}

inline void BindBotScriptImport() {
  botimport = botlib_import_t{};
  botimport.Print = NoPrint;
  botimport.GetMemory = [](int size) { return malloc(static_cast<size_t>(size)); };
  botimport.FreeMemory = [](void *p) { free(p); };
  botimport.FS_FOpenFile = [](const char *, fileHandle_t *f, int) {
    *f = 0;
    return -1;
  };
  botimport.FS_Read = [](void *, int, fileHandle_t) { return 0; };
  botimport.FS_FCloseFile = [](fileHandle_t) {};
}

}  // namespace fuzzing
