// The event loop: events to the client or the command buffer, then the loopback packets.
#include <cstring>

#include "client/client.h"
#include "core/common.h"
#include "engine/engine.h"
#include "engine/mainloop.h"
#include "net/net.h"

systemEvent_t Com_GetEvent(void) {
  systemEvent_t ev;
  if (Com_PopPushedEvent(&ev)) return ev;
  return Com_GetRealEvent();
}

// Delivers the packets the local client and server sent each other through the loopback queues.
static void Com_DeliverLoopback(msg_t *buf) {
  netadr_t from;
  while (NET_GetLoopPacket(NETSRC_CLIENT, &from, buf)) cl_export.PacketEvent(from, buf);
  while (NET_GetLoopPacket(NETSRC_SERVER, &from, buf)) {
    // Packets taken while no server runs are dropped.
    if (com_sv_running && com_sv_running->integer) Com_RunAndTimeServerPacket(&from, buf);
  }
}

int Com_EventLoop(void) {
  // Each call has its own buffer: the client's level load runs the loop again from inside a
  // packet's handler, while that packet is still being read.
  byte bufData[MAX_MSGLEN];
  msg_t buf;
  MSG_Init(&buf, bufData, sizeof(bufData));

  for (;;) {
    systemEvent_t ev = Com_GetEvent();
    // The event's data goes on every way out: an error raised by its handler, and an empty
    // event replayed from a journal that carries data.
    struct EventData {
      systemEvent_t &ev;
      ~EventData() { Com_FreeEventData(&ev); }
    } owner{ev};
    if (ev.type == SYSEV_NONE) {
      Com_DeliverLoopback(&buf);
      return ev.time;
    }
    switch (ev.type) {
      case SYSEV_KEY:
        cl_export.KeyEvent(ev.value, ev.value2 != 0, static_cast<unsigned>(ev.time));
        break;
      case SYSEV_CHAR:
        cl_export.CharEvent(ev.value);
        break;
      case SYSEV_MOUSE:
        cl_export.MouseEvent(ev.value, ev.value2, ev.time);
        break;
      case SYSEV_JOYSTICK_AXIS:
        cl_export.JoystickEvent(ev.value, ev.value2, ev.time);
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
  }
}

int Com_Milliseconds(void) {
  systemEvent_t ev;
  // Real events that arrive meanwhile wait in the pushed ring for the event loop.
  do {
    ev = Com_GetRealEvent();
    if (ev.type != SYSEV_NONE) Com_PushEvent(&ev);
  } while (ev.type != SYSEV_NONE);
  Com_FreeEventData(&ev);  // an empty event replayed from a journal may carry data
  return ev.time;
}
