// Voice relay: encoded voice blocks from one client are copied, never decoded, into the queues
// of the clients that should hear them, and drain into their snapshot messages.
#include <cstdlib>
#include <cstring>

#include "core/field.h"
#include "server/server_local.h"

// The spatial bit is taken from the sender's flags byte; the direct bit is worked out anew for
// each listener.
#define VOIPFLAG_SPATIAL 1
#define VOIPFLAG_DIRECT 2
#define VOIP_WARNING_MSEC 1000

namespace {

// A client can make the queue-full line appear on every packet it sends: at most one line per
// listener per second.
int lastWarningTime[MAX_CLIENTS];
// Needed because lastWarningTime starts at 0: with svs.time at 300, the first warning would
// otherwise count as a repeat and be lost.
bool warnedOnce[MAX_CLIENTS];

void WarnQueueFull(int slot) {
  const int now = svs.time;
  // After a line at 5000, one at 5400 is held back and one at 6000 prints. If the clock has gone
  // back, say to 200, the line prints instead of staying silent until time catches up.
  if (warnedOnce[slot] && now >= lastWarningTime[slot] && now - lastWarningTime[slot] < VOIP_WARNING_MSEC) return;
  warnedOnce[slot] = true;
  lastWarningTime[slot] = now;
  Com_Printf("Too many VoIP packets queued for client #%d\n", slot);
}

}  // namespace

// The fields must be read in exactly this order, and the data even when it is ignored, or whatever
// follows in the message would be parsed from the wrong place.
void SV_UserVoip(client_t *cl, msg_t *msg, bool ignoreData) {
  const int generation = MSG_ReadByte(msg);
  const int sequence = MSG_ReadLong(msg);
  const int frames = MSG_ReadByte(msg);
  uint8_t recips[MAX_CLIENTS / 8];
  MSG_ReadData(msg, recips, sizeof(recips));
  int flags = MSG_ReadByte(msg);
  // The mask undoes sign extension: -25536 becomes 40000 and takes the too-large path.
  const int packetsize = MSG_ReadShort(msg) & 0xffff;
  if (msg->readcount > msg->cursize) return;

  byte encoded[MAX_VOIP_DATA];
  if (packetsize > MAX_VOIP_DATA) {
    // Too large to relay: read it away so the rest of the message still parses.
    for (int left = packetsize; left > 0;) {
      const int chunk = left < MAX_VOIP_DATA ? left : MAX_VOIP_DATA;
      MSG_ReadData(msg, encoded, chunk);
      left -= chunk;
    }
    return;
  }
  MSG_ReadData(msg, encoded, packetsize);
  if (ignoreData || !sv_voip || !sv_voip->integer || !cl->hasVoip) return;
  if (cl->downloadName[0]) return;  // a downloading speaker is not relayed

  const int sender = static_cast<int>(cl - svs.clients);
  for (int i = 0; i < sv_maxclients->integer; i++) {
    client_t *listener = &svs.clients[i];
    if (listener->state != CS_ACTIVE || i == sender || !listener->hasVoip || listener->voipMuteAll ||
        listener->voipIgnore[sender])
      continue;
    // flags lives across the loop, so the direct bit has to be cleared as well as set; otherwise
    // one listener's bit would carry over to the next.
    if (Com_IsVoipTarget(recips, sizeof(recips), i))
      flags |= VOIPFLAG_DIRECT;
    else
      flags &= ~VOIPFLAG_DIRECT;
    if (!(flags & (VOIPFLAG_SPATIAL | VOIPFLAG_DIRECT))) continue;
    if (listener->queuedVoipPackets >= VOIP_QUEUE_LENGTH) {
      WarnQueueFull(i);
      continue;
    }
    // Each listener owns a separate copy, freed when its queue is written or emptied.
    auto *packet = static_cast<voipRelayPacket_t *>(Z_Malloc(sizeof(voipRelayPacket_t)));
    packet->generation = generation;
    packet->sequence = sequence;
    packet->frames = frames;
    packet->len = packetsize;
    packet->sender = sender;
    packet->flags = flags;
    memcpy(packet->data, encoded, static_cast<size_t>(packetsize));
    // The new packet goes behind the oldest: in a ring of 64, with the oldest at 62 and 5 queued,
    // it lands in slot 3.
    listener->voipQueue[(listener->queuedVoipIndex + listener->queuedVoipPackets) % VOIP_QUEUE_LENGTH] = packet;
    listener->queuedVoipPackets++;
  }
}

void SV_WriteVoipToClient(client_t *cl, msg_t *msg) {
  int totalbytes = 0;
  int i;
  for (i = 0; i < cl->queuedVoipPackets; i++) {
    voipRelayPacket_t *packet = cl->voipQueue[(i + cl->queuedVoipIndex) % VOIP_QUEUE_LENGTH];
    if (!cl->downloadName[0]) {
      totalbytes += packet->len;
      // Voice may take half the room left, which shrinks with each write. With 1000 bytes free and
      // 300-byte packets, the first goes out; the second makes 600 against less than 350 and stays
      // queued.
      if (totalbytes > (msg->maxsize - msg->cursize) / 2) break;
      MSG_WriteByte(msg, svc_voipOpus);
      MSG_WriteShort(msg, packet->sender);
      MSG_WriteByte(msg, packet->generation);
      MSG_WriteLong(msg, packet->sequence);
      MSG_WriteByte(msg, packet->frames);
      MSG_WriteShort(msg, packet->len);
      MSG_WriteBits(msg, packet->flags, 2);
      MSG_WriteData(msg, packet->data, packet->len);
    }
    // Reached for a downloading client too, whose packets are discarded unsent.
    Z_Free(packet);
  }
  // i counts the packets consumed; a packet stopped by the break is not among them and becomes the
  // oldest.
  cl->queuedVoipPackets -= i;
  cl->queuedVoipIndex = (cl->queuedVoipIndex + i) % VOIP_QUEUE_LENGTH;
}

void SV_FreeVoipQueue(client_t *cl) {
  for (int i = 0; i < cl->queuedVoipPackets; i++) {
    Z_Free(cl->voipQueue[(i + cl->queuedVoipIndex) % VOIP_QUEUE_LENGTH]);
    cl->voipQueue[(i + cl->queuedVoipIndex) % VOIP_QUEUE_LENGTH] = nullptr;
  }
  cl->queuedVoipPackets = 0;
  cl->queuedVoipIndex = 0;
  warnedOnce[cl - svs.clients] = false;  // the slot's next occupant starts afresh
}

void SV_Voip_f(client_t *cl) {
  const char *cmd = Cmd_Argv(1);
  if (!strcmp(cmd, "ignore") || !strcmp(cmd, "unignore")) {
    const char *arg = Cmd_Argv(2);
    // Without this, strtol would turn a missing or non-numeric argument into client 0.
    if (arg[0] < '0' || arg[0] > '9') return;
    const long target = strtol(arg, nullptr, 10);
    if (target < 0 || target >= MAX_CLIENTS) return;
    // The first letter tells the two commands apart: 'i' sets the entry, 'u' clears it.
    cl->voipIgnore[target] = cmd[0] == 'i';
  } else if (!strcmp(cmd, "muteall")) {
    cl->voipMuteAll = 1;
  } else if (!strcmp(cmd, "unmuteall")) {
    cl->voipMuteAll = 0;
  }
}
