// The program's command line, cut into lines: its "set" lines, safe mode and its commands.
#pragma once

#include "core/shared.h"

#define MAX_CONSOLE_LINES 32

// Lines of the command line (pointers into the text given to Com_ParseCommandLine); a line
// taken by a step for itself is emptied.
extern int com_numConsoleLines;
extern char *com_consoleLines[MAX_CONSOLE_LINES];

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
