// Elementary actions: the per-client input records and the client commands of bots.
#include "botlib/ai_ea.h"

#include <cstring>

#include "botlib/bl_local.h"
#include "botlib/bl_memory.h"
#include "core/shared.h"

// Collects what each bot wants to do in a frame. Action functions OR bits into the client's
// record, so they add up, while move, view and weapon calls overwrite what was there and the last
// one counts. EA_GetInput hands out a copy without clearing anything; EA_ResetInput must follow it
// to start the next frame and to carry over the jump mark that JumpRule tests. Text commands
// bypass the record and use Input only as a check.
static bot_input_t *botinputs;

// The client's record, or null (after the message) for a bad number or before set-up: the
// numbers come from the game module.
static bot_input_t *Input(int client, const char *caller) {
  // Tested first, so a call before EA_Setup or after EA_Shutdown never indexes a null array.
  if (!botinputs) {
    botimport.Print(BOTPRINT_ERROR, "%s: elementary actions not set up\n", caller);
    return nullptr;
  }
  if (!ValidClientNumber(client, caller)) return nullptr;
  return &botinputs[client];
}

static void SetFlags(int client, int flags, const char *caller) {
  if (bot_input_t *bi = Input(client, caller)) bi->actionflags |= flags;
}

// A client command made of a format and one text.
static void ClientCommand(int client, const char *format, const char *str, const char *caller) {
  if (!Input(client, caller)) return;
  // A null text becomes an empty one, as %s must not be given a null pointer.
  botimport.BotClientCommand(client, va(format, str ? str : ""));
}

void EA_Command(int client, const char *command) {
  if (!Input(client, "EA_Command")) return;
  // Goes out as it is, without formatting, so a percent sign in the command stays plain text.
  botimport.BotClientCommand(client, command ? command : "");
}

void EA_Say(int client, const char *str) { ClientCommand(client, "say %s", str, "EA_Say"); }
void EA_SayTeam(int client, const char *str) { ClientCommand(client, "say_team %s", str, "EA_SayTeam"); }
void EA_UseItem(int client, const char *it) { ClientCommand(client, "use %s", it, "EA_UseItem"); }
void EA_DropItem(int client, const char *it) { ClientCommand(client, "drop %s", it, "EA_DropItem"); }
void EA_UseInv(int client, const char *inv) { ClientCommand(client, "invuse %s", inv, "EA_UseInv"); }
void EA_DropInv(int client, const char *inv) { ClientCommand(client, "invdrop %s", inv, "EA_DropInv"); }

void EA_Tell(int client, int clientto, const char *str) {
  if (!Input(client, "EA_Tell")) return;
  // Client 3 and "hello" give "tell 3, hello".
  botimport.BotClientCommand(client, va("tell %d, %s", clientto, str ? str : ""));
}

// The bits go in as given, without JumpRule's test; EA_Jump and EA_DelayedJump are the way to have
// it applied.
void EA_Action(int client, int action) { SetFlags(client, action, "EA_Action"); }
void EA_Gesture(int client) { SetFlags(client, EAFLAG_GESTURE, "EA_Gesture"); }
void EA_Talk(int client) { SetFlags(client, EAFLAG_TALK, "EA_Talk"); }
void EA_Attack(int client) { SetFlags(client, EAFLAG_ATTACK, "EA_Attack"); }
void EA_Use(int client) { SetFlags(client, EAFLAG_USE, "EA_Use"); }
void EA_Respawn(int client) { SetFlags(client, EAFLAG_RESPAWN, "EA_Respawn"); }
void EA_MoveUp(int client) { SetFlags(client, EAFLAG_MOVEUP, "EA_MoveUp"); }
void EA_MoveDown(int client) { SetFlags(client, EAFLAG_MOVEDOWN, "EA_MoveDown"); }
void EA_MoveForward(int client) { SetFlags(client, EAFLAG_MOVEFORWARD, "EA_MoveForward"); }
void EA_MoveBack(int client) { SetFlags(client, EAFLAG_MOVEBACK, "EA_MoveBack"); }
void EA_MoveLeft(int client) { SetFlags(client, EAFLAG_MOVELEFT, "EA_MoveLeft"); }
void EA_MoveRight(int client) { SetFlags(client, EAFLAG_MOVERIGHT, "EA_MoveRight"); }
void EA_Crouch(int client) { SetFlags(client, EAFLAG_CROUCH, "EA_Crouch"); }
void EA_Walk(int client) { SetFlags(client, EAFLAG_WALK, "EA_Walk"); }

// For a bot calling EA_Jump every frame: frame 1 sets the bit, the reset leaves only the mark,
// frame 2 clears the bit, the next reset leaves nothing, and frame 3 jumps again.
static void JumpRule(int client, int flag, const char *caller) {
  bot_input_t *bi = Input(client, caller);
  if (!bi) return;
  if (bi->actionflags & EAFLAG_JUMPEDLASTFRAME)
    bi->actionflags &= ~flag;
  else
    bi->actionflags |= flag;
}

void EA_Jump(int client) { JumpRule(client, EAFLAG_JUMP, "EA_Jump"); }
void EA_DelayedJump(int client) { JumpRule(client, EAFLAG_DELAYEDJUMP, "EA_DelayedJump"); }

void EA_SelectWeapon(int client, int weapon) {
  if (bot_input_t *bi = Input(client, "EA_SelectWeapon")) bi->weapon = weapon;
}

void EA_Move(int client, const vec3_t dir, float speed) {
  bot_input_t *bi = Input(client, "EA_Move");
  if (!bi) return;
  VectorCopy(dir, bi->dir);
  // Both bounds are needed because speed may be negative: 1000 is stored as 400, -1000 as -400.
  if (speed < -400.0f) speed = -400.0f;
  if (speed > 400.0f) speed = 400.0f;
  bi->speed = speed;
}

void EA_View(int client, const vec3_t viewangles) {
  if (bot_input_t *bi = Input(client, "EA_View")) VectorCopy(viewangles, bi->viewangles);
}

void EA_EndRegular(int, float) {}

// On a bad client number *input is not written, so the caller cannot count on its contents.
void EA_GetInput(int client, float thinktime, bot_input_t *input) {
  bot_input_t *bi = Input(client, "EA_GetInput");
  if (!bi) return;
  // Stored before the copy so that the caller's record carries it too.
  bi->thinktime = thinktime;
  memcpy(input, bi, sizeof(bot_input_t));
}

void EA_ResetInput(int client) {
  bot_input_t *bi = Input(client, "EA_ResetInput");
  if (!bi) return;
  // Read before the flags are overwritten below.
  const bool jumped = (bi->actionflags & EAFLAG_JUMP) != 0;
  bi->thinktime = 0;
  VectorClear(bi->dir);
  bi->speed = 0;
  // Replaces all flags, the old mark included, so a jump holds back the following frame only.
  bi->actionflags = jumped ? EAFLAG_JUMPEDLASTFRAME : 0;
}

int EA_Setup(void) {
  // A negative maxclients would turn into a huge size in the cast to size_t.
  const int count = botlibglobals.maxclients > 0 ? botlibglobals.maxclients : 0;
  botinputs = static_cast<bot_input_t *>(GetClearedHunkMemory(static_cast<size_t>(count) * sizeof(bot_input_t)));
  return BOTRESULT_OK;
}

void EA_Shutdown(void) {
  FreeMemory(botinputs);
  // With the pointer null, later calls are refused by Input instead of reaching freed records.
  botinputs = nullptr;
}
