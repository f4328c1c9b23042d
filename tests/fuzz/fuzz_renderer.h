// What the shader, skin and font targets share: a host table whose only files are the input
// (under the name the target gives), whose level memory is plain heap blocks freed after each
// input so the sanitizers see every overrun, whose errors unwind as exceptions, and a shader
// registry built afresh for every input. No image file exists, so nothing reaches GL.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "renderer/tr_local.h"
#include "tests/fuzz/fuzz_start.h"

namespace fuzzing {

struct RendererDrop {};

inline std::string rendererFileName;  // the one file there is
inline std::string rendererFile;
inline std::vector<void *> rendererBlocks;

inline int rendererReadFile(const char *name, void **buf) {
  if (buf) *buf = nullptr;
  if (rendererFileName != name) return -1;
  if (buf) {
    char *copy = static_cast<char *>(malloc(rendererFile.size() + 1));
    memcpy(copy, rendererFile.data(), rendererFile.size());
    copy[rendererFile.size()] = 0;
    *buf = copy;
  }
  return static_cast<int>(rendererFile.size());
}
inline void rendererFree(void *p) { free(p); }
inline void *rendererHunkAlloc(int size, int) {
  if (size < 0) __builtin_trap();
  void *p = calloc(1, static_cast<size_t>(size) + 1);
  rendererBlocks.push_back(p);
  return p;
}
inline void *rendererMalloc(int n) { return malloc(n > 0 ? n : 1); }
inline char **rendererListFiles(const char *dir, const char *ext, int *numFiles) {
  *numFiles = 0;
  std::string prefix = std::string(dir) + "/";
  if (rendererFileName.compare(0, prefix.size(), prefix) || rendererFileName.size() < strlen(ext) ||
      rendererFileName.compare(rendererFileName.size() - strlen(ext), std::string::npos, ext)) {
    return nullptr;
  }
  char **list = static_cast<char **>(calloc(2, sizeof(char *)));
  list[0] = strdup(rendererFileName.c_str() + prefix.size());
  *numFiles = 1;
  return list;
}
inline void rendererFreeFileList(char **list) {
  if (!list) return;
  for (char **p = list; *p; p++) free(*p);
  free(list);
}
inline void rendererPrintf(int, const char *, ...) {}
[[noreturn]] inline void rendererError(int, const char *, ...) { throw RendererDrop{}; }
inline cvar_t *rendererCvarGet(const char *name, const char *value, int flags) { return Cvar_Get(name, value, flags); }
inline void rendererCheckRange(cvar_t *cv, float lo, float hi, bool integral) { Cvar_CheckRange(cv, lo, hi, integral); }
inline void rendererAddCommand(const char *, void (*)(void)) {}
inline int rendererCinematic(const char *name, int, int, int, int, int) {
  return static_cast<int>(strlen(name) % 40) - 4;  // handles inside and outside the scratch images
}

// Serves data as the file name, then starts an empty renderer state with the shaders loaded.
// False when the start itself dropped.
inline bool StartShaders(const std::string &name, const uint8_t *data, size_t size) {
  StartErrors();
  static bool registered;
  memset(&ri, 0, sizeof(ri));
  ri.Printf = rendererPrintf;
  ri.Error = rendererError;
  ri.Hunk_Alloc = rendererHunkAlloc;
  ri.Malloc = rendererMalloc;
  ri.Free = rendererFree;
  ri.FS_ReadFile = rendererReadFile;
  ri.FS_FreeFile = rendererFree;
  ri.FS_ListFiles = rendererListFiles;
  ri.FS_FreeFileList = rendererFreeFileList;
  ri.Cvar_Get = rendererCvarGet;
  ri.Cvar_CheckRange = rendererCheckRange;
  ri.Cmd_AddCommand = rendererAddCommand;
  ri.CIN_PlayCinematic = rendererCinematic;
  if (!registered) {
    registered = true;
    R_Register();
  }
  rendererFileName = name;
  rendererFile.assign(reinterpret_cast<const char *>(data), size);
  memset(&tr, 0, sizeof(tr));
  backEndData = nullptr;
  try {
    R_InitShaders();
  } catch (const RendererDrop &) {
    return false;
  }
  return true;
}

inline void StopShaders() {
  for (void *p : rendererBlocks) free(p);
  rendererBlocks.clear();
}

// Every registered shader is whole: a name, stages up to the pass count, modifiers in bounds.
inline void CheckShaders() {
  if (tr.shaderCount < 2 || tr.shaderCount > MAX_SHADERS) __builtin_trap();
  for (int i = 0; i < tr.shaderCount; i++) {
    const shaderRecord_t *sh = tr.shaderByIndex[i];
    if (!sh || sh->index != i || tr.shaderBySort[sh->sortRank] != sh) __builtin_trap();
    if (strnlen(sh->name, sizeof(sh->name)) >= sizeof(sh->name)) __builtin_trap();
    if (sh->passCount < 0 || sh->passCount > MAX_SHADER_STAGES) __builtin_trap();
    if (sh->deformCount < 0 || sh->deformCount > MAX_SHADER_DEFORMS) __builtin_trap();
    for (int s = 0; s < sh->passCount && sh->stages[s]; s++) {
      for (const texBundle_t &b : sh->stages[s]->bundle) {
        if (b.texModCount < 0 || b.texModCount > TR_MAX_TEXMODS) __builtin_trap();
        if (b.imageCount < 0 || b.imageCount > MAX_IMAGE_ANIMATIONS) __builtin_trap();
        volatile int kinds = 0;
        for (int m = 0; m < b.texModCount; m++) kinds = kinds + b.texMods[m].kind;
      }
    }
    if (i && tr.shaderBySort[i - 1]->sort > tr.shaderBySort[i]->sort) __builtin_trap();
  }
}

}  // namespace fuzzing
