// System events, the event loop and the journal.
//
// Input reaches the engine as events: the input layer queues keys, characters, mouse motion and
// joystick axes, the platform may deliver console lines. The event loop hands them to the client
// or the command buffer, then delivers the loopback packets between the local client and server.
// The time of the last event fetched is the engine's frame time. With "journal" 1 every event
// fetched (the empty, time-only ones included) is recorded to journal.dat, and configuration
// files read meanwhile to journaldata.dat; with "journal" 2 both are replayed. A command pipe,
// when open, feeds the command buffer once per frame. Main thread only.
#pragma once

#include "core/shared.h"

struct cvar_t;
struct msg_t;
struct netadr_t;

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
// Oldest queued event, else a console line of the platform, else an empty event stamped now.
systemEvent_t Com_GetSystemEvent(void);
// Com_GetSystemEvent, recorded when journaling; the next journal event when replaying (running
// out of the journal is fatal).
systemEvent_t Com_GetRealEvent(void);
// Keeps an event for delivery before any new one; a full ring drops (and frees) the oldest with
// a warning printed once per overflow.
void Com_PushEvent(const systemEvent_t *event);
// Oldest pushed event, else Com_GetRealEvent.
systemEvent_t Com_GetEvent(void);
// Events held in the queue / in the pushed ring (for tests and the overflow rules).
int Com_QueuedEventCount(void);
int Com_PushedEventCount(void);

// Delivers every pending event, then the loopback packets of the client and (while a server
// runs) of the server. Returns the time of the empty event that ended it.
int Com_EventLoop(void);
// The current event time, fetched without losing events (they are pushed back for the loop).
int Com_Milliseconds(void);
// Hands a packet that arrived from a socket to the server, timed for com_speeds 3.
void Com_RunAndTimeServerPacket(const netadr_t *from, msg_t *msg);

// ---------------------------------------------------------------------------------------------
// Journal.

// "journal": 0 off, 1 record, 2 replay; null until Com_InitJournaling creates it.
extern cvar_t *com_journal;
// Handles (fileHandle_t) of journal.dat and journaldata.dat; 0 when closed. The filesystem
// records and replays configuration files through com_journalDataFile.
extern int32_t com_journalFile;
extern int32_t com_journalDataFile;

// Creates "journal" (from the command line only) and opens the journal files; when they cannot
// be opened the engine runs without a journal ("Couldn't open journal files").
void Com_InitJournaling(void);
// Closes journal.dat (journaldata.dat stays open until the process ends).
void Com_ShutdownJournal(void);

// ---------------------------------------------------------------------------------------------
// Command pipe.

// Handle (fileHandle_t) of the command pipe; 0 when closed.
extern int32_t com_pipefileHandle;
// Reads what the pipe holds and appends each complete line to the command buffer; an unfinished
// line waits for its end, unless it fills the 1023-byte buffer.
void Com_ReadFromPipe(void);
// Forgets what Com_ReadFromPipe holds of an unfinished line.
void Com_ResetPipeBuffer(void);
// Test seam: reads the pipe through reader (up to length bytes into buffer, the count read,
// 0 or less for nothing) instead of the pipe's file handle; null restores the handle.
typedef int (*comPipeReader_t)(void *buffer, int length);
void Com_SetPipeReader(comPipeReader_t reader);
