// The event queue, the pushed-event ring and the event loop.
#include "core/events.h"

#include <cstring>

#include "client/client.h"
#include "core/common.h"
#include "core/mainloop.h"
#include "core/platform/sys.h"
#include "net/net.h"

static_assert((MAX_QUEUED_EVENTS & (MAX_QUEUED_EVENTS - 1)) == 0, "queue slots are counter & mask");
#define QUEUE_MASK (MAX_QUEUED_EVENTS - 1)

// Counters only grow; slot = counter & mask, events held = head - tail.
static systemEvent_t eventQueue[MAX_QUEUED_EVENTS];
static int eventHead, eventTail;

static systemEvent_t com_pushedEvents[MAX_PUSHED_EVENTS];
static int com_pushedEventsHead, com_pushedEventsTail;
static bool printedWarning;

static void Com_FreeEventData(systemEvent_t *ev) {
  if (ev->ptr) Z_Free(ev->ptr);
  ev->ptr = nullptr;
}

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
  if (eventHead - eventTail >= MAX_QUEUED_EVENTS) {
    Com_Printf("Com_QueueEvent: overflow\n");
    Com_FreeEventData(&eventQueue[eventTail & QUEUE_MASK]);
    eventTail++;
  }
  systemEvent_t *ev = &eventQueue[eventHead & QUEUE_MASK];
  ev->time = time ? time : Sys_Milliseconds();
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
    systemEvent_t *prev = &eventQueue[(eventHead - 1) & QUEUE_MASK];
    if (prev->type == SYSEV_MOUSE) {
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

  if (const char *line = Sys_ConsoleInput()) {
    int len = static_cast<int>(strlen(line)) + 1;
    char *copy = static_cast<char *>(Z_Malloc(len));
    memcpy(copy, line, len);
    Com_AppendEvent(0, SYSEV_CONSOLE, 0, 0, len, copy);
  }
  if (eventHead != eventTail) return Com_TakeQueuedEvent();

  systemEvent_t ev{};
  ev.time = Sys_Milliseconds();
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
  com_pushedEvents[com_pushedEventsHead % MAX_PUSHED_EVENTS] = *event;
  com_pushedEventsHead++;
}

systemEvent_t Com_GetEvent(void) {
  if (com_pushedEventsHead != com_pushedEventsTail) {
    systemEvent_t *slot = &com_pushedEvents[com_pushedEventsTail % MAX_PUSHED_EVENTS];
    systemEvent_t ev = *slot;
    slot->ptr = nullptr;
    com_pushedEventsTail++;
    return ev;
  }
  return Com_GetRealEvent();
}

// Delivers the packets the local client and server sent each other through the loopback queues.
static void Com_DeliverLoopback(msg_t *buf) {
  netadr_t from;
  while (NET_GetLoopPacket(NETSRC_CLIENT, &from, buf)) CL_PacketEvent(from, buf);
  while (NET_GetLoopPacket(NETSRC_SERVER, &from, buf)) {
    // Packets taken while no server runs are dropped.
    if (com_sv_running && com_sv_running->integer) Com_RunAndTimeServerPacket(&from, buf);
  }
}

int Com_EventLoop(void) {
  static byte bufData[MAX_MSGLEN];
  msg_t buf;
  MSG_Init(&buf, bufData, sizeof(bufData));

  for (;;) {
    systemEvent_t ev = Com_GetEvent();
    if (ev.type == SYSEV_NONE) {
      Com_DeliverLoopback(&buf);
      return ev.time;
    }
    switch (ev.type) {
      case SYSEV_KEY:
        CL_KeyEvent(ev.value, ev.value2 != 0, static_cast<unsigned>(ev.time));
        break;
      case SYSEV_CHAR:
        CL_CharEvent(ev.value);
        break;
      case SYSEV_MOUSE:
        CL_MouseEvent(ev.value, ev.value2, ev.time);
        break;
      case SYSEV_JOYSTICK_AXIS:
        CL_JoystickEvent(ev.value, ev.value2, ev.time);
        break;
      case SYSEV_CONSOLE:
        if (ev.ptr && ev.ptrLength > 0) {
          // The pointer length bounds the text even if a replayed journal lost the terminator.
          static_cast<char *>(ev.ptr)[ev.ptrLength - 1] = '\0';
          Cbuf_AddText(static_cast<const char *>(ev.ptr));
        }
        Cbuf_AddText("\n");
        break;
      default:
        Com_FreeEventData(&ev);
        Com_Error(ERRLEVEL_FATAL, "Com_EventLoop: bad event type %i", static_cast<int>(ev.type));
    }
    Com_FreeEventData(&ev);
  }
}

int Com_Milliseconds(void) {
  systemEvent_t ev;
  // Real events that arrive meanwhile wait in the pushed ring for the event loop.
  do {
    ev = Com_GetRealEvent();
    if (ev.type != SYSEV_NONE) Com_PushEvent(&ev);
  } while (ev.type != SYSEV_NONE);
  return ev.time;
}
