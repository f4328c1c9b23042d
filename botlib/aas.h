// Navigation's start-up, frame, map load, entity update and shutdown as the library's frame
// calls them. Until navigation exists these are least stand-ins (aas_standin.cpp): there is no
// navigation world, and each step succeeds doing nothing.
#pragma once

#include "botlib/botlib.h"

int AAS_Setup(void);  // a BOTRESULT_*
void AAS_Shutdown(void);
int AAS_StartFrame(float time);           // a BOTRESULT_*
int AAS_LoadMap(const char *mapname);     // a BOTRESULT_*
// state null: the entity is gone. A BOTRESULT_*.
int AAS_UpdateEntity(int entnum, const bot_entityupdate_t *state);
