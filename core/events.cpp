// The journal's state; stand-in until the event loop and journal are built.
#include "core/events.h"

cvar_t *com_journal;
int32_t com_journalDataFile;
