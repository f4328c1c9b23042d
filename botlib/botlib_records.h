// Records that cross the export table into the server game module's memory: the module reads
// and writes them by offset, so sizes and layouts are binding (32-bit fields, host byte order).
// The server checks each one against the module's image with sizeof of these records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/shared.h"

// A token read through a precompiler handle (export slot 128).
struct pc_token_t {
  int32_t type;  // 1 string, 2 literal, 3 number, 4 name, 5 punctuation
  int32_t subtype;
  int32_t intValue;
  float floatValue;
  char text[1024];  // a string's double quotes removed
};
static_assert(sizeof(pc_token_t) == 1040, "pc_token_t is shared with the game modules");

// ---------------------------------------------------------------------------------------------
// Navigation

// The box trace of navigation (inside aas_clientmove_t).
struct aas_trace_t {
  int32_t startsolid;
  float fraction;  // 1 when nothing was hit
  vec3_t endpos;
  int32_t ent;       // entity hit, 0 for none
  int32_t lastarea;  // last area the box was in
  int32_t area;      // area that blocked the trace
  int32_t planenum;  // plane hit, facing the start
};
static_assert(sizeof(aas_trace_t) == 36, "aas_trace_t is shared with the game module");

// Export slot 8.
struct aas_areainfo_t {
  int32_t contents;
  int32_t flags;
  int32_t presencetype;
  int32_t cluster;
  vec3_t mins;
  vec3_t maxs;
  vec3_t center;
};
static_assert(sizeof(aas_areainfo_t) == 52, "aas_areainfo_t is shared with the game module");

// Export slot 0.
struct aas_entityinfo_t {
  int32_t valid;  // updated since the last frame start
  int32_t type;
  int32_t flags;
  float localTime;   // library time of the last update
  float updateTime;  // library time between the last two updates
  int32_t number;
  vec3_t origin;
  vec3_t angles;
  vec3_t oldOrigin;
  vec3_t lastVisOrigin;
  vec3_t mins;
  vec3_t maxs;
  int32_t groundEntityNum;
  int32_t solid;
  int32_t modelindex;
  int32_t modelindex2;
  int32_t frame;
  int32_t event;
  int32_t eventParm;
  int32_t powerups;
  int32_t weapon;
  int32_t legsAnim;
  int32_t torsoAnim;
};
static_assert(sizeof(aas_entityinfo_t) == 140, "aas_entityinfo_t is shared with the game module");

// Export slot 21.
struct aas_clientmove_t {
  vec3_t endpos;
  int32_t endarea;
  vec3_t velocity;
  aas_trace_t trace;
  int32_t presencetype;
  int32_t stopevent;
  int32_t endcontents;
  float time;
  int32_t frames;
};
static_assert(sizeof(aas_clientmove_t) == 84, "aas_clientmove_t is shared with the game module");

// Export slot 18.
struct aas_predictroute_t {
  vec3_t endpos;
  int32_t endarea;
  int32_t stopevent;
  int32_t endcontents;
  int32_t endtravelflags;
  int32_t numareas;  // never written by the library
  int32_t time;
};
static_assert(sizeof(aas_predictroute_t) == 36, "aas_predictroute_t is shared with the game module");

// Export slot 19 fills an array of these.
struct aas_altroutegoal_t {
  vec3_t origin;
  int32_t areanum;
  uint16_t starttraveltime;
  uint16_t goaltraveltime;
  uint16_t extratraveltime;
  uint16_t spare;  // not written
};
static_assert(sizeof(aas_altroutegoal_t) == 24, "aas_altroutegoal_t is shared with the game module");

// ---------------------------------------------------------------------------------------------
// AI

// A bot's input for one frame (export slot 44).
struct bot_input_t {
  float thinktime;
  vec3_t dir;
  float speed;
  vec3_t viewangles;
  int32_t actionflags;  // EAFLAG_*
  int32_t weapon;
};
static_assert(sizeof(bot_input_t) == 40, "bot_input_t is shared with the game module");

// Export slot 57.
struct bot_consolemessage_t {
  int32_t handle;  // 1 to 8192
  float time;      // library time when queued
  int32_t type;    // the module's own value
  char text[256];
};
static_assert(sizeof(bot_consolemessage_t) == 268, "bot_consolemessage_t is shared with the game module");

// One variable of a match: where it starts in the text and how long it is.
struct bot_matchvariable_t {
  uint8_t offset;  // 255: not set
  uint8_t pad[3];
  int32_t length;
};

// Export slots 66 and 67.
struct bot_match_t {
  char text[256];  // the line matched
  int32_t type;
  int32_t subtype;
  bot_matchvariable_t variables[8];
};
static_assert(sizeof(bot_match_t) == 328, "bot_match_t is shared with the game module");
static_assert(offsetof(bot_match_t, variables) == 264);

// A goal (export slots 76, 82 to 90, 103, 108, 109).
struct bot_goal_t {
  vec3_t origin;
  int32_t areanum;
  vec3_t mins;  // relative to origin
  vec3_t maxs;
  int32_t entitynum;
  int32_t number;  // level item number
  int32_t flags;   // GOALFLAG_*
  int32_t iteminfo;
};
static_assert(sizeof(bot_goal_t) == 56, "bot_goal_t is shared with the game module");

// Export slot 103.
struct bot_moveresult_t {
  int32_t failure;
  int32_t type;  // MOVEKIND_*
  int32_t blocked;
  int32_t blockentity;
  int32_t traveltype;
  int32_t flags;  // RESULTFLAG_*
  int32_t weapon;
  vec3_t movedir;
  vec3_t idealviewangles;
};
static_assert(sizeof(bot_moveresult_t) == 52, "bot_moveresult_t is shared with the game module");

// Export slot 112.
struct bot_initmove_t {
  vec3_t origin;
  vec3_t velocity;
  vec3_t viewoffset;
  int32_t entitynum;
  int32_t client;
  float thinktime;
  int32_t presencetype;
  vec3_t viewangles;
  int32_t moveflags;  // MOVEFLAG_*
};
static_assert(sizeof(bot_initmove_t) == 68, "bot_initmove_t is shared with the game module");

// Inside weaponinfo_t.
struct projectileinfo_t {
  char name[80];
  char model[80];
  int32_t flags;
  float gravity;
  int32_t damage;
  float radius;
  int32_t visdamage;
  int32_t damagetype;
  int32_t healthinc;
  float push;
  float detonation;
  float bounce;
  float bouncefric;
  float bouncestop;
};
static_assert(sizeof(projectileinfo_t) == 208, "projectileinfo_t is shared with the game module");

// Export slot 115.
struct weaponinfo_t {
  int32_t valid;
  int32_t number;
  char name[80];
  char model[80];
  int32_t level;
  int32_t weaponindex;
  int32_t flags;
  char projectile[80];
  int32_t numprojectiles;
  float hspread;
  float vspread;
  float speed;
  float acceleration;
  vec3_t recoil;
  vec3_t offset;
  vec3_t angleoffset;
  float extrazvelocity;
  int32_t ammoamount;
  int32_t ammoindex;
  float activate;
  float reload;
  float spinup;
  float spindown;
  projectileinfo_t proj;
};
static_assert(sizeof(weaponinfo_t) == 552, "weaponinfo_t is shared with the game module");
static_assert(offsetof(weaponinfo_t, projectile) == 180);
static_assert(offsetof(weaponinfo_t, proj) == 344);
