// System events: the queue and the pushed ring, and the journal's state.
//
// Input reaches the engine as events: the input layer queues keys, characters, mouse motion and
// joystick axes, the platform may deliver console lines. The engine's event loop (engine/)
// hands them on. With "journal" 1 every event fetched is recorded to journal.dat, and
// configuration files read meanwhile to journaldata.dat (by the filesystem, through the handles
// here); with "journal" 2 both are replayed. Main thread only.
#pragma once

#include "core/shared.h"

struct cvar_t;

// Event types.
enum sysEventType_t : int32_t {
  SYSEV_NONE = 0,           // no event; carries only the time
  SYSEV_KEY = 1,            // value: key code, value2: 1 down / 0 up
  SYSEV_CHAR = 2,           // value: character
  SYSEV_MOUSE = 3,          // value, value2: relative motion in x and y
  SYSEV_JOYSTICK_AXIS = 4,  // value: axis number, value2: position
  SYSEV_CONSOLE = 5,        // ptr: a NUL-terminated command line, ptrLength: its length + 1
  SYSEV_MAX
};

// One event. ptr is main-zone memory (Z_Malloc) owned by the event: whoever consumes the event
// frees it. Six 32-bit words on the 32-bit target.
struct systemEvent_t {
  int32_t time;             // Sys_Milliseconds
  sysEventType_t type;
  int32_t value;
  int32_t value2;
  int32_t ptrLength;        // bytes at ptr (a text's terminator included), 0 when ptr is null
  void *ptr;
};
#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4
static_assert(sizeof(systemEvent_t) == 24, "systemEvent_t is six words on the 32-bit target");
#endif

#define MAX_QUEUED_EVENTS 256   // the queue the input layer fills (a power of two)
#define MAX_PUSHED_EVENTS 1024  // events fetched early, delivered before any new one
#define JOURNAL_RECORD_BYTES 24 // one event in journal.dat: six 32-bit words, host order

// ---------------------------------------------------------------------------------------------
// Queue and fetching.

// Empties the event queue / the pushed ring (Com_Init does both before anything can queue).
void Com_ClearEventQueue(void);
void Com_InitPushEvent(void);
// Appends an event; time 0 means now. A mouse event right after a queued mouse event is added
// into it. A full queue drops (and frees) the oldest event with "Com_QueueEvent: overflow".
// ptr: main-zone memory of ptrLength bytes or null; the queue owns it from here on.
void Com_QueueEvent(int time, sysEventType_t type, int value, int value2, int ptrLength, void *ptr);
// Oldest queued event, else a console line (com_hooks.consoleInput), else an empty event
// stamped now.
systemEvent_t Com_GetSystemEvent(void);
// Keeps an event for delivery before any new one; a full ring drops (and frees) the oldest with
// a warning printed once per overflow.
void Com_PushEvent(const systemEvent_t *event);
// Takes the oldest pushed event into *event; false when the ring is empty.
bool Com_PopPushedEvent(systemEvent_t *event);
// Frees an event's data (ptr becomes null).
void Com_FreeEventData(systemEvent_t *event);
// Events held in the queue / in the pushed ring (for tests and the overflow rules).
int Com_QueuedEventCount(void);
int Com_PushedEventCount(void);

// ---------------------------------------------------------------------------------------------
// Journal.

// "journal": 0 off, 1 record, 2 replay; null until Com_InitJournaling creates it.
extern cvar_t *com_journal;
// Handles (fileHandle_t) of journal.dat and journaldata.dat; 0 when closed. The filesystem
// records and replays configuration files through com_journalDataFile.
extern int32_t com_journalFile;
extern int32_t com_journalDataFile;
