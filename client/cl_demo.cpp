// Demos: recording the server messages the client parses, and playing them back through the
// parser as if a server sent them. A record is int32 sequence, int32 length, the message
// bytes (little-endian integers); a record of -1, -1 ends the file.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "client/client_local.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/field.h"
#include "core/platform/sys.h"
#include "filesystem/filesystem.h"

namespace {

// Server message operations the synthesized gamestate record uses.
constexpr int kSvcGamestate = 2;
// These numbers have to match what CL_ParseServerMessage expects, because the written record is
// later played back through it.
constexpr int kSvcConfigstring = 3;
constexpr int kSvcBaseline = 4;
constexpr int kSvcEOF = 8;

// The protocol number follows directly, as in "dm_67". CL_PlayDemo_f counts on these being three
// characters when it finds the number.
constexpr const char *kDemoExt = "dm_";
// Older protocols whose demos still play; 0 ends the table.
constexpr int demo_protocols[] = {67, 66, 0};

int Protocol(void) { return Cvar_VariableIntegerValue("com_protocol"); }
int LegacyProtocol(void) { return Cvar_VariableIntegerValue("com_legacyprotocol"); }

void WriteInt(fileHandle_t f, int32_t value) {
  int32_t le = LittleLong(value);
  FS_Write(&le, sizeof(le), f);
}

void DemoFileName(char *out, int outlen, const char *demoName, int protocol) {
  Com_sprintf(out, outlen, "demos/%s.%s%d", demoName, kDemoExt, protocol);
}

// The connection's configuration strings and baselines as one gamestate message.
void WriteGamestateRecord(void) {
  byte data[MAX_MSGLEN];
  msg_t buf;
  MSG_Init(&buf, data, sizeof(data));
  MSG_Bitstream(&buf);
  // The write order from here on is the format: the parser reads the same fields back in sequence,
  // so none can be moved or dropped.
  MSG_WriteLong(&buf, clc.reliableSequence);
  MSG_WriteByte(&buf, kSvcGamestate);
  MSG_WriteLong(&buf, clc.serverCommandSequence);
  for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
    int offset = cl.gameState.stringOffsets[i];
    // An offset of 0 marks a string that is not set, and one outside stringData cannot be read;
    // neither is written.
    if (offset <= 0 || offset >= MAX_GAMESTATE_CHARS) continue;
    MSG_WriteByte(&buf, kSvcConfigstring);
    MSG_WriteShort(&buf, i);
    MSG_WriteBigString(&buf, cl.gameState.stringData + offset);
  }
  entityState_t nullstate;
  // The baselines are written as differences from an all-zero state, so each one can be read back
  // without any earlier message.
  memset(&nullstate, 0, sizeof(nullstate));
  for (int i = 0; i < MAX_GENTITIES; i++) {
    const entityState_t *ent = &cl.entityBaselines[i];
    // A number of 0 is taken as an unused slot.
    if (!ent->number) continue;
    MSG_WriteByte(&buf, kSvcBaseline);
    MSG_WriteDeltaEntity(&buf, &nullstate, ent, true);
  }
  // This marker ends the list of strings and baselines; the one after the client number and
  // checksum feed ends the message.
  MSG_WriteByte(&buf, kSvcEOF);
  MSG_WriteLong(&buf, clc.clientNum);
  MSG_WriteLong(&buf, clc.checksumFeed);
  MSG_WriteByte(&buf, kSvcEOF);

  // One below the latest sequence number, so the live messages recorded afterwards carry higher
  // numbers than the gamestate.
  WriteInt(clc.demofile, clc.serverMessageSequence - 1);
  WriteInt(clc.demofile, buf.cursize);
  FS_Write(buf.data, buf.cursize, clc.demofile);
}

bool OpenDemo(char *name, int namelen, const char *arg, int protocol) {
  DemoFileName(name, namelen, arg, protocol);
  FS_FOpenFileRead(name, &clc.demofile, true);
  // On success the handle stays open in clc.demofile for the caller. On failure, name still holds
  // the path that was tried.
  if (!clc.demofile) return false;
  Com_Printf("Demo file: %s\n", name);
  return true;
}

