// Downloads of the archives the level references, streamed inside the channel in 1024-byte
// blocks with a window of 48, each acknowledged by the client.
#include <cstdlib>
#include <cstring>

#include "server/server_local.h"

// Sends one archive per client as numbered blocks inside ordinary server messages.
// SV_BeginDownload_f only stores the name; SV_SendDownloadMessages then calls
// SV_WriteDownloadToClient for each client with a name, which opens the file on the first pass,
// reads ahead into a ring of block buffers and writes one block per call. SV_NextDownload_f moves
// the window on by one acknowledged block. Three counters steer this: downloadClientBlock is the
// oldest unacknowledged block, downloadXmitBlock the next to send, downloadCurrentBlock the next
// to read. A non-empty downloadName is what marks a download as pending.
#define DOWNLOAD_RESEND_MSEC 1000

namespace {

// The subtraction yields a slot number only for a pointer into svs.clients.
int SlotOf(const client_t *cl) { return static_cast<int>(cl - svs.clients); }

// Names that could leave the game directories are refused before any matching.
bool SafeDownloadName(const char *name) {
  // A slash is refused only in first place, so "mod/map.pk3" passes while "/map.pk3", "../map.pk3"
  // and "c:map.pk3" do not.
  return !strstr(name, "..") && name[0] != '/' && name[0] != '\\' && !strchr(name, ':');
}

// Whether name (with its ".pk3") is one of the archives the level references.
bool ReferencedArchive(const char *name) {
  // A copy, because the extension is cut off below: "mod/map.pk3" is compared as "mod/map".
  char base[MAX_QPATH];
  X_strncpyz(base, name, sizeof(base));
  char *dot = strrchr(base, '.');
  // Only the part after the last dot counts as the extension, and a name without a dot is refused.
  if (!dot || X_stricmp(dot + 1, "pk3")) return false;
  *dot = '\0';
  const char *list = FS_ReferencedPakNames();
  while (*list) {
    while (*list == ' ' || *list == '"') list++;
    const char *end = list;
    while (*end && *end != ' ' && *end != '"') end++;
    // Separators at the end of the list leave an empty token, which must not be compared.
    if (end > list) {
      char token[MAX_QPATH];
      const size_t n = static_cast<size_t>(end - list) < sizeof(token) - 1 ? static_cast<size_t>(end - list)
                                                                           : sizeof(token) - 1;
      memcpy(token, list, n);
      token[n] = '\0';
      // A result of zero from the comparison is taken as a match.
      if (!FS_FilenameCompare(token, base)) return true;
    }
    // end stands on a separator or on the terminator, so each pass moves forward and the loop
    // ends.
    list = end;
  }
  return false;
}

// Block 0 with the size -1 and the reason; the download ends.
void Refuse(client_t *cl, msg_t *msg, const char *reason) {
  MSG_WriteByte(msg, svc_download);
  MSG_WriteShort(msg, 0);
  MSG_WriteLong(msg, -1);
  MSG_WriteString(msg, reason);
  // Closing empties downloadName, so the refusal is written once and the next pass finds nothing
  // to do. Callers must format the reason beforehand, while the name still exists.
  SV_CloseDownload(cl);
}

// Opens the requested file, or refuses it. True when the file is open.
bool OpenDownload(client_t *cl, msg_t *msg) {
  const int slot = SlotOf(cl);
  char reason[MAX_STRING_CHARS];
  if (!SafeDownloadName(cl->downloadName) || !ReferencedArchive(cl->downloadName)) {
    Com_Printf("clientDownload: %d : \"%s\" is not referenced and cannot be downloaded.\n", slot, cl->downloadName);
    Com_sprintf(reason, sizeof(reason), "File \"%s\" is not referenced and cannot be downloaded.", cl->downloadName);
    Refuse(cl, msg, reason);
    return false;
  }
  const int allow = sv_allowDownload ? sv_allowDownload->integer : 0;
  // Bit 1 must be set and bit 4 clear: 1 and 3 allow the download, 0, 4 and 5 refuse it.
  if (!(allow & 1) || (allow & 4)) {
    Com_Printf("clientDownload: %d : \"%s\" download disabled\n", slot, cl->downloadName);
    if (sv_pure && sv_pure->integer)
      Com_sprintf(reason, sizeof(reason),
                  "Could not download \"%s\" because autodownloading is disabled on the server.\n\n"
                  "You will need to get this file elsewhere before you can connect to this pure server.\n",
                  cl->downloadName);
    else
      Com_sprintf(reason, sizeof(reason),
                  "Could not download \"%s\" because autodownloading is disabled on the server.\n\n"
                  "The server you are connecting to is not a pure server, set autodownload to No in your "
                  "settings and you might be able to join the game anyway.\n",
                  cl->downloadName);
    Refuse(cl, msg, reason);
    return false;
  }
  const int size = FS_SV_FOpenFileRead(cl->downloadName, &cl->download);
  if (size < 0 || !cl->download) {
    Com_Printf("clientDownload: %d : \"%s\" file not found on server\n", slot, cl->downloadName);
    Com_sprintf(reason, sizeof(reason), "File \"%s\" not found on server for autodownloading.\n", cl->downloadName);
    Refuse(cl, msg, reason);
    return false;
  }
  Com_Printf("clientDownload: %d : beginning \"%s\"\n", slot, cl->downloadName);
  // The size is fixed here; the read-ahead and the end block both compare downloadCount with it.
  cl->downloadSize = size;
  cl->downloadCount = 0;
  cl->downloadClientBlock = cl->downloadCurrentBlock = cl->downloadXmitBlock = 0;
  cl->downloadEOF = 0;
  return true;
}

}  // namespace

