// The client-to-server stream: when a packet is due, and what it carries: acknowledgements,
// the unacknowledged reliable commands, the voice block and the newest user commands,
// delta-coded under a key that changes with every server message and command.
#include <cstring>

#include "client/client_local.h"
#include "core/common.h"

namespace {

// Room kept after the reliable commands for the voice block, 32 user commands and clm_EOF,
// each byte Huffman-coded at worst.
constexpr int kMoveReserve = 4096;

// Writes the reliable commands not yet acknowledged, oldest first, as many as fit: the rest
// wait for later packets, still in order.
void CL_WriteReliableCommands(msg_t *buf) {
  const int maxsize = buf->maxsize;
  buf->maxsize = maxsize - kMoveReserve;
  for (int i = clc.reliableAcknowledge + 1; i <= clc.reliableSequence; i++) {
    const int cursize = buf->cursize, bitpos = buf->bitpos;
    MSG_WriteByte(buf, clm_clientCommand);
    MSG_WriteLong(buf, i);
    MSG_WriteString(buf, clc.reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
    if (buf->overflowed) {  // each bit is rewritten, so rewinding the cursor undoes the write
      buf->cursize = cursize;
      buf->bitpos = bitpos;
      buf->overflowed = 0;
      break;
    }
  }
  buf->maxsize = maxsize;
}

// Keeps a variable inside [low, high] by setting it; the value in force.
int CL_ClampVariable(const char *name, int low, int high) {
  const int value = Cvar_VariableIntegerValue(name);
  if (value < low) {
    Cvar_Set(name, va("%i", low));
    return low;
  }
  if (value > high) {
    Cvar_Set(name, va("%i", high));
    return high;
  }
  return value;
}

}  // namespace

int CL_ReadyToSendPacket(void) {
  if (clc.demoplaying || clc.state == CONN_CINEMATIC) return 0;
  if (clc.downloadName[0]) {
    if (cls.realtime - clc.lastPacketSentTime < 50) return 0;
  } else if (clc.state != CONN_PRIMED && clc.state != CONN_ACTIVE) {
    // No gamestate yet: one packet a second keeps the reliable commands flowing.
    if (cls.realtime - clc.lastPacketSentTime < 1000) return 0;
  }
  if (clc.netchan.remote.type == ADDR_LOOPBACK) return 1;
  if (Cvar_VariableIntegerValue("cl_lanForcePackets") && Sys_IsLANAddress(clc.netchan.remote)) return 1;
  const int maxpackets = CL_ClampVariable("cl_maxpackets", 15, 125);
  const sentPacket_t &last = cl.outPackets[(clc.netchan.outgoingSequence - 1) & PACKET_MASK];
  return cls.realtime - last.p_realtime >= 1000 / maxpackets ? 1 : 0;
}

void CL_WritePacket(void) {
  if (clc.demoplaying || clc.state == CONN_CINEMATIC) return;

  byte data[MAX_MSGLEN];
  msg_t buf;
  MSG_Init(&buf, data, sizeof(data));
  MSG_Bitstream(&buf);
  MSG_WriteLong(&buf, cl.serverId);
  MSG_WriteLong(&buf, clc.serverMessageSequence);
  MSG_WriteLong(&buf, clc.serverCommandSequence);
  CL_WriteReliableCommands(&buf);

  const int packetdup = CL_ClampVariable("cl_packetdup", 0, 5);
  const sentPacket_t &base = cl.outPackets[(clc.netchan.outgoingSequence - 1 - packetdup) & PACKET_MASK];
  int count = cl.cmdNumber - base.p_cmdNumber;
  if (count > MAX_PACKET_USERCMDS) {
    count = MAX_PACKET_USERCMDS;
    Com_Printf("MAX_PACKET_USERCMDS\n");
  }

  CL_WriteVoipPacket(&buf);

  int lastServerTime = 0;
  if (count >= 1) {
    if (cl_showSend->integer) Com_Printf("(%i)", count);
    // Without the snapshot the server last sent there is no base to delta against.
    const bool noDelta = !cl.snap.valid || cl_nodelta->integer || (clc.demorecording && clc.demowaiting) ||
                         clc.serverMessageSequence != cl.snap.messageNum;
    MSG_WriteByte(&buf, noDelta ? clm_moveNoDelta : clm_move);
    MSG_WriteByte(&buf, count);
    const int key = clc.checksumFeed ^ clc.serverMessageSequence ^
                    MSG_HashKey(clc.serverCommands[clc.serverCommandSequence & (MAX_RELIABLE_COMMANDS - 1)], 32);
    usercmd_t nullcmd = {};
    const usercmd_t *oldcmd = &nullcmd;
    for (int i = 0; i < count; i++) {
      const usercmd_t *cmd = &cl.cmds[(cl.cmdNumber - count + i + 1) & (CMD_BACKUP - 1)];
      MSG_WriteDeltaUsercmdKey(&buf, key, oldcmd, cmd);
      oldcmd = cmd;
    }
    lastServerTime = oldcmd->serverTime;
  }

  sentPacket_t &sent = cl.outPackets[clc.netchan.outgoingSequence & PACKET_MASK];
  sent.p_realtime = cls.realtime;
  sent.p_serverTime = lastServerTime;
  sent.p_cmdNumber = cl.cmdNumber;
  clc.lastPacketSentTime = cls.realtime;

  if (cl_showSend->integer) Com_Printf("%i ", buf.cursize);
  if (buf.overflowed) {  // the reserve makes this unreachable; never send half a packet
    Com_DPrintf("CL_WritePacket: overflowed, not sent\n");
    return;
  }
  CL_Netchan_Transmit(&clc.netchan, &buf);
}

void CL_SendCmd(void) {
  if (clc.state < CONN_CONNECTED) return;
  // Nothing at all while paused on a local server.
  if (Cvar_VariableIntegerValue("sv_running") && Cvar_VariableIntegerValue("sv_paused") &&
      Cvar_VariableIntegerValue("cl_paused")) {
    return;
  }
  CL_CreateNewCommands();
  if (!CL_ReadyToSendPacket()) {
    if (cl_showSend->integer) Com_Printf(". ");
    return;
  }
  CL_WritePacket();
}
