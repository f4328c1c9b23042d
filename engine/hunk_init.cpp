// Creation of the hunk at start-up: its size from com_hunkMegs, and the meminfo command.
#include "core/common.h"
#include "engine/engine.h"
#include "filesystem/filesystem.h"

void Com_InitHunkMemory(void) {
  // Files read before the hunk exist live in the zone; none may still be held.
  if (FS_LoadStack() != 0) Com_Error(ERRLEVEL_FATAL, "Hunk initialization failed. File system load stack not zero");

  cvar_t *cv = Cvar_Get("com_hunkMegs", "128", CVAR_LATCH | CVAR_ARCHIVE);
  Cvar_SetDescription(cv, "The size of the hunk memory segment");

  bool dedicated = Cvar_VariableIntegerValue("dedicated") != 0;
  int minimum = dedicated ? MIN_DEDICATED_HUNK_MEGS : MIN_HUNK_MEGS;
  int megs = cv->integer;
  if (megs < minimum) {
    if (dedicated) {
      Com_Printf("Minimum com_hunkMegs for a dedicated server is %i, allocating %i megs.\n", minimum, minimum);
    } else {
      Com_Printf("Minimum com_hunkMegs is %i, allocating %i megs.\n", minimum, minimum);
    }
    megs = minimum;
  }

  Hunk_Create(megs);
  Cmd_AddCommand("meminfo", Com_Meminfo_f);
}
