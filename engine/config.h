// The configuration files and the game-directory restart.
#pragma once

#include "core/cmdline.h"

// Set near the end of start-up; configuration writing and game restarts wait for it.
extern bool com_fullyInitialized;
// A game restart is under way; the client was running when it began.
extern bool com_gameRestarting;
extern bool com_gameClientRestarting;

// Runs default.cfg, then (unless in safe mode) x3config.cfg and autoexec.cfg.
void Com_ExecuteCfg(void);

// Restarts the filesystem on a new game directory with everything that depends on it.
void Com_GameRestart(int checksumFeed, bool disconnect);
// Console command game_restart [game].
void Com_GameRestart_f(void);

// Writes the header, the key bindings and the archived variables to filename (a game path in
// the current game directory), through a temporary file renamed over it. False when it could
// not be written (the old file is kept).
bool Com_WriteConfigToFile(const char *filename);
// Once per frame: writes x3config.cfg when an archived variable changed.
void Com_WriteConfiguration(void);
// Console command writeconfig <filename>.
void Com_WriteConfig_f(void);
