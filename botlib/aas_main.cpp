// The navigation world's record, its settings, and the small services every navigation file
// uses: the error report, the library time and the loaded and initialised flags.
#include "botlib/aas_main.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "botlib/bl_libvar.h"
#include "botlib/bl_local.h"

aas_world_t aasworld;
aas_settings_t aassettings;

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

void AAS_SetInitialized(void) {
  aasworld.initialized = 1;
  botimport.Print(BOTPRINT_MESSAGE, "AAS initialized.\n");
}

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
static_assert(sizeof(kSettings) / sizeof(kSettings[0]) == sizeof(aas_settings_t) / sizeof(float));

}  // namespace

void AAS_InitSettings(void) {
  for (const SettingVar &s : kSettings) aassettings.*s.field = LibVarValue(s.name, s.defaultValue);
}
