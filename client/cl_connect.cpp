// The connection: "connect" and the connectionless handshake (challenge, then connect) up to a
// network channel, the datagram entry, the out-of-band replies, the reliable command ring, the
// disconnect, the local server's map loads and the remote console.
#include <cstdlib>
#include <cstring>

#include "client/client_local.h"
#include "core/common.h"
#include "core/field.h"
#include "filesystem/filesystem.h"
#include "sound/sound.h"

namespace {

// Whether from is the server or the last remote console target: the only senders whose
// "print" and "echo" the client believes.
bool CL_FromServerOrRcon(netadr_t from) {
  return NET_CompareAdr(from, clc.serverAddress) || NET_CompareAdr(from, cls.rconAddress);
}

// The identity for this server: per server when cl_guidServerUniq is set.
void CL_UpdateServerGUID(const char *address) {
  // The pointer is tested as well, so a call before the cvar is registered falls back to the
  // common identity.
  if (cl_guidServerUniq && cl_guidServerUniq->integer) {
    CL_UpdateGUID(address, static_cast<int>(strlen(address)));
  } else {
    CL_UpdateGUID(nullptr, 0);
  }
}

// Reads the server's challenge from argument 1, the echo of our own from argument 2 and the
// server's protocol from argument 3. Nothing but clc.compat changes until the reply has passed the
// tests.
void CL_ChallengeResponse(netadr_t from) {
  if (clc.state != CONN_CONNECTING) {
    Com_DPrintf("Unwanted challenge response received. Ignored.\n");
    return;
  }
  int argc = Cmd_Argc();
  bool haveClientChallenge = argc > 2;
  int clientChallenge = haveClientChallenge ? atoi(Cmd_Argv(2)) : 0;
  bool challengeEchoed = haveClientChallenge && clientChallenge == clc.challenge;
  if (argc > 3) {
    int serverProtocol = atoi(Cmd_Argv(3));
    int protocol = Cvar_VariableIntegerValue("com_protocol");
    int legacy = Cvar_VariableIntegerValue("com_legacyprotocol");
    if (serverProtocol != protocol) {
      // With a legacy protocol configured a mismatch switches to it; without one the attempt goes
      // on with our own number.
      if (legacy > 0) {
        clc.compat = true;
        Com_Printf("^3Warning: Server reports protocol version %d, we have %d. Trying legacy protocol %d.\n",
                   serverProtocol, protocol, legacy);
      } else {
        Com_Printf("^3Warning: Server reports protocol version %d, we have %d. Trying anyways.\n", serverProtocol,
                   protocol);
      }
    }
    // A current server must return the number sent with getchallenge; in legacy mode the sender's
    // address can serve instead.
    if (!clc.compat && !challengeEchoed) {
      Com_Printf("Bad challenge for challengeResponse. Ignored.\n");
      return;
    }
  } else {
    // A reply without a protocol number is taken as coming from a legacy server.
    clc.compat = true;
  }
  // A legacy server answers from its own address, or proves itself by echoing the challenge.
  if (clc.compat && !NET_CompareAdr(from, clc.serverAddress) && !challengeEchoed) {
    Com_DPrintf("Challenge response received from unexpected source. Ignored.\n");
    return;
  }
  // From here on clc.challenge holds the server's number, no longer ours: CL_CheckForResend sends
  // it back, and CL_ConnectResponse compares against it.
  clc.challenge = atoi(Cmd_Argv(1));
  // The echo may have arrived from another address than the one asked, so the rest of the
  // handshake follows the sender.
  clc.serverAddress = from;
  clc.state = CONN_CHALLENGING;
  clc.connectPacketCount = 0;
  // A time far in the past lets the next CL_CheckForResend send the connect request without
  // waiting.
  clc.connectTime = -99999;
  Com_DPrintf("challengeResponse: %d\n", clc.challenge);
}

// Accepts one reply per attempt: the state, then the sender, then the challenge must match before
// the channel is built.
void CL_ConnectResponse(netadr_t from) {
  if (clc.state >= CONN_CONNECTED) {
    Com_Printf("Dup connect received. Ignored.\n");
    return;
  }
  if (clc.state != CONN_CHALLENGING) {
    Com_Printf("connectResponse packet while not connecting. Ignored.\n");
    return;
  }
  if (!NET_CompareAdr(from, clc.serverAddress)) {
    Com_Printf("connectResponse from wrong address. Ignored.\n");
    return;
  }
  // In legacy mode no challenge is expected in the reply, so the address test above has to do.
  if (!clc.compat) {
    const char *challenge = Cmd_Argv(1);
    if (!challenge[0]) {
      Com_Printf("Bad connectResponse received. Ignored.\n");
      return;
    }
    if (atoi(challenge) != clc.challenge) {
      Com_Printf("ConnectResponse with bad challenge received. Ignored.\n");
      return;
    }
  }
  // The channel must be ready before the state changes, since CL_PacketEvent passes sequenced
  // packets to it from CONN_CONNECTED on.
  Netchan_Setup(NETSRC_CLIENT, &clc.netchan, from, Cvar_VariableIntegerValue("net_xport"), clc.challenge,
                clc.compat != 0);
  clc.state = CONN_CONNECTED;
  clc.lastPacketSentTime = -9999;
}

}  // namespace

