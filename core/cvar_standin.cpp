// The least variable table until the console variables exist: every lookup finds nothing.
#include "core/cvar.h"

[[gnu::weak]] int Cvar_VariableIntegerValue(const char *) { return 0; }
