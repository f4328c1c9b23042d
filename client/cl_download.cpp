// Downloads of the archives a server uses and this client lacks: the list the filesystem makes
// after a gamestate, fetched one entry after the other inside the connection (svc_download
// blocks) or over HTTP (cl_http), each archive verified before it takes its name; then the
// filesystem restarts and the level loads.
#include <climits>
#include <cstring>

#include "client/client_local.h"
#include "core/common.h"
#include "core/cvar.h"
#include "filesystem/filesystem.h"
#include "net/protocol.h"

#define DLF_ENABLE 1       // cl_allowDownload: downloads allowed
#define DLF_NO_REDIRECT 2  // both: no HTTP; the server's bit also forbids it
#define DLF_NO_UDP 4       // cl_allowDownload: none inside the connection
#define DLF_NO_DISCONNECT 8  // sv_allowDownload: stay connected during an HTTP transfer
#define MAX_DOWNLOAD_CHUNK 16384

namespace {

int AllowDownload(void) { return Cvar_VariableIntegerValue("cl_allowDownload"); }

void ClearNames(void) {
  clc.downloadTempName[0] = clc.downloadName[0] = '\0';
  Cvar_Set("cl_downloadName", "");
}

// The OS path of a home-relative name "<game>/<file>" (checked by CL_ValidDownloadName).
void HomePath(const char *name, char *out, int outSize) {
  char game[MAX_QPATH];
  const char *slash = strchr(name, '/');
  const int gameLength = slash ? static_cast<int>(slash - name) : 0;
  X_strncpyz(game, name, gameLength + 1 < static_cast<int>(sizeof(game)) ? gameLength + 1 : sizeof(game));
  X_strncpyz(out, FS_BuildOSPath(Cvar_VariableString("fs_homepath"), game, slash ? slash + 1 : name), outSize);
}

// Copies the text from *p up to the next at sign (or the end) into out; false when it is longer
// than out holds. *p is left on the at sign or the end.
bool TakeField(const char **p, char *out, size_t outSize) {
  const char *end = strchr(*p, '@');
  if (!end) end = *p + strlen(*p);
  const size_t length = static_cast<size_t>(end - *p);
  if (length >= outSize) return false;
  memcpy(out, *p, length);
  out[length] = '\0';
  *p = end;
  return true;
}

}  // namespace

bool CL_ValidDownloadName(const char *name) {
  const size_t length = strlen(name);
  if (length < 5 || length >= MAX_QPATH || X_stricmp(name + length - 4, ".pk3")) return false;
  for (const char *c = name; *c; c++) {
    const unsigned char ch = static_cast<unsigned char>(*c);
    if (ch < 0x20 || ch == 0x7f || ch == '\\' || ch == ':' || ch == '"' || ch == ';' || ch == '%') return false;
  }
  if (strstr(name, "..")) return false;
  // Exactly one separator: an archive directly inside a game directory.
  const char *slash = strchr(name, '/');
  if (!slash || slash == name || strchr(slash + 1, '/') || slash + 1 == name + length - 4) return false;
  char game[MAX_QPATH];
  X_strncpyz(game, name, static_cast<int>(slash - name) + 1);
  return !FS_InvalidGameDir(game);
}

void CL_InitDownloads(void) {
  if (!(AllowDownload() & DLF_ENABLE)) {
    char missing[MAX_INFO_STRING];
    if (FS_ComparePaks(missing, sizeof(missing), false)) {
      Com_Printf("\nWARNING: You are missing some files referenced by the server:\n%s"
                 "You might not be able to join the game\n"
                 "Go to the setting menu to turn on autodownload, or get the file elsewhere\n\n",
                 missing);
    }
  } else {
    clc.downloadList[0] = '\0';
    if (FS_ComparePaks(clc.downloadList, sizeof(clc.downloadList), true)) {
      Com_Printf("Need paks: %s\n", clc.downloadList);
    }
    if (clc.downloadList[0]) {
      clc.state = CONN_CONNECTED;
      ClearNames();
      CL_NextDownload();
      return;
    }
  }
  CL_DownloadsComplete();
}