// Looks for arg under every playable protocol's extension; the protocol found, or -1.
int WalkDemoExt(const char *arg, char *name, int namelen) {
  const int legacy = LegacyProtocol(), protocol = Protocol();
  name[0] = 0;
  if (legacy > 0 && OpenDemo(name, namelen, arg, legacy)) return legacy;
  // Skipped when both protocols are the same, since that file name was just tried.
  if (protocol != legacy && OpenDemo(name, namelen, arg, protocol)) return protocol;
  Com_Printf("Not found: %s\n", name);
  for (int i = 0; demo_protocols[i]; i++) {
    if (demo_protocols[i] == protocol || demo_protocols[i] == legacy) continue;
    if (OpenDemo(name, namelen, arg, demo_protocols[i])) return demo_protocols[i];
    Com_Printf("Not found: %s\n", name);
  }
  return -1;
}

bool PlayableProtocol(int protocol) {
  if (protocol == Protocol() || protocol == LegacyProtocol()) return true;
  for (int i = 0; demo_protocols[i]; i++)
    if (demo_protocols[i] == protocol) return true;
  return false;
}

void TimedemoStatistics(void) {
  const int time = Sys_Milliseconds() - clc.timeDemoStart;
  const int frames = clc.timeDemoFrames;
  if (time <= 0 || frames <= 0) return;
  // The durations lie between frames, so 3 frames give 2 of them; no more than 4096 are used.
  int n = frames - 1;
  if (n > 4096) n = 4096;
  // With fewer than two timed frames there are no durations: the spread shows as 0.
  float mean = 0.0f, deviation = 0.0f;
  int shortest = n > 0 ? clc.timeDemoMinDuration : 0;
  if (n > 0) {
    float sum = 0.0f;
    for (int i = 0; i < n; i++) sum += clc.timeDemoDurations[i];
    mean = sum / n;
    float squares = 0.0f;
    for (int i = 0; i < n; i++) {
      float d = clc.timeDemoDurations[i] - mean;
      squares += d * d;
    }
    // The spread around the mean: durations of 10 and 20 ms have mean 15 and squares 25 + 25,
    // which gives sqrt(50 / 2) = 5.
    deviation = sqrtf(squares / n);
  }
  char line[MAX_STRING_CHARS];
  // The last four figures are shortest, average, longest and spread. 100 frames in 2000 ms print
  // as 2.0 seconds, 50.0 fps and an average of 20.0 ms.
  Com_sprintf(line, sizeof(line), "%i frames %3.1f seconds %3.1f fps %d.0/%.1f/%d.0/%.1f ms\n", frames,
              time * 0.001, frames * 1000.0 / time, shortest, static_cast<float>(time) / frames,
              clc.timeDemoMaxDuration, deviation);
  Com_Printf("%s", line);

  const char *logName = Cvar_VariableString("cl_timedemoLog");
  if (!logName[0]) return;
  char name[MAX_OSPATH];
  X_strncpyz(name, logName, sizeof(name));
  fileHandle_t f = FS_FOpenFileWrite(name);
  if (!f) {
    Com_Printf("Couldn't open %s for writing\n", name);
    return;
  }
  FS_Printf(f, "# %s", line);
  for (int i = 0; i < n; i++) FS_Printf(f, "%d\n", clc.timeDemoDurations[i]);
  FS_FCloseFile(f);
  Com_Printf("%s written\n", name);
}

void NextDemo(void) {
  char v[MAX_STRING_CHARS];
  X_strncpyz(v, Cvar_VariableString("nextdemo"), sizeof(v));
  Com_DPrintf("CL_NextDemo: %s\n", v);
  if (!v[0]) return;
  // Emptied before the command runs, so a command that sets nextdemo again keeps its new value and
  // one that does not ends the chain. The text was copied to v first because this call changes the
  // variable.
  Cvar_Set("nextdemo", "");
  Cbuf_AddText(v);
  Cbuf_AddText("\n");
  Cbuf_Execute();
}

}  // namespace

