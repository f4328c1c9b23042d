// System events, the event loop and the journal.
#pragma once

#include "core/shared.h"

struct cvar_t;

// "journal": 0 off, 1 record, 2 replay; null until the core creates it.
extern cvar_t *com_journal;
// Handle (fileHandle_t) of journaldata.dat, which holds the configuration files read while
// recording; 0 when closed.
extern int32_t com_journalDataFile;
