// The navigation world's life cycle (set-up, map load, the frames that finish initialisation,
// shutdown), its settings, and the small services every navigation file uses: the error
// report, the library time and the loaded and initialised flags.
#include "botlib/aas_main.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "botlib/aas_bspq.h"
#include "botlib/aas_cluster.h"
#include "botlib/aas_entity.h"
#include "botlib/aas_file.h"
#include "botlib/aas_optimize.h"
#include "botlib/aas_reach_compute.h"
#include "botlib/aas_route.h"
#include "botlib/aas_routealt.h"
#include "botlib/aas_sample.h"
#include "botlib/bl_libvar.h"
#include "botlib/bl_local.h"
#include "botlib/bl_memory.h"

// Carries the navigation world from set-up to shutdown. AAS_Setup sizes the entity table,
// AAS_LoadMap replaces the map data and clears initialized, and AAS_StartFrame calls
// AAS_ContinueInit until that flag is set again. The functions pass their state along in aasworld,
// with loaded and initialized as the gates between the stages. AAS_Setup has to run again after
// AAS_Shutdown, because the shutdown zeroes the whole record, table size included.
aas_world_t aasworld;
aas_settings_t aassettings;
libvar_t *saveroutingcache;

// The finished text is handed to Print as an argument of "%s", so a percent sign in a map name is
// printed and not read as another conversion.
void AAS_Error(const char *fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  botimport.Print(BOTPRINT_FATAL, "%s", text);
}

float AAS_Time(void) { return aasworld.time; }
int AAS_Loaded(void) { return aasworld.loaded; }
int AAS_Initialized(void) { return aasworld.initialized; }

// AAS_ContinueInit calls this as its last step; once the flag is set, later frames skip the
// initialisation.
void AAS_SetInitialized(void) {
  aasworld.initialized = 1;
  botimport.Print(BOTPRINT_MESSAGE, "AAS initialized.\n");
}

// dir becomes a unit vector and d the signed distance along it, so the result may lie before
// vStart or beyond vEnd. For a line from (0,0,0) to (10,0,0) and the point (3,4,0), d is 3 and the
// result (3,0,0). If both ends coincide, dir stays zero and the result is vStart.
void AAS_ProjectPointOntoVector(const vec3_t point, const vec3_t vStart, const vec3_t vEnd, vec3_t vProj) {
  vec3_t dir = {vEnd[0] - vStart[0], vEnd[1] - vStart[1], vEnd[2] - vStart[2]};
  float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  if (len > 0) {
    for (float &c : dir) c /= len;
  }
  vec3_t pVec = {point[0] - vStart[0], point[1] - vStart[1], point[2] - vStart[2]};
  float d = pVec[0] * dir[0] + pVec[1] * dir[1] + pVec[2] * dir[2];
  for (int i = 0; i < 3; i++) vProj[i] = vStart[i] + dir[i] * d;
}

