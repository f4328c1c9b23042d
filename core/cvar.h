// Console variables: named text values with flags, a fixed table, range validation, the
// configuration lines, the info strings built from variables and the game modules' copies.
#pragma once

#include "core/shared.h"

// Flags of a variable (bit values are part of the module interface).
#define CVAR_ARCHIVE 0x0001         // written to the configuration file
#define CVAR_USERINFO 0x0002        // sent in the user info string
#define CVAR_SERVERINFO 0x0004      // sent in the server info string
#define CVAR_SYSTEMINFO 0x0008      // sent to clients in the system info string
#define CVAR_INIT 0x0010            // unforced sets refused ("write protected")
#define CVAR_LATCH 0x0020           // unforced sets wait for the next Cvar_Get
#define CVAR_ROM 0x0040             // unforced sets refused ("read only")
#define CVAR_USER_CREATED 0x0080    // made by an unforced set before any subsystem asked for it
#define CVAR_TEMP 0x0100            // temporary
#define CVAR_CHEAT 0x0200           // unforced sets refused while sv_cheats is 0
#define CVAR_NORESTART 0x0400       // kept by cvar_restart
#define CVAR_SERVER_CREATED 0x0800  // made from a server's system info
#define CVAR_VM_CREATED 0x1000      // made by a game module
#define CVAR_PROTECTED 0x2000       // game modules may not change it
#define CVAR_SECRET 0x10000         // engine only: never archived, masked in listings, empty to modules
#define CVAR_MODIFIED 0x40000000    // only in Cvar_Flags' answer: modified flag set
#define CVAR_NONEXISTENT 0x80000000u  // only in Cvar_Flags' answer: no such variable

#define MAX_CVARS 2048
#define MAX_CVAR_VALUE_STRING 256  // bytes of a module copy's text, terminator included
#define CVAR_HASH_SIZE 256

// One variable. Texts are zone copies; a null name marks a free record. Records never move,
// so pointers and indices stay valid for the whole run. 19 words on the 32-bit target.
struct cvar_t {
  char *name;
  char *text;
  char *defaultText;   // restored by reset and restart
  char *latchedText;   // null, or the value waiting for the next Cvar_Get
  int32_t flags;
  int32_t modified;    // boolean: set on every change; the consumer clears it
  int32_t changeCount; // 1 at creation, +1 on every change or latch
  float value;         // atof of text
  int32_t integer;     // atoi of text
  int32_t validate;    // boolean: min..max applies
  int32_t integral;    // boolean: only whole numbers
  float min;
  float max;
  char *description;   // null or help text
  cvar_t *next, *prev;         // all variables, newest first
  cvar_t *hashNext, *hashPrev; // the bucket's chain
  int32_t hashIndex;
};
#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4
static_assert(sizeof(cvar_t) == 19 * 4, "cvar_t is 19 words on the 32-bit target");
#endif

typedef int32_t cvarHandle_t;

// A game module's copy of a variable, in module memory.
struct vmCvar_t {
  cvarHandle_t handle;  // index of the record in the table
  int32_t changeCount;
  float value;
  int32_t integer;
  char text[MAX_CVAR_VALUE_STRING];
};
static_assert(sizeof(vmCvar_t) == 272, "vmCvar_t is part of the module interface");

extern cvar_t *cvar_vars;           // head of the list of all variables
extern cvar_t *cvar_cheats;         // sv_cheats
extern int cvar_modifiedFlags;      // OR of the flags of every variable changed or asked to change
extern int cvar_numIndexes;         // one past the highest record index ever used
// Counts every creation and removal of a variable (and every clearing of the table), so that a
// caller may keep what Cvar_FindVar gave it for as long as the count stays the same.
extern unsigned cvar_tableChanges;

// A variable looked up by name once and kept until the table changes, for reads on every frame
// or packet: Cvar_Kept(&ref) is what Cvar_FindVar(ref.name) would return.
struct cvarRef_t {
  const char *name;
  cvar_t *var = nullptr;
  unsigned lookedAt = 0;  // cvar_tableChanges at the lookup
  bool looked = false;
};
cvar_t *Cvar_Relook(cvarRef_t *ref);
inline cvar_t *Cvar_Kept(cvarRef_t *ref) {
  return ref->looked && ref->lookedAt == cvar_tableChanges ? ref->var : Cvar_Relook(ref);
}
inline int Cvar_KeptInteger(cvarRef_t *ref) {
  const cvar_t *var = Cvar_Kept(ref);
  return var ? var->integer : 0;
}

