// The event queue and the pushed-event ring.
#include "core/events.h"

#include <cstring>

#include "core/common.h"

// Buffers events in two fixed rings, each with a growing head and tail counter. Com_QueueEvent
// fills the queue and Com_GetSystemEvent drains it, turning to console input only when it is
// empty. Com_GetSystemEvent does not look into the pushed ring, so a caller must drain that first
// with Com_PopPushedEvent to keep the order. Data at ptr moves with the event, and a ring frees it
// only when dropping the event on overflow.
cvar_t *com_journal;
fileHandle_t com_journalFile;
fileHandle_t com_journalDataFile;

// With a power of two the mask equals a modulo: counter 300 & 255 is slot 44.
static_assert((MAX_QUEUED_EVENTS & (MAX_QUEUED_EVENTS - 1)) == 0, "queue slots are counter & mask");
#define QUEUE_MASK (MAX_QUEUED_EVENTS - 1)

// Counters only grow; slot = counter & mask, events held = head - tail.
static systemEvent_t eventQueue[MAX_QUEUED_EVENTS];
static int eventHead, eventTail;

static systemEvent_t com_pushedEvents[MAX_PUSHED_EVENTS];
static int com_pushedEventsHead, com_pushedEventsTail;
static bool printedWarning;

// Pointers are zeroed without being freed, so no queued event may own data at this point.
void Com_ClearEventQueue(void) {
  memset(eventQueue, 0, sizeof(eventQueue));
  eventHead = eventTail = 0;
}

void Com_InitPushEvent(void) {
  memset(com_pushedEvents, 0, sizeof(com_pushedEvents));
  com_pushedEventsHead = com_pushedEventsTail = 0;
  printedWarning = false;
}

int Com_QueuedEventCount(void) { return eventHead - eventTail; }
int Com_PushedEventCount(void) { return com_pushedEventsHead - com_pushedEventsTail; }

// Stores an event at the head; a full queue first drops the oldest.
static void Com_AppendEvent(int time, sysEventType_t type, int value, int value2, int ptrLength, void *ptr) {
  // When full, head and tail share a slot (256 and 0 both give slot 0), so the oldest event's data
  // must be freed before the slot is overwritten.
  if (eventHead - eventTail >= MAX_QUEUED_EVENTS) {
    Com_Printf("Com_QueueEvent: overflow\n");
    Com_FreeEventData(&eventQueue[eventTail & QUEUE_MASK]);
    eventTail++;
  }
  systemEvent_t *ev = &eventQueue[eventHead & QUEUE_MASK];
  ev->time = time ? time : com_hooks.milliseconds();
  ev->type = type;
  ev->value = value;
  ev->value2 = value2;
  ev->ptrLength = ptrLength;
  ev->ptr = ptr;
  eventHead++;
}

void Com_QueueEvent(int time, sysEventType_t type, int value, int value2, int ptrLength, void *ptr) {
  // Mouse motion arrives in bursts; one summed event per burst keeps the queue for keys.
  if (type == SYSEV_MOUSE && eventHead != eventTail) {
    // The check for a non-empty queue matters: otherwise this slot would hold an event already
    // taken, and motion added to it would be lost.
    systemEvent_t *prev = &eventQueue[(eventHead - 1) & QUEUE_MASK];
    if (prev->type == SYSEV_MOUSE) {
      // Motions (3, -1) and (2, 4) become (5, 3); the queued event keeps its earlier time.
      prev->value += value;
      prev->value2 += value2;
      return;
    }
  }
  Com_AppendEvent(time, type, value, value2, ptrLength, ptr);
}

static systemEvent_t Com_TakeQueuedEvent(void) {
  systemEvent_t ev = eventQueue[eventTail & QUEUE_MASK];
  eventQueue[eventTail & QUEUE_MASK].ptr = nullptr;  // the caller owns the data now
  eventTail++;
  return ev;
}

systemEvent_t Com_GetSystemEvent(void) {
  if (eventHead != eventTail) return Com_TakeQueuedEvent();

  if (const char *line = com_hooks.consoleInput()) {
    int len = static_cast<int>(strlen(line)) + 1;
    // Consumers release event data with Z_Free, so the line needs its own zone copy, terminator
    // included.
    char *copy = static_cast<char *>(Z_Malloc(len));
    memcpy(copy, line, len);
    Com_AppendEvent(0, SYSEV_CONSOLE, 0, 0, len, copy);
  }
  if (eventHead != eventTail) return Com_TakeQueuedEvent();

  systemEvent_t ev{};
  ev.time = com_hooks.milliseconds();
  return ev;
}

void Com_PushEvent(const systemEvent_t *event) {
  if (com_pushedEventsHead - com_pushedEventsTail >= MAX_PUSHED_EVENTS) {
    if (!printedWarning) {
      printedWarning = true;
      Com_Printf("WARNING: Com_PushEvent overflow\n");
    }
    Com_FreeEventData(&com_pushedEvents[com_pushedEventsTail % MAX_PUSHED_EVENTS]);
    com_pushedEventsTail++;
  } else {
    printedWarning = false;
  }
  // The copy includes ptr, so the ring now owns the data and the caller must not free it.
  com_pushedEvents[com_pushedEventsHead % MAX_PUSHED_EVENTS] = *event;
  com_pushedEventsHead++;
}

bool Com_PopPushedEvent(systemEvent_t *event) {
  if (com_pushedEventsHead == com_pushedEventsTail) return false;
  systemEvent_t *slot = &com_pushedEvents[com_pushedEventsTail % MAX_PUSHED_EVENTS];
  *event = *slot;
  slot->ptr = nullptr;
  com_pushedEventsTail++;
  return true;
}

void Com_FreeEventData(systemEvent_t *ev) {
  if (ev->ptr) Z_Free(ev->ptr);
  ev->ptr = nullptr;
}