int CL_NewChallenge(void) {
  // The challenge proves to the server that replies reach us: unguessable, from the platform.
  byte bytes[4];
  Com_RandomBytes(bytes, sizeof(bytes));
  // The first byte is widened to unsigned because 0x80 or more shifted by 24 does not fit a signed
  // int.
  return static_cast<int>((static_cast<uint32_t>(bytes[0]) << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3]);
}

// Queues a command under the next sequence number. Entries between reliableAcknowledge and
// reliableSequence are still unconfirmed by the server, so a full ring is an error rather than a
// silent overwrite.
void CL_AddReliableCommand(const char *cmd, bool isDisconnectCmd) {
  int unacknowledged = clc.reliableSequence - clc.reliableAcknowledge;
  // The disconnect command may take the last slot.
  if (unacknowledged > MAX_RELIABLE_COMMANDS - 1 + (isDisconnectCmd ? 1 : 0)) {
    // While an error is already being handled, raising another would nest; the command is dropped
    // instead.
    if (com_errorEntered) return;
    Com_Error(ERRLEVEL_DROP, "Client command overflow");
  }
  clc.reliableSequence++;
  // The mask turns the sequence into a slot and needs a power of two: in a ring of 64, sequence 65
  // goes to slot 1.
  X_strncpyz(clc.reliableCommands[clc.reliableSequence & (MAX_RELIABLE_COMMANDS - 1)], cmd,
             sizeof(clc.reliableCommands[0]));
}

void CL_ForwardCommandToServer(const char *string) {
  const char *cmd = Cmd_Argv(0);
  if (cmd[0] == '-') return;  // releases of "+" commands
  // Without a live connection there is nobody to ask, and a "+" command is a key action the server
  // is not meant to get.
  if (clc.demoplaying || clc.state < CONN_CONNECTED || cmd[0] == '+') {
    Com_Printf("Unknown command \"%s^7\"\n", cmd);
    return;
  }
  CL_AddReliableCommand(Cmd_Argc() > 1 ? string : cmd, false);
}

void CL_SendPureChecksums(void) {
  char cmd[MAX_STRING_CHARS];
  snprintf(cmd, sizeof(cmd), "cp %d %s", cl.serverId, FS_ReferencedPakPureChecksums());
  CL_AddReliableCommand(cmd, false);
}

void CL_ResetPureClientAtServer(void) { CL_AddReliableCommand("vdr", false); }

// ADDR_BAD stands for no preference here: it is the answer for a plain "connect server" as well as
// for an unknown option.
netadrtype_t CL_AddressFamilyArg(void) {
  if (Cmd_Argc() != 3) return ADDR_BAD;
  const char *type = Cmd_Argv(1);
  if (!strcmp(type, "-4")) return ADDR_IP;
  if (!strcmp(type, "-6")) return ADDR_IP6;
  Com_Printf("warning: only -4 or -6 as address type understood.\n");
  return ADDR_BAD;
}