// May be called with no download running: each resource is tested before its release and reset
// afterwards, so a second call does nothing.
void SV_CloseDownload(client_t *cl) {
  if (cl->download) FS_FCloseFile(cl->download);
  cl->download = 0;
  cl->downloadName[0] = '\0';
  for (auto &block : cl->downloadBlocks) {
    if (block) Z_Free(block);
    block = nullptr;
  }
}

void SV_BeginDownload_f(client_t *cl) {
  // Releases a download still in progress before its name is overwritten. The new file is opened
  // later, by SV_WriteDownloadToClient.
  SV_CloseDownload(cl);
  X_strncpyz(cl->downloadName, Cmd_Argv(1), sizeof(cl->downloadName));
}

void SV_NextDownload_f(client_t *cl) {
  const char *arg = Cmd_Argv(1);
  char *end;
  const long block = strtol(arg, &end, 10);
  // Only the oldest unacknowledged block may be acknowledged. An empty argument, trailing
  // characters as in "7x", or any other number drops the client.
  if (!arg[0] || *end || block != cl->downloadClientBlock) {
    SV_DropClient(cl, "broken download");
    return;
  }
  const int slot = SlotOf(cl);
  Com_DPrintf("clientDownload: %d : client acknowledge of block %d\n", slot, cl->downloadClientBlock);
  // Size 0 belongs to the end block alone, so its acknowledgement means that everything before it
  // has arrived.
  if (cl->downloadBlockSize[cl->downloadClientBlock % MAX_DOWNLOAD_WINDOW] == 0) {
    Com_Printf("clientDownload: %d : file \"%s\" completed\n", slot, cl->downloadName);
    SV_CloseDownload(cl);
    return;
  }
  // An acknowledgement counts as a sign of life and restarts the resend delay.
  cl->downloadSendTime = svs.time;
  cl->downloadClientBlock++;
}

void SV_StopDownload_f(client_t *cl) {
  if (cl->downloadName[0])
    Com_DPrintf("clientDownload: %d : file \"%s\" aborted\n", SlotOf(cl), cl->downloadName);
  SV_CloseDownload(cl);
}

void SV_DoneDownload_f(client_t *cl) {
  // An active client is already in the level; a new gamestate would put it back to CS_PRIMED.
  if (cl->state == CS_ACTIVE) return;
  Com_DPrintf("clientDownload: %s Done\n", cl->name);
  SV_SendClientGameState(cl);
}

