// Packets from anybody: recognition of connectionless requests, their dispatch, and the status,
// info and remote console replies.
#include <cstring>

#include "server/server_local.h"

#define MAX_CHALLENGE_TEXT 128     // longest challenge a status or info request may echo
#define SV_OUTPUTBUF_LENGTH 1008   // remote console output collected per reply packet

// While this holds, both the status and the info request go unanswered.
bool SV_SinglePlayerActive(void) {
  return Cvar_VariableIntegerValue("g_gametype") == 2 || Cvar_VariableIntegerValue("ui_singlePlayerActive") != 0;
}

void SVC_Status(netadr_t from) {
  if (SV_SinglePlayerActive()) return;
  // The limit is tested before any reply text is built, so a flood of requests costs little work.
  if (SVC_RateLimitReply(from, "SVC_Status")) return;
  if (strlen(Cmd_Argv(1)) > MAX_CHALLENGE_TEXT) return;

  char infostring[MAX_INFO_STRING];
  X_strncpyz(infostring, Cvar_InfoString(CVAR_SERVERINFO), sizeof(infostring));
  Info_SetValueForKey(infostring, "challenge", Cmd_Argv(1));

  char status[MAX_MSGLEN];
  size_t statusLength = 0;
  status[0] = '\0';
  for (int i = 0; i < SV_ClientSlots(); i++) {
    const client_t *cl = &svs.clients[i];
    if (cl->state < CS_CONNECTED) continue;
    const int score = sv.gameClients ? SV_GameClientNum(i)->persistant[0] : 0;
    char player[MAX_STRING_CHARS];
    Com_sprintf(player, sizeof(player), "%i %i \"%s\"\n", score, cl->ping, cl->name);
    const size_t playerLength = strlen(player);
    // Only whole player lines are added, and the comparison leaves room for the terminator. When a
    // line does not fit, the list ends there and later clients are left out.
    if (statusLength + playerLength >= sizeof(status)) break;
    memcpy(status + statusLength, player, playerLength + 1);
    statusLength += playerLength;
  }
  NET_OutOfBandPrint(NETSRC_SERVER, from, "statusResponse\n%s\n%s", infostring, status);
}

void SVC_Info(netadr_t from) {
  if (SV_SinglePlayerActive()) return;
  if (SVC_RateLimitReply(from, "SVC_Info")) return;
  if (strlen(Cmd_Argv(1)) > MAX_CHALLENGE_TEXT) return;

  const int privateClients = sv_privateClients ? sv_privateClients->integer : 0;
  int count = 0, humans = 0;
  // Private slots come first and are not counted. The advertised maximum is lowered by the same
  // number: 16 slots with 2 private ones are reported as 14.
  for (int i = privateClients; i < SV_ClientSlots(); i++) {
    const client_t *cl = &svs.clients[i];
    if (cl->state < CS_CONNECTED) continue;
    count++;
    if (cl->netchan.remote.type != ADDR_BOT) humans++;
  }

  char info[MAX_INFO_STRING];
  info[0] = '\0';
  const int legacy = Cvar_VariableIntegerValue("com_legacyprotocol");
  Info_SetValueForKey(info, "challenge", Cmd_Argv(1));
  Info_SetValueForKey(info, "gamename", Cvar_VariableString("com_gamename"));
  // A positive legacy protocol number takes precedence over the current one.
  Info_SetValueForKey(info, "protocol", va("%i", legacy > 0 ? legacy : Cvar_VariableIntegerValue("com_protocol")));
  Info_SetValueForKey(info, "hostname", Cvar_VariableString("sv_hostname"));
  Info_SetValueForKey(info, "mapname", Cvar_VariableString("mapname"));
  Info_SetValueForKey(info, "clients", va("%i", count));
  Info_SetValueForKey(info, "g_humanplayers", va("%i", humans));
  Info_SetValueForKey(info, "sv_maxclients", va("%i", SV_ClientSlots() - privateClients));
  Info_SetValueForKey(info, "gametype", va("%i", Cvar_VariableIntegerValue("g_gametype")));
  Info_SetValueForKey(info, "pure", va("%i", Cvar_VariableIntegerValue("sv_pure")));
  Info_SetValueForKey(info, "g_needpass", va("%d", Cvar_VariableIntegerValue("g_needpass")));
  const char *voip = Cvar_VariableString("sv_voipProtocol");
  // This key and the ones below are sent only when they are set, so a missing key stands for an
  // empty or zero setting.
  if (*voip) Info_SetValueForKey(info, "voip", voip);
  const int minPing = Cvar_VariableIntegerValue("sv_minPing");
  if (minPing) Info_SetValueForKey(info, "minPing", va("%i", minPing));
  const int maxPing = Cvar_VariableIntegerValue("sv_maxPing");
  if (maxPing) Info_SetValueForKey(info, "maxPing", va("%i", maxPing));
  const char *game = Cvar_VariableString("fs_game");
  if (*game) Info_SetValueForKey(info, "game", game);

  NET_OutOfBandPrint(NETSRC_SERVER, from, "infoResponse\n%s", info);
}

void SV_FlushRedirect(char *outputbuf) {
  // The redirect callback is handed only the text, so the receiver comes from shared state that
  // SVC_RemoteCommand must set before redirection begins.
  NET_OutOfBandPrint(NETSRC_SERVER, svs.redirectAddress, "print\n%s", outputbuf);
}

