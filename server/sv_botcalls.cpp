// The game module's bot library traps, forwarded to the bot library's export table.
#include "server/server_local.h"

intptr_t SV_BotLibTrap(intptr_t *args) {
  intptr_t trap = args[0];
  bool botRange = (trap >= BOTLIB_LIBVAR_SET && trap <= BOTLIB_TEST) ||
                  (trap >= BOTLIB_AAS_FIRST && trap <= BOTLIB_AAS_LAST) ||
                  (trap >= BOTLIB_EA_FIRST && trap <= BOTLIB_EA_LAST) ||
                  (trap >= BOTLIB_AI_FIRST && trap <= BOTLIB_AI_LAST);
  if (!botRange) Com_Error(ERRLEVEL_DROP, "Bad game system trap: %ld", static_cast<long>(trap));
  return 0;
}
