// What the script readers take from the rest of the bot library: its memory, its log and the
// import table's print and file services.
#pragma once

#include "botlib/bl_local.h"
#include "botlib/bl_log.h"
#include "botlib/bl_memory.h"