void CL_Connect_f(void) {
  int argc = Cmd_Argc();
  if (argc != 2 && argc != 3) {
    Com_Printf("usage: connect [-4|-6] server\n");
    return;
  }
  const netadrtype_t family = CL_AddressFamilyArg();
  char server[MAX_STRING_CHARS];
  X_strncpyz(server, Cmd_Argv(argc - 1), sizeof(server));
  // Kept whole, with -4 or -6 if given, so "reconnect" repeats the same choice.
  X_strncpyz(cl_reconnectArgs, Cmd_Args(), sizeof(cl_reconnectArgs));
  Cvar_Set("ui_singlePlayerActive", "0");

  if (cl_motd->integer) CL_RequestMotd();

  clc.serverMessage[0] = '\0';
  if (Cvar_VariableIntegerValue("sv_running") && !strcmp(server, "localhost")) cl_hooks.serverShutdown("Server quit");
  // Set before the server frame is run, so that frame already sees the request to stop.
  Cvar_Set("sv_killserver", "1");
  cl_hooks.serverFrame(0);

  // Makes CL_Disconnect skip putting the old fs_game back; it clears the flag itself, so this
  // holds for one call.
  noGameRestart = true;
  CL_Disconnect(true);
  Con_Close();

  // Only now, because CL_Disconnect zeroes clc and would wipe the name.
  X_strncpyz(clc.servername, server, sizeof(clc.servername));
  // NET_StringToAdr gives an address without a port the server port. The network layer has no
  // IPv6: an IPv6-only connect finds no address.
  if (!NET_StringToAdr(clc.servername, &clc.serverAddress, family) ||
      (family == ADDR_IP6 && clc.serverAddress.type != ADDR_IP6)) {
    Com_Printf("Bad server address\n");
    clc.state = CONN_DISCONNECTED;
    return;
  }

  const char *address = NET_AdrToStringwPort(clc.serverAddress);
  char addressText[NET_ADDRSTRMAXLEN];
  X_strncpyz(addressText, address, sizeof(addressText));
  Com_Printf("%s resolved to %s\n", clc.servername, addressText);
  // Made from the resolved address, so a host name and its numeric address lead to the same
  // identity when identities are per server.
  CL_UpdateServerGUID(addressText);

  // A local server is not asked for a challenge; the handshake starts at the connect request.
  if (NET_IsLocalAddress(clc.serverAddress)) {
    clc.state = CONN_CHALLENGING;
  } else {
    clc.state = CONN_CONNECTING;
    clc.challenge = CL_NewChallenge();
  }
  Key_SetCatcher(0);
  clc.connectPacketCount = 0;
  clc.connectTime = -99999;
  Cvar_Set("cl_currentServerAddress", server);
}

void CL_Reconnect_f(void) {
  if (!cl_reconnectArgs[0]) return;
  Cvar_Set("ui_singlePlayerActive", "0");
  // Goes through the command buffer, so it runs as if "connect" had been typed.
  Cbuf_AddText(va("connect %s\n", cl_reconnectArgs));
}

