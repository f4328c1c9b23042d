// Bot movement: per-bot move states (the physical state the game module reports each frame,
// the reachability being followed with its timers, the reachability to avoid and the spots to
// avoid), the movers' kinds by brush model, the area a bot stands in, the choice of the next
// reachability toward a goal, and the terrain probes and free steering built on them
// (ai_move_terrain.cpp). The goal movement and the travel handlers work on the same records.
#pragma once

#include "botlib/aas_def.h"
#include "botlib/bl_libvar.h"
#include "botlib/botlib_records.h"

#define MAX_MOVESTATES 64  // handles 1 to 64
#define MAX_AVOIDSPOTS 32
#define AVOIDREACH_TIME 6   // seconds a chosen reachability stays booked
#define AVOIDREACH_TRIES 4  // more choices than this while booked skip it

// Move flags (bot_movestate_t::moveflags and bot_initmove_t::moveflags).
#define MOVEFLAG_BARRIERJUMP 0x1     // a barrier jump is under way
#define MOVEFLAG_ONGROUND 0x2        // from the module each frame; also set when found on ground
#define MOVEFLAG_SWIMMING 0x4        // found anew by each goal movement
#define MOVEFLAG_AGAINSTLADDER 0x8   // found anew by each goal movement
#define MOVEFLAG_WATERJUMP 0x10      // from the module
#define MOVEFLAG_TELEPORTED 0x20     // from the module
#define MOVEFLAG_GRAPPLEPULL 0x40    // from the module: the hook holds and pulls
#define MOVEFLAG_ACTIVEGRAPPLE 0x80  // the hook was fired for the current reachability
#define MOVEFLAG_GRAPPLERESET 0x100  // the grapple travel ended; cleared by a new reachability
#define MOVEFLAG_WALK 0x200          // from the module: walk instead of run
// The bits BotInitMoveState takes from the module; the others are the library's.
#define MOVEFLAG_FROMMODULE \
  (MOVEFLAG_ONGROUND | MOVEFLAG_TELEPORTED | MOVEFLAG_WATERJUMP | MOVEFLAG_WALK | MOVEFLAG_GRAPPLEPULL)

// BotMoveInDirection types (other bits are ignored).
#define MOVETYPE_CROUCH 0x2
#define MOVETYPE_JUMP 0x4

// Movers by brush model (modeltypes).
#define MOVERTYPE_PLAT 1
#define MOVERTYPE_BOBBING 2
#define MOVERTYPE_DOOR 3
#define MOVERTYPE_STATIC 4
#define MAX_MODELTYPES 256

// Avoid spot types; AVOIDSPOT_CLEAR is only a command to BotAddAvoidSpot.
#define AVOIDSPOT_CLEAR 0
#define AVOIDSPOT_ALWAYS 1
#define AVOIDSPOT_UNLESSBLOCKING 2

// Move result kinds (bot_moveresult_t::type) and flags (bot_moveresult_t::flags).
#define MOVEKIND_ELEVATORUP 1
#define MOVEKIND_WAITBOBBING 2
#define MOVEKIND_INSOLIDAREA 8
#define RESULTFLAG_MOVEMENTVIEW 0x1
#define RESULTFLAG_SWIMVIEW 0x2
#define RESULTFLAG_WAITING 0x4
#define RESULTFLAG_MOVEMENTVIEWSET 0x8
#define RESULTFLAG_MOVEMENTWEAPON 0x10
#define RESULTFLAG_ONTOPOFOBSTACLE 0x20
#define RESULTFLAG_ONTOPOFBOBBING 0x40
#define RESULTFLAG_ONTOPOFELEVATOR 0x80
#define RESULTFLAG_BLOCKEDBYAVOIDSPOT 0x100

struct bot_avoidspot_t {
  vec3_t origin;
  float radius;
  int32_t type;  // AVOIDSPOT_ALWAYS or AVOIDSPOT_UNLESSBLOCKING
};

