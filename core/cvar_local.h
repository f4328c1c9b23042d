// Shared by the variable table and the variable commands only.
#pragma once

#include "core/cvar.h"

extern cvar_t cvar_indexes[MAX_CVARS];

// With a range: the value corrected to it (the number of the default for a non-number), in a
// static buffer; warnings printed when warn. Without a range: value itself.
const char *Cvar_Validate(cvar_t *var, const char *value, bool warn);
// "%d" of a whole number, else "%f", into out (size bytes).
void Cvar_FormatNumber(char *out, int size, float f);
// Registers the variable commands.
void Cvar_InitCommands(void);
