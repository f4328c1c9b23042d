// Between the message writers and each client's channel: the end marker, a queue of whole
// messages behind a fragmented one, the legacy payload coding, the rate wait, and the idle-time
// sending of queued fragments and download rounds.
#include <climits>
#include <cstring>

#include "core/platform/sys.h"
#include "server/server_local.h"

void SV_Netchan_Encode(client_t *client, msg_t *msg, const char *commandText) {
  if (msg->cursize <= 4) return;
  const int key = (client->challenge ^ client->netchan.outgoingSequence) & 0xFF;
  Netchan_LegacyCode(msg->data, 4, msg->cursize, key, commandText);
}

void SV_Netchan_Decode(client_t *client, msg_t *msg) {
  // The three leading words as the message reader sees them.
  int header[3];
  MSG_PeekLongs(msg, msg->bitpos, header, 3);
  const int serverId = header[0], messageAcknowledge = header[1], reliableAcknowledge = header[2];
  const int key = (client->challenge ^ serverId ^ messageAcknowledge) & 0xFF;
  const char *text = client->reliableCommands[reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)];
  Netchan_LegacyCode(msg->data, msg->readcount + 12, msg->cursize, key, text);
}

void SV_Netchan_FreeQueue(client_t *client) {
  netchan_buffer_t *next;
  for (netchan_buffer_t *b = client->netchan_start_queue; b; b = next) {
    next = b->next;
    Z_Free(b);
  }
  client->netchan_start_queue = nullptr;
  client->netchan_end_queue = &client->netchan_start_queue;
}

static int SV_QueueLength(const client_t *client) {
  int n = 0;
  for (const netchan_buffer_t *b = client->netchan_start_queue; b; b = b->next) n++;
  return n;
}

void SV_Netchan_TransmitNextInQueue(client_t *client) {
  Com_DPrintf("#462 Netchan_TransmitNextFragment: popping a queued message for transmit\n");
  netchan_buffer_t *b = client->netchan_start_queue;
  if (client->compat) SV_Netchan_Encode(client, &b->msg, b->lastClientCommandString);
  Netchan_Transmit(&client->netchan, b->msg.cursize, b->msg.data);
  client->netchan_start_queue = b->next;
  if (!client->netchan_start_queue) {
    Com_DPrintf("#462 Netchan_TransmitNextFragment: emptied queue\n");
    client->netchan_end_queue = &client->netchan_start_queue;
  } else {
    Com_DPrintf("#462 Netchan_TransmitNextFragment: remaining queued message\n");
  }
  Z_Free(b);
}

int SV_Netchan_TransmitNextFragment(client_t *client) {
  if (client->netchan.unsentFragments) {
    Netchan_TransmitNextFragment(&client->netchan);
    return SV_RateMsec(client);
  }
  if (client->netchan_start_queue) {
    SV_Netchan_TransmitNextInQueue(client);
    return SV_RateMsec(client);
  }
  return -1;
}

void SV_Netchan_Transmit(client_t *client, msg_t *msg) {
  MSG_WriteByte(msg, svc_EOF);
  if (client->netchan.unsentFragments || client->netchan_start_queue) {
    // Messages leave in order; a client that cannot take them as fast as they come is gone.
    if (SV_QueueLength(client) >= MAX_QUEUED_MESSAGES) {
      SV_Netchan_FreeQueue(client);
      SV_DropClient(client, "too many messages queued");
      return;
    }
    Com_DPrintf("#462 SV_Netchan_Transmit: unsent fragments, stacked\n");
    auto *b = static_cast<netchan_buffer_t *>(Z_Malloc(sizeof(netchan_buffer_t)));
    MSG_Copy(&b->msg, b->msgBuffer, sizeof(b->msgBuffer), msg);
    if (client->compat) {
      X_strncpyz(b->lastClientCommandString, client->lastClientCommandString, sizeof(b->lastClientCommandString));
    } else {
      b->lastClientCommandString[0] = '\0';
    }
    b->next = nullptr;
    // A slot that never went through a connection (a zeroed array) has no end pointer yet.
    if (!client->netchan_end_queue) client->netchan_end_queue = &client->netchan_start_queue;
    *client->netchan_end_queue = b;
    client->netchan_end_queue = &b->next;
    return;
  }
  if (client->compat) SV_Netchan_Encode(client, msg, client->lastClientCommandString);
  Netchan_Transmit(&client->netchan, msg->cursize, msg->data);
}