struct bot_movestate_t {
  // Copied from the module by BotInitMoveState each frame.
  vec3_t origin, velocity, viewoffset;
  int32_t entitynum;
  int32_t client;  // for the elementary actions
  float thinktime;  // seconds of this AI frame
  int32_t presencetype;
  vec3_t viewangles;
  // Kept by the movement from frame to frame.
  int32_t areanum;  // area with reachabilities the bot is in
  int32_t lastareanum, lastgoalareanum, lastreachnum;  // of the previous movement frame, 0 none
  vec3_t lastorigin;
  int32_t reachareanum;  // area the current reachability was chosen in
  int32_t moveflags;     // MOVEFLAG_*
  int32_t jumpreachnum;  // reachability the bot jumped for, 0 none yet
  float grapplevisibletime;  // library time the hook was last seen working
  float lastgrappledist;     // horizontal distance to the grapple target last frame
  float reachtimeout;        // library time the current reachability is given up
  int32_t avoidreach;  // the one reachability booked for avoiding
  float avoidreachtime;
  int32_t avoidreachtries;  // choices in a row while booked
  bot_avoidspot_t avoidspots[MAX_AVOIDSPOTS];
  int32_t numavoidspots;
};

// Library variables of the movement code, created at set-up and null again after shutdown; read
// their value at each use (MoveVarValue where the call may come before set-up).
extern libvar_t *sv_maxstep;      // "sv_step" 18
extern libvar_t *sv_maxbarrier;   // "sv_maxbarrier" 32
extern libvar_t *sv_gravity;      // "sv_gravity" 800
extern libvar_t *weapindex_rocketlauncher;  // 5
extern libvar_t *weapindex_bfg10k;          // 9
extern libvar_t *weapindex_grapple;         // 10
extern libvar_t *entitytypemissile;         // 3
extern libvar_t *offhandgrapple;            // 0
extern libvar_t *cmd_grappleon;             // "grappleon"
extern libvar_t *cmd_grappleoff;            // "grappleoff"
inline float MoveVarValue(const libvar_t *var, float defaultvalue) { return var ? var->value : defaultvalue; }

// MOVERTYPE_* of a brush model number; 0 outside 0..255.
int BotModelType(int modelnum);
// The state behind a handle, or null after printing at BOTPRINT_FATAL why not.
bot_movestate_t *BotMoveStateFromHandle(int handle);
// 1 for a real area of the loaded world (0 < areanum < numareas): numbers from a module are
// checked with it before they index anything.
int BotValidArea(int areanum);

// Export slots 102, 105 to 107 and 110 to 113.
void BotResetMoveState(int movestate);  // all zero
void BotResetAvoidReach(int movestate);
// Ends the booking's time at once and takes one choice off its count.
void BotResetLastAvoidReach(int movestate);
// The area with reachabilities a bot at origin is in (a plat's or bobbing platform's
// destination while standing on one); passent is the entity the traces ignore.
int BotReachabilityArea(const vec3_t origin, int passent);
int BotAllocMoveState(void);  // the lowest free handle, 0 when all 64 are in use
void BotFreeMoveState(int handle);
void BotInitMoveState(int handle, const bot_initmove_t *initmove);
// type AVOIDSPOT_CLEAR empties the list; a spot past the 32nd is ignored.
void BotAddAvoidSpot(int movestate, const vec3_t origin, float radius, int type);

// The area with reachabilities at or near a point: its own, one just above, else the nearest
// met by short traces around it; else the point's own area (possibly 0).
int BotFuzzyPointReachabilityArea(const vec3_t origin);
// The cheapest reachability out of areanum toward goal->areanum, 0 for none. avoidspots may
// be null with numavoidspots 0; resultflags, when given, gets RESULTFLAG_BLOCKEDBYAVOIDSPOT
// when an avoid spot ruled one out. A goal area outside the world gives 0.
int BotGetReachabilityToGoal(const vec3_t origin, int areanum, int lastgoalareanum, int lastareanum,
                             int avoidreach, float avoidreachtime, int avoidreachtries, const bot_goal_t *goal,
                             int travelflags, const bot_avoidspot_t *avoidspots, int numavoidspots,
                             int *resultflags);
