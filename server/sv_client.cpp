// Client sessions: finding the slot of a sequenced packet, reading what the client sent
// (acknowledgements, reliable commands, user commands), the engine's own client commands, user
// info, entering the world, and dropping or freeing a slot.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "server/server_local.h"

// Matches a slot by address and by the 16-bit qport carried in the packet, not by the UDP port, so
// a client whose router has changed its port still finds its slot. A packet that fits no slot is
// ignored without a reply.
void SV_ClientPacket(netadr_t from, msg_t *msg) {
  MSG_BeginReadingOOB(msg);
  MSG_ReadLong(msg);  // sequence: the channel reads it again
  const int qport = MSG_ReadShort(msg) & 0xFFFF;
  for (int i = 0; i < SV_ClientSlots(); i++) {
    client_t *cl = &svs.clients[i];
    if (cl->state == CS_FREE) continue;
    if (!SV_CompareAdr(from, cl->netchan.remote, false) || cl->netchan.xport != qport) continue;
    // The port is adopted only from a packet the channel accepted (its check word proves the
    // sender knows the challenge), so a spoofed packet cannot redirect the client's traffic.
    const netadr_t known = cl->netchan.remote;
    cl->netchan.remote = from;
    const bool accepted = SV_Netchan_Process(cl, msg);
    if (!accepted) {
      cl->netchan.remote = known;
      return;
    }
    if (known.port != from.port) Com_Printf("SV_PacketEvent: fixing up a translated port\n");
    // A zombie's packets still pass through the channel, but they are not executed and do not
    // refresh its last packet time.
    if (cl->state != CS_ZOMBIE) {
      cl->lastPacketTime = svs.time;
      SV_ExecuteClientMessage(cl, msg);
    }
    return;
  }
}

