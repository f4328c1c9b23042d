// Console variables.
#pragma once

#include "core/shared.h"

int Cvar_VariableIntegerValue(const char *name);  // 0 when missing
