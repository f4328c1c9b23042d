// The program's command line: cut into lines, its "set" lines applied, its commands queued.
#include "core/common.h"
#include "core/cmdline.h"

int com_numConsoleLines;
char *com_consoleLines[MAX_CONSOLE_LINES];

void Com_ParseCommandLine(char *commandLine) {
  bool inq = false;
  com_consoleLines[0] = commandLine;
  com_numConsoleLines = 1;
  for (; *commandLine; commandLine++) {
    if (*commandLine == '"') inq = !inq;
    // A '+' inside quotes is part of an argument; a line break always ends the line.
    if ((*commandLine == '+' && !inq) || *commandLine == '\n' || *commandLine == '\r') {
      if (com_numConsoleLines == MAX_CONSOLE_LINES) return;
      com_consoleLines[com_numConsoleLines++] = commandLine + 1;
      *commandLine = 0;
    }
  }
}

void Com_StartupVariable(const char *match) {
  for (int i = 0; i < com_numConsoleLines; i++) {
    Cmd_TokenizeString(com_consoleLines[i]);
    if (strcmp(Cmd_Argv(0), "set")) continue;
    const char *name = Cmd_Argv(1);
    if (match && strcmp(name, match)) continue;
    if (Cvar_Flags(name) == CVAR_NONEXISTENT) {
      Cvar_Get(name, Cmd_ArgsFrom(2), CVAR_USER_CREATED);
    } else {
      Cvar_Set2(name, Cmd_ArgsFrom(2), false);
    }
  }
}

bool Com_SafeMode(void) {
  for (int i = 0; i < com_numConsoleLines; i++) {
    Cmd_TokenizeString(com_consoleLines[i]);
    if (!X_stricmp(Cmd_Argv(0), "safe") || !X_stricmp(Cmd_Argv(0), "cvar_restart")) {
      com_consoleLines[i][0] = 0;
      return true;
    }
  }
  return false;
}

bool Com_AddStartupCommands(void) {
  bool added = false;
  for (int i = 0; i < com_numConsoleLines; i++) {
    const char *line = com_consoleLines[i];
    if (!line || !line[0]) continue;
    // "set" lines were applied as variables; "seta" and "sets" are plain commands.
    if (!X_stricmpn(line, "set ", 4)) continue;
    added = true;
    Cbuf_AddText(line);
    Cbuf_AddText("\n");
  }
  return added;
}
