// The navigation world's life cycle: set-up, map load, the frame that finishes initialisation
// over several frames, shutdown; the physics settings; the error report, library time and the
// loaded and initialised flags every navigation file uses.
#pragma once

#include "botlib/aas_def.h"

int AAS_Setup(void);  // BOTRESULT_OK; (re)allocates the entity table
// Clears initialized, loads the map's entities and "maps/<mapname>.aas", then sets up the
// settings, links and the later start-up steps; a BOTRESULT_*. A null name does nothing and
// gives 0; a name that cannot be a file name ("..", a leading '/' or '\\', ':', a path over 63
// characters) loads no file and gives BOTRESULT_AAS_OPEN_FAILED.
int AAS_LoadMap(const char *mapname);
// The first half of AAS_LoadMap (map name, entity links, map entities, the file).
int AAS_LoadFiles(const char *mapname);
int AAS_StartFrame(float time);  // BOTRESULT_OK
void AAS_Shutdown(void);
// Continues the initialisation (reachabilities, clusters, optional write, routing).
void AAS_ContinueInit(float time);
// Prints at BOTPRINT_FATAL (cut at 1023 characters); never stops anything.
void AAS_Error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Library variable "saveroutingcache" (created at set-up): non-zero writes the route cache at
// the next frame.
extern struct libvar_t *saveroutingcache;
float AAS_Time(void);  // the time of the last AAS_StartFrame, seconds
int AAS_Loaded(void);
int AAS_Initialized(void);
// Sets initialized and prints "AAS initialized.\n".
void AAS_SetInitialized(void);
// The foot of the perpendicular from point onto the line through vStart and vEnd.
void AAS_ProjectPointOntoVector(const vec3_t point, const vec3_t vStart, const vec3_t vEnd, vec3_t vProj);
void AAS_InitSettings(void);  // fills aassettings from the library variables
