// Paths of the files the engine writes itself under fs_homepath (the crash log, the PID file):
// the game directory passes the filesystem's own test first.
#include "core/common.h"
#include "engine/engine.h"
#include "filesystem/filesystem.h"

const char *Com_CheckedGameDir(const char *gamedir) {
  if (!gamedir[0] || !FS_InvalidGameDir(gamedir)) return gamedir;
  const char *base = Cvar_VariableString("com_basegame");
  if (base[0] && !FS_InvalidGameDir(base)) return base;
  return nullptr;
}