// Returns 1 when msg holds something to send, a block or a refusal, and 0 when the caller should
// drop the message.
int SV_WriteDownloadToClient(client_t *cl, msg_t *msg) {
  if (!cl->downloadName[0]) return 0;
  if (!cl->download && !OpenDownload(cl, msg)) return 1;

  // Read ahead until the window is full.
  while (cl->downloadCurrentBlock - cl->downloadClientBlock < MAX_DOWNLOAD_WINDOW &&
         cl->downloadCount < cl->downloadSize) {
    const int curindex = cl->downloadCurrentBlock % MAX_DOWNLOAD_WINDOW;
    // Buffers are allocated on first use and reused as the ring wraps, until SV_CloseDownload
    // frees them.
    if (!cl->downloadBlocks[curindex]) cl->downloadBlocks[curindex] = static_cast<byte *>(Z_Malloc(MAX_DOWNLOAD_BLKSIZE));
    // The last block is cut to what remains: 2500 bytes go out as 1024, 1024 and 452, followed by
    // the empty block 3.
    const int want = cl->downloadSize - cl->downloadCount < MAX_DOWNLOAD_BLKSIZE ? cl->downloadSize - cl->downloadCount
                                                                                 : MAX_DOWNLOAD_BLKSIZE;
    const int got = FS_Read(cl->downloadBlocks[curindex], want, cl->download);
    if (got <= 0) {
      // An archive cut short must not arrive as if complete.
      Com_Printf("clientDownload: %d : \"%s\" could not be read\n", SlotOf(cl), cl->downloadName);
      char reason[MAX_STRING_CHARS];
      Com_sprintf(reason, sizeof(reason), "File \"%s\" could not be read on the server.\n", cl->downloadName);
      Refuse(cl, msg, reason);
      return 1;
    }
    cl->downloadBlockSize[curindex] = got;
    cl->downloadCount += got;
    cl->downloadCurrentBlock++;
  }

  // The empty block that marks the end.
  if (cl->downloadCount == cl->downloadSize && !cl->downloadEOF &&
      cl->downloadCurrentBlock - cl->downloadClientBlock < MAX_DOWNLOAD_WINDOW) {
    // The end block takes a window slot like the others. With 48 blocks outstanding it waits for
    // an acknowledgement, or it would overwrite the size of the oldest one.
    cl->downloadBlockSize[cl->downloadCurrentBlock % MAX_DOWNLOAD_WINDOW] = 0;
    cl->downloadCurrentBlock++;
    cl->downloadEOF = 1;
  }

  if (cl->downloadClientBlock == cl->downloadCurrentBlock) return 0;

  // Everything in the window went out: start again from the oldest unacknowledged block once
  // the client has been silent long enough to have lost some.
  if (cl->downloadXmitBlock == cl->downloadCurrentBlock) {
    // With blocks 10 to 57 outstanding and more than 1000 ms without a send or an acknowledgement,
    // sending resumes at 10 and repeats the whole window.
    if (svs.time - cl->downloadSendTime > DOWNLOAD_RESEND_MSEC)
      cl->downloadXmitBlock = cl->downloadClientBlock;
    else
      return 0;
  }

  const int curindex = cl->downloadXmitBlock % MAX_DOWNLOAD_WINDOW;
  MSG_WriteByte(msg, svc_download);
  MSG_WriteShort(msg, cl->downloadXmitBlock);
  // Only block 0 carries the file size, in the place where Refuse writes -1.
  if (cl->downloadXmitBlock == 0) MSG_WriteLong(msg, cl->downloadSize);
  MSG_WriteShort(msg, cl->downloadBlockSize[curindex]);
  if (cl->downloadBlockSize[curindex]) MSG_WriteData(msg, cl->downloadBlocks[curindex], cl->downloadBlockSize[curindex]);
  Com_DPrintf("clientDownload: %d : writing block %d\n", SlotOf(cl), cl->downloadXmitBlock);
  cl->downloadXmitBlock++;
  cl->downloadSendTime = svs.time;
  return 1;
}

int SV_SendDownloadMessages(void) {
  if (!svs.clients || !sv_maxclients) return 0;
  int numDLs = 0;
  static byte buffer[MAX_MSGLEN];
  for (int i = 0; i < sv_maxclients->integer; i++) {
    client_t *cl = &svs.clients[i];
    if (cl->state == CS_FREE || !cl->downloadName[0]) continue;
    msg_t msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    MSG_WriteLong(&msg, cl->lastClientCommand);
    // The message is transmitted only if something was written; otherwise it is abandoned here.
    if (SV_WriteDownloadToClient(cl, &msg)) {
      MSG_WriteByte(&msg, svc_EOF);
      SV_Netchan_Transmit(cl, &msg);  // appends a second marker
      numDLs++;
    }
  }
  return numDLs;
}
