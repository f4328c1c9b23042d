// Elementary actions: the smallest things a bot does in a frame. Each client slot owns one
// input record that the game module fetches and clears once a frame; client commands leave at
// once through the server's client command service (import slot 7).
#pragma once

#include "botlib/botlib_records.h"

// Action flags of bot_input_t::actionflags.
#define EAFLAG_ATTACK 0x1
#define EAFLAG_USE 0x2
#define EAFLAG_RESPAWN 0x8
#define EAFLAG_JUMP 0x10
#define EAFLAG_MOVEUP 0x20
#define EAFLAG_CROUCH 0x80
#define EAFLAG_MOVEDOWN 0x100
#define EAFLAG_MOVEFORWARD 0x200
#define EAFLAG_MOVEBACK 0x800
#define EAFLAG_MOVELEFT 0x1000
#define EAFLAG_MOVERIGHT 0x2000
#define EAFLAG_DELAYEDJUMP 0x8000
#define EAFLAG_TALK 0x10000
#define EAFLAG_GESTURE 0x20000
#define EAFLAG_WALK 0x80000
#define EAFLAG_JUMPEDLASTFRAME 0x10000000  // set by EA_ResetInput only: the last frame jumped

// Every operation takes the bot's client number first (0 to maxclients - 1). A number outside
// that range, or any call before EA_Setup, prints at BOTPRINT_ERROR and does nothing.

// Client commands, handed to the server in the same call (nothing keeps the text).
void EA_Command(int client, const char *command);
void EA_Say(int client, const char *str);      // "say %s"
void EA_SayTeam(int client, const char *str);  // "say_team %s"
void EA_Tell(int client, int clientto, const char *str);  // "tell %d, %s"
void EA_UseItem(int client, const char *it);   // "use %s"
void EA_DropItem(int client, const char *it);  // "drop %s"
void EA_UseInv(int client, const char *inv);   // "invuse %s"
void EA_DropInv(int client, const char *inv);  // "invdrop %s"

// Action keys: each sets its EAFLAG_* bit; EA_Action ORs any bits in.
void EA_Action(int client, int action);
void EA_Gesture(int client);
void EA_Talk(int client);
void EA_Attack(int client);
void EA_Use(int client);
void EA_Respawn(int client);
void EA_MoveUp(int client);
void EA_MoveDown(int client);
void EA_MoveForward(int client);
void EA_MoveBack(int client);
void EA_MoveLeft(int client);
void EA_MoveRight(int client);
void EA_Crouch(int client);
void EA_Walk(int client);
// Jumps: set the flag, or clear it when the previous frame jumped, so jump frames are always
// apart by one frame at least.
void EA_Jump(int client);
void EA_DelayedJump(int client);

void EA_SelectWeapon(int client, int weapon);
// dir is stored as given (callers pass a unit vector); speed is clamped to -400..400.
void EA_Move(int client, const vec3_t dir, float speed);
void EA_View(int client, const vec3_t viewangles);  // degrees: pitch, yaw, roll
void EA_EndRegular(int client, float thinktime);  // a hook; does nothing
// Stores thinktime (seconds) into the record, then copies the whole record to *input.
void EA_GetInput(int client, float thinktime, bot_input_t *input);
// Clears the record for the next frame; view angles and weapon stay, a jump leaves
// EAFLAG_JUMPEDLASTFRAME.
void EA_ResetInput(int client);

// One zero-filled record per client (library variable "maxclients" at set-up); BOTRESULT_OK.
int EA_Setup(void);
void EA_Shutdown(void);