void CL_Record_f(void) {
  if (Cmd_Argc() > 2) {
    Com_Printf("record <demoname>\n");
    return;
  }
  if (clc.demorecording) {
    // A recording started with ui_recordSPDemo set makes a second request return silently.
    if (!clc.spDemoRecording) Com_Printf("Already recording.\n");
    return;
  }
  if (clc.state != CONN_ACTIVE) {
    Com_Printf("You must be in a level to record.\n");
    return;
  }
  if (NET_IsLocalAddress(clc.serverAddress) && !Cvar_VariableIntegerValue("g_synchronousClients"))
    Com_Printf("^3WARNING: You should set 'g_synchronousClients 1' for smoother demo recording\n");

  // The file extension has to name the protocol this connection really speaks, as playback picks
  // its parser mode from it.
  const int protocol = clc.compat ? LegacyProtocol() : Protocol();
  char demoName[64], name[MAX_OSPATH];
  if (Cmd_Argc() == 2) {
    X_strncpyz(demoName, Cmd_Argv(1), sizeof(demoName));
    DemoFileName(name, sizeof(name), demoName, protocol);
  } else {
    // The first free number; when all are taken the last one is overwritten.
    for (int i = 0; i <= 9999; i++) {
      // Builds four digits with leading zeros: 1234 splits into 1, 2, 3 and 4, and 7 becomes
      // demo0007.
      Com_sprintf(demoName, sizeof(demoName), "demo%i%i%i%i", i / 1000, i / 100 % 10, i / 10 % 10, i % 10);
      DemoFileName(name, sizeof(name), demoName, protocol);
      if (!FS_FileExists(name)) break;
    }
  }

  Com_Printf("recording to %s.\n", name);
  clc.demofile = FS_FOpenFileWrite(name);
  if (!clc.demofile) {
    Com_Printf("ERROR: couldn't open.\n");
    return;
  }
  clc.demorecording = 1;
  clc.spDemoRecording = Cvar_VariableIntegerValue("ui_recordSPDemo") ? 1 : 0;
  X_strncpyz(clc.demoName, demoName, sizeof(clc.demoName));
  clc.demowaiting = 1;
  // Comes once the file is open and before any live message, since playback needs the gamestate
  // first.
  WriteGamestateRecord();
}

// Expects an open recording; CL_StopRecord_f checks that for the command. The two -1 values form
// the end record, whose length of -1 stops CL_ReadDemoMessage.
void CL_StopRecord(void) {
  WriteInt(clc.demofile, -1);
  WriteInt(clc.demofile, -1);
  FS_FCloseFile(clc.demofile);
  clc.demofile = 0;
  clc.demorecording = 0;
  clc.spDemoRecording = 0;
  Com_Printf("Stopped demo.\n");
}

void CL_StopRecord_f(void) {
  if (!clc.demorecording) {
    Com_Printf("Not recording a demo.\n");
    return;
  }
  CL_StopRecord();
}

void CL_WriteDemoMessage(msg_t *msg, int headerBytes) {
  // The first headerBytes of the packet are left out, so the length on file counts only what is
  // written: 100 bytes with an 8-byte header are stored as 92.
  const int len = msg->cursize - headerBytes;
  if (!clc.demofile || headerBytes < 0 || len < 0) return;
  WriteInt(clc.demofile, clc.serverMessageSequence);
  WriteInt(clc.demofile, len);
  FS_Write(msg->data + headerBytes, len, clc.demofile);
}

void CL_CloseDemoFile(void) {
  if (!clc.demofile) return;
  FS_FCloseFile(clc.demofile);
  // Zeroing the handle makes a second call do nothing.
  clc.demofile = 0;
}

void CL_DemoCompleted(void) {
  // The figures come from clc, so they are printed before the disconnect; the next demo starts
  // only after it.
  if (cl_timedemo && cl_timedemo->integer) TimedemoStatistics();
  CL_Disconnect(true);
  NextDemo();
}