void CL_CheckForResend(void) {
  if (clc.demoplaying) return;
  if (clc.state != CONN_CONNECTING && clc.state != CONN_CHALLENGING) return;
  // Called repeatedly, this lets one request through per RETRANSMIT_TIMEOUT, until a reply changes
  // the state.
  if (cls.realtime - clc.connectTime < RETRANSMIT_TIMEOUT) return;
  clc.connectTime = cls.realtime;
  clc.connectPacketCount++;

  if (clc.state == CONN_CONNECTING) {
    char data[1034];
    snprintf(data, sizeof(data), "getchallenge %d %s", clc.challenge, Cvar_VariableString("com_gamename"));
    NET_OutOfBandPrint(NETSRC_CLIENT, clc.serverAddress, "%s", data);
    return;
  }

  char info[MAX_INFO_STRING];
  // The handshake keys below go into this copy only and do not become part of the userinfo cvars.
  X_strncpyz(info, Cvar_InfoString(CVAR_USERINFO), sizeof(info));
  int protocol = Cvar_VariableIntegerValue("com_protocol");
  int legacy = Cvar_VariableIntegerValue("com_legacyprotocol");
  // Equal numbers mean that our own protocol is the legacy one, so its channel format is used
  // whatever the server reported.
  if (legacy == protocol) {
    clc.compat = true;
  } else if (clc.compat) {
    protocol = legacy;
  }
  Info_SetValueForKey(info, "protocol", va("%i", protocol));
  Info_SetValueForKey(info, "xport", va("%i", Cvar_VariableIntegerValue("net_xport")));
  Info_SetValueForKey(info, "challenge", va("%i", clc.challenge));
  char data[1034];
  int length = snprintf(data, sizeof(data), "connect \"%s\"", info);
  // snprintf returns the length it wanted, not the one it wrote: 1050 for this buffer of 1034
  // becomes 1033, the text without its terminator.
  if (length >= static_cast<int>(sizeof(data))) length = sizeof(data) - 1;
  NET_OutOfBandData(NETSRC_CLIENT, clc.serverAddress, reinterpret_cast<const byte *>(data), length);
  // Otherwise CL_CheckUserinfo would send the same settings again right after the connection.
  cvar_modifiedFlags &= ~CVAR_USERINFO;  // the server has them all now
}

void CL_ConnectionlessPacket(netadr_t from, msg_t *msg) {
  MSG_BeginReadingOOB(msg);
  MSG_ReadLong(msg);  // the -1 word
  const char *line = MSG_ReadStringLine(msg);
  // Only the first line becomes arguments; what follows stays in msg for the handler to read.
  Cmd_TokenizeString(line);
  const char *c = Cmd_Argv(0);
  Com_DPrintf("CL packet %s: %s\n", NET_AdrToStringwPort(from), c);

  if (!X_stricmp(c, "challengeResponse")) {
    CL_ChallengeResponse(from);
  } else if (!X_stricmp(c, "connectResponse")) {
    CL_ConnectResponse(from);
  } else if (!X_stricmp(c, "infoResponse")) {
    CL_ServerInfoPacket(from, msg);
  } else if (!X_stricmp(c, "statusResponse")) {
    CL_ServerStatusResponse(from, msg);
  } else if (!X_stricmp(c, "echo")) {
    if (CL_FromServerOrRcon(from)) NET_OutOfBandPrint(NETSRC_CLIENT, from, "%s", Cmd_Argv(1));
  } else if (!X_stricmp(c, "motd")) {
    CL_MotdPacket(from);
  } else if (!X_stricmp(c, "print")) {
    if (CL_FromServerOrRcon(from)) {
      const char *s = MSG_ReadString(msg);
      X_strncpyz(clc.serverMessage, s, sizeof(clc.serverMessage));
      Com_Printf("%s", s);
    }
  } else if (!X_stricmpn(c, "getserversResponse", 18)) {
    // The name is compared as a prefix of 18 letters, so whatever follows it directly in the same
    // word does not matter.
    CL_ServersResponsePacket(&from, msg, false);
  } else if (!X_stricmpn(c, "getserversExtResponse", 21)) {
    CL_ServersResponsePacket(&from, msg, true);
  } else {
    Com_DPrintf("Unknown connectionless packet command.\n");
  }
}

