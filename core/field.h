// Console completion and text fields.
#pragma once

#include "core/shared.h"

// Completes the command line cmd with command names (doCommands) and variable names (doCvars).
void Field_CompleteCommand(char *cmd, bool doCommands, bool doCvars);
// Completes a file name in dir (a game path) with extension ext ("cfg", no dot); stripExt
// leaves the extension out of the candidates; allowNonPureFilesOnDisk offers files outside
// archives on a pure server.
void Field_CompleteFilename(const char *dir, const char *ext, bool stripExt, bool allowNonPureFilesOnDisk);