void CL_NextDownload(void) {
  ClearNames();
  if (!clc.downloadList[0]) {
    CL_DownloadsComplete();
    return;
  }

  const char *p = clc.downloadList;
  if (*p == '@') p++;
  char remoteName[MAX_STRING_CHARS], localName[MAX_STRING_CHARS];
  if (!TakeField(&p, remoteName, sizeof(remoteName)) || *p != '@') {
    clc.downloadList[0] = '\0';
    CL_DownloadsComplete();
    return;
  }
  p++;
  if (!TakeField(&p, localName, sizeof(localName))) localName[0] = '\0';
  // The entry is consumed before it starts: an error leaves no half-read list behind.
  memmove(clc.downloadList, p, strlen(p) + 1);

  if (!CL_ValidDownloadName(remoteName) || !CL_ValidDownloadName(localName)) {
    clc.downloadList[0] = '\0';
    Com_Error(ERRLEVEL_DROP, "Refusing to download \"%s\" as \"%s\": not an archive of a game directory",
              remoteName, localName);
  }

  const int allow = AllowDownload();
  bool useCURL = false;
  if (!(allow & DLF_NO_REDIRECT)) {
    if (clc.sv_allowDownload & DLF_NO_REDIRECT) {
      Com_Printf("WARNING: server does not allow download redirection (sv_allowDownload is %d)\n",
                 clc.sv_allowDownload);
    } else if (!clc.sv_dlURL[0]) {
      Com_Printf("WARNING: server allows download redirection, but does not have sv_dlURL set\n");
    } else if (!CL_cURL_Init()) {
      Com_Printf("WARNING: could not load cURL library\n");
    } else {
      char url[MAX_STRING_CHARS];
      Com_sprintf(url, sizeof(url), "%s/%s", clc.sv_dlURL, remoteName);
      CL_cURL_BeginDownload(localName, url);
      useCURL = true;
    }
  } else if (!(clc.sv_allowDownload & DLF_NO_REDIRECT)) {
    Com_Printf("WARNING: server allows download redirection, but it disabled by client configuration "
               "(cl_allowDownload is %d)\n",
               allow);
  }
  if (!useCURL) {
    if (allow & DLF_NO_UDP) {
      Com_Error(ERRLEVEL_DROP, "UDP Downloads are disabled on your client. (cl_allowDownload is %d)", allow);
    }
    CL_BeginDownload(localName, remoteName);
  }
  clc.downloadRestart = true;
}

void CL_SetDownloadTarget(const char *localName, const char *shownName) {
  X_strncpyz(clc.downloadName, localName, sizeof(clc.downloadName));
  Com_sprintf(clc.downloadTempName, sizeof(clc.downloadTempName), "%s.tmp", localName);
  Cvar_Set("cl_downloadName", shownName);
  Cvar_Set("cl_downloadSize", "0");
  Cvar_Set("cl_downloadCount", "0");
  Cvar_Set("cl_downloadTime", va("%i", cls.realtime));  // exact past 2^24 ms, as a float is not
  clc.downloadBlock = 0;
  clc.downloadCount = 0;
}

void CL_BeginDownload(const char *localName, const char *remoteName) {
  Com_DPrintf("***** CL_BeginDownload *****\nLocalname: %s\nRemotename: %s\n****************************\n",
              localName, remoteName);
  CL_SetDownloadTarget(localName, remoteName);
  CL_AddReliableCommand(va("download %s", remoteName), false);
}