// Sorts datagrams by their first four bytes: -1 marks a connectionless one, which is handled in
// any state, while others are sequence numbers and count only from the connected server.
void CL_PacketEvent(netadr_t from, msg_t *msg) {
  clc.lastPacketTime = cls.realtime;
  if (msg->cursize < 4) {
    if (clc.state >= CONN_CONNECTED) Com_Printf("%s: Runt packet\n", NET_AdrToStringwPort(from));
    return;
  }
  int32_t first;
  // Copied, as the data need not be aligned for an int. -1 looks the same in either byte order;
  // the sequence number below needs LittleLong.
  memcpy(&first, msg->data, sizeof(first));
  if (first == -1) {
    CL_ConnectionlessPacket(from, msg);
    return;
  }
  if (clc.state < CONN_CONNECTED) return;
  if (!NET_CompareAdr(from, clc.netchan.remote)) {
    Com_DPrintf("%s:sequenced packet without connection\n", NET_AdrToStringwPort(from));
    return;
  }
  if (!CL_Netchan_Process(&clc.netchan, msg)) return;
  // Taken before parsing moves the read position, so the demo writer knows how much of the message
  // is channel header.
  int headerBytes = msg->readcount;
  clc.serverMessageSequence = LittleLong(first);
  clc.lastPacketTime = cls.realtime;
  CL_ParseServerMessage(msg);
  // Tested after parsing, so a change of these flags made there applies to this message already.
  if (clc.demorecording && !clc.demowaiting) CL_WriteDemoMessage(msg, headerBytes);
}

// Tears down the session in a fixed order: whatever needs the demo state, the channel or the
// command ring comes before clc is zeroed, and the cleanup that does not comes after.
void CL_Disconnect(bool showMainMenu) {
  if (!Cvar_VariableIntegerValue("cl_running")) return;
  Cvar_Set("r_uifullscreen", "1");
  if (clc.demorecording) CL_StopRecord();
  CL_ClearDownload();
  Cvar_Set("cl_downloadName", "");
  CL_VoipDisconnect();
  CL_CloseDemoFile();
  if (CL_UIActive() && showMainMenu) CL_UISetActiveMenu(0);
  // Comes before the state test because stopping a full-screen video that has decoded a picture
  // sets CONN_DISCONNECTED, and then no server is told goodbye.
  SCR_StopCinematic();
  S_ClearSoundBuffer();
  if (clc.state >= CONN_CONNECTED) {
    CL_AddReliableCommand("disconnect", true);
    // Three packets, since datagrams can get lost and nobody will be left to repeat the command.
    CL_WritePacket();
    CL_WritePacket();
    CL_WritePacket();
  }
  FS_PureServerSetLoadedPaks("", "");
  FS_PureServerSetReferencedPaks("", "");
  CL_ClearState();
  // Clears the addresses, the ring, the compat mode and the server name at once; callers that
  // connect again must fill them in afterwards.
  memset(&clc, 0, sizeof(clc));
  clc.state = CONN_DISCONNECTED;
  Cvar_Set("sv_cheats", "1");
  cl_connectedToPureServer = false;
  if (CL_VideoRecording()) {
    SCR_UpdateScreen();
    CL_CloseAVI();
  }
  CL_UpdateGUID(nullptr, 0);
  // Set by CL_Connect_f, in which case the old game directory is not restored.
  if (noGameRestart) {
    noGameRestart = false;
    return;
  }
  if (cl_oldGameSet) {
    cl_oldGameSet = false;
    Cvar_Set2("fs_game", cl_oldGame, true);
    FS_ConditionalRestart(clc.checksumFeed, false);
  }
}

// Prepares the client when the local server loads a map: an existing local connection is reused,
// any other is dropped and a new handshake started.
void CL_MapLoading(void) {
  if (Cvar_VariableIntegerValue("dedicated")) {
    clc.state = CONN_DISCONNECTED;
    Key_SetCatcher(KEYCATCH_CONSOLE);
    return;
  }
  if (!Cvar_VariableIntegerValue("cl_running")) return;
  Con_Close();
  Key_SetCatcher(0);
  if (clc.state >= CONN_CONNECTED && !X_stricmp(clc.servername, "localhost")) {
    // The channel to the local server stays; only the level starts again.
    clc.state = CONN_CONNECTED;
    CL_ClearUpdateInfo();
    clc.serverMessage[0] = '\0';
    // The old level's configuration strings must not mix with those the server is about to send.
    memset(&cl.gameState, 0, sizeof(cl.gameState));
    clc.lastPacketSentTime = -9999;
    SCR_UpdateScreen();
    return;
  }
  // Cleared before CL_Disconnect: stopping a full-screen video would otherwise queue the old
  // nextmap behind the map now loading.
  Cvar_Set("nextmap", "");
  CL_Disconnect(true);
  X_strncpyz(clc.servername, "localhost", sizeof(clc.servername));
  clc.state = CONN_CHALLENGING;
  Key_SetCatcher(0);
  SCR_UpdateScreen();
  // With this value the wait in CL_CheckForResend is over even at a realtime of 0, so the call
  // below sends at once. The address must be set before it.
  clc.connectTime = -RETRANSMIT_TIMEOUT;
  NET_StringToAdr(clc.servername, &clc.serverAddress, ADDR_BAD);
  CL_CheckForResend();
}