// Plays exactly one record per call. A missing file, a short read or the end marker all finish the
// demo through CL_DemoCompleted.
void CL_ReadDemoMessage(void) {
  if (!clc.demofile) {
    CL_DemoCompleted();
    return;
  }
  int32_t s;
  if (FS_Read(&s, 4, clc.demofile) != 4) {
    CL_DemoCompleted();
    return;
  }
  clc.serverMessageSequence = LittleLong(s);

  int32_t len;
  if (FS_Read(&len, 4, clc.demofile) != 4) {
    CL_DemoCompleted();
    return;
  }
  len = LittleLong(len);
  if (len == -1) {
    CL_DemoCompleted();
    return;
  }
  if (len < 0) Com_Error(ERRLEVEL_DROP, "CL_ReadDemoMessage: demoMsglen < 0");
  // Both length checks must come before the read, because data holds just MAX_MSGLEN bytes.
  if (len > MAX_MSGLEN) Com_Error(ERRLEVEL_DROP, "CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN");

  byte data[MAX_MSGLEN];
  msg_t buf;
  MSG_Init(&buf, data, sizeof(data));
  buf.cursize = len;
  if (FS_Read(buf.data, len, clc.demofile) != len) {
    Com_Printf("Demo file was truncated.\n");
    CL_DemoCompleted();
    return;
  }
  clc.lastPacketTime = cls.realtime;
  buf.readcount = 0;
  CL_ParseServerMessage(&buf);
}

void CL_PlayDemo_f(void) {
  if (Cmd_Argc() != 2) {
    Com_Printf("demo <demoname>\n");
    return;
  }
  // A running local server goes down at its next frame without disconnecting this client.
  Cvar_Set("sv_killserver", "2");
  char arg[MAX_STRING_CHARS];
  // Copied before the disconnect, so the name no longer depends on the command's argument storage.
  X_strncpyz(arg, Cmd_Argv(1), sizeof(arg));
  CL_Disconnect(true);

  char name[MAX_STRING_CHARS];
  int protocol = -1;
  char *ext = strrchr(arg, '.');
  if (ext && !X_stricmpn(ext + 1, kDemoExt, 3)) {
    // In ".dm_67", ext points at the dot, ext + 1 at "dm_" and ext + 4 at "67".
    protocol = atoi(ext + 4);
    if (PlayableProtocol(protocol)) {
      Com_sprintf(name, sizeof(name), "demos/%s", arg);
      FS_FOpenFileRead(name, &clc.demofile, true);
    } else {
      Com_Printf("Protocol %d not supported for demos\n", protocol);
      *ext = 0;
      // With the unsupported suffix cut off, the bare name is tried under each playable protocol.
      protocol = WalkDemoExt(arg, name, sizeof(name));
    }
  } else {
    protocol = WalkDemoExt(arg, name, sizeof(name));
  }
  // After a failed search, name holds the last path tried, and that is the one reported.
  if (!clc.demofile) Com_Error(ERRLEVEL_DROP, "couldn't open %s", name);

  X_strncpyz(clc.demoName, arg, sizeof(clc.demoName));
  Con_Close();
  clc.state = CONN_CONNECTED;
  clc.demoplaying = 1;
  X_strncpyz(clc.servername, arg, sizeof(clc.servername));
  // Demos at or below the legacy protocol are parsed in compatibility mode: with legacy at 68,
  // both 67 and 66 qualify.
  clc.compat = protocol <= LegacyProtocol() ? 1 : 0;

  // Until the gamestate is parsed and the client game module runs.
  while (clc.state >= CONN_CONNECTED && clc.state < CONN_PRIMED) CL_ReadDemoMessage();
  clc.firstDemoFrameSkipped = 0;
}

void CL_CompleteDemoName(const char *, int argNum) {
  if (argNum != 2) return;
  char demoExt[16];
  // Completion offers only demos of the current protocol, though CL_PlayDemo_f also accepts older
  // ones.
  Com_sprintf(demoExt, sizeof(demoExt), ".%s%d", kDemoExt, Protocol());
  Field_CompleteFilename("demos", demoExt, true, true);
}