void CL_ParseDownload(msg_t *msg) {
  // The whole block is read first, so that the rest of the message still parses whatever
  // becomes of it. The server writes the size only in the download's first block (again when
  // it resends its window from there); its wire number is 0, but so is every 65536th block. The
  // wire number is taken as the block nearest the one expected (the window spans 48), and only
  // block 0 is read with a size. A negative size is followed by the reason alone.
  const int block = MSG_ReadShort(msg) & 0xffff;
  const int expected = clc.downloadBlock;
  const int nearest = expected + static_cast<int16_t>(static_cast<uint16_t>(block - (expected & 0xffff)));
  int size = 0;
  int length = 0;
  char refusal[MAX_STRING_CHARS] = "";
  static byte data[MAX_DOWNLOAD_CHUNK];
  bool sized = nearest == 0;
  if (block == 0 && !sized) {
    // A refusal in the middle of a file is block 0 with the size -1 too: its first 16 bits
    // would read as a length of -1, which no real block has.
    msg_t ahead = *msg;
    sized = MSG_ReadLong(&ahead) == -1;
  }
  if (sized) size = MSG_ReadLong(msg);
  if (sized && size < 0) {
    X_strncpyz(refusal, MSG_ReadString(msg), sizeof(refusal));
  } else {
    length = MSG_ReadShort(msg);
    if (length < 0 || length > MAX_DOWNLOAD_CHUNK) {
      Com_Error(ERRLEVEL_DROP, "CL_ParseDownload: Invalid size %d for download chunk", length);
    }
    MSG_ReadData(msg, data, length);
  }
  if (msg->readcount > msg->cursize) Com_Error(ERRLEVEL_DROP, "CL_ParseDownload: truncated download block");

  if (!clc.downloadTempName[0]) {
    Com_Printf("Server sending download, but no download was requested\n");
    CL_AddReliableCommand("stopdl", false);
    return;
  }
  if (sized && size < 0) Com_Error(ERRLEVEL_DROP, "%s", refusal);
  if (sized && expected == 0) {
    clc.downloadSize = size;
    Cvar_SetValue("cl_downloadSize", static_cast<float>(size));
  }
  if (block != (clc.downloadBlock & 0xffff)) {
    Com_DPrintf("CL_ParseDownload: Expected block %d, got %d\n", clc.downloadBlock & 0xffff, block);
    return;
  }

  if (!clc.download) {
    clc.download = FS_SV_FOpenFileWrite(clc.downloadTempName);
    if (!clc.download) {
      Com_Printf("Could not create %s\n", clc.downloadTempName);
      CL_AddReliableCommand("stopdl", false);
      CL_NextDownload();
      return;
    }
  }
  if (length > 0) FS_Write(data, length, clc.download);

  // The whole counter: the server compares it with its own, past 65535 blocks too.
  CL_AddReliableCommand(va("nextdl %d", clc.downloadBlock), false);
  clc.downloadBlock++;
  clc.downloadCount += length;
  Cvar_SetValue("cl_downloadCount", static_cast<float>(clc.downloadCount));

  if (length == 0) {
    CL_StoreDownloadedFile();
    // The server must see the last acknowledgement before the next request.
    CL_WritePacket();
    CL_WritePacket();
    CL_NextDownload();
  }
}

void CL_RemoveDownloadTemp(void) {
  if (clc.download) {
    FS_FCloseFile(clc.download);
    clc.download = 0;
  }
  if (!clc.downloadTempName[0]) return;
  char tempPath[MAX_STRING_CHARS];
  HomePath(clc.downloadTempName, tempPath, sizeof(tempPath));
  FS_Remove(tempPath);
}

void CL_StoreDownloadedFile(void) {
  if (clc.download) {
    FS_FCloseFile(clc.download);
    clc.download = 0;
  }
  char tempPath[MAX_STRING_CHARS];
  HomePath(clc.downloadTempName, tempPath, sizeof(tempPath));
  if (!FS_CompareZipChecksum(tempPath)) {
    // Nothing that failed the check stays on disk, under either name.
    CL_RemoveDownloadTemp();
    char name[MAX_STRING_CHARS];
    X_strncpyz(name, clc.downloadName, sizeof(name));
    ClearNames();
    clc.downloadList[0] = '\0';
    Com_Error(ERRLEVEL_DROP, "Incorrect checksum for file: %s", name);
  }
  FS_SV_Rename(clc.downloadTempName, clc.downloadName, false);
}

void CL_DownloadsComplete(void) {
  if (clc.cURLUsed) {
    clc.cURLUsed = false;
    CL_cURL_Shutdown();
    if (clc.cURLDisconnected) {
      if (clc.downloadRestart) {
        FS_Restart(clc.checksumFeed);
        clc.downloadRestart = false;
      }
      clc.cURLDisconnected = false;
      CL_Reconnect_f();
      return;
    }
  }

  if (clc.downloadRestart) {
    clc.downloadRestart = false;
    FS_Restart(clc.checksumFeed);
    // The server answers with a new gamestate, which finds nothing missing now.
    CL_AddReliableCommand("donedl", false);
    return;
  }

  clc.state = CONN_LOADING;
  cl_hooks.eventLoop();
  if (clc.state != CONN_LOADING) return;  // an event in the loop changed the connection
  Cvar_Set("r_uifullscreen", "0");
  CL_FlushMemory();
  cls.cgameStarted = 1;
  CL_InitCGame();
  CL_SendPureChecksums();
  CL_WritePacket();
  CL_WritePacket();
  CL_WritePacket();
}

void CL_ClearDownload(void) {
  if (clc.download) FS_FCloseFile(clc.download);
  clc.download = 0;
  CL_cURL_Cleanup();
  clc.downloadTempName[0] = clc.downloadName[0] = '\0';
}