// ---------------------------------------------------------------------------------------------
// Lookup by name, ignoring case.

cvar_t *Cvar_FindVar(const char *name);        // null when missing
float Cvar_VariableValue(const char *name);    // 0 when missing
int Cvar_VariableIntegerValue(const char *name);  // 0 when missing
const char *Cvar_VariableString(const char *name);  // "" when missing
void Cvar_VariableStringBuffer(const char *name, char *buffer, int bufsize);
// Flags plus CVAR_MODIFIED when modified; CVAR_NONEXISTENT when missing.
unsigned Cvar_Flags(const char *name);
// Calls callback with every variable name, in list order.
void Cvar_CommandCompletion(void (*callback)(const char *s));

// ---------------------------------------------------------------------------------------------
// Creating and setting.

// Finds or creates the variable. Null name or default is fatal; a full table is fatal, except
// during error handling, when a scratch record (not in the table) is returned. Never null.
cvar_t *Cvar_Get(const char *name, const char *defaultValue, int flags);
// The one setter. value null means the default. Unforced sets obey read-only, init, latch and
// cheat. Returns the record; null only when a missing variable is given a null value.
cvar_t *Cvar_Set2(const char *name, const char *value, bool force);
void Cvar_Set(const char *name, const char *value);         // forced
void Cvar_SetLatched(const char *name, const char *value);  // unforced
void Cvar_Reset(const char *name);                          // default, unforced
void Cvar_ForceReset(const char *name);                     // default, forced
void Cvar_SetValue(const char *name, float value);          // forced, "%i" when whole else "%f"
// For the game modules: a protected variable is a drop error, else forced.
void Cvar_SetSafe(const char *name, const char *value);
void Cvar_SetValueSafe(const char *name, float value);
// For the game modules' variable reads: a secret reads as "" and 0.
void Cvar_VariableStringBufferSafe(const char *name, char *buffer, int bufsize);
int Cvar_VariableIntegerValueSafe(const char *name);
// Stores the range and re-validates the current text with warnings.
void Cvar_CheckRange(cvar_t *var, float min, float max, bool integral);
// A non-empty text replaces the description.
void Cvar_SetDescription(cvar_t *var, const char *description);
// Puts every cheat variable back to its default (and drops its latched text).
void Cvar_SetCheatState(void);
// Deletes user-created variables (and module-created ones when asked), resets the others to
// their default unless read-only, init or no-restart.
void Cvar_Restart(bool deleteModuleCreated);
// Deletes var; returns the next record of the list.
cvar_t *Cvar_Unset(cvar_t *var);
// The dispatch's variable step: prints or sets the variable named by token 0; false when there
// is none.
bool Cvar_Command(void);

// ---------------------------------------------------------------------------------------------
// Configuration lines and info strings.

typedef int32_t fileHandle_t;
// One "seta" line per archived variable; a value that cannot stand in one line is skipped.
void Cvar_WriteVariables(fileHandle_t f);
// Info string (MAX_INFO_STRING) of every variable with any of the bits; static buffer.
const char *Cvar_InfoString(int bit);
// The same in BIG_INFO_STRING bytes.
const char *Cvar_InfoString_Big(int bit);
void Cvar_InfoStringBuffer(int bit, char *buff, int buffsize);

// ---------------------------------------------------------------------------------------------
// Game modules.

// vmCvar may be null.
void Cvar_Register(vmCvar_t *vmCvar, const char *varName, const char *defaultValue, int flags);
// Refreshes a module copy; a bad handle or a too long text is a drop error.
void Cvar_Update(vmCvar_t *vmCvar);

// Completion of a variable name as argument of the variable commands.
void Cvar_CompleteCvarName(const char *args, int argNum);

// Clears the table, creates sv_cheats and registers the variable commands.
void Cvar_Init(void);
// Forgets every variable without freeing it: the small zone that held them is being made
// afresh (Com_InitSmallZoneMemory, a new start). Cvar_Initialized is false until Cvar_Init.
void Cvar_ClearTable(void);
// True once Cvar_Init has made the table (errors can be recorded and shut down from then on).
bool Cvar_Initialized(void);