bool SV_SecretMatches(const char *guess, const char *secret) {
  const size_t guessLength = strlen(guess);
  const size_t secretLength = strlen(secret);
  // Differences are collected instead of returning at the first one, so the loop length depends on
  // the secret and not on how much of the guess is right. Guess "ab" against "abc" starts at 1 and
  // can no longer match. Two empty texts do match, which is why the caller also demands a password
  // that is not empty.
  unsigned diff = guessLength != secretLength;
  for (size_t i = 0; i < secretLength; i++) {
    const unsigned char g = i < guessLength ? static_cast<unsigned char>(guess[i]) : 0;
    diff |= g ^ static_cast<unsigned char>(secret[i]);
  }
  return diff == 0;
}

void SVC_RemoteCommand(netadr_t from, msg_t *) {
  // This limit applies to each address and comes before the password is looked at, so it also
  // holds for correct ones.
  if (SVC_RateLimitAddress(from, 10, 1000)) {
    Com_DPrintf("SVC_RemoteCommand: rate limit from %s exceeded, dropping request\n", NET_AdrToString(from));
    return;
  }
  // The line as received: the command keeps its own spacing and quotes.
  char line[MAX_CMD_TOKENIZED];
  X_strncpyz(line, Cmd_Cmd(), sizeof(line));
  const char *password = sv_rconPassword ? sv_rconPassword->text : "";
  const bool valid = password[0] && SV_SecretMatches(Cmd_Argv(1), password);
  if (!valid) {
    // A second limit, one bucket shared by refused requests from all addresses. A request with the
    // right password never draws on it, so wrong guesses cannot use up its allowance.
    if (SVC_RateLimit(&rconRefusedBucket, 10, 1000)) {
      Com_DPrintf("SVC_RemoteCommand: rate limit exceeded, dropping request\n");
      return;
    }
    Com_Printf("Bad rcon from %s: %s\n", NET_AdrToString(from), Cmd_ArgsFrom(2));
  } else {
    Com_Printf("Rcon from %s: %s\n", NET_AdrToString(from), Cmd_ArgsFrom(2));
  }

  static char outputbuf[SV_OUTPUTBUF_LENGTH];
  // From here until Com_EndRedirect, console output goes to the requester, refusals included. The
  // three branches below all run on to that call; a return between the two would leave the console
  // redirected.
  svs.redirectAddress = from;
  Com_BeginRedirect(outputbuf, sizeof(outputbuf), SV_FlushRedirect);
  if (!password[0]) {
    Com_Printf("No rconpassword set on the server.\n");
  } else if (!valid) {
    Com_Printf("Bad rconpassword.\n");
  } else {
    // Past "rcon", the blanks, the password up to the next blank, and the blanks after it.
    const char *cmd = line + (strlen(line) >= 4 ? 4 : strlen(line));
    while (*cmd == ' ') cmd++;
    while (*cmd && *cmd != ' ') cmd++;
    while (*cmd == ' ') cmd++;
    char remaining[MAX_STRING_CHARS];
    // From the line rcon pw say  "a b" this keeps say  "a b", with both blanks and the quotes,
    // which joining the separate tokens again would lose.
    X_strncpyz(remaining, cmd, sizeof(remaining));
    Cmd_ExecuteString(remaining);
  }
  Com_EndRedirect();
}

// Everything that starts with four 0xFF bytes.
static void SV_ConnectionlessPacket(netadr_t from, msg_t *msg) {
  MSG_BeginReadingOOB(msg);
  MSG_ReadLong(msg);
  // The connect request is compressed after its first 12 bytes: four marker bytes, the seven
  // letters and one separator. It has to be expanded before the line is read. The size test keeps
  // the comparison inside the packet, as it reads bytes 4 to 10.
  if (msg->cursize >= 11 && memcmp(msg->data + 4, "connect", 7) == 0) Huff_Decompress(msg, 12);
  const char *s = MSG_ReadStringLine(msg);
  Cmd_TokenizeString(s);
  const char *c = Cmd_Argv(0);
  Com_DPrintf("SV packet %s : %s\n", NET_AdrToString(from), c);

  // Request names are matched without regard to case, unlike the client commands of a session.
  if (!X_stricmp(c, "getstatus")) {
    SVC_Status(from);
  } else if (!X_stricmp(c, "getinfo")) {
    SVC_Info(from);
  } else if (!X_stricmp(c, "getchallenge")) {
    SV_GetChallenge(from);
  } else if (!X_stricmp(c, "connect")) {
    SV_DirectConnect(from);
  } else if (!X_stricmp(c, "rcon")) {
    SVC_RemoteCommand(from, msg);
  } else if (!X_stricmp(c, "disconnect")) {
    // a server does not act on it
  } else {
    Com_DPrintf("bad connectionless packet from %s:\n%s\n", NET_AdrToString(from), s);
  }
}

void SV_PacketEvent(netadr_t from, msg_t *msg) {
  // Four 0xFF bytes in place of a sequence number mark a request that needs no session. Everything
  // else, including packets shorter than four bytes, goes to the slot lookup.
  if (msg->cursize >= 4 && msg->data[0] == 0xFF && msg->data[1] == 0xFF && msg->data[2] == 0xFF &&
      msg->data[3] == 0xFF) {
    SV_ConnectionlessPacket(from, msg);
    return;
  }
  SV_ClientPacket(from, msg);
}