namespace {

// Ties a float of aas_settings_t to the library variable that sets it, so one loop can fill the
// record. The default is text because that is the form the variable lookup takes.
struct SettingVar {
  float aas_settings_t::*field;
  const char *name;
  const char *defaultValue;
};
// In the record's order.
const SettingVar kSettings[] = {
    {&aas_settings_t::phys_friction, "phys_friction", "6"},
    {&aas_settings_t::phys_stopspeed, "phys_stopspeed", "100"},
    {&aas_settings_t::phys_gravity, "phys_gravity", "800"},
    {&aas_settings_t::phys_waterfriction, "phys_waterfriction", "1"},
    {&aas_settings_t::phys_watergravity, "phys_watergravity", "400"},
    {&aas_settings_t::phys_maxvelocity, "phys_maxvelocity", "320"},
    {&aas_settings_t::phys_maxwalkvelocity, "phys_maxwalkvelocity", "320"},
    {&aas_settings_t::phys_maxcrouchvelocity, "phys_maxcrouchvelocity", "100"},
    {&aas_settings_t::phys_maxswimvelocity, "phys_maxswimvelocity", "150"},
    {&aas_settings_t::phys_walkaccelerate, "phys_walkaccelerate", "10"},
    {&aas_settings_t::phys_airaccelerate, "phys_airaccelerate", "1"},
    {&aas_settings_t::phys_swimaccelerate, "phys_swimaccelerate", "4"},
    {&aas_settings_t::phys_maxstep, "phys_maxstep", "19"},
    {&aas_settings_t::phys_maxsteepness, "phys_maxsteepness", "0.7"},
    {&aas_settings_t::phys_maxwaterjump, "phys_maxwaterjump", "18"},
    {&aas_settings_t::phys_maxbarrier, "phys_maxbarrier", "33"},
    {&aas_settings_t::phys_jumpvel, "phys_jumpvel", "270"},
    {&aas_settings_t::phys_falldelta5, "phys_falldelta5", "40"},
    {&aas_settings_t::phys_falldelta10, "phys_falldelta10", "60"},
    {&aas_settings_t::rs_waterjump, "rs_waterjump", "400"},
    {&aas_settings_t::rs_teleport, "rs_teleport", "50"},
    {&aas_settings_t::rs_barrierjump, "rs_barrierjump", "100"},
    {&aas_settings_t::rs_startcrouch, "rs_startcrouch", "300"},
    {&aas_settings_t::rs_startgrapple, "rs_startgrapple", "500"},
    {&aas_settings_t::rs_startwalkoffledge, "rs_startwalkoffledge", "70"},
    {&aas_settings_t::rs_startjump, "rs_startjump", "300"},
    {&aas_settings_t::rs_rocketjump, "rs_rocketjump", "500"},
    {&aas_settings_t::rs_bfgjump, "rs_bfgjump", "500"},
    {&aas_settings_t::rs_jumppad, "rs_jumppad", "250"},
    {&aas_settings_t::rs_aircontrolledjumppad, "rs_aircontrolledjumppad", "300"},
    {&aas_settings_t::rs_funcbob, "rs_funcbob", "300"},
    {&aas_settings_t::rs_startelevator, "rs_startelevator", "50"},
    {&aas_settings_t::rs_falldamage5, "rs_falldamage5", "300"},
    {&aas_settings_t::rs_falldamage10, "rs_falldamage10", "500"},
    {&aas_settings_t::rs_maxfallheight, "rs_maxfallheight", "0"},
    {&aas_settings_t::rs_maxjumpfallheight, "rs_maxjumpfallheight", "450"},
};
// Stops the build when a setting is added to the record without a row here. It counts floats, so
// it relies on the record holding nothing else.
static_assert(sizeof(kSettings) / sizeof(kSettings[0]) == sizeof(aas_settings_t) / sizeof(float));

}  // namespace

// Runs on each successful map load, so a changed variable reaches the physics with the next map
// and not in the middle of one.
void AAS_InitSettings(void) {
  for (const SettingVar &s : kSettings) aassettings.*s.field = LibVarValue(s.name, s.defaultValue);
}

// ---------------------------------------------------------------------------------------------
// Life cycle

namespace {

// The entity count "maxentities" asks for, held so that the table's bytes fit the engine's int
// sizes.
int EntityCount(void) {
  // The limit is applied while the value is still a float, since converting a float beyond the int
  // range is undefined.
  float value = LibVarValue("maxentities", "1024");
  const float most = static_cast<float>(INT_MAX / 2 / sizeof(aas_entity_t));
  // Written as a negation so that a NaN gives 0 as well.
  if (!(value > 0)) return 0;
  return static_cast<int>(value < most ? value : most);
}

// A map name becomes a file path: it may not climb out of "maps/" nor name a device or an
// absolute path, and a path too long for its 64 bytes is refused rather than cut.
bool MapPath(const char *mapname, char (&path)[64]) {
  if (strstr(mapname, "..") || strchr(mapname, ':') || mapname[0] == '/' || mapname[0] == '\\') return false;
  // snprintf returns the length it wanted to write, so 64 or more means the path was cut. "maps/"
  // and ".aas" take 9 characters, which leaves 54 for the name: 54 + 9 = 63 still fits with the
  // terminator.
  return snprintf(path, sizeof(path), "maps/%s.aas", mapname) < static_cast<int>(sizeof(path));
}

}  // namespace

int AAS_Setup(void) {
  aasworld.maxentities = EntityCount();
  // The pointer is kept so that AAS_StartFrame can read the value without a lookup by name.
  saveroutingcache = LibVar("saveroutingcache", "0");
  // Releasing the old table first lets set-up run again with another maxentities without leaking
  // it.
  FreeMemory(aasworld.entities);
  aasworld.entities = static_cast<aas_entity_t *>(
      GetClearedHunkMemory(static_cast<size_t>(aasworld.maxentities) * sizeof(aas_entity_t)));
  AAS_InvalidateEntities();
  aasworld.numframes = 0;
  return BOTRESULT_OK;
}

