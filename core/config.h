// The command line, the configuration files and the game-directory restart.
#pragma once

#include "core/shared.h"

#define MAX_CONSOLE_LINES 32

// Lines of the command line (pointers into the text given to Com_ParseCommandLine); a line
// taken by a step for itself is emptied.
extern int com_numConsoleLines;
extern char *com_consoleLines[MAX_CONSOLE_LINES];

// Set near the end of start-up; configuration writing and game restarts wait for it.
extern bool com_fullyInitialized;
// A game restart is under way; the client was running when it began.
extern bool com_gameRestarting;
extern bool com_gameClientRestarting;

// Cuts commandLine (written in place; at most MAX_STRING_CHARS bytes) into lines at each '+'
// outside quotes and at every line break; at most MAX_CONSOLE_LINES lines, the last keeping
// the rest.
void Com_ParseCommandLine(char *commandLine);
// Applies the "set" lines: all of them (match null) or those for the variable named match.
void Com_StartupVariable(const char *match);
// True (once) when a line is "safe" or "cvar_restart"; that line is emptied.
bool Com_SafeMode(void);
// Appends every line that is not a "set" line to the command buffer; true when any was.
bool Com_AddStartupCommands(void);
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