// Non-zero (the deciding spot's type) when the reachability passes an avoid spot.
int BotAvoidSpots(const vec3_t origin, const aas_reachability_t *reach, const bot_avoidspot_t *avoidspots,
                  int numavoidspots);
// Books a newly chosen reachability for avoid_time seconds (see AVOIDREACH_TRIES).
void BotAddToAvoidReach(bot_movestate_t *ms, int number, float avoidtime);
// Squared distance from p to the segment from lp1 to lp2.
float DistanceFromLineSquared(const vec3_t p, const vec3_t lp1, const vec3_t lp2);

// Terrain probes, free steering and route look-ahead (ai_move_terrain.cpp).
// Sets result->blocked and blockentity when an entity stands 3 units along dir; with
// checkbottom also for an entity under a bot whose area has no reachabilities.
void BotCheckBlocked(const bot_movestate_t *ms, const vec3_t dir, int checkbottom, bot_moveresult_t *result);
// 0 when there is no gap within 96 units along the horizontal unit dir (a drop into water
// is none), 1 with no floor within 60 units, else the distance of the drop (a multiple of 8).
int BotGapDistance(const vec3_t origin, const vec3_t hordir, int entnum);
// 1 after issuing a barrier jump onto a rise in front of the bot.
int BotCheckBarrierJump(bot_movestate_t *ms, const vec3_t dir, float speed);
// Export slots 104, 108 and 109.
int BotMoveInDirection(int movestate, const vec3_t dir, float speed, int type);
int BotMovementViewTarget(int movestate, const bot_goal_t *goal, int travelflags, float lookahead, vec3_t target);
int BotPredictVisiblePosition(const vec3_t origin, int areanum, const bot_goal_t *goal, int travelflags,
                              vec3_t target);

// Travel handlers (ai_move_travel.cpp): this frame's elementary actions along one reachability,
// each from a cleared result. BotTravel_* run while the bot stands, swims or hangs on a ladder,
// BotFinishTravel_* while it is in the air.
bot_moveresult_t BotTravel_Walk(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotTravel_Crouch(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotTravel_BarrierJump(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotFinishTravel_BarrierJump(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotTravel_Swim(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotTravel_WaterJump(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotFinishTravel_WaterJump(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotTravel_WalkOffLedge(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotFinishTravel_WalkOffLedge(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotTravel_Jump(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotFinishTravel_Jump(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotTravel_Ladder(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotTravel_Teleport(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotTravel_Elevator(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotFinishTravel_Elevator(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotTravel_FuncBobbing(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotFinishTravel_FuncBobbing(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotTravel_Grapple(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotTravel_RocketJump(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotTravel_BFGJump(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotFinishTravel_WeaponJump(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotTravel_JumpPad(bot_movestate_t *ms, const aas_reachability_t *reach);
bot_moveresult_t BotFinishTravel_JumpPad(bot_movestate_t *ms, const aas_reachability_t *reach);
// Steering of a fall toward goal: 1 with dir and speed (at most 416) when the fall of 50
// steps of 0.1 s reaches goal's height, else 0 with a zero dir and speed 400.
int BotAirControl(const vec3_t origin, const vec3_t velocity, const vec3_t goal, vec3_t dir, float *speed);
// Start and end of a bobbing platform's travel on its axis and the mover's origin.
void BotFuncBobStartEnd(const aas_reachability_t *reach, vec3_t start, vec3_t end, vec3_t origin);

// Export slot 103 (ai_move_goal.cpp).
void BotMoveToGoal(bot_moveresult_t *result, int movestate, const bot_goal_t *goal, int travelflags);
bot_moveresult_t BotMoveInGoalArea(bot_movestate_t *ms, const bot_goal_t *goal);
// Seconds a bot may spend on a reachability of the given travel type word.
float BotReachabilityTime(const aas_reachability_t *reach);
