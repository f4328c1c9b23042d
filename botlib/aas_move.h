// Movement physics and movement prediction: a player box simulated frame by frame through the
// areas with the settings of aassettings, stopping at the first of a chosen set of events; and
// the small physics tests of the movement code (ground, ladder, swimming, floor, jump speeds).
#pragma once

#include "botlib/aas_def.h"

// Stop events: bits of a prediction's stop event mask and of aas_clientmove_t::stopevent.
#define STOPEVENT_NONE 0  // the prediction ran all its frames
#define STOPEVENT_HITGROUND 0x1          // the box stands on ground at the end of a frame
#define STOPEVENT_LEAVEGROUND 0x2        // the box does not stand on ground at the end of a frame
#define STOPEVENT_ENTERWATER 0x4         // moving down, the feet are in water
#define STOPEVENT_ENTERSLIME 0x8         // moving down, the feet are in slime
#define STOPEVENT_ENTERLAVA 0x10         // moving down, the feet are in lava
#define STOPEVENT_HITGROUNDDAMAGE 0x20   // a landing or collision would hurt by falling
#define STOPEVENT_GAP 0x40               // in the air over a drop deeper than a step
#define STOPEVENT_TOUCHJUMPPAD 0x80      // passes a jump pad area (not in frame 0)
#define STOPEVENT_TOUCHTELEPORTER 0x100  // passes a teleporter area
#define STOPEVENT_ENTERAREA 0x200        // passes the stop area
#define STOPEVENT_HITGROUNDAREA 0x400    // hits a walkable floor of the stop area
#define STOPEVENT_HITBOUNDINGBOX 0x800   // touches the given box (AAS_ClientMovementHitBBox only)
#define STOPEVENT_TOUCHCLUSTERPORTAL 0x1000  // passes a cluster portal area

// The box traced 10 units down from origin stands on a floor no steeper than phys_maxsteepness.
int AAS_OnGround(const vec3_t origin, int presencetype, int passent);
// Lava, slime or water 2 units below origin (export slot 20).
int AAS_Swimming(const vec3_t origin);
// origin (or a point up to 2 units beside it) is in a ladder area, closer than 3 units to a
// ladder face of it.
int AAS_AgainstLadder(const vec3_t origin);
// Moves origin onto the floor up to 100 units below; false (origin kept) when it starts solid.
int AAS_DropToFloor(vec3_t origin, const vec3_t mins, const vec3_t maxs);
// Angles 0 -1 0 give up, 0 -2 0 down, others their forward vector.
void AAS_SetMovedir(const vec3_t angles, vec3_t movedir);
// Upward speed (units per second) of a jump helped by one's own explosion under one's feet.
float AAS_WeaponJumpZVelocity(const vec3_t origin, float radiusdamage);
float AAS_RocketJumpZVelocity(const vec3_t origin);
float AAS_BFGJumpZVelocity(const vec3_t origin);
// The horizontal speed that carries a jump of upward speed zvel from start to end; false (and
// phys_maxvelocity) when the end is out of reach.
int AAS_HorizontalVelocityForJump(float zvel, const vec3_t start, const vec3_t end, float *velocity);
// Where a bot starts its run-up for a jump reachability.
void AAS_JumpReachRunStart(const aas_reachability_t *reach, vec3_t runstart);
// velocity in units per second; frametime in seconds.
void AAS_Accelerate(vec3_t velocity, float frametime, const vec3_t wishdir, float wishspeed, float accel);
void AAS_ApplyFriction(vec3_t vel, float friction, float stopspeed, float frametime);
// Clips the move start..end of a box of the presence type against the box mins..maxs: on a hit
// the trace holds the crossing (fraction not limited to 0..1) and the result is true.
int AAS_ClipToBBox(aas_trace_t *trace, const vec3_t start, const vec3_t end, int presencetype, const vec3_t mins,
                   const vec3_t maxs);

// The prediction. entnum is the pass entity of the traces (-1 none); velocity and cmdmove in
// units per second (cmdmove z below -300 crouches, above 1 jumps); frametime not above 0 is 0.1.
// False with a zeroed record when a frame needs more than 20 collision passes or no world is
// loaded; otherwise true with the record filled.
int AAS_ClientMovementPrediction(aas_clientmove_t *move, int entnum, const vec3_t origin, int presencetype,
                                 int onground, const vec3_t velocity, const vec3_t cmdmove, int cmdframes,
                                 int maxframes, float frametime, int stopevent, int stopareanum, const vec3_t mins,
                                 const vec3_t maxs, int visualize);
// Export slot 21: the prediction without a box (STOPEVENT_HITBOUNDINGBOX is ignored).
// stopareanum comes from the game module: it is only compared with area numbers.
int AAS_PredictClientMovement(aas_clientmove_t *move, int entnum, const vec3_t origin, int presencetype,
                              int onground, const vec3_t velocity, const vec3_t cmdmove, int cmdframes,
                              int maxframes, float frametime, int stopevent, int stopareanum, int visualize);
// The prediction stopping only when the box touches mins..maxs (absolute).
int AAS_ClientMovementHitBBox(aas_clientmove_t *move, int entnum, const vec3_t origin, int presencetype,
                              int onground, const vec3_t velocity, const vec3_t cmdmove, int cmdframes,
                              int maxframes, float frametime, const vec3_t mins, const vec3_t maxs, int visualize);
// A visual test: a 13-frame jump along dir (normalised in place) drawn as debug lines.
void AAS_TestMovementPrediction(int entnum, const vec3_t origin, vec3_t dir);