bool SV_Netchan_Process(client_t *client, msg_t *msg) {
  if (!Netchan_Process(&client->netchan, msg)) return false;
  if (client->compat) SV_Netchan_Decode(client, msg);
  return true;
}

// The rate wait at time now under the clock's scale (null: unscaled). The wait loop asks it of
// every client on each pass, so the clock and the scale are read once a pass.
static int SV_RateMsecAt(client_t *client, int now, const cvar_t *timescale) {
  int rate = client->rate;
  if (sv_maxRate && sv_maxRate->integer) {
    if (sv_maxRate->integer < 1000) Cvar_Set("sv_MaxRate", "1000");
    if (sv_maxRate->integer < rate) rate = sv_maxRate->integer;
  }
  if (sv_minRate && sv_minRate->integer) {
    if (sv_minRate->integer < 1000) Cvar_Set("sv_minRate", "1000");
    if (sv_minRate->integer > rate) rate = sv_minRate->integer;
  }
  const int headers = client->netchan.remote.type == ADDR_IP6 ? 48 : 28;
  const int64_t size = static_cast<int64_t>(client->netchan.lastSentSize) + headers;
  const int64_t divisor = static_cast<int64_t>(static_cast<double>(rate) * (timescale ? timescale->value : 1.0f));
  if (divisor <= 0) return 0;  // a stopped clock (or no rate) never waits
  const int64_t wait = size * 1000 / divisor;
  const int64_t passed = Com_TimeDiff(now, client->netchan.lastSentTime);
  return passed < wait ? static_cast<int>(wait - passed) : 0;
}

int SV_RateMsec(client_t *client) { return SV_RateMsecAt(client, Sys_Milliseconds(), SV_Timescale()); }

int SV_SendQueuedMessages(void) {
  int best = -1;
  const int now = Sys_Milliseconds();
  const cvar_t *timescale = SV_Timescale();
  for (int i = 0; i < SV_ClientSlots(); i++) {
    client_t *cl = &svs.clients[i];
    // A slot with nothing pending has nothing to wait for: its rate only holds back what is queued.
    if (cl->state == CS_FREE || (!cl->netchan.unsentFragments && !cl->netchan_start_queue)) continue;
    int wait = SV_RateMsecAt(cl, now, timescale);
    if (!wait) wait = SV_Netchan_TransmitNextFragment(cl);
    if (wait >= 0 && (best < 0 || wait < best)) best = wait;
  }
  return best;
}

static int downloadPacingTime;

int SV_SendQueuedPackets(void) {
  int t = SV_SendQueuedMessages();
  if (t < 0) t = INT_MAX;
  const int dlRate = sv_dlRate ? sv_dlRate->integer : 0;
  if (dlRate <= 0) {
    return SV_SendDownloadMessages() ? 0 : t;
  }
  const int now = Sys_Milliseconds();
  const int ahead = Com_TimeDiff(downloadPacingTime, now);
  if (ahead > 0) return ahead + 1 < t ? ahead + 1 : t;

  const int sent = SV_SendDownloadMessages();
  if (!sent) return t;
  const int budget = static_cast<int>(static_cast<int64_t>(sent) * 1000 / dlRate);
  const int elapsed = Com_TimeDiff(Sys_Milliseconds(), now);
  if (elapsed + 1 >= budget) {
    downloadPacingTime = now + 1;
    if (t > 2) t = 2;
  } else {
    downloadPacingTime = now + budget;
    if (t > budget - elapsed) t = budget - elapsed;
  }
  return t;
}