int AAS_LoadFiles(const char *mapname) {
  X_strncpyz(aasworld.mapname, mapname, sizeof(aasworld.mapname));
  AAS_ResetEntityLinks();
  AAS_LoadBSPFile();
  char aasfile[64];
  // The path is built from the caller's name, not from the copy in aasworld.mapname, which may
  // have been shortened to its field.
  if (!MapPath(mapname, aasfile)) {
    AAS_Error("AAS_LoadMap: map name %s can't be a file name\n", mapname);
    // AAS_LoadAASFile empties the world itself, but a refused name does not get that far, so the
    // previous map is dropped here.
    AAS_DumpAASData();
    return BOTRESULT_AAS_OPEN_FAILED;
  }
  int errnum = AAS_LoadAASFile(aasfile);
  if (errnum != BOTRESULT_OK) return errnum;
  botimport.Print(BOTPRINT_MESSAGE, "loaded %s\n", aasfile);
  // AAS_ContinueInit writes the world back under this name, so it is recorded once the file has
  // loaded.
  X_strncpyz(aasworld.filename, aasfile, sizeof(aasworld.filename));
  return BOTRESULT_OK;
}

int AAS_LoadMap(const char *mapname) {
  if (!mapname) return BOTRESULT_OK;
  aasworld.initialized = 0;
  // The caches belong to the old map's areas, so they go before those areas are replaced.
  AAS_FreeRoutingCaches();
  int errnum = AAS_LoadFiles(mapname);
  if (errnum != BOTRESULT_OK) {
    // With loaded at 0, AAS_ContinueInit returns at once in the frames that follow a failed load.
    aasworld.loaded = 0;
    return errnum;
  }
  // The settings come before the reachability set-up, so that work started there finds this map's
  // physics values.
  AAS_InitSettings();
  AAS_InitAASLinkHeap();
  AAS_InitAASLinkedEntities();
  AAS_InitReachability();
  AAS_InitAlternativeRouting();
  return BOTRESULT_OK;
}

// The frame time is not needed: the reachability computation bounds its share by its own clock.
void AAS_ContinueInit(float) {
  if (!aasworld.loaded || aasworld.initialized) return;
  // A non-zero result means there is more to compute; the next frame calls in again. The steps
  // below run together in the one frame where this gives 0.
  if (AAS_ContinueInitReachability()) return;
  AAS_InitClustering();
  if (aasworld.savefile || LibVarGetValue("forcewrite")) {
    // Optimising happens just before a write, so a world that is not saved keeps its arrays as
    // they are.
    if (LibVarValue("aasoptimize", "0")) AAS_Optimize();
    // The write follows the clustering so that the file holds the clusters too. A failed write is
    // reported and the initialisation still completes.
    if (AAS_WriteAASFile(aasworld.filename)) {
      botimport.Print(BOTPRINT_MESSAGE, "%s written successfully\n", aasworld.filename);
    } else {
      botimport.Print(BOTPRINT_ERROR, "couldn't write %s\n", aasworld.filename);
    }
  }
  // Routing is set up after a possible AAS_Optimize, so it builds on the final arrays.
  AAS_InitRouting();
  AAS_SetInitialized();
}

int AAS_StartFrame(float time) {
  aasworld.time = time;
  // Unlinking must come before the invalidation. In the other order, entities updated since the
  // last frame would count as invalid and lose their links as well.
  AAS_UnlinkInvalidEntities();
  AAS_InvalidateEntities();
  AAS_ContinueInit(time);
  // These three variables are one-shot requests: each is set back to "0" once served, so the
  // report does not repeat every frame.
  if (botDeveloper) {
    if (LibVarGetValue("showcacheupdates")) {
      AAS_RoutingInfo();
      LibVarSet("showcacheupdates", "0");
    }
    if (LibVarGetValue("showmemoryusage")) {
      PrintUsedMemorySize();
      LibVarSet("showmemoryusage", "0");
    }
    if (LibVarGetValue("memorydump")) {
      PrintMemoryLabels();
      LibVarSet("memorydump", "0");
    }
  }
  // The pointer is null before set-up and after shutdown. This request is also reset after one
  // write, but does not need developer mode.
  if (saveroutingcache && saveroutingcache->value) {
    AAS_WriteRouteCache();
    LibVarSet("saveroutingcache", "0");
  }
  aasworld.numframes++;
  return BOTRESULT_OK;
}

void AAS_Shutdown(void) {
  AAS_ShutdownAlternativeRouting();
  AAS_ShutdownReachability();
  AAS_DumpBSPData();
  AAS_FreeRoutingCaches();
  AAS_FreeAASLinkHeap();
  AAS_FreeAASLinkedEntities();
  AAS_DumpAASData();
  // AAS_DumpAASData frees the lump arrays and not the entity table, so the table is released here.
  FreeMemory(aasworld.entities);
  // Clearing comes after the frees, as it wipes the pointers they need.
  memset(&aasworld, 0, sizeof(aasworld));
  saveroutingcache = nullptr;
  botimport.Print(BOTPRINT_MESSAGE, "AAS shutdown.\n");
}
