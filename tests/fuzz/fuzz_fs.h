// What the filesystem targets share: the core services the filesystem needs, a hunk for whole
// file loads, and a temporary installation with the base game's default.cfg, started once.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/memory_local.h"
#include "filesystem/fs_local.h"
#include "tests/fuzz/fuzz_start.h"

namespace fuzzing {

// The game directory of the base root ("<tmp>/base/basex3").
inline const std::string &GameDir() {
  static std::string dir = [] {
    char root[] = "/tmp/vdl-fuzz-XXXXXX";
    if (!mkdtemp(root)) __builtin_trap();
    std::string base = std::string(root) + "/base";
    mkdir(base.c_str(), 0700);
    mkdir((std::string(root) + "/home").c_str(), 0700);
    std::string game = base + "/basex3";
    mkdir(game.c_str(), 0700);
    static std::string top = root;
    atexit([] { std::filesystem::remove_all(top); });
    return game;
  }();
  return dir;
}

inline void WriteFile(const std::string &path, const void *data, size_t size) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) __builtin_trap();
  if (size) fwrite(data, 1, size, f);
  fclose(f);
}

inline void StartFilesystem() {
  static bool started;
  if (started) return;
  started = true;
  StartErrors();
  Cbuf_Init();
  Z_CreateMainZone(MIN_ZONE_MEGS);
  Cmd_Init();
  Hunk_Create(16);
  Cvar_Get("com_basegame", "basex3", CVAR_INIT);
  Cvar_Get("com_protocol", "71", CVAR_INIT);
  Cvar_Get("com_legacyprotocol", "68", CVAR_INIT);
  std::string game = GameDir();
  std::string root = game.substr(0, game.rfind("/base/"));
  WriteFile(game + "/default.cfg", "set fuzz 1\n", 11);
  Cvar_Get("fs_basepath", (root + "/base").c_str(), CVAR_INIT);
  Cvar_Get("fs_homepath", (root + "/home").c_str(), CVAR_INIT);
  Cvar_Get("fs_steampath", "", CVAR_INIT);
  Cvar_Get("fs_gogpath", "", CVAR_INIT);
  FS_InitFilesystem();
}

// Every path returns what it took: no file buffer and no handle may stay behind.
inline void CheckNothingHeld() {
  if (FS_LoadStack() != 0) __builtin_trap();
  for (int i = 1; i < MAX_FILE_HANDLES; i++) {
    if (FS_ValidHandle(i)) __builtin_trap();
  }
}

}  // namespace fuzzing
