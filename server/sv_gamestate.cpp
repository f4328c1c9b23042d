// Reliable server commands (a ring of 64 per client that every message repeats until the client
// acknowledges them) and the gamestate message that brings a client into a level.
#include <cstdarg>
#include <cstring>

#include "server/server_local.h"

void SV_AddServerCommand(client_t *client, const char *cmd) {
  if (client->state <= CS_CONNECTED) return;  // only once a gamestate went out
  client->reliableSequence++;
  // One more than the ring holds: the oldest unacknowledged command would be overwritten. The
  // drop's own broadcast then passes 65 and is queued without a second drop.
  if (client->reliableSequence - client->reliableAcknowledge == MAX_RELIABLE_COMMANDS + 1) {
    Com_Printf("===== pending server commands =====\n");
    int i;
    for (i = client->reliableAcknowledge + 1; i <= client->reliableSequence; i++) {
      Com_Printf("cmd %5d: %s\n", i, client->reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
    }
    Com_Printf("cmd %5d: %s\n", i, cmd);
    SV_DropClient(client, "Server command overflow");
    return;
  }
  X_strncpyz(client->reliableCommands[client->reliableSequence & (MAX_RELIABLE_COMMANDS - 1)], cmd,
             sizeof(client->reliableCommands[0]));
}

void SV_SendServerCommand(client_t *cl, const char *fmt, ...) {
  char message[MAX_MSGLEN];
  va_list ap;
  va_start(ap, fmt);
  const int length = vsnprintf(message, sizeof(message), fmt, ap);
  va_end(ap);
  if (length < 0 || length > MAX_SERVER_COMMAND_TEXT) return;

  if (cl) {
    SV_AddServerCommand(cl, message);
    return;
  }
  if (Cvar_VariableIntegerValue("dedicated") && !strncmp(message, "print", 5)) {
    char shown[MAX_STRING_CHARS];
    size_t n = 0;
    for (const char *p = message; *p && n <= 1020; p++) {
      if (*p == '\n') {
        shown[n++] = '\\';
        shown[n++] = 'n';
      } else {
        shown[n++] = *p;
      }
    }
    shown[n] = '\0';
    Com_Printf("broadcast: %s\n", shown);
  }
  for (int i = 0; i < SV_ClientSlots(); i++) {
    client_t *client = &svs.clients[i];
    if (client->state >= CS_PRIMED) SV_AddServerCommand(client, message);
  }
}

void SV_UpdateServerCommandsToClient(client_t *client, msg_t *msg) {
  for (int i = client->reliableAcknowledge + 1; i <= client->reliableSequence; i++) {
    MSG_WriteByte(msg, svc_serverCommand);
    MSG_WriteLong(msg, i);
    MSG_WriteString(msg, client->reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
  }
  client->reliableSent = client->reliableSequence;
}

void SV_SendMessageToClient(msg_t *msg, client_t *client) {
  clientSnapshot_t *frame = &client->frames[client->netchan.outgoingSequence & PACKET_MASK];
  frame->messageSize = msg->cursize;
  frame->messageSent = svs.time;
  frame->messageAcked = -1;
  SV_Netchan_Transmit(client, msg);
}

void SV_SendClientGameState(client_t *client) {
  Com_DPrintf("SV_SendClientGameState() for %s\n", client->name);
  Com_DPrintf("Going from CS_CONNECTED to CS_PRIMED for %s\n", client->name);
  client->state = CS_PRIMED;
  client->pureAuthentic = 0;
  client->gotCP = 0;
  client->gamestateMessageNum = client->netchan.outgoingSequence;

  static byte msgBuffer[MAX_MSGLEN];
  msg_t msg;
  MSG_Init(&msg, msgBuffer, sizeof(msgBuffer));
  MSG_WriteLong(&msg, client->lastClientCommand);
  SV_UpdateServerCommandsToClient(client, &msg);

  MSG_WriteByte(&msg, svc_gamestate);
  MSG_WriteLong(&msg, client->reliableSequence);
  for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
    if (sv.configstrings[i] && sv.configstrings[i][0]) {
      MSG_WriteByte(&msg, svc_configstring);
      MSG_WriteShort(&msg, i);
      MSG_WriteBigString(&msg, sv.configstrings[i]);
    }
  }
  static const entityState_t nullstate = {};
  for (int i = 0; i < MAX_GENTITIES; i++) {
    const entityState_t *base = &sv.svEntities[i].baseline;
    if (!base->number) continue;
    MSG_WriteByte(&msg, svc_baseline);
    MSG_WriteDeltaEntity(&msg, &nullstate, base, true);
  }
  MSG_WriteByte(&msg, svc_EOF);
  MSG_WriteLong(&msg, static_cast<int>(client - svs.clients));
  MSG_WriteLong(&msg, sv.checksumFeed);

  // A cut gamestate would leave the client with missing strings or entities: better not at all.
  // One byte is kept for the end marker the channel appends.
  if (msg.overflowed || msg.cursize >= msg.maxsize) {
    SV_DropClient(client, "gamestate does not fit in one message");
    return;
  }
  SV_SendMessageToClient(&msg, client);
}