// An integer user info value, clamped into int range (no overflow on hostile digits).
static int SV_InfoInt(const char *text) {
  // strtoll saturates at the long long limits, so even an endless row of digits lands in the
  // clamps below. Text without a leading number gives 0.
  const long long v = strtoll(text, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// Derives the cached settings (name, rate, snapshot interval, voice support) from the stored user
// info and writes the client's address back into it. It can drop the client, so a caller must
// check the state before going on.
void SV_UserinfoChanged(client_t *cl) {
  X_strncpyz(cl->name, Info_ValueForKey(cl->userinfo, "name"), sizeof(cl->name));

  if (Sys_IsLANAddress(cl->netchan.remote) && Cvar_VariableIntegerValue("dedicated") != 2 && sv_lanForceRate &&
      sv_lanForceRate->integer == 1) {
    cl->rate = 99999;
  } else {
    const char *val = Info_ValueForKey(cl->userinfo, "rate");
    if (val[0]) {
      // A rate of "500" is raised to 1000. Text that is no number reads as 0 and also ends at
      // 1000; the default of 3000 applies only when the key is absent or empty.
      cl->rate = SV_InfoInt(val);
      if (cl->rate < 1000) cl->rate = 1000;
      else if (cl->rate > 90000) cl->rate = 90000;
    } else {
      cl->rate = 3000;
    }
  }

  const char *handicap = Info_ValueForKey(cl->userinfo, "handicap");
  if (handicap[0]) {
    const int h = SV_InfoInt(handicap);
    // The length test catches spellings whose value is in range but whose text is long: "00050" is
    // 50, yet has five characters and is replaced by "100".
    if (h <= 0 || h > 100 || strlen(handicap) > 4) Info_SetValueForKey(cl->userinfo, "handicap", "100");
  }

  const char *snaps = Info_ValueForKey(cl->userinfo, "snaps");
  int msec;
  if (!snaps[0]) {
    msec = 50;
  } else {
    int n = SV_InfoInt(snaps);
    const int fps = SV_Fps();
    if (n <= 0) {
      msec = 1000;
    } else {
      // Snapshots cannot outnumber server frames: with 20 frames a second, snaps of 30 becomes 20,
      // which gives 50 msec.
      if (n > fps) n = fps;
      msec = 1000 / n;
    }
  }
  // Only a changed interval resets the snapshot time, so resending the same user info does not
  // disturb the timing.
  if (msec != cl->snapshotMsec) {
    cl->snapshotMsec = msec;
    cl->lastSnapshotTime = 0;
  }

  cl->hasVoip = cl->compat ? 0 : !X_stricmp(Info_ValueForKey(cl->userinfo, "cl_voipProtocol"), "opus");

  char ip[NET_ADDRSTRMAXLEN];
  X_strncpyz(ip, NET_IsLocalAddress(cl->netchan.remote) ? "localhost" : NET_AdrToStringwPort(cl->netchan.remote),
             sizeof(ip));
  const size_t oldLength = strlen(Info_ValueForKey(cl->userinfo, "ip"));
  const size_t length = strlen(cl->userinfo);
  // A present address is replaced, so only the difference in length counts; a new one also needs
  // the four characters of "\ip\". With 200 characters stored and a new address of 15, the result
  // is 206 if the old address had 9, or 219 if there was none.
  const bool tooLong =
      oldLength ? length + strlen(ip) - oldLength > MAX_INFO_STRING - 1 : length + strlen(ip) + 4 > MAX_INFO_STRING - 1;
  if (tooLong) {
    SV_DropClient(cl, "userinfo string length exceeded");
  } else {
    Info_SetValueForKey(cl->userinfo, "ip", ip);
  }
}

// Releases what the slot holds in queues and downloads. The slot's state is left alone, so the
// caller has to set it.
void SV_FreeClient(client_t *client) {
  SV_FreeVoipQueue(client);
  SV_Netchan_FreeQueue(client);
  SV_CloseDownload(client);
}

void SV_DropClient(client_t *drop, const char *reason) {
  if (drop->state == CS_ZOMBIE) return;
  // The module may drop the client again from its disconnect call: once is enough.
  static client_t *dropping;
  if (drop == dropping) return;
  // The module may drop a different client from inside the disconnect call. That nested drop runs
  // in full, and putting the previous value back restores the guard for the outer client.
  client_t *const outer = dropping;
  dropping = drop;

  const int clientNum = static_cast<int>(drop - svs.clients);
  const bool isBot = drop->netchan.remote.type == ADDR_BOT;
  if (!isBot) {
    for (challenge_t &ch : svs.challenges) {
      if (SV_CompareAdr(drop->netchan.remote, ch.adr, true)) {
        memset(&ch, 0, sizeof(ch));
        break;
      }
    }
  }
  SV_FreeClient(drop);
  SV_SendServerCommand(nullptr, "print \"%s^7 %s\n\"", drop->name, reason);
  // The module is called before the user info is emptied, so it can still read who is leaving.
  if (gvm) VM_Call(gvm, GAME_CLIENT_DISCONNECT, clientNum);
  SV_SendServerCommand(drop, "disconnect \"%s\"", reason);
  if (isBot) SV_BotFreeClient(clientNum);
  // Emptying the user info empties the name too: say whose slot this is first.
  if (!isBot) Com_DPrintf("Going to CS_ZOMBIE for %s\n", drop->name);
  SV_SetUserinfo(clientNum, "");
  // The state changes only now, so the module call and the disconnect command above still met the
  // client in its old state. A bot has no remote end to wait for, and its slot is free at once.
  drop->state = isBot ? CS_FREE : CS_ZOMBIE;
  dropping = outer;

  for (int i = 0; i < SV_ClientSlots(); i++) {
    if (svs.clients[i].state >= CS_CONNECTED) return;
  }
  // Reached only when no slot is connected any more. A time far in the past makes the next
  // heartbeat due at once.
  svs.nextHeartbeatTime = -9999999;
}

void SV_ClientEnterWorld(client_t *client, usercmd_t *cmd) {
  Com_DPrintf("Going from CS_PRIMED to CS_ACTIVE for %s\n", client->name);
  client->state = CS_ACTIVE;
  // Delivers the strings that SV_SetConfigstring only marked while the client was primed. From
  // here on the client is active and gets changes as they happen.
  SV_UpdateConfigstrings(client);
  const int clientNum = static_cast<int>(client - svs.clients);
  if (sv.gentities) {
    gentity_t *ent = SV_GentityNum(clientNum);
    ent->s.number = clientNum;
    client->gentity = ent;
  }
  // -1 means there is no base to delta from, so the first snapshot does not depend on an earlier
  // one.
  client->deltaMessage = -1;
  client->lastSnapshotTime = 0;
  if (cmd) {
    // SV_UserMove passes its first command here, and its loop then skips that command because its
    // time is no longer newer than the last one.
    client->lastUsercmd = *cmd;
  } else {
    memset(&client->lastUsercmd, 0, sizeof(client->lastUsercmd));
  }
  if (gvm) VM_Call(gvm, GAME_CLIENT_BEGIN, clientNum);
}

void SV_ClientThink(client_t *cl, usercmd_t *cmd) {
  // The module call carries only the client number, so the command has to be stored first. It is
  // stored even for a client that is not active.
  cl->lastUsercmd = *cmd;
  if (cl->state != CS_ACTIVE) return;
  if (gvm) VM_Call(gvm, GAME_CLIENT_THINK, static_cast<int>(cl - svs.clients));
}

void SV_UserMove(client_t *cl, msg_t *msg, bool delta) {
  cl->deltaMessage = delta ? cl->messageAcknowledge : -1;
  const int cmdCount = MSG_ReadByte(msg);
  if (cmdCount < 1) {
    Com_Printf("cmdCount < 1\n");
    return;
  }
  if (cmdCount > MAX_PACKET_USERCMDS) {
    Com_Printf("cmdCount > MAX_PACKET_USERCMDS\n");
    return;
  }
  // The client must derive the same key, or the commands decode to garbage. It depends on both
  // acknowledgements, so SV_ExecuteClientMessage has to store them first. The mask picks a slot of
  // the command ring and needs a power of two as its size.
  const int key = sv.checksumFeed ^ cl->messageAcknowledge ^
                  MSG_HashKey(cl->reliableCommands[cl->reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)], 32);
  usercmd_t cmds[MAX_PACKET_USERCMDS];
  static const usercmd_t nullcmd = {};
  const usercmd_t *oldcmd = &nullcmd;
  for (int i = 0; i < cmdCount; i++) {
    // Each command is coded as a difference from the one before it, the first from an all-zero
    // command, so they must be read in order and none can be left out.
    MSG_ReadDeltaUsercmdKey(msg, key, oldcmd, &cmds[i]);
    oldcmd = &cmds[i];
  }
  cl->frames[cl->messageAcknowledge & PACKET_MASK].messageAcked = svs.time;

  const bool pure = sv_pure && sv_pure->integer;
  // No answer to the pure check has arrived yet, so the commands are discarded. An answer that
  // arrived and failed is handled further down, by a drop.
  if (pure && !cl->pureAuthentic && !cl->gotCP) {
    if (cl->state == CS_ACTIVE) {
      Com_DPrintf("%s: didn't get cp command, resending gamestate\n", cl->name);
      SV_SendClientGameState(cl);
    }
    return;
  }
  if (cl->state == CS_PRIMED) SV_ClientEnterWorld(cl, &cmds[0]);
  if (pure && !cl->pureAuthentic) {
    SV_DropClient(cl, "Cannot validate pure client!");
    return;
  }
  if (cl->state != CS_ACTIVE) {
    cl->deltaMessage = -1;
    return;
  }
  for (int i = 0; i < cmdCount; i++) {
    if (cmds[i].serverTime > cmds[cmdCount - 1].serverTime) continue;  // from before a restart
    if (cmds[i].serverTime <= cl->lastUsercmd.serverTime) continue;    // already run
    // If the last command run had time 1000, a packet with 950, 1000 and 1050 runs only 1050. Each
    // call moves that last time forward, so a repeated time inside one packet is skipped too.
    SV_ClientThink(cl, &cmds[i]);
  }
}

void SV_UpdateUserinfo_f(client_t *cl) {
  X_strncpyz(cl->userinfo, Cmd_Argv(1), sizeof(cl->userinfo));
  SV_CleanUserinfo(cl->userinfo);
  SV_UserinfoChanged(cl);
  // SV_UserinfoChanged may just have dropped the client over the length of its user info; the
  // module must not hear of a client it has already disconnected.
  if (cl->state == CS_ZOMBIE) return;
  if (gvm) VM_Call(gvm, GAME_CLIENT_USERINFO_CHANGED, static_cast<int>(cl - svs.clients));
}

void SV_Disconnect_f(client_t *cl) { SV_DropClient(cl, "disconnected"); }

void SV_ResetPureClient_f(client_t *cl) {
  // With both marks cleared, SV_UserMove on a pure server discards commands until a new "cp"
  // answer arrives.
  cl->pureAuthentic = 0;
  cl->gotCP = 0;
}

// A whole decimal integer (sign allowed) that fits 32 bits.
static bool SV_ParseInt(const char *text, int *out) {
  if (!text[0]) return false;
  char *end;
  errno = 0;
  const long long v = strtoll(text, &end, 10);
  // The range spans signed and unsigned 32-bit notation, so "-1" and "4294967295" both yield -1.
  // An empty text is refused above because strtoll would quietly read it as 0.
  if (*end || errno || v < INT_MIN || v > UINT32_MAX) return false;
  *out = static_cast<int>(static_cast<uint32_t>(v));
  return true;
}

// The answer of a client to the pure check: its client and menu module archives, "@", then its
// other archives and a number that binds their count to the checksum feed.
static bool SV_PureAnswerIsGood(void) {
  int cgameSum = 0, uiSum = 0;
  if (FS_FileIsInPAK("vm/cgame.xvm", &cgameSum) != 1) return false;
  if (FS_FileIsInPAK("vm/ui.xvm", &uiSum) != 1) return false;
  const int argc = Cmd_Argc();
  // The arguments are the command, server id, two module sums, "@", any number of archive sums and
  // the binding number. Six is the minimum, with no archive sums at all.
  if (argc < 6) return false;
  int value;
  if (Cmd_Argv(2)[0] == '@' || !SV_ParseInt(Cmd_Argv(2), &value) || value != cgameSum) return false;
  if (Cmd_Argv(3)[0] == '@' || !SV_ParseInt(Cmd_Argv(3), &value) || value != uiSum) return false;
  if (Cmd_Argv(4)[0] != '@') return false;

  static int serverSums[1024];
  int numServerSums = 0;
  const char *p = FS_LoadedPakPureChecksums();
  while (*p && numServerSums < 1024) {
    char *end;
    const long long v = strtoll(p, &end, 10);
    if (end == p) break;
    // Wrapped to 32 bits exactly as SV_ParseInt does, so both sides compare in the same form.
    serverSums[numServerSums++] = static_cast<int>(static_cast<uint32_t>(v));
    p = end;
    while (*p == ' ') p++;
  }

  static int sums[MAX_STRING_TOKENS];
  const int n = argc - 6;  // the last argument is the binding number
  int bound = sv.checksumFeed;
  for (int i = 0; i < n; i++) {
    if (!SV_ParseInt(Cmd_Argv(5 + i), &sums[i])) return false;
    for (int j = 0; j < i; j++) {
      // A repeated sum is refused, so the count cannot be padded by naming one archive twice.
      if (sums[j] == sums[i]) return false;
    }
    bool known = false;
    for (int j = 0; j < numServerSums && !known; j++) known = serverSums[j] == sums[i];
    if (!known) return false;
    bound ^= sums[i];
  }
  // With a feed of 5 and sums 3 and 6, the value goes 5, 6, 0, and the count 2 makes it 2: the
  // last argument must then be 2.
  bound ^= n;
  return SV_ParseInt(Cmd_Argv(argc - 1), &value) && value == bound;
}

void SV_VerifyPaks_f(client_t *cl) {
  if (!sv_pure || !sv_pure->integer) return;
  // An answer to an older checksum feed says nothing about the present one, so it leaves the marks
  // unchanged.
  if (SV_InfoInt(Cmd_Argv(1)) < sv.checksumFeedServerId) {
    Com_DPrintf("ignoring outdated cp command from client %s\n", cl->name);
    return;
  }
  if (SV_PureAnswerIsGood()) {
    cl->gotCP = 1;
    cl->pureAuthentic = 1;
    return;
  }
  // Marked as answered even though the answer failed: SV_UserMove tells "no answer yet" from "bad
  // answer" by this field.
  cl->gotCP = 1;
  cl->pureAuthentic = 0;
  cl->lastSnapshotTime = 0;
  cl->state = CS_ACTIVE;
  SV_SendClientSnapshot(cl);
  SV_DropClient(cl, "Unpure client detected. Invalid .PK3 files referenced!");
}

// Ties a command word to its handler. Handlers take their arguments from the command tokenizer, so
// the text must be tokenized before one is called.
struct ucmd_t {
  const char *name;
  void (*func)(client_t *cl);
};

// Engine commands never reach the game module (names compared case-sensitively).
static const ucmd_t ucmds[] = {
    {"userinfo", SV_UpdateUserinfo_f},  {"disconnect", SV_Disconnect_f}, {"cp", SV_VerifyPaks_f},
    {"vdr", SV_ResetPureClient_f},      {"download", SV_BeginDownload_f}, {"nextdl", SV_NextDownload_f},
    {"stopdl", SV_StopDownload_f},      {"donedl", SV_DoneDownload_f},   {"voip", SV_Voip_f},
};

void SV_ExecuteClientCommand(client_t *cl, const char *s, bool clientOK) {
  Cmd_TokenizeString(s);
  for (const ucmd_t &u : ucmds) {
    if (!strcmp(Cmd_Argv(0), u.name)) {
      u.func(cl);
      return;
    }
  }
  // Flood protection holds back only text meant for the module; the engine commands above have
  // already run by this point, whatever the flag says.
  if (!clientOK) {
    Com_DPrintf("client text ignored for %s: %s\n", cl->name, Cmd_Argv(0));
    return;
  }
  if (sv.state == SVSTATE_RUNNING && (cl->state == CS_ACTIVE || cl->state == CS_PRIMED)) {
    Cmd_Args_Sanitize();
    if (gvm) VM_Call(gvm, GAME_CLIENT_COMMAND, static_cast<int>(cl - svs.clients));
  }
}

// One reliable client command of the message; false when the client was dropped.
static bool SV_ClientCommand(client_t *cl, msg_t *msg) {
  static cvarRef_t clientRunning = {"cl_running"};
  const int seq = MSG_ReadLong(msg);
  char s[MAX_STRING_CHARS];
  // The text is read before the sequence is judged, because the message position must move past it
  // even when the command is a repeat.
  X_strncpyz(s, MSG_ReadString(msg), sizeof(s));
  if (seq <= cl->lastClientCommand) return true;  // already executed
  Com_DPrintf("clientCommand: %s : %i : %s\n", cl->name, seq, s);
  // If 7 was the last command, 7 is skipped, 8 runs, and 10 means two are lost. Reliable commands
  // must run without gaps, so the session ends.
  if (seq > cl->lastClientCommand + 1) {
    Com_Printf("Client %s lost %lld clientCommands\n", cl->name,
               static_cast<long long>(seq) - cl->lastClientCommand - 1);
    SV_DropClient(cl, "Lost reliable commands");
    return false;
  }
  bool clientOk = true;
  if (cl->state == CS_ACTIVE && sv_floodProtect && sv_floodProtect->integer &&
      !Cvar_KeptInteger(&clientRunning) && svs.time < cl->nextReliableTime) {
    clientOk = false;
  }
  // Set even when this command was refused, so a client that keeps sending stays blocked until it
  // has paused for a full second.
  cl->nextReliableTime = svs.time + 1000;
  SV_ExecuteClientCommand(cl, s, clientOk);
  cl->lastClientCommand = seq;
  X_strncpyz(cl->lastClientCommandString, s, sizeof(cl->lastClientCommandString));
  return true;
}

void SV_ExecuteClientMessage(client_t *cl, msg_t *msg) {
  MSG_Bitstream(msg);
  const int serverId = MSG_ReadLong(msg);
  const int messageAcknowledge = MSG_ReadLong(msg);
  if (messageAcknowledge < 0) return;
  // Nobody acknowledges a message that was never sent: such a packet is ignored whole.
  if (messageAcknowledge >= cl->netchan.outgoingSequence) return;
  const int reliableAcknowledge = MSG_ReadLong(msg);
  if (reliableAcknowledge > cl->reliableSequence) return;
  // Stored only after both values passed their upper limits, so a refused packet leaves the
  // earlier acknowledgements intact.
  cl->messageAcknowledge = messageAcknowledge;
  cl->reliableAcknowledge = reliableAcknowledge;
  // Commands older than the ring have been overwritten and cannot be sent again. With a ring of 64
  // and sequence 100, an acknowledgement of 35 is too old; the value is reset and the rest of the
  // message ignored.
  if (cl->reliableAcknowledge < cl->reliableSequence - MAX_RELIABLE_COMMANDS || cl->reliableAcknowledge < 0) {
    cl->reliableAcknowledge = cl->reliableSequence;
    return;
  }

  // The client still has another gamestate. One that is downloading is let through, since its
  // download commands arrive under the old server id.
  if (serverId != sv.serverId && !cl->downloadName[0] && !strstr(cl->lastClientCommandString, "nextdl")) {
    if (serverId >= sv.restartedServerId && serverId < sv.serverId) {
      Com_DPrintf("%s : ignoring pre map_restart / outdated client message\n", cl->name);
      return;
    }
    // The client has acknowledged something later than the message that carried the gamestate
    // without switching to it, so that message was lost.
    if (cl->messageAcknowledge > cl->gamestateMessageNum) {
      Com_DPrintf("%s : dropped gamestate, resending\n", cl->name);
      SV_SendClientGameState(cl);
    }
    return;
  }
  if (serverId == sv.serverId && cl->oldServerTime) {
    Com_Printf("%s acknowledged gamestate\n", cl->name);
    cl->oldServerTime = 0;
  }

  int c;
  for (;;) {
    c = MSG_ReadByte(msg);
    if (c != clm_clientCommand) break;
    if (!SV_ClientCommand(cl, msg)) return;
    // A "disconnect" command drops the client although SV_ClientCommand returns true, so the state
    // needs its own check.
    if (cl->state == CS_ZOMBIE) return;
  }
  if (c == clm_EOF) return;
  while (c == clm_voipSpeex || c == clm_voipOpus) {
    SV_UserVoip(cl, msg, c == clm_voipSpeex);
    c = MSG_ReadByte(msg);
  }
  if (c == clm_move) {
    SV_UserMove(cl, msg, true);
  } else if (c == clm_moveNoDelta) {
    SV_UserMove(cl, msg, false);
  } else if (c != clm_EOF) {
    Com_Printf("WARNING: bad command byte for client %i\n", static_cast<int>(cl - svs.clients));
  }
}