bool CL_CheckPaused(void) {
  cvar_t *paused = Cvar_Get("cl_paused", "0", CVAR_ROM);
  // A cl_paused that has just changed counts as paused too, until its modified flag is cleared.
  return paused->integer || paused->modified;
}

void CL_CheckTimeout(void) {
  if (CL_CheckPaused() && Cvar_VariableIntegerValue("sv_paused")) {
    cl.timeoutcount = 0;
    return;
  }
  if (clc.state >= CONN_CONNECTED && clc.state != CONN_CINEMATIC &&
      cls.realtime - clc.lastPacketTime > cl_timeout->value * 1000) {
    // Silence alone is not enough: more than TIMEOUT_FRAMES checks in a row must find it. One long
    // stall of the program thus does not end the connection, as a packet in time resets the count.
    if (++cl.timeoutcount > TIMEOUT_FRAMES) {
      Com_Printf("\nServer connection timed out.\n");
      CL_Disconnect(true);
    }
    return;
  }
  cl.timeoutcount = 0;
}

void CL_CheckUserinfo(void) {
  // A change made while paused keeps its flag and is sent after the pause.
  if (clc.state < CONN_CONNECTED || CL_CheckPaused()) return;
  if (cvar_modifiedFlags & CVAR_USERINFO) {
    // One flag covers all the userinfo cvars, so several changes since the last check go out as a
    // single command.
    cvar_modifiedFlags &= ~CVAR_USERINFO;
    CL_AddReliableCommand(va("userinfo \"%s\"", Cvar_InfoString(CVAR_USERINFO)), false);
  }
}

void CL_Rcon_f(void) {
  if (!rconPassword->text[0]) {
    Com_Printf("You must set 'rconpassword' before\nissuing an rcon command.\n");
    return;
  }
  char message[MAX_STRING_CHARS];
  // Four 0xff bytes are the -1 that marks a connectionless packet. None of them is zero, so strlen
  // below counts them too.
  memset(message, 0xff, 4);
  snprintf(message + 4, sizeof(message) - 4, "rcon %s %s", rconPassword->text,
           Com_SkipTokens(Cmd_Cmd(), 1, " "));
  netadr_t to;
  // A live connection takes precedence over rconAddress.
  if (clc.state >= CONN_CONNECTED) {
    to = clc.netchan.remote;
  } else {
    if (!rconAddress->text[0]) {
      Com_Printf("You must either be connected,\nor set the 'rconAddress' cvar\nto issue rcon commands\n");
      return;
    }
    if (!NET_StringToAdr(rconAddress->text, &to, ADDR_BAD)) return;
  }
  // The added 1 sends the terminating zero along.
  NET_SendPacket(NETSRC_CLIENT, static_cast<int>(strlen(message) + 1), message, to);
  // Lets the answer through CL_FromServerOrRcon when no server is connected. It is kept in cls,
  // which CL_Disconnect does not clear.
  cls.rconAddress = to;
}

void CL_CompleteRcon(const char *args, int argNum) {
  if (argNum != 2) return;
  // The text behind "rcon" is completed as a command line of its own; if nothing could be skipped,
  // there is none yet.
  const char *p = Com_SkipTokens(args, 1, " ");
  if (p > args) Field_CompleteCommand(const_cast<char *>(p), true, true);
}
